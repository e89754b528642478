/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_SHELL_PARAMETERS_PROTOCOL, installed by the UEFI Shell on the image
 * handle of every application it starts (UEFI Shell specification). */
#ifndef USB_POLICY_UEFI_SHELL_PARAMETERS_H_
#define USB_POLICY_UEFI_SHELL_PARAMETERS_H_

#include "uefi/UefiBase.h"

/* clang-format off */
#define EFI_SHELL_PARAMETERS_PROTOCOL_GUID \
  { 0x752f3136, 0x4e16, 0x4fdc, { 0xa2, 0x2a, 0xe5, 0xf4, 0x68, 0x12, 0xf4, 0xca } }
/* clang-format on */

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
