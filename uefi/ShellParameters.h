/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_SHELL_PARAMETERS_PROTOCOL, installed by the UEFI Shell on the image
 * handle of every application it starts (UEFI Shell specification). */
#ifndef USB_POLICY_UEFI_SHELL_PARAMETERS_H_
#define USB_POLICY_UEFI_SHELL_PARAMETERS_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif
extern EFI_GUID gEfiShellParametersProtocolGuid;
#ifdef __cplusplus
}
#endif

typedef struct {
  CHAR16 **Argv;
  UINTN Argc;
  VOID *StdIn;
  VOID *StdOut;
  VOID *StdErr;
} EFI_SHELL_PARAMETERS_PROTOCOL;

EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_SHELL_PARAMETERS_PROTOCOL, Argc) == 8, "Argc offset");
EFI_STATIC_ASSERT(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL) == 40, "EFI_SHELL_PARAMETERS_PROTOCOL size");

#endif /* USB_POLICY_UEFI_SHELL_PARAMETERS_H_ */
