/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_SIMPLE_TEXT_INPUT_PROTOCOL, from the UEFI specification's console
 * chapter. This project only looks for it (a keyboard's driver installs it
 * once the keyboard works), so the protocol is named and not described. */
#ifndef USB_POLICY_UEFI_SIMPLE_TEXT_IN_H_
#define USB_POLICY_UEFI_SIMPLE_TEXT_IN_H_

#include "uefi/UefiBase.h"

/* clang-format off */
#define EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID \
  { 0x387477c1, 0x69c7, 0x11d2, { 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiSimpleTextInProtocolGuid;

#ifdef __cplusplus
}
#endif

#endif /* USB_POLICY_UEFI_SIMPLE_TEXT_IN_H_ */
