// SPDX-License-Identifier: BSD-2-Clause-Patent
// The keys the filter asks the policy with, derived from what the firmware's
// USB stack reports. One convention, for the filter driver and the shell
// tool's scan alike:
//
//   ControllerId  the host controller's PCI routing ID,
//                 (Bus << 8) | (Device << 3) | Function; the segment is not
//                 part of it.
//   PortPath      the ParentPortNumber of each USB node of the interface's
//                 device path, from the root hub down, padded with 0xFF: six
//                 levels, as many as USB allows (a root hub port, five hubs).
//   VendorId, ProductId
//                 from the device descriptor;
//   Class, SubClass, Protocol
//                 from the interface descriptor (the active alternate
//                 setting): UEFI gives one EFI_USB_IO_PROTOCOL per interface.
//
// Everything here is outside input and is checked before it is used: a path
// or a descriptor that does not hold what the convention needs gives no keys
// (the callers refuse the interface), and no byte past what a node or a
// descriptor says it holds is read.
#ifndef USB_POLICY_FILTER_USB_KEYS_H_
#define USB_POLICY_FILTER_USB_KEYS_H_

#include "uefi/DevicePath.h"
#include "uefi/PciIo.h"
#include "uefi/UsbIo.h"
#include "Protocol/UsbPolicy.h"

namespace UsbFilter {

constexpr UINTN MaximumDepth = USB_POLICY_PORT_PATH_LENGTH;

struct PortPath {
  UINT8 Bytes[USB_POLICY_PORT_PATH_LENGTH];  // padded with 0xFF past Depth
  UINT8 Depth;                               // USB nodes in the device path, 1 to 6
  // Where each USB node ends, counted in bytes from the start of the device
  // path: the first UsbNodeEnd[L - 1] bytes are the path of the interface's
  // ancestor at level L (the hub whose port level L + 1 names).
  UINT16 UsbNodeEnd[USB_POLICY_PORT_PATH_LENGTH];
  // Bytes before the first USB node: the host controller's own path.
  UINT16 ControllerPathLength;
};

enum class PathStatus : UINT8 {
  Found,
  NoPath,         // the handle has no device path
  NoUsbNode,      // the path names no USB port
  TooDeep,        // more than six USB nodes: deeper than USB allows
  MalformedNode,  // a node shorter than its header, or a USB node whose length is not 6
  NodeAfterUsb,   // a node other than USB between the first USB node and the end
  TooLong,        // longer than 0xFFFF bytes before its end
};

// Reads the port path out of a device path. Path may be NULL (NoPath).
PathStatus ReadPortPath(const EFI_DEVICE_PATH_PROTOCOL *Path, PortPath &Out);

// The first Levels bytes of Path, padded with 0xFF: the port one level of
// the path names, as the policy's tables key it.
void PathPrefix(const PortPath &Path, UINTN Levels, UINT8 (&Out)[USB_POLICY_PORT_PATH_LENGTH]);

// The routing ID of a PCI function; false for numbers PCI does not have
// (bus above 255, device above 31, function above 7).
bool ControllerIdOf(UINTN Bus, UINTN Device, UINTN Function, UINT16 &Id);

enum class HostKind : UINT8 { NotUsbHost, Uhci, Ohci, Ehci, Xhci, Usb4, OtherUsbHost };

// What the class code (programming interface, subclass, base class, as at
// configuration offset 9) makes the function: a USB host controller of some
// kind (class 0x0C, subclass 0x03, any interface but 0xFE, which is a USB
// device function), or not.
HostKind HostKindOf(const UINT8 (&ClassCode)[3]);
const char *HostKindName(HostKind Kind);
// UHCI and OHCI serve the full- and low-speed devices of an EHCI's
// connectors as its companions.
inline bool IsCompanionKind(HostKind Kind) { return Kind == HostKind::Uhci || Kind == HostKind::Ohci; }

enum class ControllerProblem : UINT8 {
  None,
  ClassCodeUnreadable,  // the configuration read failed
  NotUsbHost,           // the class code is not a USB host controller's
  LocationUnreadable,   // GetLocation failed
  LocationInvalid,      // segment, bus, device or function out of PCI's range
};

struct ControllerKeys {
  HostKind Kind = HostKind::NotUsbHost;
  UINT16 ControllerId = 0;
  UINT16 Segment = 0;  // PCI segment numbers are 16 bits
  UINT8 Bus = 0, Device = 0, Function = 0;
};

// The kind of a PCI function and, for a USB host controller, its location
// and ControllerId.
ControllerProblem ReadControllerKeys(EFI_PCI_IO_PROTOCOL *PciIo, ControllerKeys &Out);

struct InterfaceKeys {
  UINT16 VendorId, ProductId;
  UINT8 Class, SubClass, Protocol;
  UINT8 InterfaceNumber;
};

enum class DescriptorStatus : UINT8 {
  Read,
  DeviceDescriptorFailed,        // UsbGetDeviceDescriptor did not succeed
  DeviceDescriptorMalformed,     // shorter than 18 bytes, or not a device descriptor
  InterfaceDescriptorFailed,     // UsbGetInterfaceDescriptor did not succeed
  InterfaceDescriptorMalformed,  // shorter than 9 bytes, or not an interface descriptor
};

// The interface's vendor, product and class bytes. Only a status of
// EFI_SUCCESS counts (a warning does not), and a field is read only when
// the descriptor's Length covers it.
DescriptorStatus ReadInterfaceKeys(EFI_USB_IO_PROTOCOL *UsbIo, InterfaceKeys &Out);

}  // namespace UsbFilter

#endif  // USB_POLICY_FILTER_USB_KEYS_H_
