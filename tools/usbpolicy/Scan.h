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

#endif  // USB_POLICY_TOOLS_SCAN_H_
