// SPDX-License-Identifier: BSD-2-Clause-Patent
// The default board: the driver's built-in tables. One catch-all controller
// entry, thirty ports that get policy 0, one device singled out, four global
// settings. The declining default hooks and CombineSubOption 0.
#pragma once

#include "policy/Board.h"

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
struct UsbPolicyBoard : UsbPolicy::BoardDefaults {
  // One catch-all: every controller, every scope, flag 1.
  static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
      {.Address = 0, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF,
       .Flag = 1, .Reserved2 = {}, .Value = 0},
  };

  // Ports listed here get policy 0; every other port the default 1.
  static constexpr PORT_POLICY_ENTRY PortTable[] = {
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x02}), UsbPolicy::PortEntry(0x00A0, {0x02}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x03}), UsbPolicy::PortEntry(0x00A0, {0x03}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x00}), UsbPolicy::PortEntry(0x00A0, {0x04}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x02}), UsbPolicy::PortEntry(0x00A0, {0x06}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x03}), UsbPolicy::PortEntry(0x00A0, {0x07}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x04}), UsbPolicy::PortEntry(0x00A0, {0x08}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x05}), UsbPolicy::PortEntry(0x00A0, {0x09}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x04}), UsbPolicy::PortEntry(0x00A0, {0x0A}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x05}), UsbPolicy::PortEntry(0x00A0, {0x0B}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x06}), UsbPolicy::PortEntry(0x00A0, {0x0C}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x07}), UsbPolicy::PortEntry(0x00A0, {0x0D}),
      UsbPolicy::PortEntry(0x00A0, {0x0E}),       UsbPolicy::PortEntry(0x00A0, {0x11}),
      UsbPolicy::PortEntry(0x00A0, {0x12}),       UsbPolicy::PortEntry(0x00A0, {0x13}),
      UsbPolicy::PortEntry(0x00A0, {0x14}),       UsbPolicy::PortEntry(0x00E8, {0x01}),
      UsbPolicy::PortEntry(0x00D0, {0x01}),
      // Not a wildcard: only controller 0xFFFF, scope 0, all-zero path.
      UsbPolicy::PortEntry(0xFFFF, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0),
  };

  static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
      {.Scope = 0xFF, .VendorId = 0x04BB, .ProductId = 0x0364, .Class = 0xFF, .SubClass = 0xFF,
       .Protocol = 0xFF, .Flag = 0, .Value = 0, .Reserved = {}},
      {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0xFF, .SubClass = 0xFF,
       .Protocol = 0xFF, .Flag = 1, .Value = 0, .Reserved = {}},
      // Shadowed by the catch-all above, so no query reaches it. It stays: the
      // table keeps the three entries that its count says, which a consumer that
      // reads DeviceTable through the record sees as they are.
      {.Scope = 0, .VendorId = 0, .ProductId = 0, .Class = 0, .SubClass = 0, .Protocol = 0,
       .Flag = 0, .Value = 0, .Reserved = {}},
  };

  // Global settings 0x61-0x64 (vendor and product 0), then one per-device entry.
  static constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 3000},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x62, .Value = 0},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x63, .Value = 20},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x64, .Value = 20000},
      {.VendorId = 0xFFFF, .ProductId = 0xFFFF, .SettingId = 0, .Value = 0},
  };

  static constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .Interface = 0, .Reserved = {}, .SettingId = 0, .Value = 0},
  };

  static constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .SettingId = 0, .Value = 0},
  };
};
// clang-format on
