// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's built-in policy tables (default configuration).
#include "policy/TableBuilders.h"

namespace UsbPolicyTables {

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
using UsbPolicyTableBuilders::PortEntry;

inline constexpr UINT16 ControllerCount = USB_POLICY_CONTROLLER_COUNT;
inline constexpr UINT16 PortCount = USB_POLICY_PORT_COUNT;
inline constexpr UINT16 DeviceCount = USB_POLICY_DEVICE_COUNT;
inline constexpr UINT16 Class0SettingCount = USB_POLICY_CLASS0_SETTING_COUNT;
inline constexpr UINT16 Class1SettingCount = USB_POLICY_CLASS1_SETTING_COUNT;
inline constexpr UINT16 Class2SettingCount = USB_POLICY_CLASS2_SETTING_COUNT;

// One catch-all: every controller, every scope, flag 1.
inline constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
    {.Address = 0, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF,
     .Flag = 1, .Reserved2 = {}, .Value = 0},
};

// Ports listed here get policy 0; every other port the default 1.
inline constexpr PORT_POLICY_ENTRY PortTable[] = {
    PortEntry(0x00E8, {0x00, 0x02}), PortEntry(0x00A0, {0x02}),
    PortEntry(0x00E8, {0x00, 0x03}), PortEntry(0x00A0, {0x03}),
    PortEntry(0x00D0, {0x00, 0x00}), PortEntry(0x00A0, {0x04}),
    PortEntry(0x00D0, {0x00, 0x02}), PortEntry(0x00A0, {0x06}),
    PortEntry(0x00D0, {0x00, 0x03}), PortEntry(0x00A0, {0x07}),
    PortEntry(0x00D0, {0x00, 0x04}), PortEntry(0x00A0, {0x08}),
    PortEntry(0x00D0, {0x00, 0x05}), PortEntry(0x00A0, {0x09}),
    PortEntry(0x00E8, {0x00, 0x04}), PortEntry(0x00A0, {0x0A}),
    PortEntry(0x00E8, {0x00, 0x05}), PortEntry(0x00A0, {0x0B}),
    PortEntry(0x00E8, {0x00, 0x06}), PortEntry(0x00A0, {0x0C}),
    PortEntry(0x00E8, {0x00, 0x07}), PortEntry(0x00A0, {0x0D}),
    PortEntry(0x00A0, {0x0E}),       PortEntry(0x00A0, {0x11}),
    PortEntry(0x00A0, {0x12}),       PortEntry(0x00A0, {0x13}),
    PortEntry(0x00A0, {0x14}),       PortEntry(0x00E8, {0x01}),
    PortEntry(0x00D0, {0x01}),
    // Not a wildcard: only controller 0xFFFF, scope 0, all-zero path.
    PortEntry(0xFFFF, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0),
};

inline constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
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
inline constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {
    {.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 3000},
    {.VendorId = 0, .ProductId = 0, .SettingId = 0x62, .Value = 0},
    {.VendorId = 0, .ProductId = 0, .SettingId = 0x63, .Value = 20},
    {.VendorId = 0, .ProductId = 0, .SettingId = 0x64, .Value = 20000},
    {.VendorId = 0xFFFF, .ProductId = 0xFFFF, .SettingId = 0, .Value = 0},
};

inline constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {
    {.VendorId = 0, .ProductId = 0, .Interface = 0, .Reserved = {}, .SettingId = 0, .Value = 0},
};

inline constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {
    {.VendorId = 0, .ProductId = 0, .SettingId = 0, .Value = 0},
};

// clang-format on

}  // namespace UsbPolicyTables
