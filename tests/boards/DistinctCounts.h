// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test board whose six tables all hold a different number of entries (2, 3,
// 4, 5, 6 and 7, in the record's order), so that a count taken for another
// table's anywhere (the board's counts, the image's descriptor, the tools'
// configuration, the operations) reads a table short or long and shows.
#pragma once

#include "policy/Board.h"

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
struct UsbPolicyBoard : UsbPolicy::BoardDefaults {
  static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
      {.Address = 0xFE000000, .Reserved = 0, .ControllerId = 0x00A0, .Reserved1 = {}, .Scope = 0, .Flag = 1,
       .Reserved2 = {}, .Value = 0x11},
      {.Address = 0, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
       .Reserved2 = {}, .Value = 0},
  };

  static constexpr PORT_POLICY_ENTRY PortTable[] = {
      UsbPolicy::PortEntry(0x00A0, {0x01}),
      UsbPolicy::PortEntry(0x00A0, {0x02, 0x03}, USB_POLICY_ANY_SCOPE, 1),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x01}, 2, 0),
  };

  static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
      {.Scope = 0xFF, .VendorId = 0x046D, .ProductId = 0xC52B, .Class = 0xFF, .SubClass = 0xFF,
       .Protocol = 0xFF, .Flag = 0, .Value = 0, .Reserved = {}},
      {.Scope = 2, .VendorId = 0x0781, .ProductId = 0x5567, .Class = 0xFF, .SubClass = 0xFF,
       .Protocol = 0xFF, .Flag = 1, .Value = 2, .Reserved = {}},
      {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0x08, .SubClass = 0xFF,
       .Protocol = 0xFF, .Flag = 0, .Value = 0, .Reserved = {}},
      {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0xFF, .SubClass = 0xFF,
       .Protocol = 0xFF, .Flag = 1, .Value = 0, .Reserved = {}},
  };

  static constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {
      {.VendorId = 0x046D, .ProductId = 0xC52B, .SettingId = 0x05, .Value = 1},
      {.VendorId = 0x0781, .ProductId = 0x5567, .SettingId = 0x06, .Value = 2},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 3000},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x62, .Value = 4},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x63, .Value = 20},
  };

  static constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {
      {.VendorId = 0x046D, .ProductId = 0xC52B, .Interface = 0, .Reserved = {}, .SettingId = 0x101, .Value = 11},
      {.VendorId = 0x046D, .ProductId = 0xC52B, .Interface = 1, .Reserved = {}, .SettingId = 0x101, .Value = 12},
      {.VendorId = 0x046D, .ProductId = 0xC52B, .Interface = 2, .Reserved = {}, .SettingId = 0x102, .Value = 13},
      {.VendorId = 0x0781, .ProductId = 0x5567, .Interface = 0, .Reserved = {}, .SettingId = 0x101, .Value = 14},
      {.VendorId = 0x0781, .ProductId = 0x5567, .Interface = 3, .Reserved = {}, .SettingId = 0x103, .Value = 15},
      {.VendorId = 0x0781, .ProductId = 0x5567, .Interface = 255, .Reserved = {}, .SettingId = 0x104, .Value = 16},
  };

  static constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {
      {.VendorId = 0x046D, .ProductId = 0xC52B, .SettingId = 0x201, .Value = 21},
      {.VendorId = 0x046D, .ProductId = 0xC52B, .SettingId = 0x202, .Value = 22},
      {.VendorId = 0x0781, .ProductId = 0x5567, .SettingId = 0x201, .Value = 23},
      {.VendorId = 0x0781, .ProductId = 0x5567, .SettingId = 0x203, .Value = 24},
      {.VendorId = 0x0781, .ProductId = 0x5567, .SettingId = 0x204, .Value = 25},
      {.VendorId = 0x1D6B, .ProductId = 0x0002, .SettingId = 0x201, .Value = 26},
      {.VendorId = 0x1D6B, .ProductId = 0x0003, .SettingId = 0x201, .Value = 27},
  };
};
// clang-format on
