/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The PI firmware volume protocol (EFI_FIRMWARE_VOLUME2_PROTOCOL), enough to
 * list a volume's files in their order, and the firmware file device path
 * node with which the DXE dispatcher names each image it loads from a
 * volume. Written from the PI specification (volume 3). */
#ifndef USB_POLICY_UEFI_FIRMWARE_VOLUME_H_
#define USB_POLICY_UEFI_FIRMWARE_VOLUME_H_

#include "uefi/DevicePath.h"
#include "uefi/UefiSpec.h"

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiFirmwareVolume2ProtocolGuid;

typedef UINT8 EFI_FV_FILETYPE;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT8 EFI_SECTION_TYPE;
#define EFI_FV_FILETYPE_ALL 0x00
#define EFI_FV_FILETYPE_DRIVER 0x07
#define EFI_SECTION_DXE_DEPEX 0x13

typedef struct _EFI_FIRMWARE_VOLUME2_PROTOCOL EFI_FIRMWARE_VOLUME2_PROTOCOL;

/* Key is KeySize bytes, all zero to start; each call returns the next file
 * of the type asked for (EFI_FV_FILETYPE_ALL: any), EFI_NOT_FOUND after the
 * last. */
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_NEXT_FILE)(EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key,
                                                 EFI_FV_FILETYPE *FileType, EFI_GUID *NameGuid,
                                                 EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size);

/* Reads one section of a file, without its header. With *Buffer NULL the
 * firmware allocates the buffer (boot-services pool) and sets *BufferSize. */
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_SECTION)(EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_GUID *NameGuid,
                                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                                UINTN *BufferSize, UINT32 *AuthenticationStatus);

/* Only GetNextFile, ReadSection and KeySize are used; the other members keep
 * the layout. */
struct _EFI_FIRMWARE_VOLUME2_PROTOCOL {
  VOID *GetVolumeAttributes;
  VOID *SetVolumeAttributes;
  VOID *ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  VOID *WriteFile;
  EFI_FV_GET_NEXT_FILE GetNextFile;
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  VOID *GetInfo;
  VOID *SetInfo;
};

/* A media device path node subtype (see uefi/DevicePath.h). */
#define MEDIA_PIWG_FW_FILE_DP 0x06

/* A media node naming a file of a firmware volume by its name GUID. */
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
} MEDIA_FW_VOL_FILEPATH_DEVICE_PATH;

#ifdef __cplusplus
}
#endif

EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection, 24);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME2_PROTOCOL, GetNextFile, 40);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize, 48);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle, 56);
EFI_STATIC_ASSERT(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80, "EFI_FIRMWARE_VOLUME2_PROTOCOL size");
EFI_ASSERT_OFFSET(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName, 4);
EFI_STATIC_ASSERT(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "MEDIA_FW_VOL_FILEPATH_DEVICE_PATH size");

#endif /* USB_POLICY_UEFI_FIRMWARE_VOLUME_H_ */
