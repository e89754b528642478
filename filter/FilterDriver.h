// SPDX-License-Identifier: BSD-2-Clause-Patent
// UsbPolicyFilterDxe: a UEFI driver-model driver that applies the published
// USB policy as the firmware's own USB stack brings controllers and
// interfaces up (see UsbDecision.h for what it decides).
//
// It refuses by holding: ConnectController tries drivers of higher
// driver-binding versions first, and this one has version FilterVersion,
// above every device vendor's driver. For a USB host controller the policy
// refuses, Start opens the controller's EFI_PCI_IO_PROTOCOL BY_DRIVER, so no
// host controller driver can open it and no USB device on it appears; for a
// refused USB interface, Start opens its EFI_USB_IO_PROTOCOL BY_DRIVER, so
// no class driver binds it. Allowed controllers and interfaces it leaves
// alone: Supported declines them. Stop closes the one protocol Start opened.
// The shell's dh and drivers name the driver and, for each handle it holds,
// why (EFI_COMPONENT_NAME2_PROTOCOL, language "en").
//
// The entry point needs the record: without one it returns EFI_NOT_FOUND
// and installs nothing (the firmware's dispatcher starts it only once the
// record exists, by its depex). It decides at each ConnectController, so
// loaded by hand after the USB stack has connected, it decides nothing until
// the controllers are connected again (the shell's reconnect -r). It has no
// unload handler: the policy holds until boot services end.
#ifndef USB_POLICY_FILTER_FILTER_DRIVER_H_
#define USB_POLICY_FILTER_FILTER_DRIVER_H_

#include "uefi/UefiSpec.h"

namespace UsbFilter {

// The lowest of the versions the UEFI specification keeps for platform
// drivers, so that the platform's own drivers may still come before it.
inline constexpr UINT32 FilterVersion = 0xFFFFFFF0;

}  // namespace UsbFilter

extern "C" EFI_STATUS EFIAPI UsbPolicyFilterEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // USB_POLICY_FILTER_FILTER_DRIVER_H_
