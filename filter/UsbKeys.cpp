// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "filter/UsbKeys.h"

#include "uefi/DevicePathNodes.h"

namespace UsbFilter {

// Depth is written last, so a status other than Found leaves Depth 0 even when Bytes and
// UsbNodeEnd already hold some nodes. USB nodes for ports 2 and 3 behind the controller's nodes
// give Bytes 02 03 FF FF FF FF and Depth 2.
PathStatus ReadPortPath(const EFI_DEVICE_PATH_PROTOCOL *Path, PortPath &Out) {
  for (UINT8 &Byte : Out.Bytes) Byte = 0xFF;
  for (UINT16 &End : Out.UsbNodeEnd) End = 0;
  Out.Depth = 0;
  Out.ControllerPathLength = 0;
  if (Path == nullptr) return PathStatus::NoPath;

  DevicePathNodes Nodes(Path);
  UINTN UsbNodes = 0;
  for (;;) {
    const DevicePathNodes::Step Step = Nodes.Next();
    if (Step == DevicePathNodes::Step::End) break;
    if (Step == DevicePathNodes::Step::TooLong) return PathStatus::TooLong;
    if (Step == DevicePathNodes::Step::Malformed) return PathStatus::MalformedNode;
    if (Nodes.Type == MESSAGING_DEVICE_PATH && Nodes.SubType == MSG_USB_DP) {
      // The length is checked before ParentPortNumber is read, so that byte is known to lie inside
      // the node.
      if (Nodes.Length != sizeof(USB_DEVICE_PATH)) return PathStatus::MalformedNode;
      if (UsbNodes == 0) Out.ControllerPathLength = static_cast<UINT16>(Nodes.Offset);
      // Tested before the store: a seventh USB node would write past the six elements of Bytes and
      // UsbNodeEnd.
      if (UsbNodes == MaximumDepth) return PathStatus::TooDeep;
      Out.Bytes[UsbNodes] = Nodes.Node()[EFI_OFFSET_OF(USB_DEVICE_PATH, ParentPortNumber)];
      Out.UsbNodeEnd[UsbNodes] = static_cast<UINT16>(Nodes.Offset + Nodes.Length);
      ++UsbNodes;
    } else if (UsbNodes != 0) {
      // The USB nodes end the path: the port path would skip this node.
      return PathStatus::NodeAfterUsb;
    }
  }
  if (UsbNodes == 0) return PathStatus::NoUsbNode;
  Out.Depth = static_cast<UINT8>(UsbNodes);
  return PathStatus::Found;
}

void PathPrefix(const PortPath &Path, UINTN Levels, UINT8 (&Out)[USB_POLICY_PORT_PATH_LENGTH]) {
  for (UINTN Index = 0; Index < USB_POLICY_PORT_PATH_LENGTH; ++Index) {
    // For the path 02 03 01, Levels 2 gives 02 03 FF FF FF FF, and Levels 0 gives all 0xFF. Levels
    // above Depth gives the whole path.
    Out[Index] = Index < Levels && Index < Path.Depth ? Path.Bytes[Index] : 0xFF;
  }
}

bool ControllerIdOf(UINTN Bus, UINTN Device, UINTN Function, UINT16 &Id) {
  // Without these limits one field would spill into the next: device 32 shifted by 3 is 0x100,
  // which is bus 1. Bus 0, device 0x14, function 0 gives 0x00A0. On false, Id is left as it was.
  if (Bus > 0xFF || Device > 0x1F || Function > 0x7) return false;
  Id = static_cast<UINT16>((Bus << 8) | (Device << 3) | Function);
  return true;
}

HostKind HostKindOf(const UINT8 (&ClassCode)[3]) {
  const UINT8 Interface = ClassCode[0];
  // The device-function interface has to be excluded here, since the switch's default would count
  // it as OtherUsbHost.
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
    // NotUsbHost shares the final return with values outside the enumeration. There is no default,
    // so a compiler can warn about an enumerator without a name.
    case HostKind::NotUsbHost: break;
  }
  return "not USB";
}

// Out is complete only with None. After ClassCodeUnreadable its Kind reads NotUsbHost although the
// kind is unknown, so callers must tell the two apart by the returned problem.
ControllerProblem ReadControllerKeys(EFI_PCI_IO_PROTOCOL *PciIo, ControllerKeys &Out) {
  Out = {};
  UINT8 ClassCode[3] = {};
  // Compared with EFI_SUCCESS rather than tested for an error, so a warning status counts as
  // unreadable too.
  if (PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASS_CODE_OFFSET, sizeof ClassCode, ClassCode) != EFI_SUCCESS) {
    return ControllerProblem::ClassCodeUnreadable;
  }
  Out.Kind = HostKindOf(ClassCode);
  if (Out.Kind == HostKind::NotUsbHost) return ControllerProblem::NotUsbHost;
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  if (PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function) != EFI_SUCCESS) {
    return ControllerProblem::LocationUnreadable;
  }
  // The segment is not part of the identifier (16 bits hold bus, device and
  // function only).
  if (!ControllerIdOf(Bus, Device, Function, Out.ControllerId) || Segment > 0xFFFF) {
    return ControllerProblem::LocationInvalid;
  }
  // The range checks above make these narrowing casts lossless.
  Out.Segment = static_cast<UINT16>(Segment);
  Out.Bus = static_cast<UINT8>(Bus);
  Out.Device = static_cast<UINT8>(Device);
  Out.Function = static_cast<UINT8>(Function);
  return ControllerProblem::None;
}

DescriptorStatus ReadInterfaceKeys(EFI_USB_IO_PROTOCOL *UsbIo, InterfaceKeys &Out) {
  Out = {};
  // Zeroed first: what the call leaves alone reads as zeroes, never as stale
  // stack, though nothing past the descriptor's Length is used.
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  if (UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device) != EFI_SUCCESS) return DescriptorStatus::DeviceDescriptorFailed;
  // A Length above the structure's size is accepted; a shorter one is not, because the fields used
  // below might then not be covered.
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
  // Out is filled only after both descriptors have passed, so every failure leaves it all zero
  // rather than half filled.
  Out.VendorId = Device.IdVendor;
  Out.ProductId = Device.IdProduct;
  Out.Class = Interface.InterfaceClass;
  Out.SubClass = Interface.InterfaceSubClass;
  Out.Protocol = Interface.InterfaceProtocol;
  Out.InterfaceNumber = Interface.InterfaceNumber;
  return DescriptorStatus::Read;
}

}  // namespace UsbFilter
