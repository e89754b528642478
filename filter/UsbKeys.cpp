// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "filter/UsbKeys.h"

namespace UsbFilter {

namespace {

// A node's Length field: two bytes, little-endian, at no particular
// alignment.
UINTN NodeLength(const UINT8 *Node) { return Node[2] | (static_cast<UINTN>(Node[3]) << 8); }

// Keeps every offset the walk stores within PortPath's UINT16 fields, so the casts lose nothing,
// and bounds the walk over a path that has no end node.
constexpr UINTN LongestPath = 0xFFFF;

}  // namespace

// Walks the nodes once, noting each USB node's port and end offset. For a 12-byte ACPI node, a
// 6-byte PCI node and USB nodes for ports 2 and 4, ControllerPathLength is 18, UsbNodeEnd starts
// 24, 30, Bytes starts 02 04 FF and Depth is 2. Depth is set only on Found; after a failure the
// other fields may hold part of a path.
PathStatus ReadPortPath(const EFI_DEVICE_PATH_PROTOCOL *Path, PortPath &Out) {
  for (UINT8 &Byte : Out.Bytes) Byte = 0xFF;
  for (UINT16 &End : Out.UsbNodeEnd) End = 0;
  Out.Depth = 0;
  Out.ControllerPathLength = 0;
  if (Path == nullptr) return PathStatus::NoPath;

  const UINT8 *Start = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  UINTN UsbNodes = 0;
  for (;;) {
    // The header is read before its Length is trusted: every node has one.
    if (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) > LongestPath) return PathStatus::TooLong;
    const UINT8 *Node = Start + Offset;
    const UINT8 Type = Node[0];
    const UINT8 SubType = Node[1];
    const UINTN Length = NodeLength(Node);
    // Tested before the length check, so the end node's own Length plays no part. An
    // end-of-instance node does not stop the walk: it is stepped over before the first USB node
    // and gives NodeAfterUsb after it.
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
    // A Length of 0 would leave Offset where it is and loop forever.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return PathStatus::MalformedNode;
    if (Offset + Length > LongestPath) return PathStatus::TooLong;
    if (Type == MESSAGING_DEVICE_PATH && SubType == MSG_USB_DP) {
      if (Length != sizeof(USB_DEVICE_PATH)) return PathStatus::MalformedNode;
      if (UsbNodes == 0) Out.ControllerPathLength = static_cast<UINT16>(Offset);
      // Must come before the stores below: a seventh USB node would write past Bytes and
      // UsbNodeEnd.
      if (UsbNodes == MaximumDepth) return PathStatus::TooDeep;
      Out.Bytes[UsbNodes] = Node[EFI_OFFSET_OF(USB_DEVICE_PATH, ParentPortNumber)];
      Out.UsbNodeEnd[UsbNodes] = static_cast<UINT16>(Offset + Length);
      ++UsbNodes;
    } else if (UsbNodes != 0) {
      // The USB nodes end the path: the port path would skip this node.
      return PathStatus::NodeAfterUsb;
    }
    Offset += Length;
  }
  if (UsbNodes == 0) return PathStatus::NoUsbNode;
  Out.Depth = static_cast<UINT8>(UsbNodes);
  return PathStatus::Found;
}

void PathPrefix(const PortPath &Path, UINTN Levels, UINT8 (&Out)[USB_POLICY_PORT_PATH_LENGTH]) {
  for (UINTN Index = 0; Index < USB_POLICY_PORT_PATH_LENGTH; ++Index) {
    // With Bytes 02 04 FF FF FF FF, Levels 1 gives 02 FF FF FF FF FF; Levels above Depth gives the
    // whole path.
    Out[Index] = Index < Levels && Index < Path.Depth ? Path.Bytes[Index] : 0xFF;
  }
}

bool ControllerIdOf(UINTN Bus, UINTN Device, UINTN Function, UINT16 &Id) {
  // Without this check device 32 would spill into the bus bits. Bus 0, device 0x14, function 0
  // gives 0x00A0; Id is left untouched on false.
  if (Bus > 0xFF || Device > 0x1F || Function > 0x7) return false;
  Id = static_cast<UINT16>((Bus << 8) | (Device << 3) | Function);
  return true;
}

HostKind HostKindOf(const UINT8 (&ClassCode)[3]) {
  const UINT8 Interface = ClassCode[0];
  // The device-side interface is ruled out here because the switch's default would otherwise
  // report it as OtherUsbHost.
  if (ClassCode[2] != PCI_CLASS_SERIAL || ClassCode[1] != PCI_CLASS_SERIAL_USB || Interface == PCI_IF_USB_DEVICE) {
    return HostKind::NotUsbHost;
  }
  switch (Interface) {
    case PCI_IF_UHCI: return HostKind::Uhci;
    case PCI_IF_OHCI: return HostKind::Ohci;
    case PCI_IF_EHCI: return HostKind::Ehci;
    case PCI_IF_XHCI: return HostKind::Xhci;
    case PCI_IF_USB4: return HostKind::Usb4;
    default: return HostKind::OtherUsbHost;
  }
}

const char *HostKindName(HostKind Kind) {
  switch (Kind) {
    case HostKind::Uhci: return "UHCI";
    case HostKind::Ohci: return "OHCI";
    case HostKind::Ehci: return "EHCI";
    case HostKind::Xhci: return "xHCI";
    case HostKind::Usb4: return "USB4";
    case HostKind::OtherUsbHost: return "USB";
    // Listed instead of a default, so that compiler switch warnings can point out a kind added
    // later.
    case HostKind::NotUsbHost: break;
  }
  return "not USB";
}

DescriptorStatus ReadInterfaceKeys(EFI_USB_IO_PROTOCOL *UsbIo, InterfaceKeys &Out) {
  // Cleared first and filled only once both descriptors pass, so a failure leaves all keys zero,
  // never half of them.
  Out = {};
  // Zeroed first: what the call leaves alone reads as zeroes, never as stale
  // stack, though nothing past the descriptor's Length is used.
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  if (UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device) != EFI_SUCCESS) return DescriptorStatus::DeviceDescriptorFailed;
  if (Device.Length < sizeof Device || Device.DescriptorType != USB_DESC_TYPE_DEVICE) {
    return DescriptorStatus::DeviceDescriptorMalformed;
  }
  EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
  if (UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface) != EFI_SUCCESS) {
    return DescriptorStatus::InterfaceDescriptorFailed;
  }
  if (Interface.Length < sizeof Interface || Interface.DescriptorType != USB_DESC_TYPE_INTERFACE) {
    return DescriptorStatus::InterfaceDescriptorMalformed;
  }
  Out.VendorId = Device.IdVendor;
  Out.ProductId = Device.IdProduct;
  Out.Class = Interface.InterfaceClass;
  Out.SubClass = Interface.InterfaceSubClass;
  Out.Protocol = Interface.InterfaceProtocol;
  Out.InterfaceNumber = Interface.InterfaceNumber;
  return DescriptorStatus::Read;
}

}  // namespace UsbFilter
