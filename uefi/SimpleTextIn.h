/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_SIMPLE_TEXT_INPUT_PROTOCOL, from the UEFI specification's console
 * chapter. This project only looks for it (a keyboard's driver installs it
 * once the keyboard works), so the protocol is named and not described. */
#ifndef USB_POLICY_UEFI_SIMPLE_TEXT_IN_H_
#define USB_POLICY_UEFI_SIMPLE_TEXT_IN_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiSimpleTextInProtocolGuid;

#ifdef __cplusplus
}
#endif

#endif /* USB_POLICY_UEFI_SIMPLE_TEXT_IN_H_ */
