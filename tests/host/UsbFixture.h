// SPDX-License-Identifier: BSD-2-Clause-Patent
// A small USB world for the filter's host tests: a boot-services table with
// the driver model's protocol database (OpenProtocol and CloseProtocol with
// BY_DRIVER holds, LocateDevicePath, LocateHandleBuffer, LocateProtocol,
// installing protocols), PCI functions with a class code and a location,
// USB interfaces whose EFI_USB_IO_PROTOCOL returns scripted descriptors, and
// a policy record whose six operations answer from a script and log every
// question.
#ifndef USB_POLICY_TESTS_HOST_USB_FIXTURE_H_
#define USB_POLICY_TESTS_HOST_USB_FIXTURE_H_

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter/UsbDecision.h"
#include "uefi/DevicePath.h"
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
// caller's structure as it was) and return the scripted status.
struct SimUsbIo {
  EFI_USB_IO_PROTOCOL Protocol{};  // first: the protocol pointer is the object's
  std::vector<UINT8> Device, Interface;
  EFI_STATUS DeviceStatus = EFI_SUCCESS, InterfaceStatus = EFI_SUCCESS;
  unsigned DescriptorCalls = 0;
  SimUsbIo();
};

// An EFI_PCI_IO_PROTOCOL with a class code and a location.
struct SimPciIo {
  EFI_PCI_IO_PROTOCOL Protocol{};
  std::array<UINT8, 3> ClassCode{PCI_IF_XHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
  UINTN Segment = 0, Bus = 0, Device = 0x14, Function = 0;
  EFI_STATUS ReadStatus = EFI_SUCCESS, LocationStatus = EFI_SUCCESS;
  SimPciIo();
};

struct OpenEntry {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  EFI_GUID Protocol;
};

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
    UINT8 Flag = 1;  // written when Status is EFI_SUCCESS
  };
  std::function<Reply(UINT16 ControllerId)> Controller = [](UINT16) { return Reply{}; };
  std::function<Reply(UINT16 ControllerId, const std::array<UINT8, 6> &Path)> Port =
      [](UINT16, const std::array<UINT8, 6> &) { return Reply{}; };
  std::function<Reply(UINT16 VendorId, UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol)> Device =
      [](UINT16, UINT16, UINT8, UINT8, UINT8) { return Reply{}; };
  std::vector<Question> Asked;
};

class World {
 public:
  World();
  ~World();
  World(const World &) = delete;
  World &operator=(const World &) = delete;

  EFI_BOOT_SERVICES *Services() { return &Boot; }
  EFI_SYSTEM_TABLE *SystemTable() { return &System; }
  EFI_HANDLE ImageHandle() { return Image; }

  // The record, published on a handle of its own; its operations answer
  // from Script.
  PolicyScript Script;
  USB_POLICY_PROTOCOL Record{};
  void PublishRecord();
  void WithdrawRecord();

  // A PCI function at PciRoot(0)/Pci(Device, Function) (on bus 0), with its
  // device path.
  EFI_HANDLE AddController(UINT8 Device, UINT8 Function = 0);
  SimPciIo &PciOf(EFI_HANDLE Controller);
  // A USB interface below Controller: its device path is the controller's
  // with one USB node per entry of Ports, the last with Interface.
  EFI_HANDLE AddInterface(EFI_HANDLE Controller, std::vector<UINT8> Ports, UINT8 Interface, UINT16 VendorId,
                          UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol);
  // A handle with these protocols and nothing else.
  EFI_HANDLE AddHandle();
  void Install(EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID *Interface);
  void Uninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol);
  SimUsbIo &UsbOf(EFI_HANDLE Interface);
  PathBytes &PathOf(EFI_HANDLE Handle);

  VOID *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const;
  // Every open of every protocol on the handle, in order.
  std::vector<OpenEntry> OpensOn(EFI_HANDLE Handle) const;
  // Another driver, which holds a protocol BY_DRIVER.
  EFI_HANDLE OtherDriver() { return Other; }

  // Service implementations (the EFIAPI thunks call them).
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                          EFI_HANDLE Controller, UINT32 Attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller);
  EFI_STATUS LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device);
  EFI_STATUS LocateHandleBuffer(EFI_GUID *Protocol, UINTN *Count, EFI_HANDLE **Buffer);
  EFI_STATUS LocateProtocol(EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS OpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count);
  // Fails every LocateHandleBuffer with this status (0: none).
  EFI_STATUS LocateHandleBufferFailure = EFI_SUCCESS;
  unsigned OutstandingBuffers = 0;

  static World *Current;

 private:
  struct HandleEntry;
  HandleEntry *Find(EFI_HANDLE Handle) const;

  EFI_SYSTEM_TABLE System{};
  EFI_BOOT_SERVICES Boot{};
  std::vector<std::unique_ptr<HandleEntry>> Handles;
  std::vector<std::unique_ptr<SimPciIo>> PciFunctions;
  std::vector<std::unique_ptr<SimUsbIo>> UsbInterfaces;
  std::vector<std::unique_ptr<PathBytes>> Paths;
  EFI_HANDLE Image = nullptr, Other = nullptr, RecordHandle = nullptr;
};

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right);

// The world most tests use: an xHCI controller at 00:14.0 (ControllerId
// 0x00A0) with a stick on root port 0, a hub on root port 2 with a keyboard
// on its port 1, and an audio device with two interfaces on root port 3;
// and a SATA controller, which is no business of the filter's. A test may
// build fresh ones of its own.
struct UsbTopology {
  UsbTopology();

  UsbFilter::InterfaceDecision Decide(EFI_HANDLE Interface);
  // The paths GetPortPolicy was asked for, in order.
  std::vector<std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>> PortsAsked() const;

  UsbWorld::World World;
  EFI_HANDLE Xhci, Stick, Hub, Keyboard, AudioControl, AudioStream, Sata;
};

}  // namespace UsbWorld

#endif  // USB_POLICY_TESTS_HOST_USB_FIXTURE_H_
