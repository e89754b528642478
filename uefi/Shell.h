/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The parts of the UEFI Shell that the shell tool uses: EFI_SHELL_PROTOCOL's
 * page break and file writing (for standard error), and the SHELL_STATUS
 * values that a shell application returns and the shell reports as
 * %lasterror%. Written from the UEFI Shell specification; members the tool
 * never calls are placeholders, so that the used ones sit at their offsets. */
#ifndef USB_POLICY_UEFI_SHELL_H_
#define USB_POLICY_UEFI_SHELL_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiShellProtocolGuid;

typedef VOID *SHELL_FILE_HANDLE;

typedef VOID(EFIAPI *EFI_SHELL_ENABLE_PAGE_BREAK)(VOID);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_WRITE_FILE)(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer);

typedef struct {
  VOID *Reserved0[18]; /* Execute ... IsRootShell */
  EFI_SHELL_ENABLE_PAGE_BREAK EnablePageBreak;
  VOID *DisablePageBreak;
  VOID *GetPageBreak;
  VOID *Reserved1[7]; /* GetDeviceName ... ReadFile */
  EFI_SHELL_WRITE_FILE WriteFile;
  /* DeleteFile and the later members are not used. */
} EFI_SHELL_PROTOCOL;

/* SHELL_STATUS: a shell application's exit status; an EFI_STATUS code with
 * bit 63 clear. */
#define SHELL_SUCCESS 0
#define SHELL_INVALID_PARAMETER 2
#define SHELL_UNSUPPORTED 3
#define SHELL_VOLUME_CORRUPTED 10
#define SHELL_NOT_FOUND 14
#define SHELL_NOT_STARTED 19

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_SHELL_PROTOCOL, EnablePageBreak) == 144, "EnablePageBreak offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_SHELL_PROTOCOL, WriteFile) == 224, "WriteFile offset");

#endif /* USB_POLICY_UEFI_SHELL_H_ */
