// SPDX-License-Identifier: BSD-2-Clause-Patent
// The six operations of USB_POLICY_PROTOCOL.
//
// Read-only over the record and its tables; they call nothing but their
// override hooks, so they may run at any TPL and be re-entered. A hook result
// of USB_POLICY_NOT_HANDLED is never passed on to the caller.
#ifndef USB_POLICY_POLICY_OPERATIONS_H_
#define USB_POLICY_POLICY_OPERATIONS_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

extern "C" {
EFI_STATUS EFIAPI GetSetupOption(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value);
EFI_STATUS EFIAPI GetControllerPolicy(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                      CONTROLLER_POLICY *Policy);
EFI_STATUS EFIAPI GetPortPolicy(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId, UINT8 *PortPath,
                                UINT8 *Value);
EFI_STATUS EFIAPI GetDevicePolicy(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId, UINT16 ProductId,
                                  UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 *Flag, UINT16 *Value);
EFI_STATUS EFIAPI GetDeviceSetting(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId, UINT16 ProductId,
                                   UINT16 Interface, UINT32 Extra, UINT32 SettingId, UINT32 *Value);
EFI_STATUS EFIAPI GetControllerByIndex(USB_POLICY_PROTOCOL *This, UINTN Index, UINT32 Scope,
                                       CONTROLLER_ADDRESS *Result);
}

#endif  // USB_POLICY_POLICY_OPERATIONS_H_
