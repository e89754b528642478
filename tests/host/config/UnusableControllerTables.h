// Test configuration: controller entries that GetControllerByIndex refuses
// (flag not 1, address 0), ahead of a usable one and the catch-all.
#include "policy/TableBuilders.h"

// Moves the default tables to another namespace, which leaves the names ControllerCount and
// ControllerTable free here.
#define UsbPolicyTables UsbPolicyDefaultTables
#include "policy/DefaultTables.h"
#undef UsbPolicyTables

namespace UsbPolicyTables {

// Counts the refused entries as well, since they keep their positions in the table.
inline constexpr UINT16 ControllerCount = 4;
// Index 0 has flag 0 and index 1 has address 0, so both are refused; index 2 is the usable one and
// index 3 the catch-all. Each Value is the index plus one, so a result of 3 shows that the entry
// at index 2 was used. Reordering the entries or changing a flag or address changes what the table
// exercises.
inline constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
    {.Address = 0xFED10000, .Reserved = 0, .ControllerId = 0x00A0, .Reserved1 = {}, .Scope = 3, .Flag = 0,
     .Reserved2 = {}, .Value = 1},
    {.Address = 0, .Reserved = 0, .ControllerId = 0x00B0, .Reserved1 = {}, .Scope = 3, .Flag = 1,
     .Reserved2 = {}, .Value = 2},
    {.Address = 0xFED30000, .Reserved = 0, .ControllerId = 0x00C0, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
     .Reserved2 = {}, .Value = 3},
    {.Address = 0xFED40000, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 3, .Flag = 1,
     .Reserved2 = {}, .Value = 4},
};

using UsbPolicyDefaultTables::PortCount;
using UsbPolicyDefaultTables::PortTable;
using UsbPolicyDefaultTables::DeviceCount;
using UsbPolicyDefaultTables::DeviceTable;
using UsbPolicyDefaultTables::Class0SettingCount;
using UsbPolicyDefaultTables::Class0SettingTable;
using UsbPolicyDefaultTables::Class1SettingCount;
using UsbPolicyDefaultTables::Class1SettingTable;
using UsbPolicyDefaultTables::Class2SettingCount;
using UsbPolicyDefaultTables::Class2SettingTable;

}  // namespace UsbPolicyTables
