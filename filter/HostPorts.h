// SPDX-License-Identifier: BSD-2-Clause-Patent
// The root ports of a USB host controller, as its own registers (memory BAR
// 0, read through EFI_PCI_IO_PROTOCOL) state them, numbered as the port path
// gives them (a USB(n,0) node's n, from 0):
//   xHCI  one range per Supported Protocol extended capability (ID 2): the
//         capability list starts at HCCPARAMS1's xECP (in 32-bit words from
//         the BAR's start), each capability's next pointer counts words from
//         itself; revision major 2 is USB 2, 3 is USB 3; the compatible port
//         offset (from 1) and count give ports offset - 1 to offset + count - 2.
//   EHCI  ports 0 to N_PORTS - 1 (HCSPARAMS bits 0-3), and its companion
//         controllers: N_CC of them (bits 12-15), each serving N_PCC ports
//         (bits 8-11).
// The registers are outside input: every walk is bounded, by a number of
// capabilities and by the BAR (a read past it fails, and so does the walk).
#ifndef USB_POLICY_FILTER_HOST_PORTS_H_
#define USB_POLICY_FILTER_HOST_PORTS_H_

#include "filter/UsbKeys.h"

namespace UsbFilter {

// More capabilities than any controller has: a longer list is broken.
inline constexpr UINTN MaximumCapabilities = 64;
inline constexpr UINTN MaximumPortRanges = 8;

enum class PortsStatus : UINT8 {
  Read,
  Unreadable,     // the first register read failed
  RunsOffTheBar,  // a capability lies outside the BAR (its read failed)
  TooLong,        // more than MaximumCapabilities, or ranges than MaximumPortRanges
  NotDescribed,   // a kind of controller whose ports the registers here do not describe
};

struct PortRange {
  UINT8 Major;  // 2: USB 2, 3: USB 3
  UINT8 First, Last;
};

struct HostPorts {
  PortsStatus Status = PortsStatus::NotDescribed;
  UINT8 Ranges = 0;
  PortRange Range[MaximumPortRanges] = {};
  // EHCI: its companion controllers and the ports each serves.
  UINT8 Companions = 0;
  UINT8 PortsPerCompanion = 0;
};

HostPorts ReadHostPorts(EFI_PCI_IO_PROTOCOL *PciIo, HostKind Kind);
const char *PortsProblem(PortsStatus Status);

}  // namespace UsbFilter

#endif  // USB_POLICY_FILTER_HOST_PORTS_H_
