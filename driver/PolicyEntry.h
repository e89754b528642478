// SPDX-License-Identifier: BSD-2-Clause-Patent
// The image entry point and publication of USB_POLICY_PROTOCOL.
#ifndef USB_POLICY_DRIVER_POLICY_ENTRY_H_
#define USB_POLICY_DRIVER_POLICY_ENTRY_H_

#include "uefi/UefiSpec.h"
#include "Protocol/UsbPolicy.h"

// Takes over the one record another driver already published under the
// protocol GUID, or builds and installs a record of its own.
extern "C" EFI_STATUS EFIAPI PolicyEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // USB_POLICY_DRIVER_POLICY_ENTRY_H_
