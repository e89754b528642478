// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test board for the USB filter's on-target cases (tests/firmware/UsbFilterTest.cpp),
// made for the QEMU machine that run-usb-cases.sh builds:
//
//   xHCI at 00:14.0, ControllerId 0x00A0 (USB 3 devices on root ports 0-3,
//   USB 2 devices on 4-7):
//     port 0x00  stick A                allowed
//     port 0x01  stick B                refused by its port entry
//     port 0x06  hub 1                  allowed, and its port entry's Value 2 tags
//                                       everything behind it with device scope 2
//       port 0x00  stick C              refused by a device entry of scope 2 only
//       port 0x01  stick D              refused by its port entry (a hub port)
//       port 0x02  keyboard             allowed
//       port 0x03  audio device         its streaming interface refused by a device entry
//     port 0x07  hub 2                  refused by its port entry: what is behind it is hidden
//       port 0x00  stick E
//   EHCI at 00:1D.0, ControllerId 0x00E8: refused by its controller entry
//     port 0x00  stick F
//     port 0x01  keyboard (full speed)
//   UHCI at 00:1D.1, ControllerId 0x00E9, the EHCI's companion: refused with it
//
// With SetupEnable 1 and SetupSubOption 3 (the board's "strict" setting)
// its GetDevicePolicyHook answers from StrictDeviceTable first, which
// refuses the sticks and the keyboard by their device entries: the same
// devices in the same ports, refused by device entry rather than allowed.
// The setup options mean nothing to the filter; this board gives them a
// meaning through its hook, which receives the record and so its setup
// bytes.
#pragma once

#include "policy/Board.h"
#include "policy/Matching.h"

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
struct UsbPolicyBoard : UsbPolicy::BoardDefaults {
  static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
      {.Address = 0, .Reserved = 0, .ControllerId = 0x00E8, .Reserved1 = {}, .Scope = 0xFF, .Flag = 0,
       .Reserved2 = {}, .Value = 0},
      {.Address = 0, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
       .Reserved2 = {}, .Value = 0},
  };

  static constexpr PORT_POLICY_ENTRY PortTable[] = {
      UsbPolicy::PortEntry(0x00A0, {0x06}, USB_POLICY_ANY_SCOPE, 2),
      UsbPolicy::PortEntry(0x00A0, {0x01}),
      UsbPolicy::PortEntry(0x00A0, {0x06, 0x01}),
      UsbPolicy::PortEntry(0x00A0, {0x07}),
  };

  // QEMU's sticks (46F4:0001) refused where the device scope is 2 (behind
  // hub 1); audio streaming interfaces (class 0x01, subclass 0x02) refused;
  // every other interface allowed.
  static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
      {.Scope = 2, .VendorId = 0x46F4, .ProductId = 0x0001, .Class = 0xFF, .SubClass = 0xFF, .Protocol = 0xFF,
       .Flag = 0, .Value = 0, .Reserved = {}},
      {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0x01, .SubClass = 0x02, .Protocol = 0xFF,
       .Flag = 0, .Value = 0, .Reserved = {}},
      {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0xFF, .SubClass = 0xFF, .Protocol = 0xFF,
       .Flag = 1, .Value = 0, .Reserved = {}},
  };

  static constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 3000},
  };
  static constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .Interface = 0, .Reserved = {}, .SettingId = 0x100, .Value = 0},
  };
  static constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x200, .Value = 0},
  };

  // QEMU's USB sticks (46F4:0001) and keyboard (0627:0001, a boot keyboard).
  static constexpr DEVICE_POLICY_ENTRY StrictDeviceTable[] = {
      {.Scope = 0xFF, .VendorId = 0x46F4, .ProductId = 0x0001, .Class = 0xFF, .SubClass = 0xFF, .Protocol = 0xFF,
       .Flag = 0, .Value = 0, .Reserved = {}},
      {.Scope = 0xFF, .VendorId = 0x0627, .ProductId = 0x0001, .Class = 0x03, .SubClass = 0x01, .Protocol = 0x01,
       .Flag = 0, .Value = 0, .Reserved = {}},
  };
  // clang-format on

  static constexpr UINT8 StrictSubOption = 3;

  static EFI_STATUS EFIAPI GetDevicePolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId,
                                               UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol,
                                               UINT8 *Flag, UINT16 *Value) {
    const bool Strict = This != nullptr && This->SetupEnable == 1 && This->SetupSubOption == StrictSubOption;
    const DEVICE_POLICY_ENTRY *Found =
        Strict ? UsbPolicy::FindDeviceEntry(StrictDeviceTable, UsbPolicy::EntriesIn(StrictDeviceTable), Scope, VendorId,
                                            ProductId, Class, SubClass, Protocol)
               : nullptr;
    if (Found == nullptr || Flag == nullptr) {
      return UsbPolicy::DeclineQuery(This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value);
    }
    *Flag = Found->Flag;
    if (Value != nullptr) *Value = Found->Value;
    return EFI_SUCCESS;
  }
};
