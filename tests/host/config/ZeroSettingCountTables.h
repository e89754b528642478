// SPDX-License-Identifier: BSD-2-Clause-Patent
// A tables file whose class-1 setting count is 0. It must not build: the
// driver copies that table into a block of its own, and a block of 0 bytes
// cannot be allocated, so every start would fail.
#include "policy/TableBuilders.h"

namespace UsbPolicyTables {

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
inline constexpr UINT16 ControllerCount = 1;
inline constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
    {.Address = 0, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
     .Reserved2 = {}, .Value = 0},
};
inline constexpr UINT16 PortCount = 1;
inline constexpr PORT_POLICY_ENTRY PortTable[] = {UsbPolicyTableBuilders::PortEntry(0x0010, {0x01})};
inline constexpr UINT16 DeviceCount = 1;
inline constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
    {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0xFF, .SubClass = 0xFF, .Protocol = 0xFF,
     .Flag = 1, .Value = 0, .Reserved = {}},
};
inline constexpr UINT16 Class0SettingCount = 1;
inline constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {{.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 1}};
inline constexpr UINT16 Class1SettingCount = 0;
inline constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {
    {.VendorId = 0, .ProductId = 0, .Interface = 0, .Reserved = {}, .SettingId = 0x101, .Value = 1},
};
inline constexpr UINT16 Class2SettingCount = 1;
inline constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {{.VendorId = 0, .ProductId = 0, .SettingId = 0x201, .Value = 1}};

// clang-format on

}  // namespace UsbPolicyTables
