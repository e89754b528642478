// SPDX-License-Identifier: BSD-2-Clause-Patent
// Example platform tables: a board with two USB host controllers, 0x0010
// (ports on one-byte paths) and 0x0020 (ports behind an internal hub, on
// two-byte paths). Built with
//   -DUSB_POLICY_TABLES=examples/platform/BoardTables.h
//   -DUSB_POLICY_HOOKS=examples/platform/BoardHooks.h
// Its controller table has two entries, where the default build's has one:
// the count comes from this file, for the driver and for everything built
// with this configuration (its shell tool, its tests). Another producer of
// the record must size its controller table to 2 on this board.
#include "policy/TableBuilders.h"

namespace UsbPolicyTables {

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
using UsbPolicyTableBuilders::PortEntry;

inline constexpr UINT16 ControllerCount = 2;
inline constexpr UINT16 PortCount = USB_POLICY_PORT_COUNT;
inline constexpr UINT16 DeviceCount = USB_POLICY_DEVICE_COUNT;
inline constexpr UINT16 Class0SettingCount = USB_POLICY_CLASS0_SETTING_COUNT;
inline constexpr UINT16 Class1SettingCount = USB_POLICY_CLASS1_SETTING_COUNT;
inline constexpr UINT16 Class2SettingCount = USB_POLICY_CLASS2_SETTING_COUNT;

// Controller 0x0010 is handed out by GetControllerByIndex(0, scope 1); every
// controller gets flag 1 from the catch-all.
inline constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
    {.Address = 0xFE010000, .Reserved = 0, .ControllerId = 0x0010, .Reserved1 = {}, .Scope = 1, .Flag = 1,
     .Reserved2 = {}, .Value = 0x10},
    {.Address = 0, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
     .Reserved2 = {}, .Value = 0},
};

// Ports that get policy 0 (say, internal ports that must not be exposed).
inline constexpr PORT_POLICY_ENTRY PortTable[] = {
    PortEntry(0x0010, {0x01}), PortEntry(0x0010, {0x02}), PortEntry(0x0010, {0x03}), PortEntry(0x0010, {0x04}),
    PortEntry(0x0010, {0x05}), PortEntry(0x0010, {0x06}), PortEntry(0x0010, {0x07}), PortEntry(0x0010, {0x08}),
    PortEntry(0x0010, {0x09}), PortEntry(0x0010, {0x0A}), PortEntry(0x0010, {0x0B}), PortEntry(0x0010, {0x0C}),
    PortEntry(0x0010, {0x0D}), PortEntry(0x0010, {0x0E}), PortEntry(0x0010, {0x0F}), PortEntry(0x0010, {0x10}),
    PortEntry(0x0020, {0x00, 0x01}), PortEntry(0x0020, {0x00, 0x02}), PortEntry(0x0020, {0x00, 0x03}),
    PortEntry(0x0020, {0x00, 0x04}), PortEntry(0x0020, {0x00, 0x05}), PortEntry(0x0020, {0x00, 0x06}),
    PortEntry(0x0020, {0x00, 0x07}), PortEntry(0x0020, {0x00, 0x08}), PortEntry(0x0020, {0x00, 0x09}),
    PortEntry(0x0020, {0x00, 0x0A}), PortEntry(0x0020, {0x00, 0x0B}), PortEntry(0x0020, {0x00, 0x0C}),
    PortEntry(0x0020, {0x00, 0x0D}), PortEntry(0x0020, {0x00, 0x0E}),
};

// One device singled out, hubs (class 9) with value 2, then everything else.
inline constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
    {.Scope = 0xFF, .VendorId = 0x0781, .ProductId = 0x5567, .Class = 0xFF, .SubClass = 0xFF, .Protocol = 0xFF,
     .Flag = 0, .Value = 0, .Reserved = {}},
    {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0x09, .SubClass = 0xFF, .Protocol = 0xFF,
     .Flag = 1, .Value = 2, .Reserved = {}},
    {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0xFF, .SubClass = 0xFF, .Protocol = 0xFF,
     .Flag = 1, .Value = 0, .Reserved = {}},
};

inline constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {
    {.VendorId = 0x0781, .ProductId = 0x5567, .SettingId = 0x05, .Value = 500},
    {.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 5000},
    {.VendorId = 0, .ProductId = 0, .SettingId = 0x62, .Value = 1},
    {.VendorId = 0, .ProductId = 0, .SettingId = 0x63, .Value = 40},
    {.VendorId = 0, .ProductId = 0, .SettingId = 0x64, .Value = 30000},
};

inline constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {
    {.VendorId = 0x0781, .ProductId = 0x5567, .Interface = 0, .Reserved = {}, .SettingId = 0x101, .Value = 7},
};

inline constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {
    {.VendorId = 0x0781, .ProductId = 0x5567, .SettingId = 0x201, .Value = 9},
};

// clang-format on

}  // namespace UsbPolicyTables
