// SPDX-License-Identifier: BSD-2-Clause-Patent
// The filter's driver binding entered over the usual USB world of
// UsbFixture.h, with an EHCI at 00:1D.0 beside it, and what its tests ask
// of it: connects and disconnects as the shell makes them, who holds a
// handle, the names it gives.
#ifndef USB_POLICY_TESTS_HOST_USB_FILTER_DRIVER_H_
#define USB_POLICY_TESTS_HOST_USB_FILTER_DRIVER_H_

#include <array>
#include <string>

#include "UsbFixture.h"
#include "filter/FilterDriver.h"
#include "uefi/ComponentName2.h"
#include "uefi/DriverBinding.h"

namespace UsbFilterTest {

using Reply = UsbWorld::PolicyScript::Reply;
using Path6 = std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>;

constexpr Reply Listed(UINT8 Flag) { return {EFI_SUCCESS, Flag, 0}; }
constexpr Reply Unlisted() { return {EFI_NOT_FOUND, 1, 0}; }

// The stick's root port 00 refused, and the EHCI at 00:1D.0.
inline void RefuseStickAndEhci(UsbWorld::PolicyScript &Script) {
  Script.Port = [](UINT16, const Path6 &P) { return P[0] == 0x00 && P[1] == 0xFF ? Listed(0) : Unlisted(); };
  Script.Controller = [](UINT16 Id) { return Id == 0xE8 ? Listed(0) : Unlisted(); };
}

struct Driver : UsbWorld::UsbTopology {
  Driver() {
    Ehci = World.AddController(0x1D, 0);
    World.PciOf(Ehci).ClassCode = {PCI_IF_EHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
  }
  EFI_STATUS Enter() {
    const EFI_STATUS Status = UsbPolicyFilterEntryPoint(World.ImageHandle(), World.SystemTable());
    Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(
        World.InterfaceOn(World.ImageHandle(), gEfiDriverBindingProtocolGuid));
    Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(
        World.InterfaceOn(World.ImageHandle(), gEfiComponentName2ProtocolGuid));
    return Status;
  }
  std::string ControllerName(EFI_HANDLE Handle, const char *Language = "en") {
    CHAR16 *Name = nullptr;
    const EFI_STATUS Status = Names->GetControllerName(Names, Handle, nullptr, const_cast<CHAR8 *>(Language), &Name);
    if (Status != EFI_SUCCESS) return UsbWorld::StatusText(Status);
    std::string Text;
    for (; *Name != 0; ++Name) Text.push_back(static_cast<char>(*Name));
    return Text;
  }
  bool Held(EFI_HANDLE Handle) {
    const EFI_GUID &Protocol =
        World.InterfaceOn(Handle, gEfiUsbIoProtocolGuid) != nullptr ? gEfiUsbIoProtocolGuid : gEfiPciIoProtocolGuid;
    return World.HeldBy(Handle, Protocol, World.ImageHandle());
  }
  bool BoundByClassDriver(EFI_HANDLE Handle) {
    return World.HeldBy(Handle, gEfiUsbIoProtocolGuid, World.OtherDriver());
  }
  // As the shell's connect does: every driver, the named ones first.
  EFI_STATUS Connect(EFI_HANDLE Handle, EFI_HANDLE First = nullptr) {
    EFI_HANDLE Drivers[] = {First, nullptr};
    return World.Firmware.ConnectController(Handle, First != nullptr ? Drivers : nullptr, nullptr, FALSE);
  }
  EFI_STATUS Disconnect(EFI_HANDLE Handle) { return World.Firmware.DisconnectController(Handle, nullptr, nullptr); }

  EFI_HANDLE Ehci;
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *Names = nullptr;
};

}  // namespace UsbFilterTest

#endif  // USB_POLICY_TESTS_HOST_USB_FILTER_DRIVER_H_
