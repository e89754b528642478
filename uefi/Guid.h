// SPDX-License-Identifier: BSD-2-Clause-Patent
// Comparing GUIDs, for the C++ code of this project.
#ifndef USB_POLICY_UEFI_GUID_H_
#define USB_POLICY_UEFI_GUID_H_

#include "uefi/UefiBase.h"

// Compares two GUIDs byte by byte over all 16 bytes (no field is assumed to
// be aligned, as a configuration table entry's may not be).
inline bool GuidEquals(const EFI_GUID &Left, const EFI_GUID &Right) {
  const UINT8 *LeftBytes = reinterpret_cast<const UINT8 *>(&Left);
  const UINT8 *RightBytes = reinterpret_cast<const UINT8 *>(&Right);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (LeftBytes[Index] != RightBytes[Index]) {
      return false;
    }
  }
  return true;
}

#endif  // USB_POLICY_UEFI_GUID_H_
