// SPDX-License-Identifier: BSD-2-Clause-Patent
// The tables, counts and options this driver was built with.
//
// The build names the tables file in USB_POLICY_TABLES_FILE and the value of
// CombineSubOption in USB_POLICY_COMBINE_SUB_OPTION; see the README.
#ifndef USB_POLICY_BUILTIN_TABLES_H_
#define USB_POLICY_BUILTIN_TABLES_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

#ifndef USB_POLICY_TABLES_FILE
#error "USB_POLICY_TABLES_FILE must name the policy tables file"
#endif
#include USB_POLICY_TABLES_FILE

#ifndef USB_POLICY_COMBINE_SUB_OPTION
#define USB_POLICY_COMBINE_SUB_OPTION 0
#endif

namespace UsbPolicyTables {

// When 1, setup selector 3 reports SetupSubOption while SetupEnable is 1.
inline constexpr UINT32 CombineSubOption = USB_POLICY_COMBINE_SUB_OPTION;

template <typename Entry, UINTN Length>
constexpr UINTN EntriesIn(const Entry (&)[Length]) {
  return Length;
}

// A count beyond its table would make every scan read past the array.
static_assert(EntriesIn(ControllerTable) >= ControllerCount, "ControllerCount exceeds ControllerTable");
static_assert(EntriesIn(PortTable) >= PortCount, "PortCount exceeds PortTable");
static_assert(EntriesIn(DeviceTable) >= DeviceCount, "DeviceCount exceeds DeviceTable");
static_assert(EntriesIn(Class0SettingTable) >= Class0SettingCount, "Class0SettingCount exceeds its table");
static_assert(EntriesIn(Class1SettingTable) >= Class1SettingCount, "Class1SettingCount exceeds its table");
static_assert(EntriesIn(Class2SettingTable) >= Class2SettingCount, "Class2SettingCount exceeds its table");

// The three setting tables are copied into blocks of their own when a
// record is built; a block of 0 bytes cannot be allocated, so a count of 0
// would make every start of the driver fail with EFI_OUT_OF_RESOURCES.
static_assert(Class0SettingCount > 0,
              "Class0SettingCount is 0: the driver copies this table into an allocated block, "
              "and a table of no entries leaves nothing to allocate; give it at least one");
static_assert(Class1SettingCount > 0,
              "Class1SettingCount is 0: the driver copies this table into an allocated block, "
              "and a table of no entries leaves nothing to allocate; give it at least one");
static_assert(Class2SettingCount > 0,
              "Class2SettingCount is 0: the driver copies this table into an allocated block, "
              "and a table of no entries leaves nothing to allocate; give it at least one");

}  // namespace UsbPolicyTables

#endif  // USB_POLICY_BUILTIN_TABLES_H_
