// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory for the published record: blocks from the platform's tagged
// allocator, and the two byte helpers publication needs.
#ifndef USB_POLICY_DRIVER_POLICY_MEMORY_H_
#define USB_POLICY_DRIVER_POLICY_MEMORY_H_

#include "uefi/UefiSpec.h"
#include "Protocol/TaggedAllocator.h"

// A zero-filled block of Size bytes that is never freed, or NULL when Size is
// 0, no allocator can be located, or the allocator fails.
VOID *PolicyAllocate(ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size);

// Copies Size bytes; the regions may overlap. Copying a region onto itself
// or copying nothing does nothing.
void PolicyCopyMem(VOID *Destination, const VOID *Source, UINTN Size);

// Fills Size bytes with zeros through boot services.
void PolicyZeroMem(VOID *Buffer, UINTN Size);

#endif  // USB_POLICY_DRIVER_POLICY_MEMORY_H_
