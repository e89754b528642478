// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy scan over the small USB world of UsbFixture.h: the command line,
// the keys and answers it lists as text and as standard-format records, and
// which driver holds each handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolOutputFixture.h"
#include "UsbFixture.h"
#include "filter/FilterDriver.h"
#include "tools/usbpolicy/CommandLine.h"
#include "tools/usbpolicy/Scan.h"
#include "uefi/ComponentName2.h"
#include "uefi/DriverBinding.h"
#include "uefi/Shell.h"

namespace {

using UsbPolicyTest::Has;
using UsbWorld::PolicyScript;

// The count given to ParseCommandLine includes the program name, so 4 covers it and three
// arguments. Options are accepted on both sides of the subcommand. Parsed and Error are reused by
// the later calls, so each rejection has to write its own Error.Text for the comparison to hold.
TEST(ScanCommandLine, TakesNoArgumentAndNoExplain) {
  const CHAR16 *Scan[] = {u"usbpolicy", u"-sfo", u"scan", u"-b"};
  Command Parsed;
  CommandError Error;
  ASSERT_TRUE(ParseCommandLine(4, Scan, Parsed, Error)) << Error.Text;
  EXPECT_EQ(Subcommand::Scan, Parsed.Which);
  EXPECT_TRUE(Parsed.Sfo);
  const CHAR16 *Extra[] = {u"usbpolicy", u"scan", u"0"};
  EXPECT_FALSE(ParseCommandLine(3, Extra, Parsed, Error));
  EXPECT_EQ(std::string("unexpected argument '0'"), Error.Text);
  const CHAR16 *Explain[] = {u"usbpolicy", u"scan", u"--explain"};
  EXPECT_FALSE(ParseCommandLine(3, Explain, Parsed, Error));
  EXPECT_EQ(std::string("--explain applies to a query, not to scan"), Error.Text);
}

class Scan : public testing::Test, public UsbWorld::UsbTopology {
 protected:
  UsbPolicyTest::ToolRun Run(bool Sfo) {
    UsbPolicyTest::ToolRun Result;
    TextOut Out(UsbPolicyTest::CollectLine, &Result.Out), Err(UsbPolicyTest::CollectLine, &Result.Err);
    ToolOutput Output = {Out, Err, Sfo};
    const UINTN Before = World.Firmware.PoolBlocks();
    Result.Status = ScanUsb(World.Services(), Tool, &World.Record, Output);
    EXPECT_EQ(Before, World.Firmware.PoolBlocks()) << "the scan gives back what it takes";
    return Result;
  }
  EFI_HANDLE Tool = World.AddHandle();
};

TEST_F(Scan, ListsControllersAndInterfacesWithTheirKeysAndAnswers) {
  World.Script.Port = [](UINT16, const std::array<UINT8, 6> &P) {
    return P[0] == 0x02 && P[1] == 0xFF ? PolicyScript::Reply{EFI_SUCCESS, 0, 0} : PolicyScript::Reply{};
  };
  const auto Result = Run(false);
  EXPECT_EQ(UINTN{SHELL_SUCCESS}, Result.Status);
  const auto &Out = Result.Out;
  EXPECT_TRUE(Has(Out, "USB host controllers (the filter asks controller and port questions with scope 0x0):"));
  EXPECT_TRUE(Has(Out, "  PciRoot(0x0)/Pci(0x14,0x0)  xHCI  ControllerId 0x00A0"));
  EXPECT_FALSE(Has(Out, "Pci(0x1F,0x2)")) << "the SATA controller is not listed";
  EXPECT_TRUE(Has(Out, "  PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/USB(0x1,0x0)"));
  EXPECT_TRUE(Has(Out, "    ControllerId 0x00A0  PortPath 02 01 FF FF FF FF  Interface 0x00"));
  EXPECT_TRUE(Has(Out, "    VendorId 0x0627  ProductId 0x0001  Class 0x03  SubClass 0x01  Protocol 0x01"));
  EXPECT_TRUE(Has(Out, "    GetPortPolicy(02 FF FF FF FF FF) -> EFI_SUCCESS  Value 0x00"));
  EXPECT_TRUE(Has(Out, "    GetDevicePolicy(the hub there: 0x0409:0x005A, class 0x09, scope 0x0) -> EFI_NOT_FOUND"));
  EXPECT_TRUE(Has(Out, "    GetPortPolicy(02 01 FF FF FF FF) -> EFI_NOT_FOUND (unlisted: allowed)"));
  EXPECT_TRUE(Has(Out, "    decision: refused: a hub port on its path has policy 0; driver: none"));
  EXPECT_TRUE(Has(Out, "    GetDevicePolicy(scope 0x0) -> EFI_NOT_FOUND (unlisted: allowed)"));
  EXPECT_TRUE(Has(Out, "    decision: allowed; driver: none"));
}

TEST_F(Scan, StandardFormatHasOneRecordPerControllerInterfaceAndHubOnTheWay) {
  World.Script.Device = [](UINT16, UINT16, UINT16, UINT8 Class, UINT8 SubClass, UINT8) {
    return Class == 0x01 && SubClass == 0x02 ? PolicyScript::Reply{EFI_SUCCESS, 0, 0} : PolicyScript::Reply{};
  };
  // The audio control interface has an unreadable interface descriptor.
  World.UsbOf(AudioControl).InterfaceStatus = EFI_DEVICE_ERROR;
  const auto Result = Run(true);
  const auto &Out = Result.Out;
  EXPECT_TRUE(Has(Out,
                  "UsbController,\"PciRoot(0x0)/Pci(0x14,0x0)\",\"0x00A0\",\"xHCI\",\"EFI_NOT_FOUND\",\"\",\"\","
                  "\"allowed\",\"none\""));
  EXPECT_TRUE(Has(Out,
                  "UsbInterface,\"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x1)\",\"0x00A0\",\"03 FF FF FF FF FF\","
                  "\"0x01\",\"0x46F4\",\"0x0002\",\"0x01\",\"0x02\",\"0x00\",\"EFI_NOT_FOUND\",\"\","
                  "\"EFI_SUCCESS\",\"0x00\",\"0x0000\",\"refused-device\",\"\",\"none\",\"0x0\""));
  // Keys that could not be read: empty fields and the reason.
  EXPECT_TRUE(Has(Out,
                  "UsbInterface,\"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)\",\"0x00A0\",\"03 FF FF FF FF FF\","
                  "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"refused-no-keys\","
                  "\"UsbGetInterfaceDescriptor failed\",\"none\",\"\""));
  EXPECT_TRUE(Has(Out,
                  "UsbUpstream,\"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/USB(0x1,0x0)\",\"0x1\","
                  "\"02 FF FF FF FF FF\",\"EFI_NOT_FOUND\",\"\",\"0x0409\",\"0x005A\",\"EFI_NOT_FOUND\",\"\",\"0x0\""));
  // Every line is a record; the header line is RunCommandLine's.
  for (const std::string &Line : Out) {
    EXPECT_TRUE(Line.rfind("UsbController,", 0) == 0 || Line.rfind("UsbInterface,", 0) == 0 ||
                Line.rfind("UsbUpstream,", 0) == 0 || Line.rfind("UsbPorts,", 0) == 0 ||
                Line.rfind("UsbCompanion,", 0) == 0)
        << Line;
  }
}

// Who holds each handle, by the component name of the driver: the filter
// for what it refused, the class driver for what it drives.
TEST_F(Scan, NamesTheDriverThatHoldsEachHandle) {
  ASSERT_EQ(EFI_SUCCESS, UsbPolicyFilterEntryPoint(World.ImageHandle(), World.SystemTable()));
  World.InstallClassDriver();
  World.Script.Port = [](UINT16, const std::array<UINT8, 6> &P) {
    return P[0] == 0x00 ? PolicyScript::Reply{EFI_SUCCESS, 0, 0} : PolicyScript::Reply{};
  };
  for (EFI_HANDLE Handle : {Stick, Keyboard}) World.Firmware.ConnectController(Handle, nullptr, nullptr, FALSE);
  const auto Result = Run(false);
  EXPECT_TRUE(Has(Result.Out, "    decision: refused: its port's policy is 0; driver: USB Policy Filter"));
  EXPECT_TRUE(Has(Result.Out, "    decision: allowed; driver: Usb 'Class' Driver"));
}

// A scoped place: the hub's root port tags what is behind it with scope 2.
TEST_F(Scan, ShowsTheScopeOfEachDeviceQuestion) {
  World.Script.Port = [](UINT16, const std::array<UINT8, 6> &P) {
    return P[0] == 0x02 && P[1] == 0xFF ? PolicyScript::Reply{EFI_SUCCESS, 2, 0} : PolicyScript::Reply{};
  };
  const auto Text = Run(false);
  EXPECT_TRUE(
      Has(Text.Out, "    GetDevicePolicy(the hub there: 0x0409:0x005A, class 0x09, scope 0x2) -> EFI_NOT_FOUND"));
  EXPECT_TRUE(Has(Text.Out, "    GetDevicePolicy(scope 0x2) -> EFI_NOT_FOUND (unlisted: allowed)"));
  const auto Sfo = Run(true);
  EXPECT_TRUE(
      Has(Sfo.Out,
          "UsbInterface,\"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/USB(0x1,0x0)\",\"0x00A0\",\"02 01 FF FF FF FF\","
          "\"0x00\",\"0x0627\",\"0x0001\",\"0x03\",\"0x01\",\"0x01\",\"EFI_NOT_FOUND\",\"\",\"EFI_NOT_FOUND\","
          "\"\",\"\",\"allowed\",\"\",\"none\",\"0x2\""));
  EXPECT_TRUE(Has(Sfo.Out,
                  "UsbUpstream,\"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/USB(0x1,0x0)\",\"0x1\",\"02 FF FF FF FF FF\","
                  "\"EFI_SUCCESS\",\"0x02\",\"0x0409\",\"0x005A\",\"EFI_NOT_FOUND\",\"\",\"0x2\""));
}

// QEMU's xHCI (four USB 3 and four USB 2 root ports), and an EHCI with six
// ports and three UHCI companions of two ports each at functions 1 to 3.
TEST_F(Scan, ShowsEachControllersPortsAndCompanions) {
  World.PciOf(Xhci).Bar = UsbWorld::XhciRegisters({{3, 1, 4}, {2, 5, 4}});
  EFI_HANDLE Ehci = World.AddController(0x1D, 0);
  World.PciOf(Ehci).ClassCode = {PCI_IF_EHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
  World.PciOf(Ehci).Bar = UsbWorld::EhciRegisters(6, 3, 2);
  for (UINT8 Function = 1; Function <= 3; ++Function) {
    World.PciOf(World.AddController(0x1D, Function)).ClassCode = {PCI_IF_UHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
  }
  World.Script.Controller = [](UINT16 Id) {
    return Id == 0xE8 ? PolicyScript::Reply{EFI_SUCCESS, 0, 0} : PolicyScript::Reply{};
  };
  const auto Text = Run(false);
  EXPECT_TRUE(Has(Text.Out, "    ports: USB3 0x0-0x3, USB2 0x4-0x7"));
  EXPECT_TRUE(Has(Text.Out, "    ports: USB2 0x0-0x5; companion controllers: 3, 2 ports each"));
  EXPECT_TRUE(Has(Text.Out,
                  "    companion of the EHCI 0x00E8: serves its ports 0x2-0x3 (root port j here is its port 0x2 + j)"));
  EXPECT_TRUE(
      Has(Text.Out, "    GetControllerPolicy(the EHCI beside it: 0x00E8) -> EFI_SUCCESS  Flag 0x00  Value 0x0"));
  EXPECT_TRUE(Has(Text.Out, "    decision: refused: companion of a refused EHCI; driver: none"));
  const auto Sfo = Run(true);
  for (const char *Record :
       {"UsbPorts,\"0x00A0\",\"USB3\",\"0x0\",\"0x3\"", "UsbPorts,\"0x00A0\",\"USB2\",\"0x4\",\"0x7\"",
        "UsbPorts,\"0x00E8\",\"USB2\",\"0x0\",\"0x5\"", "UsbCompanion,\"0x00E9\",\"UHCI\",\"0x00E8\",\"0x0\",\"0x1\"",
        "UsbCompanion,\"0x00EA\",\"UHCI\",\"0x00E8\",\"0x2\",\"0x3\"",
        "UsbCompanion,\"0x00EB\",\"UHCI\",\"0x00E8\",\"0x4\",\"0x5\"",
        "UsbController,\"PciRoot(0x0)/Pci(0x1D,0x1)\",\"0x00E9\",\"UHCI\",\"EFI_NOT_FOUND\",\"\",\"\","
        "\"refused-companion\",\"none\""}) {
    EXPECT_TRUE(Has(Sfo.Out, Record)) << Record;
  }
  // Registers that cannot be read: no ranges, and a companion whose ports
  // are unknown.
  World.PciOf(Ehci).Bar.clear();
  const auto Unread = Run(true);
  EXPECT_TRUE(Has(Unread.Out, "UsbCompanion,\"0x00E9\",\"UHCI\",\"0x00E8\",\"\",\"\""));
  for (const std::string &Line : Unread.Out) EXPECT_EQ(std::string::npos, Line.find("UsbPorts,\"0x00E8\"")) << Line;
  EXPECT_TRUE(Has(Run(false).Out, "    ports: its capability registers cannot be read"));
}

// A warning from the firmware still handed the buffers out: the scan gives
// them back all the same (Run checks the pool).
TEST_F(Scan, GivesBackWhatAWarningHandedOut) {
  World.Firmware.Warn(Sim::Call::LocateHandleBuffer, EFI_WARN_DELETE_FAILURE);
  World.Firmware.Warn(Sim::Call::OpenProtocolInformation, EFI_WARN_DELETE_FAILURE);
  const auto Result = Run(false);
  EXPECT_TRUE(Has(Result.Out, "    decision: allowed; driver: none"));
}

TEST_F(Scan, SaysWhenThereIsNoUsbHostController) {
  // The bytes run from programming interface to base class, so 0x03 is the base class. Sata is no
  // USB host either, which leaves none, although the USB interfaces still exist.
  World.PciOf(Xhci).ClassCode = {0x00, 0x00, 0x03};  // a display controller now
  const auto Result = Run(false);
  EXPECT_EQ(UINTN{SHELL_NOT_FOUND}, Result.Status);
  // Not even the heading is printed, and the message goes to the error stream.
  EXPECT_TRUE(Result.Out.empty());
  EXPECT_TRUE(Has(Result.Err, "usbpolicy: the firmware lists no USB host controller"));
}

}  // namespace
