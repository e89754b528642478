// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy log: the USB filter's decision log (Guid/UsbPolicyDecisionLog.h)
// as text or standard-format records. One reader of the format for the
// shell tool, which reads the variable, and for the host inspector, which
// reads a saved copy. The bytes are untrusted: every size and count is
// checked against the buffer before anything is read.
#ifndef USB_POLICY_TOOLS_LOG_COMMAND_H_
#define USB_POLICY_TOOLS_LOG_COMMAND_H_

#include "tools/usbpolicy/PolicyTool.h"
#include "uefi/UefiSpec.h"

// Prints the log in Data (the variable's bytes, without attributes).
// Returns SHELL_SUCCESS, or SHELL_VOLUME_CORRUPTED for bytes that are no
// log of a version this tool reads (what is wrong goes to standard error,
// after whatever could be printed).
UINTN ShowDecisionLog(const UINT8 *Data, UINTN Size, ToolOutput &Output);

// Reads the variable through the runtime services and prints it: also
// SHELL_NOT_FOUND when there is none, and SHELL_VOLUME_CORRUPTED for one
// larger than the filter writes or with other attributes than its own.
UINTN ReadDecisionLog(EFI_RUNTIME_SERVICES *RuntimeServices, ToolOutput &Output);

#endif  // USB_POLICY_TOOLS_LOG_COMMAND_H_
