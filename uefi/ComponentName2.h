/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_COMPONENT_NAME2_PROTOCOL: the names a driver gives itself and the
 * controllers it manages, which the shell's drivers and dh commands print
 * (UEFI specification, the protocols for UEFI driver model chapter). */
#ifndef USB_POLICY_UEFI_COMPONENT_NAME2_H_
#define USB_POLICY_UEFI_COMPONENT_NAME2_H_

#include "uefi/UefiSpec.h"

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiComponentName2ProtocolGuid;

typedef struct _EFI_COMPONENT_NAME2_PROTOCOL EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language,
                                                                CHAR16 **DriverName);
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                    EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                                                                    CHAR8 *Language, CHAR16 **ControllerName);

/* SupportedLanguages: RFC 4646 language codes separated by semicolons. */
struct _EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  CHAR8 *SupportedLanguages;
};

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(EFI_COMPONENT_NAME2_PROTOCOL) == 24, "EFI_COMPONENT_NAME2_PROTOCOL size");
EFI_ASSERT_OFFSET(EFI_COMPONENT_NAME2_PROTOCOL, GetControllerName, 8);
EFI_ASSERT_OFFSET(EFI_COMPONENT_NAME2_PROTOCOL, SupportedLanguages, 16);

#endif /* USB_POLICY_UEFI_COMPONENT_NAME2_H_ */
