// The image entry point and publication of USB_POLICY_PROTOCOL.
#ifndef USB_POLICY_DRIVER_POLICY_ENTRY_H_
#define USB_POLICY_DRIVER_POLICY_ENTRY_H_

#include "uefi/UefiSpec.h"
#include "Protocol/UsbPolicy.h"

// Tag byte 0 of every block this driver allocates, and the blocks' numbers.
inline constexpr UINT8 PolicyAllocationOwner = 0x04;
enum : UINT8 {
  RecordBlock = 1,
  Class0SettingBlock = 2,
  Class1SettingBlock = 3,
  Class2SettingBlock = 4,
};

extern "C" EFI_STATUS EFIAPI PolicyEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Completes the record already published on Handle with this driver's
// operations and reinstalls it.
EFI_STATUS AttachToExistingPolicy(EFI_HANDLE Handle);

// Builds a record over the built-in tables and the "System" setup bytes and
// installs it on a new handle.
EFI_STATUS CreateAndInstallPolicy();

#endif  // USB_POLICY_DRIVER_POLICY_ENTRY_H_
