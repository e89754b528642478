/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Variables of the EFI global variable namespace that the on-target tests
 * use: SecureBoot, and the driver load options Driver#### and DriverOrder
 * (EFI_LOAD_OPTION), from the UEFI specification's boot manager and secure
 * boot chapters. */
#ifndef USB_POLICY_UEFI_GLOBAL_VARIABLE_H_
#define USB_POLICY_UEFI_GLOBAL_VARIABLE_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif
extern EFI_GUID gEfiGlobalVariableGuid;
#ifdef __cplusplus
}
#endif

/* UINT8: 1 while the platform enforces image verification. */
#define EFI_SECURE_BOOT_MODE_NAME u"SecureBoot"

/* DriverOrder is an array of UINT16 option numbers; option N is the variable
 * "Driver" followed by N as four upper-case hexadecimal digits. */
#define EFI_DRIVER_ORDER_VARIABLE_NAME u"DriverOrder"

/* An EFI_LOAD_OPTION is packed, without padding:
 *   UINT32 Attributes;
 *   UINT16 FilePathListLength;      bytes of FilePathList
 *   CHAR16 Description[];           NUL-terminated
 *   EFI_DEVICE_PATH_PROTOCOL FilePathList[];
 *   UINT8 OptionalData[];           the rest of the variable */
#define EFI_LOAD_OPTION_ATTRIBUTES_OFFSET 0
#define EFI_LOAD_OPTION_FILE_PATH_LENGTH_OFFSET 4
#define EFI_LOAD_OPTION_DESCRIPTION_OFFSET 6

#define LOAD_OPTION_ACTIVE 0x00000001U
#define LOAD_OPTION_FORCE_RECONNECT 0x00000002U

#endif /* USB_POLICY_UEFI_GLOBAL_VARIABLE_H_ */
