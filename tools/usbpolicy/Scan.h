// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy scan: every USB host controller and every USB interface the
// firmware's USB stack has brought up, with the keys the filter driver asks
// the policy with, the policy's answers and the filter's decision, from the
// filter's own code (filter/UsbKeys.h, filter/UsbDecision.h). An integrator
// plugs the board's devices in, runs it and reads off the keys for the
// tables.
#ifndef USB_POLICY_TOOLS_SCAN_H_
#define USB_POLICY_TOOLS_SCAN_H_

#include "tools/usbpolicy/PolicyTool.h"
#include "uefi/UefiSpec.h"

// Agent: the handle the tool opens protocols as (its image). Returns the
// shell status: SHELL_SUCCESS, or SHELL_NOT_FOUND when the firmware lists
// no USB host controller.
UINTN ScanUsb(EFI_BOOT_SERVICES *Services, EFI_HANDLE Agent, USB_POLICY_PROTOCOL *Record, ToolOutput &Output);

// A device path as scan prints it: PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0),
// any other node as Node(type,subtype). The path must end within its
// buffer (a reader of untrusted bytes checks that first).
void ShowPath(TextOut &Out, const EFI_DEVICE_PATH_PROTOCOL *Path);

#endif  // USB_POLICY_TOOLS_SCAN_H_
