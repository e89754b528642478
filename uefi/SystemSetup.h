/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The platform's setup variable, "System", produced elsewhere in the
 * firmware. The policy driver reads two of its bytes. */
#ifndef USB_POLICY_UEFI_SYSTEM_SETUP_H_
#define USB_POLICY_UEFI_SYSTEM_SETUP_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
#define SYSTEM_SETUP_VARIABLE_GUID \
  { 0xe947fcf9, 0xdd01, 0x4965, { 0xb8, 0x08, 0x32, 0xa7, 0xb6, 0x81, 0x56, 0x57 } }
/* clang-format on */

extern EFI_GUID gSystemSetupVariableGuid;

#define SYSTEM_SETUP_VARIABLE_NAME u"System"
#define SYSTEM_SETUP_DATA_SIZE 69
#define SYSTEM_SETUP_USB_ENABLE_OFFSET 26
#define SYSTEM_SETUP_USB_SUB_OPTION_OFFSET 27

#ifdef __cplusplus
}
#endif

#endif /* USB_POLICY_UEFI_SYSTEM_SETUP_H_ */
