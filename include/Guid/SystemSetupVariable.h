/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Copyright (c) 2026, the UsbPolicyDxe authors. All rights reserved. */
/* The platform's setup variable, which the policy driver reads when it
 * builds a record of its own: the UEFI variable "System" under exactly this
 * vendor GUID, whose bytes 26 and 27 become the record's SetupEnable and
 * SetupSubOption. A real platform produces it; the driver reads at most
 * SYSTEM_SETUP_DATA_SIZE bytes and requests no attributes.
 *
 * Valid C11 and C++. Include the UEFI base types before this header. */
#ifndef USB_POLICY_SYSTEM_SETUP_VARIABLE_H_
#define USB_POLICY_SYSTEM_SETUP_VARIABLE_H_

/* clang-format off */
#define SYSTEM_SETUP_VARIABLE_GUID \
  { 0xe947fcf9, 0xdd01, 0x4965, { 0xb8, 0x08, 0x32, 0xa7, 0xb6, 0x81, 0x56, 0x57 } }
/* clang-format on */

#define SYSTEM_SETUP_VARIABLE_NAME u"System"
#define SYSTEM_SETUP_DATA_SIZE 69
#define SYSTEM_SETUP_USB_ENABLE_OFFSET 26
#define SYSTEM_SETUP_USB_SUB_OPTION_OFFSET 27

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gSystemSetupVariableGuid;

#ifdef __cplusplus
}
#endif

#endif /* USB_POLICY_SYSTEM_SETUP_VARIABLE_H_ */
