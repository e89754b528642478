// SPDX-License-Identifier: BSD-2-Clause-Patent
// UsbPolicyFilterDxe: a UEFI driver-model driver that applies the published
// USB policy as the firmware's own USB stack brings controllers and
// interfaces up (see UsbDecision.h for what it decides).
//
// It refuses by holding: ConnectController tries drivers of higher
// driver-binding versions first, and this one has version FilterVersion,
// above every device vendor's driver. Supported says yes for any USB host
// controller (a PCI function of class 0x0C/0x03, or one whose class code
// cannot be read) and any USB interface that no other driver holds, after
// opening and closing its protocol; Start decides, once, and for what the
// policy refuses keeps the protocol open BY_DRIVER (EFI_PCI_IO_PROTOCOL, so
// that no host controller driver starts; EFI_USB_IO_PROTOCOL, so that no
// class driver binds) with a small record of its own: the protocol held and
// the decision. What is allowed it closes again and never holds.
//
// A refused handle stays held while it is there: Stop declines
// (EFI_ACCESS_DENIED) when it is asked at TPL_APPLICATION, where the shell,
// the boot manager and every application run, while the handle still has
// its device path, its device still answers (GET_STATUS to a USB device,
// the vendor ID of a PCI function) and the policy still refuses it. So a
// disconnect from the shell fails, and nothing else can open the protocol
// BY_DRIVER for a "connect <handle> <driver>". It lets go, and closes
// exactly what Start opened, when the bus driver takes the handle away (its
// device path is uninstalled first), when it is asked at TPL_CALLBACK or
// above (a bus driver removes its devices from its own notifications and
// with the level raised, never from an application), when the device no
// longer answers, and when the policy now allows it.
//
// Without a record the filter refuses every USB host controller (or, built
// with USB_POLICY_FILTER_WITHOUT_POLICY=allow, holds nothing); once a record
// is installed (a protocol notification) it lets go of what it held for
// want of one and connects those controllers again, so that the policy
// decides. Loaded by hand after the USB stack has connected, it decides at
// the next connect (the shell's reconnect -r). Every decision Start acts on
// goes into the decision log (DecisionLog.h). The shell's dh and drivers
// name the driver and, for each handle it holds, why
// (EFI_COMPONENT_NAME2_PROTOCOL, language "en"). It has no unload handler:
// the policy holds until boot services end.
#ifndef USB_POLICY_FILTER_FILTER_DRIVER_H_
#define USB_POLICY_FILTER_FILTER_DRIVER_H_

#include "uefi/UefiSpec.h"

namespace UsbFilter {

// The lowest of the versions the UEFI specification keeps for platform
// drivers, so that the platform's own drivers may still come before it.
inline constexpr UINT32 FilterVersion = 0xFFFFFFF0;

// How long a device has to answer GET_STATUS in Stop: the USB 2.0
// specification's limit for a standard request with a data stage (its
// first data packet within 500 ms).
inline constexpr UINT32 PresenceTimeout = 500;

}  // namespace UsbFilter

extern "C" EFI_STATUS EFIAPI UsbPolicyFilterEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // USB_POLICY_FILTER_FILTER_DRIVER_H_
