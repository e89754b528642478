// SPDX-License-Identifier: BSD-2-Clause-Patent
// For test configurations that replace only the controller table: the
// default tables file, renamed, with all its other tables and counts taken
// over as they are. The including file defines ControllerCount and
// ControllerTable in namespace UsbPolicyTables.
#include "policy/TableBuilders.h"

#define UsbPolicyTables UsbPolicyDefaultTables
#include "policy/DefaultTables.h"
#undef UsbPolicyTables

namespace UsbPolicyTables {

using UsbPolicyDefaultTables::Class0SettingCount;
using UsbPolicyDefaultTables::Class0SettingTable;
using UsbPolicyDefaultTables::Class1SettingCount;
using UsbPolicyDefaultTables::Class1SettingTable;
using UsbPolicyDefaultTables::Class2SettingCount;
using UsbPolicyDefaultTables::Class2SettingTable;
using UsbPolicyDefaultTables::DeviceCount;
using UsbPolicyDefaultTables::DeviceTable;
using UsbPolicyDefaultTables::PortCount;
using UsbPolicyDefaultTables::PortTable;

}  // namespace UsbPolicyTables
