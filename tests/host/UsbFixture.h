// SPDX-License-Identifier: BSD-2-Clause-Patent
// A small USB world for the filter's host tests, over the simulated
// firmware (sim/) with its driver model: PCI functions with a class code, a
// location, a vendor ID and a memory BAR of registers; USB interfaces whose
// EFI_USB_IO_PROTOCOL returns scripted descriptors and answers GET_STATUS
// while its device is present; a class driver that binds any USB interface
// it can; a bus driver's removal of an interface; and a policy record whose
// operations answer from a script and log every question.
#ifndef USB_POLICY_TESTS_HOST_USB_FIXTURE_H_
#define USB_POLICY_TESTS_HOST_USB_FIXTURE_H_

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter/UsbDecision.h"
#include "sim/SimFirmware.h"
#include "uefi/ComponentName2.h"
#include "uefi/DevicePath.h"
#include "uefi/DriverBinding.h"
#include "uefi/PciIo.h"
#include "uefi/StatusNames.h"
#include "uefi/UsbIo.h"
#include "Protocol/UsbPolicy.h"

namespace UsbWorld {

inline std::string StatusText(EFI_STATUS Status) {
  if (const char *Name = ::StatusName(Status)) return Name;
  char Buffer[32];
  std::snprintf(Buffer, sizeof Buffer, "0x%llx", static_cast<unsigned long long>(Status));
  return Buffer;
}

// Device path bytes, built node by node; End() appends the end node.
struct PathBytes {
  std::vector<UINT8> Bytes;
  PathBytes &Node(UINT8 Type, UINT8 SubType, std::vector<UINT8> Data);
  PathBytes &PciRoot(UINT32 Uid = 0);
  PathBytes &Pci(UINT8 Device, UINT8 Function);
  PathBytes &Usb(UINT8 Port, UINT8 Interface = 0);
  PathBytes &End();
  const EFI_DEVICE_PATH_PROTOCOL *Path() const {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data());
  }
};

// A device descriptor and an interface descriptor, as a device returns them.
std::vector<UINT8> DeviceDescriptor(UINT16 VendorId, UINT16 ProductId, UINT8 Length = 18,
                                    UINT8 Type = USB_DESC_TYPE_DEVICE);
std::vector<UINT8> InterfaceDescriptor(UINT8 Number, UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 Length = 9,
                                       UINT8 Type = USB_DESC_TYPE_INTERFACE);

// An EFI_USB_IO_PROTOCOL whose two descriptor calls copy the scripted bytes
// (only as many as scripted: a short descriptor leaves the rest of the
// caller's structure as it was) and return the scripted status, and whose
// control transfers answer GET_STATUS while Present.
struct SimUsbIo {
  EFI_USB_IO_PROTOCOL Protocol{};  // first: the protocol pointer is the object's
  std::vector<UINT8> Device, Interface;
  EFI_STATUS DeviceStatus = EFI_SUCCESS, InterfaceStatus = EFI_SUCCESS;
  bool Present = true;
  unsigned DescriptorCalls = 0, ControlTransfers = 0;
  std::function<void()> WhileReading;  // runs inside each descriptor call
  SimUsbIo();
};

// An EFI_PCI_IO_PROTOCOL with a class code, a vendor ID (0xFFFF once the
// function is gone), a location and a memory BAR 0 of 32-bit registers.
struct SimPciIo {
  EFI_PCI_IO_PROTOCOL Protocol{};
  std::array<UINT8, 3> ClassCode{PCI_IF_XHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
  UINT16 VendorId = 0x1B36;
  UINTN Segment = 0, Bus = 0, Device = 0x14, Function = 0;
  EFI_STATUS ReadStatus = EFI_SUCCESS, LocationStatus = EFI_SUCCESS;
  std::vector<UINT32> Bar;  // reads past it fail, as the PCI bus driver's do
  SimPciIo();
};

// Capability registers for a BAR: an xHCI with one Supported Protocol
// capability per entry (major revision, compatible port offset, count),
// and an EHCI's HCSPARAMS.
struct SupportedProtocol {
  UINT8 Major, Offset, Count;
};
std::vector<UINT32> XhciRegisters(const std::vector<SupportedProtocol> &Protocols);
std::vector<UINT32> EhciRegisters(UINT8 Ports, UINT8 Companions, UINT8 PortsPerCompanion);

// What the record's operations answer, and every question they were asked.
struct PolicyScript {
  struct Question {
    char Operation;  // 'C' controller, 'P' port, 'D' device
    UINT32 Scope;
    UINT16 ControllerId;
    std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH> Path;
    UINT16 VendorId, ProductId;
    UINT8 Class, SubClass, Protocol;
  };
  struct Reply {
    EFI_STATUS Status = EFI_NOT_FOUND;
    UINT8 Flag = 1;    // written when Status is EFI_SUCCESS
    UINT32 Value = 0;  // a controller's or device's Value, written with it
  };
  std::function<Reply(UINT16 ControllerId)> Controller = [](UINT16) { return Reply{}; };
  std::function<Reply(UINT16 ControllerId, const std::array<UINT8, 6> &Path)> Port =
      [](UINT16, const std::array<UINT8, 6> &) { return Reply{}; };
  std::function<Reply(UINT16 Scope, UINT16 VendorId, UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol)>
      Device = [](UINT16, UINT16, UINT16, UINT8, UINT8, UINT8) { return Reply{}; };
  std::vector<Question> Asked;
};

// A class driver as the firmware has them: it binds any USB interface it
// can open BY_DRIVER, and lets go when asked.
struct ClassDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding{};
  EFI_COMPONENT_NAME2_PROTOCOL Names{};
  EFI_HANDLE Handle = nullptr;
};

class World {
 public:
  World();
  ~World();
  World(const World &) = delete;
  World &operator=(const World &) = delete;

 private:
  // Made and destroyed by the world, so that a world made inside another
  // gives the simulated firmware back to the outer one when it ends.
  std::unique_ptr<Sim::Firmware> Simulated;
  World *Outer;

 public:
  Sim::Firmware &Firmware;
  EFI_BOOT_SERVICES *Services() { return Firmware.SystemTable()->BootServices; }
  EFI_SYSTEM_TABLE *SystemTable() { return Firmware.SystemTable(); }
  EFI_HANDLE ImageHandle() { return Firmware.ImageHandle(); }

  // The record, published on a handle of its own; its operations answer
  // from Script.
  PolicyScript Script;
  USB_POLICY_PROTOCOL Record{};
  void PublishRecord();
  void WithdrawRecord();

  // A PCI function at PciRoot(0)/Pci(Device, Function) on bus 0, with its
  // device path.
  EFI_HANDLE AddController(UINT8 Device, UINT8 Function = 0);
  SimPciIo &PciOf(EFI_HANDLE Controller);
  // A USB interface below Controller: its device path is the controller's
  // with one USB node per entry of Ports, the last with Interface.
  EFI_HANDLE AddInterface(EFI_HANDLE Controller, std::vector<UINT8> Ports, UINT8 Interface, UINT16 VendorId,
                          UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol);
  // A handle with a placeholder protocol and nothing else.
  EFI_HANDLE AddHandle();
  void Install(EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID *Interface);
  void Uninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol);
  SimUsbIo &UsbOf(EFI_HANDLE Interface);
  PathBytes &PathOf(EFI_HANDLE Handle);

  VOID *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const;
  std::vector<Sim::Open> OpensOn(EFI_HANDLE Handle) const { return Firmware.OpensOn(Handle); }
  // Whether Agent holds Protocol on Handle BY_DRIVER.
  bool HeldBy(EFI_HANDLE Handle, const EFI_GUID &Protocol, EFI_HANDLE Agent) const;
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                          EFI_HANDLE Controller, UINT32 Attributes) {
    return Firmware.OpenProtocol(Handle, Protocol, Interface, Agent, Controller, Attributes);
  }

  // Another driver: a class driver (version 0x10) named "Usb Class Driver",
  // whose binding the world installs only on request, so that a connect
  // finds it.
  EFI_HANDLE OtherDriver() { return Other.Handle; }
  void InstallClassDriver();

  // The USB bus driver takes an interface away, as it does on hot-unplug:
  // at TPL_CALLBACK, its device gone, the device path and the USB I/O
  // protocol uninstalled together. Returns the uninstallation's status.
  EFI_STATUS Unplug(EFI_HANDLE Interface);

  static World *Current;

 private:
  std::vector<std::unique_ptr<SimPciIo>> PciFunctions;
  std::vector<std::unique_ptr<SimUsbIo>> UsbInterfaces;
  std::vector<std::unique_ptr<PathBytes>> Paths;
  EFI_HANDLE RecordHandle = nullptr;
  ClassDriver Other;
  UINT8 Placeholder = 0;
};

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right);

// The world most tests use: an xHCI controller at 00:14.0 (ControllerId
// 0x00A0) with a stick on root port 0, a hub on root port 2 with a keyboard
// on its port 1, and an audio device with two interfaces on root port 3;
// and a SATA controller, which is no business of the filter's. A test may
// build fresh ones of its own.
struct UsbTopology {
  UsbTopology();

  UsbFilter::Decision Decide(EFI_HANDLE Handle);
  // The paths GetPortPolicy was asked for, in order.
  std::vector<std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>> PortsAsked() const;

  UsbWorld::World World;
  EFI_HANDLE Xhci, Stick, Hub, Keyboard, AudioControl, AudioStream, Sata;
  EFI_HANDLE Extra = nullptr;  // one a test adds
};

}  // namespace UsbWorld

#endif  // USB_POLICY_TESTS_HOST_USB_FIXTURE_H_
