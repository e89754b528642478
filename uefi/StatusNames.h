// SPDX-License-Identifier: BSD-2-Clause-Patent
// The names of the status codes that this project's programs print: the
// UEFI status codes of UefiBase.h and the policy hooks' own warning. One
// table, for the shell tool and the tests alike.
#ifndef USB_POLICY_UEFI_STATUS_NAMES_H_
#define USB_POLICY_UEFI_STATUS_NAMES_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

struct StatusNameEntry {
  EFI_STATUS Status;
  const char *Name;
};

inline constexpr StatusNameEntry StatusNames[] = {
    {EFI_SUCCESS, "EFI_SUCCESS"},
    {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "EFI_NOT_READY"},
    {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
    {EFI_WRITE_PROTECTED, "EFI_WRITE_PROTECTED"},
    {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
    {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
    {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
    {EFI_TIMEOUT, "EFI_TIMEOUT"},
    {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
    {EFI_ABORTED, "EFI_ABORTED"},
    {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
    {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
    {EFI_WARN_DELETE_FAILURE, "EFI_WARN_DELETE_FAILURE"},
    {EFI_WARN_WRITE_FAILURE, "EFI_WARN_WRITE_FAILURE"},
    {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
    {USB_POLICY_NOT_HANDLED, "USB_POLICY_NOT_HANDLED"},
};

// The status's name, or NULL when it has none here.
constexpr const char *StatusName(EFI_STATUS Status) {
  for (const StatusNameEntry &Entry : StatusNames) {
    if (Entry.Status == Status)
      return Entry.Name;
  }
  return nullptr;
}

#endif  // USB_POLICY_UEFI_STATUS_NAMES_H_
