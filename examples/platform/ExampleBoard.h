// SPDX-License-Identifier: BSD-2-Clause-Patent
// Example board: two USB host controllers, 0x0010 (ports on one-byte paths)
// and 0x0020 (ports behind an internal hub, on two-byte paths), and 0x0030,
// the board's debug controller, whose ports the tables do not list: its
// GetPortPolicyHook answers policy 0 for every one of them. Built with
//   cmake --preset example        (or -DUSB_POLICY_BOARD=examples/platform/ExampleBoard.h)
// Its controller table has two entries, where the default board's has one:
// every count comes from this file, for the driver and for everything built
// for this board (its shell tool, its tests, its package header). Another
// producer of the record must size its controller table to 2 on this board.
#pragma once

#include "policy/Board.h"

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
struct UsbPolicyBoard : UsbPolicy::BoardDefaults {
  // Controller 0x0010 is handed out by GetControllerByIndex(0, scope 1); every
  // controller gets flag 1 from the catch-all.
  static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
      {.Address = 0xFE010000, .Reserved = 0, .ControllerId = 0x0010, .Reserved1 = {}, .Scope = 1, .Flag = 1,
       .Reserved2 = {}, .Value = 0x10},
      {.Address = 0, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
       .Reserved2 = {}, .Value = 0},
  };

  // Ports that get policy 0 (say, internal ports that must not be exposed).
  static constexpr PORT_POLICY_ENTRY PortTable[] = {
      UsbPolicy::PortEntry(0x0010, {0x01}), UsbPolicy::PortEntry(0x0010, {0x02}),
      UsbPolicy::PortEntry(0x0010, {0x03}), UsbPolicy::PortEntry(0x0010, {0x04}),
      UsbPolicy::PortEntry(0x0010, {0x05}), UsbPolicy::PortEntry(0x0010, {0x06}),
      UsbPolicy::PortEntry(0x0010, {0x07}), UsbPolicy::PortEntry(0x0010, {0x08}),
      UsbPolicy::PortEntry(0x0010, {0x09}), UsbPolicy::PortEntry(0x0010, {0x0A}),
      UsbPolicy::PortEntry(0x0010, {0x0B}), UsbPolicy::PortEntry(0x0010, {0x0C}),
      UsbPolicy::PortEntry(0x0010, {0x0D}), UsbPolicy::PortEntry(0x0010, {0x0E}),
      UsbPolicy::PortEntry(0x0010, {0x0F}), UsbPolicy::PortEntry(0x0010, {0x10}),
      UsbPolicy::PortEntry(0x0020, {0x00, 0x01}), UsbPolicy::PortEntry(0x0020, {0x00, 0x02}),
      UsbPolicy::PortEntry(0x0020, {0x00, 0x03}), UsbPolicy::PortEntry(0x0020, {0x00, 0x04}),
      UsbPolicy::PortEntry(0x0020, {0x00, 0x05}), UsbPolicy::PortEntry(0x0020, {0x00, 0x06}),
      UsbPolicy::PortEntry(0x0020, {0x00, 0x07}), UsbPolicy::PortEntry(0x0020, {0x00, 0x08}),
      UsbPolicy::PortEntry(0x0020, {0x00, 0x09}), UsbPolicy::PortEntry(0x0020, {0x00, 0x0A}),
      UsbPolicy::PortEntry(0x0020, {0x00, 0x0B}), UsbPolicy::PortEntry(0x0020, {0x00, 0x0C}),
      UsbPolicy::PortEntry(0x0020, {0x00, 0x0D}), UsbPolicy::PortEntry(0x0020, {0x00, 0x0E}),
  };

  // One device singled out, hubs (class 9) with value 2, then everything else.
  static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
      {.Scope = 0xFF, .VendorId = 0x0781, .ProductId = 0x5567, .Class = 0xFF, .SubClass = 0xFF, .Protocol = 0xFF,
       .Flag = 0, .Value = 0, .Reserved = {}},
      {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0x09, .SubClass = 0xFF, .Protocol = 0xFF,
       .Flag = 1, .Value = 2, .Reserved = {}},
      {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0xFF, .SubClass = 0xFF, .Protocol = 0xFF,
       .Flag = 1, .Value = 0, .Reserved = {}},
  };

  static constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {
      {.VendorId = 0x0781, .ProductId = 0x5567, .SettingId = 0x05, .Value = 500},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 5000},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x62, .Value = 1},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x63, .Value = 40},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x64, .Value = 30000},
  };

  static constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {
      {.VendorId = 0x0781, .ProductId = 0x5567, .Interface = 0, .Reserved = {}, .SettingId = 0x101, .Value = 7},
  };

  static constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {
      {.VendorId = 0x0781, .ProductId = 0x5567, .SettingId = 0x201, .Value = 9},
  };
  // clang-format on

  static constexpr UINT16 DebugController = 0x0030;

  static EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                             UINT8 *PortPath, UINT8 *Value) {
    if (ControllerId != DebugController) {
      return UsbPolicy::DeclineQuery(This, Scope, ControllerId, PortPath, Value);
    }
    if (Value == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Value = 0;
    return EFI_SUCCESS;
  }
};
