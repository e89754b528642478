/* An example consumer of USB_POLICY_PROTOCOL, in plain C11: it includes only
 * the UEFI definitions and the public header, locates the record by its GUID
 * and calls each operation through it, passing the record as This. */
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
  Status = BootServices->LocateProtocol(&gUsbPolicyProtocolGuid, NULL, (VOID **)&Policy);
  if (EFI_ERROR(Status) || Policy == NULL) {
    return EFI_NOT_FOUND;
  }

  Result->SetupStatus = Policy->GetSetupOption(Policy, USB_POLICY_SETUP_ENABLE, &Result->SetupEnable);
  Result->ControllerStatus = Policy->GetControllerPolicy(Policy, 0, 0x00A0, &Result->Controller);
  Result->PortStatus = Policy->GetPortPolicy(Policy, 0, 0x00A0, PortPath, &Result->PortPolicy);
  Result->DeviceStatus = Policy->GetDevicePolicy(Policy, 0, 0x04BB, 0x0364, 0x08, 0x06, 0x50, &Result->DeviceFlag,
                                                 &Result->DeviceValue);
  Result->SettingStatus = Policy->GetDeviceSetting(Policy, 0, 0x04BB, 0x0364, 0, 0, 0x61, &Result->Setting);
  Result->IndexStatus = Policy->GetControllerByIndex(Policy, 0, USB_POLICY_ANY_SCOPE, &Result->Address);
  return EFI_SUCCESS;
}
