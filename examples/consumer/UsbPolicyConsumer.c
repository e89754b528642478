/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* An example consumer of USB_POLICY_PROTOCOL, in plain C11: it includes only
 * the UEFI definitions and the public header, locates the record by its GUID
 * and calls each operation through it, passing the record as This.
 *
 * What to copy from it: every output starts with a defined value, and an
 * output is used only when the operation's status says that it was written
 * (see UsbPolicyConsumerReport). An operation that fails leaves its outputs
 * as they were. */
#include "UsbPolicyConsumer.h"

/* gUsbPolicyProtocolGuid is declared by the public header and defined once by
 * the build (an EDK2 module gets it from the package declaration). */

EFI_STATUS UsbPolicyConsumerRun(EFI_BOOT_SERVICES *BootServices, USB_POLICY_CONSUMER_RESULT *Result) {
  USB_POLICY_PROTOCOL *Policy = NULL;
  UINT8 PortPath[USB_POLICY_PORT_PATH_LENGTH] = {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; /* padded with 0xFF */
  EFI_STATUS Status;

  if (BootServices == NULL || Result == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  /* Defined values first, so that nothing is ever read uninitialised. */
  Result->SetupStatus = EFI_NOT_READY;
  Result->SetupEnable = 0;
  Result->ControllerStatus = EFI_NOT_READY;
  Result->Controller.Flag = 0;
  Result->Controller.Reserved[0] = Result->Controller.Reserved[1] = Result->Controller.Reserved[2] = 0;
  Result->Controller.Value = 0;
  Result->PortStatus = EFI_NOT_READY;
  Result->PortPolicy = 0;
  Result->DeviceStatus = EFI_NOT_READY;
  Result->DeviceFlag = 0;
  Result->DeviceValue = 0;
  Result->SettingStatus = EFI_NOT_READY;
  Result->Setting = 0; /* also the setting's initial content, which the operation reads */
  Result->IndexStatus = EFI_NOT_READY;
  Result->Address.Address = 0;
  Result->Address.Value = 0;

  Status = BootServices->LocateProtocol(&gUsbPolicyProtocolGuid, NULL, (VOID **)&Policy);
  if (EFI_ERROR(Status) || Policy == NULL) {
    return EFI_NOT_FOUND;
  }

  Result->SetupStatus = Policy->GetSetupOption(Policy, USB_POLICY_SETUP_ENABLE, &Result->SetupEnable);
  Result->ControllerStatus = Policy->GetControllerPolicy(Policy, 0, 0x00A0, &Result->Controller);
  Result->PortStatus = Policy->GetPortPolicy(Policy, 0, 0x00A0, PortPath, &Result->PortPolicy);
  Result->DeviceStatus =
      Policy->GetDevicePolicy(Policy, 0, 0x04BB, 0x0364, 0x08, 0x06, 0x50, &Result->DeviceFlag, &Result->DeviceValue);
  Result->SettingStatus = Policy->GetDeviceSetting(Policy, 0, 0x04BB, 0x0364, 0, 0, 0x61, &Result->Setting);
  Result->IndexStatus = Policy->GetControllerByIndex(Policy, 0, USB_POLICY_ANY_SCOPE, &Result->Address);
  return EFI_SUCCESS;
}

/* Which statuses say that an output was written, by the operations'
 * contracts: EFI_SUCCESS for every output; for GetPortPolicy also
 * EFI_NOT_FOUND (the default 1 of an unlisted port), and for
 * GetDevicePolicy's flag too (the default 1 of an unlisted device). */
void UsbPolicyConsumerReport(const USB_POLICY_CONSUMER_RESULT *Result, USB_POLICY_CONSUMER_PRINT Print, VOID *Context) {
  const BOOLEAN PortWritten = Result->PortStatus == EFI_SUCCESS || Result->PortStatus == EFI_NOT_FOUND;
  const BOOLEAN FlagWritten = Result->DeviceStatus == EFI_SUCCESS || Result->DeviceStatus == EFI_NOT_FOUND;
  Print(Context, "setup enable:", Result->SetupStatus, Result->SetupStatus == EFI_SUCCESS, Result->SetupEnable);
  Print(Context, "controller 00A0 flag:", Result->ControllerStatus, Result->ControllerStatus == EFI_SUCCESS,
        Result->Controller.Flag);
  Print(Context, "controller 00A0 port 2 policy:", Result->PortStatus, PortWritten, Result->PortPolicy);
  Print(Context, "device 04BB:0364 flag:", Result->DeviceStatus, FlagWritten, Result->DeviceFlag);
  Print(Context, "setting 0x61:", Result->SettingStatus, Result->SettingStatus == EFI_SUCCESS, Result->Setting);
  Print(Context, "controller index 0 address:", Result->IndexStatus, Result->IndexStatus == EFI_SUCCESS,
        Result->Address.Address);
}
