/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL, from the UEFI
 * specification's media access chapter: opening a volume and reading a
 * file. Members this project never calls are placeholders that keep the
 * layout. */
#ifndef USB_POLICY_UEFI_SIMPLE_FILE_SYSTEM_H_
#define USB_POLICY_UEFI_SIMPLE_FILE_SYSTEM_H_

#include "uefi/UefiBase.h"

#define EFI_FILE_MODE_READ 0x0000000000000001ULL

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiSimpleFileSystemProtocolGuid;

typedef struct _EFI_FILE_PROTOCOL EFI_FILE_PROTOCOL;
typedef struct _EFI_SIMPLE_FILE_SYSTEM_PROTOCOL EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This,
                                                                        EFI_FILE_PROTOCOL **Root);
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                          UINT64 OpenMode, UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

struct _EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};

struct _EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  VOID *Delete;
  EFI_FILE_READ Read;
  VOID *Write;
  VOID *GetPosition;
  VOID *SetPosition;
  VOID *GetInfo;
  VOID *SetInfo;
  VOID *Flush;
  /* OpenEx, ReadEx, WriteEx and FlushEx (revision 2) are not used. */
};

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 16, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL size");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_FILE_PROTOCOL, Open) == 8, "EFI_FILE_PROTOCOL.Open offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_FILE_PROTOCOL, Close) == 16, "EFI_FILE_PROTOCOL.Close offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_FILE_PROTOCOL, Read) == 32, "EFI_FILE_PROTOCOL.Read offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_FILE_PROTOCOL, Flush) == 80, "EFI_FILE_PROTOCOL.Flush offset");

#endif /* USB_POLICY_UEFI_SIMPLE_FILE_SYSTEM_H_ */
