/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Copyright (c) 2026, the UsbPolicyDxe authors. All rights reserved. */
/* TAGGED_ALLOCATOR_PROTOCOL: the memory service that USB_POLICY_PROTOCOL's
 * driver takes its blocks from. Every platform that builds the driver into
 * its firmware provides one producer of this protocol.
 *
 * The contract between the driver and the producer:
 *
 * - Members. The instance is a table of function pointers. The first four
 *   are the producer's own: the driver never reads or calls them, and a
 *   producer that has nothing for them may leave them NULL. The fifth, at
 *   byte offset 32, is AllocateTagged; it is the only member the driver
 *   calls.
 *
 * - What AllocateTagged receives. This is the instance the driver located
 *   by gTaggedAllocatorProtocolGuid. Tag points to two bytes that are valid
 *   only during the call: Owner is 0x04 for every block of the policy
 *   driver, Block the block's number (1 the 104-byte record, 2, 3 and 4 the
 *   copies of the class-0, class-1 and class-2 setting tables, whose sizes
 *   follow from the driver's build-time entry counts). Flag is always 0.
 *   Size is never 0. Buffer points to where the block's address goes.
 *
 * - What the driver expects back. EFI_SUCCESS and, in *Buffer, the address
 *   of at least Size writable bytes, aligned to 8 bytes, that stay valid for
 *   as long as boot services exist. Any other status is a failure, and so is
 *   EFI_SUCCESS with a NULL buffer: the driver then stops, returns
 *   EFI_OUT_OF_RESOURCES from its entry point and publishes nothing. The
 *   driver zero-fills every block itself, so its contents may be stale.
 *
 * - Freeing. The driver never frees a block, not even the blocks it already
 *   holds when a later allocation fails: the published record and its
 *   setting tables live in them for good. A producer must neither free nor
 *   move a block it handed out.
 *
 * The driver asks for the protocol once, when it allocates its first block,
 * so the dispatcher must start the producer first (the driver's dependency
 * expression names this protocol).
 *
 * Valid C11 and C++. Include the UEFI base types before this header. */
#ifndef TAGGED_ALLOCATOR_PROTOCOL_H_
#define TAGGED_ALLOCATOR_PROTOCOL_H_

/* clang-format off */
#define TAGGED_ALLOCATOR_PROTOCOL_GUID \
  { 0x4b5c6808, 0xb65b, 0x4e0a, { 0x82, 0x9a, 0xe2, 0xab, 0x9b, 0x84, 0x98, 0xf0 } }
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

/* Identifies a block to the allocator: Owner is the requesting component's
 * code, Block the block's number within it. Valid only during the call. */
typedef struct {
  UINT8 Owner;
  UINT8 Block;
} ALLOCATION_TAG;

typedef struct _TAGGED_ALLOCATOR_PROTOCOL TAGGED_ALLOCATOR_PROTOCOL;

/* On EFI_SUCCESS, *Buffer addresses at least Size writable bytes, aligned to
 * 8 bytes, that are never freed. */
typedef EFI_STATUS(EFIAPI *TAGGED_ALLOCATOR_ALLOCATE)(TAGGED_ALLOCATOR_PROTOCOL *This, ALLOCATION_TAG *Tag, UINT8 Flag,
                                                      UINTN Size, VOID **Buffer);

struct _TAGGED_ALLOCATOR_PROTOCOL {
  VOID *Reserved[4]; /* the producer's own members; never called by the policy driver */
  TAGGED_ALLOCATOR_ALLOCATE AllocateTagged;
};

extern EFI_GUID gTaggedAllocatorProtocolGuid;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
static_assert(sizeof(ALLOCATION_TAG) == 2, "ALLOCATION_TAG size");
static_assert(__builtin_offsetof(TAGGED_ALLOCATOR_PROTOCOL, AllocateTagged) == 32, "AllocateTagged offset");
#elif defined(__GNUC__) || defined(__clang__)
_Static_assert(sizeof(ALLOCATION_TAG) == 2, "ALLOCATION_TAG size");
_Static_assert(__builtin_offsetof(TAGGED_ALLOCATOR_PROTOCOL, AllocateTagged) == 32, "AllocateTagged offset");
#endif

#endif /* TAGGED_ALLOCATOR_PROTOCOL_H_ */
