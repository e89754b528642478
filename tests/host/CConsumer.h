/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Entry points of the C consumer, callable from the C++ tests. */
#ifndef USB_POLICY_TESTS_C_CONSUMER_H_
#define USB_POLICY_TESTS_C_CONSUMER_H_

#ifdef __cplusplus
extern "C" {
#endif

EFI_STATUS CConsumerPortPolicy(USB_POLICY_PROTOCOL *Policy, UINT16 ControllerId, UINT8 Port, UINT8 *Value);
EFI_STATUS CConsumerGlobalSetting(USB_POLICY_PROTOCOL *Policy, UINT32 SettingId, UINT32 *Value);
UINTN CConsumerRecordSize(void);

#ifdef __cplusplus
}
#endif

#endif
