// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "driver/PolicyMemory.h"

#include "driver/ServiceContext.h"

VOID *PolicyAllocate(ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size) {
  if (Size == 0) {
    return nullptr;
  }
  // Located on first use and remembered; while none is found, every call
  // tries again.
  TAGGED_ALLOCATOR_PROTOCOL *&Allocator = gServiceContext.TaggedAllocator;
  if (Allocator == nullptr) {
    VOID *Interface = nullptr;
    if (gServiceContext.BootServices->LocateProtocol(&gTaggedAllocatorProtocolGuid, nullptr, &Interface) !=
            EFI_SUCCESS ||
        Interface == nullptr) {
      return nullptr;
    }
    Allocator = static_cast<TAGGED_ALLOCATOR_PROTOCOL *>(Interface);
  }

  VOID *Buffer = nullptr;
  // A success without a buffer counts as a failure: nothing is written
  // through NULL.
  if (Allocator->AllocateTagged(Allocator, Tag, Flag, Size, &Buffer) != EFI_SUCCESS || Buffer == nullptr) {
    return nullptr;
  }
  PolicyZeroMem(Buffer, Size);
  return Buffer;
}

void PolicyCopyMem(VOID *Destination, const VOID *Source, UINTN Size) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (To == From || Size == 0) {
    return;
  }
  if (reinterpret_cast<UINTN>(To) < reinterpret_cast<UINTN>(From)) {
    for (UINTN Index = 0; Index < Size; ++Index) {
      To[Index] = From[Index];
    }
  } else {
    for (UINTN Index = Size; Index > 0; --Index) {
      To[Index - 1] = From[Index - 1];
    }
  }
}

void PolicyZeroMem(VOID *Buffer, UINTN Size) {
  gServiceContext.BootServices->SetMem(Buffer, Size, 0);
}
