// Test configuration: the default tables with a two-entry controller table.
#include "policy/TableBuilders.h"

// The default file opens namespace UsbPolicyTables itself. Renaming it for this one include puts
// its ControllerTable elsewhere, so the table below can take that name without a redefinition.
#define UsbPolicyTables UsbPolicyDefaultTables
#include "policy/DefaultTables.h"
#undef UsbPolicyTables

namespace UsbPolicyTables {

// Has to match the number of entries below.
inline constexpr UINT16 ControllerCount = 2;
// One entry names controller 0x00A0, the other is the catch-all 0xFFFF. Both have flag 1 and a
// nonzero address, and their different values show which entry gave an answer.
inline constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
    {.Address = 0xFED10000, .Reserved = 0, .ControllerId = 0x00A0, .Reserved1 = {}, .Scope = 3, .Flag = 1,
     .Reserved2 = {}, .Value = 0x1234},
    {.Address = 0xFED20000, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
     .Reserved2 = {}, .Value = 0x5678},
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
