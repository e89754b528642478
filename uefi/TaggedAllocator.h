/* The tagged allocator protocol, produced by another firmware component. The
 * policy driver calls only its fifth member, AllocateTagged; the first four
 * are kept as placeholders so that it sits at byte offset 32. */
#ifndef USB_POLICY_UEFI_TAGGED_ALLOCATOR_H_
#define USB_POLICY_UEFI_TAGGED_ALLOCATOR_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TAGGED_ALLOCATOR_PROTOCOL_GUID \
  { 0x4b5c6808, 0xb65b, 0x4e0a, { 0x82, 0x9a, 0xe2, 0xab, 0x9b, 0x84, 0x98, 0xf0 } }

extern EFI_GUID gTaggedAllocatorProtocolGuid;

/* Identifies a block to the allocator: Owner is the requesting component's
 * code, Block the block's number within it. Valid only during the call. */
typedef struct {
  UINT8 Owner;
  UINT8 Block;
} ALLOCATION_TAG;

typedef struct _TAGGED_ALLOCATOR_PROTOCOL TAGGED_ALLOCATOR_PROTOCOL;

/* On EFI_SUCCESS, *Buffer addresses at least Size writable bytes that stay
 * valid for good. */
typedef EFI_STATUS(EFIAPI *TAGGED_ALLOCATOR_ALLOCATE)(TAGGED_ALLOCATOR_PROTOCOL *This, ALLOCATION_TAG *Tag,
                                                      UINT8 Flag, UINTN Size, VOID **Buffer);

struct _TAGGED_ALLOCATOR_PROTOCOL {
  VOID *Reserved[4];
  TAGGED_ALLOCATOR_ALLOCATE AllocateTagged;
};

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(ALLOCATION_TAG) == 2, "ALLOCATION_TAG size");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(TAGGED_ALLOCATOR_PROTOCOL, AllocateTagged) == 32, "AllocateTagged offset");

#endif /* USB_POLICY_UEFI_TAGGED_ALLOCATOR_H_ */
