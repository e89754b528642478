// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reporting for the on-target test application: text straight to the first
// serial port (it must keep working after ExitBootServices) and the verdict
// as QEMU's exit status through the isa-debug-exit device.
#ifndef USB_POLICY_TESTS_FIRMWARE_REPORT_H_
#define USB_POLICY_TESTS_FIRMWARE_REPORT_H_

#include "uefi/UefiBase.h"

namespace Report {

void Text(const char *String);
void Hex(UINT64 Value);
void Line(const char *String);

// Records a failed check and says what failed.
void Check(bool Passed, const char *What);
void CheckStatus(EFI_STATUS Expected, EFI_STATUS Actual, const char *What);
void CheckValue(UINT64 Expected, UINT64 Actual, const char *What);

// Prints the verdict line and ends the virtual machine: exit status 33 for a
// pass, 35 for a failure.
[[noreturn]] void Finish(const char *Scenario);

}  // namespace Report

#endif
