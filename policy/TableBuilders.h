// SPDX-License-Identifier: BSD-2-Clause-Patent
// Helpers for writing policy tables files as constant data.
//
// A tables file defines, inside namespace UsbPolicyTables, the six built-in
// tables and the entry count that the operations scan in each:
//
//   inline constexpr UINT16 ControllerCount = ...;
//   inline constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {...};
//   PortCount/PortTable, DeviceCount/DeviceTable,
//   Class0SettingCount/Class0SettingTable (DEVICE_SETTING_ENTRY),
//   Class1SettingCount/Class1SettingTable (INTERFACE_SETTING_ENTRY),
//   Class2SettingCount/Class2SettingTable (DEVICE_SETTING_ENTRY).
//
// Each table must hold at least its count of entries; the build checks it.
#ifndef USB_POLICY_TABLE_BUILDERS_H_
#define USB_POLICY_TABLE_BUILDERS_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace UsbPolicyTableBuilders {

// A port entry whose path is given by its used bytes; positions past the
// path's end are padded with 0xFF, so callers pad their paths the same way.
template <UINTN Length>
constexpr PORT_POLICY_ENTRY PortEntry(UINT16 ControllerId, const UINT8 (&Path)[Length],
                                      UINT32 Scope = USB_POLICY_ANY_SCOPE, UINT8 Value = 0) {
  static_assert(Length >= 1 && Length <= USB_POLICY_PORT_PATH_LENGTH, "a port path has 1 to 6 bytes");
  PORT_POLICY_ENTRY Entry{};
  Entry.ControllerId = ControllerId;
  Entry.Scope = Scope;
  for (UINTN Index = 0; Index < USB_POLICY_PORT_PATH_LENGTH; ++Index) {
    Entry.PortPath[Index] = Index < Length ? Path[Index] : 0xFF;
  }
  Entry.Value = Value;
  return Entry;
}

}  // namespace UsbPolicyTableBuilders

#endif  // USB_POLICY_TABLE_BUILDERS_H_
