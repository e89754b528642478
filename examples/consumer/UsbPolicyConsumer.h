/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* An example consumer of USB_POLICY_PROTOCOL, in plain C11. */
#ifndef USB_POLICY_CONSUMER_H_
#define USB_POLICY_CONSUMER_H_

#include "uefi/UefiSpec.h"
#include "Protocol/UsbPolicy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the consumer learnt, one status and the outputs per operation. */
typedef struct {
  EFI_STATUS SetupStatus;
  UINT8 SetupEnable;
  EFI_STATUS ControllerStatus;
  CONTROLLER_POLICY Controller;
  EFI_STATUS PortStatus;
  UINT8 PortPolicy;
  EFI_STATUS DeviceStatus;
  UINT8 DeviceFlag;
  UINT16 DeviceValue;
  EFI_STATUS SettingStatus;
  UINT32 Setting;
  EFI_STATUS IndexStatus;
  CONTROLLER_ADDRESS Address;
} USB_POLICY_CONSUMER_RESULT;

/* Locates the record and asks each operation once: setup selector 1,
 * controller 0x00A0, its port 2, device 04BB:0364, global setting 0x61, and
 * controller index 0. Every field of Result is set first (statuses to
 * EFI_NOT_READY, outputs to 0). EFI_NOT_FOUND when no record is published. */
EFI_STATUS UsbPolicyConsumerRun(EFI_BOOT_SERVICES *BootServices, USB_POLICY_CONSUMER_RESULT *Result);

/* Called once per answer: its label, the operation's status, whether that
 * status says the output was written, and the output (meaningful only when
 * written). */
typedef void (*USB_POLICY_CONSUMER_PRINT)(VOID *Context, const char *Label, EFI_STATUS Status, BOOLEAN Written,
                                          UINT64 Value);

/* Hands each answer of Result to Print, saying for each whether the
 * operation wrote it. */
void UsbPolicyConsumerReport(const USB_POLICY_CONSUMER_RESULT *Result, USB_POLICY_CONSUMER_PRINT Print, VOID *Context);

#ifdef __cplusplus
}
#endif

#endif
