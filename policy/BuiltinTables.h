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

}  // namespace UsbPolicyTables

#endif  // USB_POLICY_BUILTIN_TABLES_H_
