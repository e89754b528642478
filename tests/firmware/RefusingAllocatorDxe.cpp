// SPDX-License-Identifier: BSD-2-Clause-Patent
// RefusingAllocatorDxe: for the USB filter's on-target cases only. A tagged
// allocator that refuses every block, so that the policy driver's start
// fails (EFI_OUT_OF_RESOURCES) and the platform boots without a record: the
// filter must then hold every USB host controller.
#include "uefi/UefiSpec.h"
#include "Protocol/TaggedAllocator.h"

namespace {

EFI_STATUS EFIAPI RefuseEveryBlock(TAGGED_ALLOCATOR_PROTOCOL *, ALLOCATION_TAG *, UINT8, UINTN, VOID **Buffer) {
  if (Buffer != nullptr) *Buffer = nullptr;
  return EFI_OUT_OF_RESOURCES;
}

TAGGED_ALLOCATOR_PROTOCOL gAllocator = {{nullptr, nullptr, nullptr, nullptr}, RefuseEveryBlock};

}  // namespace

extern "C" EFI_STATUS EFIAPI RefusingAllocatorEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  EFI_HANDLE Handle = nullptr;
  return SystemTable->BootServices->InstallProtocolInterface(&Handle, &gTaggedAllocatorProtocolGuid,
                                                             EFI_NATIVE_INTERFACE, &gAllocator);
}
