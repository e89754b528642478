/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_LOADED_IMAGE_PROTOCOL, from the UEFI specification. */
#ifndef USB_POLICY_UEFI_LOADED_IMAGE_H_
#define USB_POLICY_UEFI_LOADED_IMAGE_H_

#include "uefi/UefiSpec.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Describes an image the firmware has loaded, with its load options and its place in memory, and
   checks the structure's layout at compile time. */
extern EFI_GUID gEfiLoadedImageProtocolGuid;
#ifdef __cplusplus
}
#endif

typedef struct {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  /* Counts bytes, not characters; LoadOptions is untyped, so this is the only bound on reading it. */
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  VOID *Unload;
} EFI_LOADED_IMAGE_PROTOCOL;

EFI_ASSERT_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize, 48);
EFI_ASSERT_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions, 56);
EFI_ASSERT_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, ImageBase, 64);
EFI_ASSERT_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, ImageSize, 72);
/* The two 4-byte memory types fill 80 to 87, so Unload follows without padding. */
EFI_ASSERT_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, Unload, 88);
EFI_STATIC_ASSERT(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96, "EFI_LOADED_IMAGE_PROTOCOL size");

#endif /* USB_POLICY_UEFI_LOADED_IMAGE_H_ */
