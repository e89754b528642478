// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the reading of a source refuses and what the lint finds, each at its
// line: one small source per mistake, and the sources that must pass clean.
#include <gtest/gtest.h>

#include "SourceFixture.h"

namespace {

using namespace UsbPolicySourceTest;

// Runs small policy sources, held as text, through CompileText and compares the diagnostics that
// come back with what is expected. The table of mistakes feeds one parameterised test, which
// merges the reading and compiling diagnostics with the lint's and looks for a single one that
// agrees in severity, line and text. Two plain tests cover the opposite side: a source that must
// yield no diagnostic at all, and a lockout declared as intended. Most sources are a shared block
// of controllers with a few lines appended, so the expected line numbers depend on that block's
// length.
struct Finding {
  const char *Name;
  std::string Text;
  Severity Level;
  unsigned Line;
  const char *Says;  // a fragment of the finding's text
};

// Controllers most cases use: an xHCI with declared ranges (0-3 USB 3, 4-7
// USB 2), an EHCI of two ports and its UHCI companion. Lines 1 to 13.
const std::string Board = R"(default = "allow"
[controllers.xhci]
pci = "00:14.0"
usb3-ports = "0-3"
usb2-ports = "4-7"
[controllers.ehci]
pci = "00:1d.0"
kind = "ehci"
usb2-ports = "0-1"
[controllers.uhci]
pci = "00:1d.1"
kind = "uhci"
companion-of = "ehci"
companion-ports = "0-1"
)";

const Finding Findings[] = {
    // Reading the source.
    {"TomlSyntax", "default = \"allow\"\nboard = \n", Severity::Error, 2, ""},
    {"NoDefault", "board = \"X\"\n", Severity::Error, 0, "no default key"},
    {"UnknownTopKey", Board + "lockouts = \"intended\"\n", Severity::Error, 15, "unknown key 'lockouts'"},
    {"UnknownControllerKey", Board + "[controllers.other]\npci = \"00:02.0\"\nusb3-port = \"0-1\"\n", Severity::Error,
     17, "unknown key 'usb3-port'"},
    {"PciOutOfRange", Board + "[controllers.other]\npci = \"00:20.0\"\n", Severity::Error, 16, "out of range"},
    {"PciFunctionOutOfRange", Board + "[controllers.other]\npci = \"00:1f.8\"\n", Severity::Error, 16, "out of range"},
    {"PciMalformed", Board + "[controllers.other]\npci = \"0014.0\"\n", Severity::Error, 16, "no PCI location"},
    {"UnknownControllerInPort", Board + "[connectors]\nfront = [\"xhcj:0\"]\n", Severity::Error, 16,
     "unknown controller 'xhcj'"},
    {"UnknownConnector", Board + "[[rule]]\nrefuse = { connector = \"frnt\" }\n", Severity::Error, 16,
     "unknown connector 'frnt'"},
    {"UnknownClass", Board + "[[rule]]\nrefuse = { class = \"mass-storag\" }\n", Severity::Error, 16,
     "unknown class 'mass-storag'"},
    {"UnknownRuleKey", Board + "[[rule]]\nrefuse = { connecter = \"front\" }\n", Severity::Error, 16,
     "unknown key 'connecter'"},
    {"DeeperThanSix", Board + "[connectors]\ndeep = [\"xhci:1.1.1.1.1.1.1\"]\n", Severity::Error, 16, "7 levels deep"},
    {"PortInTwoConnectors", Board + "[connectors]\na = [\"xhci:0\", \"xhci:4\"]\nb = [\"xhci:4\"]\n", Severity::Error,
     17, "in two connectors, 'a' and 'b'"},
    {"PortTwiceInOne", Board + "[connectors]\na = [\"xhci:1\", \"xhci:1\"]\n", Severity::Error, 16,
     "in connector 'a' twice"},
    {"BadRange", Board + "[controllers.other]\npci = \"00:02.0\"\nusb2-ports = \"4-2\"\n", Severity::Error, 17,
     "no port range"},
    {"WildcardClass", Board + "[[rule]]\nrefuse = { class = 255 }\n", Severity::Error, 16, "cannot be singled out"},
    {"AllowAPlace", Board + "[connectors]\na = [\"xhci:1\", \"xhci:5\"]\n[[rule]]\nallow = { connector = \"a\" }\n",
     Severity::Error, 18, "a place is open unless a rule refuses it"},
    {"TwoPlaces", Board + "[[rule]]\nrefuse = { controller = \"xhci\", port = \"ehci:0\" }\n", Severity::Error, 16,
     "more than one place"},
    {"DuplicateConnectorName", Board + "[connectors]\na = [\"xhci:1\"]\na = [\"xhci:2\"]\n", Severity::Error, 17, ""},
    // The lint.
    {"TwinHalfRefused", Board + "[[rule]]\nrefuse = { port = \"xhci:0\" }\n", Severity::Error, 16,
     "xhci:0 (USB 3) and xhci:4 (USB 2) are one connector's two ports, but only xhci:0 is refused"},
    {"TwinHalfInNoConnector", Board + "[connectors]\nfront = [\"xhci:1\"]\n", Severity::Warning, 16,
     "connector 'front' names xhci:1 but not its twin xhci:5"},
    {"TwinDecidedOtherwise",
     Board + "[connectors]\nfront = [\"xhci:1\"]\n[[rule]]\nrefuse = { connector = \"front\", class = \"hid\" }\n",
     Severity::Error, 16, "other device rules apply to each"},
    {"CompanionKept", Board + "[[rule]]\nrefuse = { port = \"ehci:1\" }\n", Severity::Error, 16,
     "ehci:1 is refused but its companion port uhci:1 is kept"},
    {"Lockout", Board + "[[rule]]\nrefuse = { class = \"hid\" }\n", Severity::Error, 16, "lockout"},
    {"LockoutByDefault", "default = \"refuse\"\n", Severity::Error, 0, "lockout"},
    {"LockoutByPorts",
     "default = \"allow\"\n[controllers.x]\npci = \"00:14.0\"\nusb2-ports = \"0-1\"\n[[rule]]\nrefuse = { port = "
     "\"x:0\" }\n[[rule]]\nrefuse = { port = \"x:1\" }\n",
     Severity::Error, 6, "every port is refused"},
    {"Shadowed",
     Board +
         "[[rule]]\nrefuse = { class = \"mass-storage\" }\n[[rule]]\nallow = { device = \"46f4:0001\", class = 8 }\n",
     Severity::Error, 18, "never decides: line 16 matches every device it matches"},
    {"ScopedRuleOnRefusedPlace",
     Board + "[connectors]\nf = [\"xhci:2\", \"xhci:6\"]\n[[rule]]\nrefuse = { connector = \"f\" }\n[[rule]]\nrefuse = "
             "{ connector = \"f\", class = \"hid\" }\n",
     Severity::Error, 20, "every place it is about is refused (line 18)"},
    {"PortUnderRefusedController",
     Board + "[[rule]]\nrefuse = { controller = \"ehci\" }\n[[rule]]\nrefuse = { port = \"ehci:1.2\" }\n",
     Severity::Error, 18, "controller 'ehci' is refused (line 16)"},
    {"PortUnderRefusedPort",
     Board + "[connectors]\nf = [\"xhci:2\", \"xhci:6\"]\n[[rule]]\nrefuse = { connector = \"f\" }\n[[rule]]\nrefuse = "
             "{ port = \"xhci:2.1\" }\n",
     Severity::Error, 20, "line 18 already refuses xhci:2.1"},
    {"RedundantAllow", Board + "[[rule]]\nallow = { device = \"0627:0001\" }\n", Severity::Warning, 16,
     "changes nothing"},
    {"OutsideRanges", Board + "[connectors]\nodd = [\"xhci:9\"]\n", Severity::Warning, 16,
     "root port 9 is in none of 'xhci''s declared port ranges"},
    {"SamePciTwice", Board + "[controllers.again]\npci = \"00:14.0\"\n", Severity::Error, 15, "as 'xhci' (line 2) is"},
    {"ControllerValueNoScope", Board + "[[controller-entry]]\ncontroller-id = 0x00A0\nvalue = 0x10000\n",
     Severity::Warning, 15, "no 16-bit device scope"},
    {"RawEntryUnreachable", Board + "[[device-entry]]\nflag = 1\n[[device-entry]]\nvendor-id = 0x0627\nflag = 0\n",
     Severity::Warning, 17, "DeviceTable[1]: unreachable: entry 0 matches every query it matches"},
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name;
// without it a parameter would be shown as raw bytes.
void PrintTo(const Finding &Case, std::ostream *Out) { *Out << Case.Name; }

// The parameterised cases run under the suite name Source/Checks, so the plain TEST(Checks, ...)
// cases below form a separate suite and need not share this fixture.
class Checks : public testing::TestWithParam<Finding> {};

TEST_P(Checks, FindTheMistakeAtItsLine) {
  const Finding &Case = GetParam();
  // CompileText stops at the first stage that reports an error and leaves Lint empty then, so a
  // case for the lint needs a source that reads and compiles without errors.
  const Compiled Result = CompileText(Case.Text);
  Diagnostics All = Result.Parse;
  All.insert(All.end(), Result.Lint.begin(), Result.Lint.end());
  bool Seen = false;
  for (const Diagnostic &One : All) {
    // Severity, line and text must agree within one diagnostic; two that are each half right do
    // not count. Further diagnostics are tolerated, since a mistake may set off more than one.
    Seen |= One.Level == Case.Level && One.Line == Case.Line && One.Text.find(Case.Says) != std::string::npos;
  }
  EXPECT_TRUE(Seen) << "expected at line " << Case.Line << ": " << Case.Says << "\nfound:\n" << Listed(All);
}

// Name becomes the last part of the test's name, as in
// Source/Checks.FindTheMistakeAtItsLine/TomlSyntax, so it must be unique in the table and hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Source, Checks, testing::ValuesIn(Findings),
                         [](const testing::TestParamInfo<Finding> &Info) { return Info.param.Name; });

// The controllers above, a connector with both halves of each twin and its
// companion pair, and rules that all take effect: nothing to report.
TEST(Checks, ACarefulSourceIsClean) {
  // The allow for 46f4:0001 stands before the mass-storage refusal at the same connector because
  // the first matching rule decides; after it, the stick would already be refused. Ports such as
  // xhci:2 and xhci:6 stay open, so the refusals add up to no lockout.
  const std::string Text = Board + R"([connectors]
front = ["xhci:0", "xhci:4"]
rear = ["xhci:1", "xhci:5"]
ehci-1 = ["ehci:0", "uhci:0"]
[[rule]]
refuse = { connector = "front" }
[[rule]]
allow = { connector = "rear", device = "46f4:0001" }
[[rule]]
refuse = { connector = "rear", class = "mass-storage" }
[[rule]]
refuse = { connector = "ehci-1", class = "mass-storage" }
)";
  const Compiled Result = CompileText(Text);
  // An empty Lint proves nothing by itself, as the lint is skipped after an error in reading or
  // compiling. Warnings fail this test too, because both lists must be empty.
  EXPECT_TRUE(Result.Parse.empty()) << Listed(Result.Parse);
  EXPECT_TRUE(Result.Lint.empty()) << Listed(Result.Lint);
}

// lockout = "intended" turns the lockout into what the board wants.
TEST(Checks, AnIntendedLockoutIsNoError) {
  // Without the lockout key this is the source of the LockoutByDefault case, which expects an
  // error.
  const Compiled Locked = CompileText("default = \"refuse\"\nlockout = \"intended\"\n");
  EXPECT_FALSE(HasErrors(Locked.Parse) || HasErrors(Locked.Lint)) << Listed(Locked.Lint);
  // With default allow and no rules nothing is locked out, so the declaration itself is what the
  // lint warns about.
  const Compiled Open = CompileText("default = \"allow\"\nlockout = \"intended\"\n");
  // ASSERT ends the test on a mismatch, which keeps the next line from indexing an empty list.
  ASSERT_EQ(1u, Open.Lint.size()) << Listed(Open.Lint);
  EXPECT_EQ(Severity::Warning, Open.Lint[0].Level);
}

}  // namespace
