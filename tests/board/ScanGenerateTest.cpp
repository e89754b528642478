// SPDX-License-Identifier: BSD-2-Clause-Patent
// A starting source from a saved scan, in the records usbpolicy -sfo scan
// writes: an xHCI with its USB 3 and USB 2 ranges, an EHCI with two UHCI
// companions, a stick, a hub with a keyboard behind it. The source must
// compile clean, pair the ports as the scan says, and allow exactly the
// devices present.
#include <gtest/gtest.h>

#include <algorithm>

#include "SourceFixture.h"
#include "tools/board/ScanGenerate.h"

namespace {

using namespace UsbPolicySourceTest;

const char *const Scan = R"SCAN(ShellCommand,"usbpolicy"
UsbController,"PciRoot(0x0)/Pci(0x14,0x0)","0x00A0","xHCI","EFI_SUCCESS","0x01","0x0","allowed","Usb Xhci Driver"
UsbPorts,"0x00A0","USB3","0x0","0x3"
UsbPorts,"0x00A0","USB2","0x4","0x7"
UsbController,"PciRoot(0x0)/Pci(0x1D,0x0)","0x00E8","EHCI","EFI_SUCCESS","0x01","0x0","allowed","Usb Ehci Driver"
UsbPorts,"0x00E8","USB2","0x0","0x3"
UsbController,"PciRoot(0x0)/Pci(0x1D,0x1)","0x00E9","UHCI","EFI_SUCCESS","0x01","0x0","allowed","Usb Uhci Driver"
UsbCompanion,"0x00E9","UHCI","0x00E8","0x0","0x1"
UsbController,"PciRoot(0x0)/Pci(0x1D,0x2)","0x00EA","UHCI","EFI_SUCCESS","0x01","0x0","allowed","Usb Uhci Driver"
UsbCompanion,"0x00EA","UHCI","0x00E8","0x2","0x3"
UsbInterface,"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x0,0x0)","0x00A0","00 FF FF FF FF FF","0x00","0x46F4","0x0001","0x08","0x06","0x50","EFI_NOT_FOUND","","EFI_SUCCESS","0x01","0x0000","allowed","","Usb Mass Storage Driver"
UsbInterface,"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x5,0x0)","0x00A0","05 FF FF FF FF FF","0x00","0x0409","0x55AA","0x09","0x00","0x00","EFI_NOT_FOUND","","EFI_SUCCESS","0x01","0x0000","allowed","","Usb Bus Driver"
UsbInterface,"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x5,0x0)/USB(0x0,0x0)","0x00A0","05 00 FF FF FF FF","0x00","0x0627","0x0001","0x03","0x01","0x01","EFI_NOT_FOUND","","EFI_SUCCESS","0x01","0x0000","allowed","","Usb Keyboard Driver"
UsbUpstream,"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x5,0x0)/USB(0x0,0x0)","0x1","05 FF FF FF FF FF","EFI_NOT_FOUND","","0x0409","0x55AA","EFI_NOT_FOUND",""
)SCAN";

Compiled Generated(const std::string &Bytes) {
  std::string Error;
  const std::string Text = GenerateSource(ScanLines(Bytes), "Scanned", "scan.txt", Error);
  EXPECT_TRUE(Error.empty()) << Error;
  return CompileText(Text);
}

std::vector<std::string> ConnectorPorts(const Compiled &Result) {
  std::vector<std::string> Out;
  for (const Connector &One : Result.Board.Connectors) {
    std::string Ports;
    for (const Port &P : One.Ports) Ports += (Ports.empty() ? "" : " ") + PortText(Result.Board, P);
    Out.push_back(One.Name + ": " + Ports);
  }
  return Out;
}

TEST(Generate, CompilesCleanWithTheScansControllersAndConnectors) {
  const Compiled Result = Generated(Scan);
  ASSERT_TRUE(Result.Parse.empty()) << Listed(Result.Parse);
  EXPECT_TRUE(Result.Lint.empty()) << Listed(Result.Lint);
  ASSERT_EQ(4u, Result.Board.Controllers.size());
  EXPECT_EQ(Verdict::Refuse, Result.Board.Default);
  const auto Connectors = ConnectorPorts(Result);
  // The xHCI's ports paired by position, the EHCI's with their companions'.
  for (const char *Expected :
       {"xhci-1: xhci:0 xhci:4", "xhci-4: xhci:3 xhci:7", "ehci-1: ehci:0 uhci-00-1d-1:0",
        "ehci-2: ehci:1 uhci-00-1d-1:1", "ehci-3: ehci:2 uhci-00-1d-2:0", "ehci-4: ehci:3 uhci-00-1d-2:1"}) {
    EXPECT_NE(Connectors.end(), std::find(Connectors.begin(), Connectors.end(), Expected)) << Expected;
  }
  EXPECT_EQ(8u, Connectors.size());
}

TEST(Generate, AllowsExactlyTheDevicesPresent) {
  const Compiled Result = Generated(Scan);
  ASSERT_FALSE(HasErrors(Result.Parse)) << Listed(Result.Parse);
  const struct {
    const char *What;
    Probe Device;
    bool Allowed;
  } Cases[] = {
      {"the stick where it was", Stick(0x00A0, {0}), true},
      {"the keyboard behind the hub", Keyboard(0x00A0, {5, 0}), true},
      {"the stick on another controller", Stick(0x00E8, {1}), true},
      {"another stick", {0x00A0, {0}, 0x0781, 0x5567, 0x08, 0x06, 0x50}, false},
      {"another keyboard", OtherKeyboard(0x00A0, {1}), false},
      {"the keyboard's vendor and product as another class", {0x00A0, {1}, 0x0627, 0x0001, 0x08, 0x06, 0x50}, false},
  };
  for (const auto &One : Cases) EXPECT_EQ(One.Allowed, ReferenceAllows(Result.Tables, 0, One.Device)) << One.What;
}

// The UEFI shell's > writes UTF-16 with a byte-order mark and CR LF.
TEST(Generate, ReadsTheShellsUnicodeOutput) {
  std::string Wide = "\xFF\xFE";
  for (const char *At = Scan; *At != 0; ++At) {
    if (*At == '\n') Wide += std::string("\r\0", 2);
    Wide += std::string(1, *At) + std::string(1, '\0');
  }
  std::string Error;
  EXPECT_EQ(GenerateSource(ScanLines(Scan), "Scanned", "scan.txt", Error),
            GenerateSource(ScanLines(Wide), "Scanned", "scan.txt", Error));
}

// The firmware enumerates devices in an order of its own, which changes with
// timing: the source must not, nor so the tables and the image built from
// them. The interfaces of the scan in the other order give the same text.
TEST(Generate, DoesNotFollowTheOrderOfEnumeration) {
  std::vector<std::string> Lines = ScanLines(Scan);
  const auto Interfaces = std::find_if(Lines.begin(), Lines.end(),
                                       [](const std::string &Line) { return Line.rfind("UsbInterface,", 0) == 0; });
  ASSERT_NE(Lines.end(), Interfaces);
  std::vector<std::string> Reordered(Lines.begin(), Interfaces);
  Reordered.insert(Reordered.end(), Lines.rbegin(), std::make_reverse_iterator(Interfaces));
  std::string Error;
  EXPECT_EQ(GenerateSource(Lines, "Scanned", "scan.txt", Error),
            GenerateSource(Reordered, "Scanned", "scan.txt", Error));
}

// With no boot keyboard present, the allow-list would lock every keyboard
// out: the source allows boot keyboards and says why.
TEST(Generate, KeepsABootKeyboardWhenNonePresent) {
  std::string Text(Scan);
  Text.erase(Text.find("UsbInterface,\"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x5,0x0)/USB(0x0,0x0)"));
  const Compiled Result = Generated(Text);
  ASSERT_FALSE(HasErrors(Result.Parse)) << Listed(Result.Parse);
  EXPECT_FALSE(HasErrors(Result.Lint)) << Listed(Result.Lint);
  EXPECT_TRUE(ReferenceAllows(Result.Tables, 0, OtherKeyboard(0x00A0, {2})));
}

// What a scan cannot show, the source says: a controller the filter held
// was never started (none of its devices are listed, none allowed), and a
// UHCI beside an EHCI whose HCSPARAMS count no ports per companion (QEMU's,
// when the UHCI is not registered as its companion) may serve none of its
// ports, so no pairing is declared for it.
TEST(Generate, SaysWhatTheScanCouldNotSee) {
  const std::string Held = R"SCAN(ShellCommand,"usbpolicy"
UsbController,"PciRoot(0x0)/Pci(0x1D,0x0)","0x00E8","EHCI","EFI_SUCCESS","0x00","0x0","refused-controller","USB Policy Filter"
UsbPorts,"0x00E8","USB2","0x0","0x5"
UsbController,"PciRoot(0x0)/Pci(0x1D,0x1)","0x00E9","UHCI","EFI_SUCCESS","0x01","0x0","allowed","Usb Uhci Driver"
UsbCompanion,"0x00E9","UHCI","0x00E8","",""
)SCAN";
  std::string Error;
  const std::string Text = GenerateSource(ScanLines(Held), "Held", "scan.txt", Error);
  const Compiled Result = CompileText(Text);
  ASSERT_TRUE(Result.Parse.empty()) << Listed(Result.Parse) << Text;
  EXPECT_TRUE(Result.Lint.empty()) << Listed(Result.Lint) << Text;
  const size_t Ehci = Text.find("[controllers.ehci]"), Uhci = Text.find("[controllers.uhci]");
  ASSERT_NE(std::string::npos, Ehci) << Text;
  ASSERT_NE(std::string::npos, Uhci) << Text;
  const size_t HeldNote = Text.find("refused-controller");
  EXPECT_TRUE(HeldNote < Ehci && Text.find("[controllers.", HeldNote) == Ehci) << Text;
  EXPECT_NE(std::string::npos, Text.find("no ports per", Uhci)) << Text;
  for (const Controller &One : Result.Board.Controllers) EXPECT_FALSE(One.CompanionOf.has_value()) << One.Name;
}

TEST(Generate, NeedsAController) {
  std::string Error;
  EXPECT_EQ("", GenerateSource(ScanLines("ShellCommand,\"usbpolicy\"\n"), "X", "scan.txt", Error));
  EXPECT_NE(std::string::npos, Error.find("no UsbController record"));
}

}  // namespace
