// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "filter/HostPorts.h"

namespace UsbFilter {

namespace {

// Capability registers (xHCI 1.2 section 5.3, EHCI 1.0 section 2.2).
constexpr UINT64 HcsParams = 0x04;
constexpr UINT64 XhciHccParams1 = 0x10;
constexpr UINT8 SupportedProtocol = 2;

bool Read32(EFI_PCI_IO_PROTOCOL *PciIo, UINT64 Offset, UINT32 &Value) {
  Value = 0;
  return PciIo->Mem.Read(PciIo, EfiPciIoWidthUint32, 0, Offset, 1, &Value) == EFI_SUCCESS;
}

HostPorts ReadXhci(EFI_PCI_IO_PROTOCOL *PciIo) {
  HostPorts Ports;
  UINT32 Parameters = 0;
  if (!Read32(PciIo, XhciHccParams1, Parameters)) {
    Ports.Status = PortsStatus::Unreadable;
    return Ports;
  }
  Ports.Status = PortsStatus::Read;
  UINT64 Offset = static_cast<UINT64>(Parameters >> 16) * 4;
  for (UINTN Walked = 0; Offset != 0; ++Walked) {
    if (Walked == MaximumCapabilities) {
      Ports = {};
      Ports.Status = PortsStatus::TooLong;
      return Ports;
    }
    UINT32 Header = 0, Ranged = 0;
    if (!Read32(PciIo, Offset, Header) ||
        ((Header & 0xFF) == SupportedProtocol && !Read32(PciIo, Offset + 8, Ranged))) {
      Ports = {};
      Ports.Status = PortsStatus::RunsOffTheBar;
      return Ports;
    }
    const UINT8 Major = static_cast<UINT8>(Header >> 24);
    const UINTN First = Ranged & 0xFF, Count = (Ranged >> 8) & 0xFF;
    if ((Header & 0xFF) == SupportedProtocol && (Major == 2 || Major == 3) && First != 0 && Count != 0) {
      if (Ports.Ranges == MaximumPortRanges) {
        Ports = {};
        Ports.Status = PortsStatus::TooLong;
        return Ports;
      }
      Ports.Range[Ports.Ranges++] = {Major, static_cast<UINT8>(First - 1), static_cast<UINT8>(First + Count - 2)};
    }
    const UINT64 Next = (Header >> 8) & 0xFF;
    Offset = Next == 0 ? 0 : Offset + Next * 4;
  }
  return Ports;
}

HostPorts ReadEhci(EFI_PCI_IO_PROTOCOL *PciIo) {
  HostPorts Ports;
  UINT32 Parameters = 0;
  if (!Read32(PciIo, HcsParams, Parameters)) {
    Ports.Status = PortsStatus::Unreadable;
    return Ports;
  }
  Ports.Status = PortsStatus::Read;
  const UINT8 Count = Parameters & 0xF;
  if (Count != 0) Ports.Range[Ports.Ranges++] = {2, 0, static_cast<UINT8>(Count - 1)};
  Ports.PortsPerCompanion = (Parameters >> 8) & 0xF;
  Ports.Companions = (Parameters >> 12) & 0xF;
  return Ports;
}

}  // namespace

HostPorts ReadHostPorts(EFI_PCI_IO_PROTOCOL *PciIo, HostKind Kind) {
  if (Kind == HostKind::Xhci) return ReadXhci(PciIo);
  if (Kind == HostKind::Ehci) return ReadEhci(PciIo);
  return {};
}

const char *PortsProblem(PortsStatus Status) {
  switch (Status) {
    case PortsStatus::Read: break;
    case PortsStatus::Unreadable: return "its capability registers cannot be read";
    case PortsStatus::RunsOffTheBar: return "its extended capability list runs off BAR 0";
    case PortsStatus::TooLong: return "its extended capability list is longer than any controller's";
    case PortsStatus::NotDescribed: return "its registers here do not describe its ports";
  }
  return "";
}

}  // namespace UsbFilter
