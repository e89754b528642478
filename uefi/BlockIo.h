/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_BLOCK_IO_PROTOCOL, from the UEFI specification's media access chapter.
 * This project only looks for it (a disk's driver installs it once the disk
 * works); the members are placeholders that keep the layout. */
#ifndef USB_POLICY_UEFI_BLOCK_IO_H_
#define USB_POLICY_UEFI_BLOCK_IO_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiBlockIoProtocolGuid;

typedef struct {
  UINT64 Revision;
  VOID *Media;
  VOID *Reset;
  VOID *ReadBlocks;
  VOID *WriteBlocks;
  VOID *FlushBlocks;
} EFI_BLOCK_IO_PROTOCOL;

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(EFI_BLOCK_IO_PROTOCOL) == 48, "EFI_BLOCK_IO_PROTOCOL size");

#endif /* USB_POLICY_UEFI_BLOCK_IO_H_ */
