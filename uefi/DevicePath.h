/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Device paths: the generic node header, the end node and the media file
 * path node, from the UEFI specification's device path chapter. */
#ifndef USB_POLICY_UEFI_DEVICE_PATH_H_
#define USB_POLICY_UEFI_DEVICE_PATH_H_

#include "uefi/UefiSpec.h"

#ifdef __cplusplus
extern "C" {
#endif
extern EFI_GUID gEfiDevicePathProtocolGuid;
#ifdef __cplusplus
}
#endif

/* Every node starts with this header; Length (little-endian, unaligned)
 * counts the whole node, header included. */
struct _EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};

#define MEDIA_DEVICE_PATH 0x04
#define MEDIA_FILEPATH_DP 0x04
#define END_DEVICE_PATH_TYPE 0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xFF

/* A media file path node: the header, then a NUL-terminated UCS-2 path
 * relative to the file system of the preceding nodes (no alignment). */
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  CHAR16 PathName[1];
} FILEPATH_DEVICE_PATH;

EFI_STATIC_ASSERT(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "EFI_DEVICE_PATH_PROTOCOL size");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(FILEPATH_DEVICE_PATH, PathName) == 4, "FILEPATH_DEVICE_PATH.PathName offset");

#endif /* USB_POLICY_UEFI_DEVICE_PATH_H_ */
