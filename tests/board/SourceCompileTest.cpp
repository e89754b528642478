// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a compiled policy source makes the filter decide, judged by the
// reference of SourceFixture.h for devices plugged in at places: refused
// connectors, controllers and classes on a controller, device allows, rules
// scoped to nested connectors, default = "refuse", and the entries the
// compiler adds to empty tables, which must answer as no entry would.
#include <gtest/gtest.h>

#include "SourceFixture.h"

namespace {

using namespace UsbPolicySourceTest;

struct Expect {
  const char *What;
  Probe Device;
  bool Allowed;
};

struct DecisionCase {
  const char *Name;
  const char *Text;
  std::vector<Expect> Expected;
};

constexpr UINT16 Xhci = 0x00A0, Ehci = 0x00E8, Uhci = 0x00E9;

// The example of docs/integrating.md.
const char *const FrontPanel = R"(board = "FrontPanel"
default = "allow"
[controllers.xhci]
pci = "00:14.0"
usb3-ports = "0-3"
usb2-ports = "4-7"
[controllers.ehci]
pci = "00:1d.0"
[connectors]
front = ["xhci:0", "xhci:4"]
rear-hub-2 = ["xhci:5.1"]
[[rule]]
refuse = { connector = "front" }
[[rule]]
refuse = { controller = "ehci", class = "mass-storage" }
[[rule]]
allow = { device = "0627:0001" }
)";

// Rules scoped to a controller and to two nested connectors on it, in an
// order where each one's position matters.
const char *const Scopes = R"(default = "allow"
[controllers.xhci]
pci = "00:14.0"
[controllers.ehci]
pci = "00:1d.0"
[connectors]
desk = ["xhci:2"]
desk-hub = ["xhci:2.3"]
[[rule]]
allow = { connector = "desk", device = "46f4:0001" }
[[rule]]
refuse = { controller = "xhci", class = "mass-storage" }
[[rule]]
refuse = { connector = "desk-hub", class = "hid" }
[[rule]]
refuse = { controller = "ehci" }
)";

const DecisionCase Cases[] = {
    {"FrontPanel",
     FrontPanel,
     {
         {"a stick on the connector's USB 3 half", Stick(Xhci, {0}), false},
         {"a keyboard on the connector's USB 2 half", Keyboard(Xhci, {4}), false},
         {"a stick on another xHCI port", Stick(Xhci, {1}), true},
         {"a stick at the rear hub's port", Stick(Xhci, {5, 1}), true},
         {"a stick on the EHCI", Stick(Ehci, {0}), false},
         {"a stick behind a hub on the EHCI", Stick(Ehci, {2, 1}), false},
         {"the allowed keyboard on the EHCI", Keyboard(Ehci, {0}), true},
         {"another keyboard on the EHCI", OtherKeyboard(Ehci, {3}), true},
         {"a stick on the EHCI's companion, which no rule names", Stick(Uhci, {0}), true},
     }},
    {"Scopes",
     Scopes,
     {
         {"the desk's allowed stick, before the controller's refusal", Stick(Xhci, {2}), true},
         {"another stick at the desk", {Xhci, {2}, 0x0781, 0x5567, 0x08, 0x06, 0x50}, false},
         {"the stick elsewhere on the controller", Stick(Xhci, {1}), false},
         {"the stick at the desk's hub, where the desk's rules apply too", Stick(Xhci, {2, 3}), true},
         {"a keyboard at the desk's hub", Keyboard(Xhci, {2, 3}), false},
         {"a keyboard at another port of the desk's hub", Keyboard(Xhci, {2, 1}), true},
         {"a keyboard at the desk", Keyboard(Xhci, {2}), true},
         {"a keyboard on the refused controller", Keyboard(Ehci, {0}), false},
     }},
    {"AllowList",
     R"(default = "refuse"
[[rule]]
allow = { class = "hub" }
[[rule]]
allow = { device = "0627:0001", class = "hid", subclass = 1, protocol = 1 }
)",
     {
         {"the allowed keyboard", Keyboard(Xhci, {0}), true},
         {"the allowed keyboard behind an allowed hub", Keyboard(Ehci, {1, 2}), true},
         {"another keyboard", OtherKeyboard(Xhci, {0}), false},
         {"a stick", Stick(Xhci, {3}), false},
     }},
    {"RefusalAfterScopedRules",
     R"(default = "allow"
[controllers.xhci]
pci = "00:14.0"
[controllers.ehci]
pci = "00:1d.0"
[connectors]
front = ["xhci:0"]
[[rule]]
refuse = { connector = "front", class = "hid" }
[[rule]]
refuse = { controller = "ehci", class = "hid" }
[[rule]]
refuse = { connector = "front" }
[[rule]]
refuse = { controller = "ehci" }
)",
     {
         {"a stick on the connector refused after its scoped rule", Stick(Xhci, {0}), false},
         {"a stick on the controller refused after its scoped rule", Stick(Ehci, {1}), false},
         {"control: a stick elsewhere", Stick(Xhci, {1}), true},
     }},
    {"Empty",
     R"(default = "allow"
)",
     {
         {"a stick", Stick(Xhci, {0}), true},
         {"a keyboard behind a hub", Keyboard(Ehci, {1, 2, 3}), true},
     }},
};

void PrintTo(const DecisionCase &Case, std::ostream *Out) { *Out << Case.Name; }

class Decisions : public testing::TestWithParam<DecisionCase> {};

TEST_P(Decisions, AreWhatTheSourceSays) {
  // Under any filter scope, also one that a tag would otherwise take.
  for (UINT16 FilterScope : {0, 2, 3}) {
    SCOPED_TRACE("filter scope " + std::to_string(FilterScope));
    const Compiled Result = CompileText(GetParam().Text, FilterScope);
    ASSERT_FALSE(HasErrors(Result.Parse)) << Listed(Result.Parse);
    for (const Expect &One : GetParam().Expected) {
      EXPECT_EQ(One.Allowed, ReferenceAllows(Result.Tables, FilterScope, One.Device)) << One.What;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, Decisions, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<DecisionCase> &Info) { return Info.param.Name; });

// A table the source leaves empty gets one entry (C++ has no empty array),
// which answers every question as an empty table does.
TEST(Fillers, AnswerAsEmptyTablesDo) {
  const Compiled Result = CompileText("default = \"allow\"\n");
  ASSERT_FALSE(HasErrors(Result.Parse)) << Listed(Result.Parse);
  const CompiledTables &T = Result.Tables;
  for (size_t Size :
       {T.Controllers.size(), T.Ports.size(), T.Devices.size(), T.Class0.size(), T.Class1.size(), T.Class2.size()}) {
    EXPECT_EQ(1u, Size);
  }
  const CompiledTables None;
  for (UINT16 Controller : {UINT16{0x0000}, Xhci, UINT16{0xFFFF}}) {
    for (const std::vector<UINT8> &Path : {std::vector<UINT8>{0}, {0xFE}, {1, 2, 3, 4, 5, 6}}) {
      for (const Probe &Device : {Stick(Controller, Path), Keyboard(Controller, Path)}) {
        EXPECT_EQ(ReferenceAllows(None, 0, Device), ReferenceAllows(T, 0, Device));
      }
    }
  }
  // The setting entries are in tables their identifiers do not select, so
  // no query reaches them.
  EXPECT_NE(0u, T.Class0[0].SettingId & USB_POLICY_SETTING_CLASS_MASK);
  EXPECT_NE(USB_POLICY_SETTING_CLASS1, T.Class1[0].SettingId & USB_POLICY_SETTING_CLASS_MASK);
  EXPECT_NE(USB_POLICY_SETTING_CLASS2, T.Class2[0].SettingId & USB_POLICY_SETTING_CLASS_MASK);
}

// The header the build includes names the line of each entry and holds the
// board's CombineSubOption.
TEST(BoardHeader, NamesEachEntrysLine) {
  const Compiled Result = CompileText(FrontPanel);
  ASSERT_FALSE(HasErrors(Result.Parse));
  const std::string Header = BoardHeader(Result.Board, Result.Tables, "FrontPanel.toml");
  EXPECT_NE(std::string::npos, Header.find("from FrontPanel.toml"));
  EXPECT_NE(std::string::npos,
            Header.find("{.ControllerId = 0xA0, .Reserved = {}, .Scope = 0xFF, .PortPath = {0x4, 0xFF, 0xFF, 0xFF, "
                        "0xFF, 0xFF}, .Value = 0x0, .Reserved1 = 0},  // line 13"));
  EXPECT_NE(std::string::npos, Header.find("static constexpr UINT32 CombineSubOption = 0;"));
}

}  // namespace
