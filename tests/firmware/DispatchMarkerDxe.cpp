// SPDX-License-Identifier: BSD-2-Clause-Patent
// DispatchMarkerDxe.efi, for the dispatch test's firmware only: installs the
// marker protocol on a new handle. Its firmware file has no dependency
// expression, so the DXE dispatcher starts it as it would start a driver
// whose depex was lost: once every architectural protocol is installed, in
// volume order among the drivers that became ready with it. The volume lists
// it after the policy driver, and the test's allocator provider waits for
// the marker: without its own depex the policy driver would start before
// the allocator exists.
#include "tests/firmware/DispatchMarker.h"
#include "uefi/UefiSpec.h"

extern "C" EFI_STATUS EFIAPI DispatchMarkerEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  EFI_HANDLE Handle = nullptr;
  return SystemTable->BootServices->InstallProtocolInterface(&Handle, &gDispatchMarkerProtocolGuid,
                                                             EFI_NATIVE_INTERFACE, nullptr);
}
