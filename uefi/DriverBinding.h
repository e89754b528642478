/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_DRIVER_BINDING_PROTOCOL: how a UEFI driver-model driver offers itself
 * to ConnectController (UEFI specification, the driver model and protocols
 * for UEFI driver model chapters). */
#ifndef USB_POLICY_UEFI_DRIVER_BINDING_H_
#define USB_POLICY_UEFI_DRIVER_BINDING_H_

#include "uefi/UefiSpec.h"

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiDriverBindingProtocolGuid;

typedef struct _EFI_DRIVER_BINDING_PROTOCOL EFI_DRIVER_BINDING_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_SUPPORTED)(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_START)(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                     EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_STOP)(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                    UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer);

/* ConnectController tries drivers with higher Versions first. 0x0 to 0xF and
 * 0xFFFFFFF0 to 0xFFFFFFFF are reserved for platform and OEM drivers, the
 * values between for drivers of device vendors. */
struct _EFI_DRIVER_BINDING_PROTOCOL {
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START Start;
  EFI_DRIVER_BINDING_STOP Stop;
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == 48, "EFI_DRIVER_BINDING_PROTOCOL size");
EFI_ASSERT_OFFSET(EFI_DRIVER_BINDING_PROTOCOL, Start, 8);
EFI_ASSERT_OFFSET(EFI_DRIVER_BINDING_PROTOCOL, Stop, 16);
EFI_ASSERT_OFFSET(EFI_DRIVER_BINDING_PROTOCOL, Version, 24);
EFI_ASSERT_OFFSET(EFI_DRIVER_BINDING_PROTOCOL, ImageHandle, 32);
EFI_ASSERT_OFFSET(EFI_DRIVER_BINDING_PROTOCOL, DriverBindingHandle, 40);

#endif /* USB_POLICY_UEFI_DRIVER_BINDING_H_ */
