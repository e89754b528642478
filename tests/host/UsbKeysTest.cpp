// SPDX-License-Identifier: BSD-2-Clause-Patent
// The filter's keys: port paths from device paths, controller identifiers
// from PCI locations and class codes, vendor, product and class bytes from
// descriptors, each from outside input that may be short or malformed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "UsbFixture.h"
#include "filter/HostPorts.h"
#include "filter/UsbKeys.h"

namespace {

using namespace UsbFilter;
using UsbWorld::PathBytes;

// The identifiers the built-in tables use, read as PCI functions on bus 0.
TEST(ControllerId, IsTheRoutingIdOfTheFunction) {
  struct Case {
    UINTN Bus, Device, Function;
    UINT16 Id;
  } const Cases[] = {
      {0, 0x14, 0, 0x00A0}, {0, 0x1A, 0, 0x00D0}, {0, 0x1D, 0, 0x00E8},
      {0, 0x1D, 7, 0x00EF}, {1, 0, 0, 0x0100},    {0xFF, 0x1F, 7, 0xFFFF},
  };
  for (const Case &C : Cases) {
    UINT16 Id = 0;
    ASSERT_TRUE(ControllerIdOf(C.Bus, C.Device, C.Function, Id)) << C.Bus << ":" << C.Device << "." << C.Function;
    EXPECT_EQ(C.Id, Id) << C.Bus << ":" << C.Device << "." << C.Function;
  }
  // Numbers PCI does not have would overlap another function's identifier.
  UINT16 Id = 0x1234;
  EXPECT_FALSE(ControllerIdOf(0x100, 0, 0, Id));
  EXPECT_FALSE(ControllerIdOf(0, 0x20, 0, Id));
  EXPECT_FALSE(ControllerIdOf(0, 0, 8, Id));
  EXPECT_EQ(0x1234, Id);
}

TEST(ControllerId, ClassCodeMakesAUsbHost) {
  struct Case {
    UINT8 Interface, SubClass, Class;
    HostKind Kind;
  } const Cases[] = {
      {0x00, 0x03, 0x0C, HostKind::Uhci},       {0x10, 0x03, 0x0C, HostKind::Ohci},
      {0x20, 0x03, 0x0C, HostKind::Ehci},       {0x30, 0x03, 0x0C, HostKind::Xhci},
      {0x40, 0x03, 0x0C, HostKind::Usb4},       {0x80, 0x03, 0x0C, HostKind::OtherUsbHost},
      {0xFE, 0x03, 0x0C, HostKind::NotUsbHost},                                            // a USB device function
      {0x30, 0x05, 0x0C, HostKind::NotUsbHost},                                            // SMBus
      {0x30, 0x03, 0x0D, HostKind::NotUsbHost}, {0x01, 0x06, 0x01, HostKind::NotUsbHost},  // AHCI
  };
  for (const Case &C : Cases) {
    const UINT8 Code[3] = {C.Interface, C.SubClass, C.Class};
    EXPECT_EQ(C.Kind, HostKindOf(Code)) << std::hex << unsigned{C.Class} << "/" << unsigned{C.SubClass} << "/"
                                        << unsigned{C.Interface};
  }
}

PathBytes Controller() { return PathBytes().PciRoot().Pci(0x14, 0); }

TEST(PortPath, ReadsTheUsbNodesFromTheRootHubDown) {
  struct Case {
    const char *Name;
    PathBytes Path;
    std::vector<UINT8> Ports;
  } const Cases[] = {
      {"root port", Controller().Usb(2).End(), {0x02}},
      {"behind a hub", Controller().Usb(0).Usb(3, 1).End(), {0x00, 0x03}},
      {"behind a bridge", PathBytes().PciRoot().Pci(0x1C, 0).Pci(0, 0).Usb(5).End(), {0x05}},
      {"six levels", Controller().Usb(1).Usb(2).Usb(3).Usb(4).Usb(5).Usb(6).End(), {1, 2, 3, 4, 5, 6}},
      {"port 0xFF", Controller().Usb(0xFF).End(), {0xFF}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PortPath Out;
    ASSERT_EQ(PathStatus::Found, ReadPortPath(C.Path.Path(), Out));
    ASSERT_EQ(C.Ports.size(), Out.Depth);
    std::vector<UINT8> Padded = C.Ports;
    Padded.resize(USB_POLICY_PORT_PATH_LENGTH, 0xFF);
    EXPECT_EQ(0, std::memcmp(Padded.data(), Out.Bytes, Padded.size()));
    // The USB nodes come last, six bytes each, before the end node.
    const UINTN UsbStart = C.Path.Bytes.size() - 4 - 6 * C.Ports.size();
    EXPECT_EQ(UsbStart, Out.ControllerPathLength);
    for (UINTN Level = 0; Level < C.Ports.size(); ++Level) EXPECT_EQ(UsbStart + 6 * (Level + 1), Out.UsbNodeEnd[Level]);
  }
}

TEST(PortPath, PrefixesArePaddedAsTheTablesAre) {
  PortPath Path;
  ASSERT_EQ(PathStatus::Found, ReadPortPath(Controller().Usb(2).Usb(0).Usb(7).End().Path(), Path));
  const UINT8 Expected[4][USB_POLICY_PORT_PATH_LENGTH] = {{0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                                          {0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
                                                          {0x02, 0x00, 0x07, 0xFF, 0xFF, 0xFF},
                                                          {0x02, 0x00, 0x07, 0xFF, 0xFF, 0xFF}};
  for (UINTN Levels = 1; Levels <= 4; ++Levels) {
    UINT8 Prefix[USB_POLICY_PORT_PATH_LENGTH];
    PathPrefix(Path, Levels, Prefix);
    EXPECT_EQ(0, std::memcmp(Expected[Levels - 1], Prefix, sizeof Prefix)) << Levels << " levels";
  }
}

TEST(PortPath, PathsThatNameNoPortGiveNoKeys) {
  PathBytes ZeroLength = Controller();
  ZeroLength.Bytes.insert(ZeroLength.Bytes.end(), {MESSAGING_DEVICE_PATH, 0x01, 0, 0});  // Length 0
  ZeroLength.End();
  struct Case {
    const char *Name;
    PathBytes Path;
    PathStatus Status;
  } const Cases[] = {
      {"no USB node", Controller().End(), PathStatus::NoUsbNode},
      {"seven levels", Controller().Usb(1).Usb(2).Usb(3).Usb(4).Usb(5).Usb(6).Usb(7).End(), PathStatus::TooDeep},
      {"USB node of 5 bytes", Controller().Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {1}).End(),
       PathStatus::MalformedNode},
      {"USB node of 7 bytes", Controller().Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {1, 0, 0}).End(),
       PathStatus::MalformedNode},
      {"node of length 0", ZeroLength, PathStatus::MalformedNode},
      {"node after the USB nodes", Controller().Usb(1).Node(MESSAGING_DEVICE_PATH, 0x0F, {0, 0, 0, 0}).End(),
       PathStatus::NodeAfterUsb},
  };
  for (const Case &C : Cases) {
    PortPath Out;
    EXPECT_EQ(C.Status, ReadPortPath(C.Path.Path(), Out)) << C.Name;
    EXPECT_EQ(0, Out.Depth) << C.Name;
  }
  PortPath Out;
  EXPECT_EQ(PathStatus::NoPath, ReadPortPath(nullptr, Out));
}

// A path without its end node, whose nodes run on: the walk stops at the
// longest path it accepts and reads nothing past it.
TEST(PortPath, APathWithoutAnEndStopsAtTheLongestPath) {
  // Each header says 0x100 bytes; the buffer ends where the longest path
  // does, so a walk past it would leave the buffer (and ASan would say so).
  std::vector<UINT8> Path(0xFFFF + 4, 0);
  for (UINTN Offset = 0; Offset + 4 <= Path.size(); Offset += 0x100) {
    Path[Offset] = HARDWARE_DEVICE_PATH;
    Path[Offset + 1] = 0x05;
    Path[Offset + 3] = 0x01;
  }
  PortPath Out;
  EXPECT_EQ(PathStatus::TooLong, ReadPortPath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Out));
}

// ---- Descriptors ----

struct DescriptorCase {
  const char *Name;
  void (*Spoil)(UsbWorld::SimUsbIo &Io);
  DescriptorStatus Status;
};

const DescriptorCase DescriptorCases[] = {
    {"as returned", [](UsbWorld::SimUsbIo &) {}, DescriptorStatus::Read},
    {"device descriptor fails", [](UsbWorld::SimUsbIo &Io) { Io.DeviceStatus = EFI_DEVICE_ERROR; },
     DescriptorStatus::DeviceDescriptorFailed},
    {"device descriptor with a warning", [](UsbWorld::SimUsbIo &Io) { Io.DeviceStatus = EFI_WARN_BUFFER_TOO_SMALL; },
     DescriptorStatus::DeviceDescriptorFailed},
    {"device descriptor of 8 bytes", [](UsbWorld::SimUsbIo &Io) { Io.Device.resize(8), Io.Device[0] = 8; },
     DescriptorStatus::DeviceDescriptorMalformed},
    // All 18 bytes arrive, but Length says only 8 of them are the descriptor.
    {"device descriptor that says 8 bytes", [](UsbWorld::SimUsbIo &Io) { Io.Device[0] = 8; },
     DescriptorStatus::DeviceDescriptorMalformed},
    {"device descriptor that says 17 bytes", [](UsbWorld::SimUsbIo &Io) { Io.Device[0] = 17; },
     DescriptorStatus::DeviceDescriptorMalformed},
    {"device descriptor of another type", [](UsbWorld::SimUsbIo &Io) { Io.Device[1] = USB_DESC_TYPE_INTERFACE; },
     DescriptorStatus::DeviceDescriptorMalformed},
    {"nothing returned for the device", [](UsbWorld::SimUsbIo &Io) { Io.Device.clear(); },
     DescriptorStatus::DeviceDescriptorMalformed},
    {"interface descriptor fails", [](UsbWorld::SimUsbIo &Io) { Io.InterfaceStatus = EFI_NOT_FOUND; },
     DescriptorStatus::InterfaceDescriptorFailed},
    {"interface descriptor that says 8 bytes", [](UsbWorld::SimUsbIo &Io) { Io.Interface[0] = 8; },
     DescriptorStatus::InterfaceDescriptorMalformed},
    {"interface descriptor of 5 bytes", [](UsbWorld::SimUsbIo &Io) { Io.Interface.resize(5), Io.Interface[0] = 5; },
     DescriptorStatus::InterfaceDescriptorMalformed},
    {"interface descriptor of another type", [](UsbWorld::SimUsbIo &Io) { Io.Interface[1] = USB_DESC_TYPE_DEVICE; },
     DescriptorStatus::InterfaceDescriptorMalformed},
    // Longer than the standard: every field is there.
    {"device descriptor that says 20 bytes", [](UsbWorld::SimUsbIo &Io) { Io.Device[0] = 20; }, DescriptorStatus::Read},
};

TEST(InterfaceKeys, ComeFromBothDescriptorsOnlyWhenEachIsWhole) {
  for (const DescriptorCase &C : DescriptorCases) {
    SCOPED_TRACE(C.Name);
    UsbWorld::SimUsbIo Io;
    Io.Device = UsbWorld::DeviceDescriptor(0x46F4, 0x0001);
    Io.Interface = UsbWorld::InterfaceDescriptor(2, 0x08, 0x06, 0x50);
    C.Spoil(Io);
    InterfaceKeys Keys;
    Keys.VendorId = 0xDEAD;
    ASSERT_EQ(C.Status, ReadInterfaceKeys(&Io.Protocol, Keys));
    if (C.Status == DescriptorStatus::Read) {
      EXPECT_EQ(0x46F4, Keys.VendorId);
      EXPECT_EQ(0x0001, Keys.ProductId);
      EXPECT_EQ(0x08, Keys.Class);
      EXPECT_EQ(0x06, Keys.SubClass);
      EXPECT_EQ(0x50, Keys.Protocol);
      EXPECT_EQ(2, Keys.InterfaceNumber);
    } else {
      // No key of a refused read leaks out, not even the vendor that was
      // among the bytes of a descriptor whose Length disowned them.
      EXPECT_EQ(0, Keys.VendorId);
      EXPECT_EQ(0, Keys.ProductId);
      EXPECT_EQ(0, Keys.Class);
    }
  }
}

// ---- Root ports from the controllers' registers ----

// A capability's next pointer counts forward from itself, so a list cannot
// come back to a capability; what a broken one can do is run on, past any
// controller's length, or off the BAR. Every walk ends.
TEST(HostPorts, ComeFromTheCapabilityRegistersWithEveryWalkBounded) {
  using UsbWorld::XhciRegisters;
  std::vector<UINT32> Chain(0x10 + 4 * 100, 0);  // 100 capabilities, one word apart... and one at the end
  Chain[4] = (0x40 / 4) << 16;
  for (UINTN Word = 0x10; Word + 1 < Chain.size(); ++Word) Chain[Word] = 1 << 8 | 0xC0;  // a vendor's, next: 1 word
  std::vector<UINT32> Nine;
  {
    std::vector<UsbWorld::SupportedProtocol> Protocols;
    for (UINT8 Index = 0; Index < 9; ++Index) Protocols.push_back({2, static_cast<UINT8>(1 + Index), 1});
    Nine = XhciRegisters(Protocols);
  }
  std::vector<UINT32> PastTheBar = XhciRegisters({{3, 1, 4}});
  PastTheBar[4] = (0x1000 / 4) << 16;
  std::vector<UINT32> CutShort = XhciRegisters({{3, 1, 4}});
  CutShort.resize(0x10 + 2);  // its third word, the port offset and count, is past the BAR
  std::vector<UINT32> Others = XhciRegisters({{3, 1, 4}, {1, 9, 2}, {3, 0, 4}, {2, 5, 0}, {2, 5, 4}});
  Others[0x14] = 4 << 8 | 0x01;  // a legacy-support capability (ID 1) in the second place
  struct Case {
    const char *Name;
    HostKind Kind;
    std::vector<UINT32> Bar;
    PortsStatus Status;
    std::vector<std::array<UINT8, 3>> Ranges;  // major, first, last
  } const Cases[] = {
      {"QEMU's xHCI", HostKind::Xhci, XhciRegisters({{3, 1, 4}, {2, 5, 4}}), PortsStatus::Read, {{3, 0, 3}, {2, 4, 7}}},
      {"no extended capabilities", HostKind::Xhci, XhciRegisters({}), PortsStatus::Read, {}},
      {"others, and protocols of no use, skipped", HostKind::Xhci, Others, PortsStatus::Read, {{3, 0, 3}, {2, 4, 7}}},
      {"a list longer than any controller's", HostKind::Xhci, Chain, PortsStatus::TooLong, {}},
      {"more ranges than any controller's", HostKind::Xhci, Nine, PortsStatus::TooLong, {}},
      {"a capability past the BAR", HostKind::Xhci, PastTheBar, PortsStatus::RunsOffTheBar, {}},
      {"a capability cut short by the BAR", HostKind::Xhci, CutShort, PortsStatus::RunsOffTheBar, {}},
      {"no registers", HostKind::Xhci, {}, PortsStatus::Unreadable, {}},
      {"an EHCI", HostKind::Ehci, UsbWorld::EhciRegisters(6, 3, 2), PortsStatus::Read, {{2, 0, 5}}},
      {"an EHCI without registers", HostKind::Ehci, {}, PortsStatus::Unreadable, {}},
      {"a UHCI", HostKind::Uhci, XhciRegisters({{3, 1, 4}}), PortsStatus::NotDescribed, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    UsbWorld::SimPciIo Pci;
    Pci.Bar = C.Bar;
    const HostPorts Ports = ReadHostPorts(&Pci.Protocol, C.Kind);
    EXPECT_EQ(C.Status, Ports.Status);
    std::vector<std::array<UINT8, 3>> Ranges;
    for (UINTN Index = 0; Index < Ports.Ranges; ++Index) {
      Ranges.push_back({Ports.Range[Index].Major, Ports.Range[Index].First, Ports.Range[Index].Last});
    }
    EXPECT_EQ(C.Ranges, Ranges);
    if (C.Kind == HostKind::Ehci && C.Status == PortsStatus::Read) {
      EXPECT_EQ(3, Ports.Companions);
      EXPECT_EQ(2, Ports.PortsPerCompanion);
    }
  }
}

}  // namespace
