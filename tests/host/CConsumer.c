/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* A C11 consumer of the public header: it must compile as plain C with
 * -std=c11 -pedantic and call through the record like any C driver. */
#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"
/* The measurement's and the decision log's layouts are pinned in C too. */
#include "Guid/UsbPolicyDecisionLog.h"
#include "Guid/UsbPolicyMeasurement.h"

#include "CConsumer.h"

EFI_STATUS CConsumerPortPolicy(USB_POLICY_PROTOCOL *Policy, UINT16 ControllerId, UINT8 Port, UINT8 *Value) {
  UINT8 Path[USB_POLICY_PORT_PATH_LENGTH] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Path[0] = Port;
  return Policy->GetPortPolicy(Policy, USB_POLICY_ANY_SCOPE, ControllerId, Path, Value);
}

EFI_STATUS CConsumerGlobalSetting(USB_POLICY_PROTOCOL *Policy, UINT32 SettingId, UINT32 *Value) {
  return Policy->GetDeviceSetting(Policy, 0, 0, 0, 0, 0, SettingId, Value);
}

UINTN CConsumerRecordSize(void) { return sizeof(USB_POLICY_PROTOCOL); }
