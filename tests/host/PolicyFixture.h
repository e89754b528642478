// SPDX-License-Identifier: BSD-2-Clause-Patent
// Helpers shared by the policy service tests.
#ifndef USB_POLICY_TESTS_POLICY_FIXTURE_H_
#define USB_POLICY_TESTS_POLICY_FIXTURE_H_

#include <cstdio>
#include <string>

#include "model/RecordSlots.h"
#include "policy/Board.h"
#include "policy/PolicyOperations.h"
#include "uefi/StatusNames.h"

namespace UsbPolicyTest {

// A record as the driver publishes it, over the configured built-in tables.
inline USB_POLICY_PROTOCOL BuiltinRecord(UINT8 SetupEnable = 0, UINT8 SetupSubOption = 0) {
  USB_POLICY_PROTOCOL Record{};
  Record.SetupEnable = SetupEnable;
  Record.SetupSubOption = SetupSubOption;
  Record.ControllerTable = UsbPolicy::Board::ControllerTable;
  Record.PortTable = UsbPolicy::Board::PortTable;
  Record.DeviceTable = UsbPolicy::Board::DeviceTable;
  Record.Class0SettingTable = UsbPolicy::Board::Class0SettingTable;
  Record.Class1SettingTable = UsbPolicy::Board::Class1SettingTable;
  Record.Class2SettingTable = UsbPolicy::Board::Class2SettingTable;
  return PolicyModel::WithOperations(Record, GetSetupOption, GetControllerPolicy, GetPortPolicy, GetDevicePolicy,
                                     GetDeviceSetting, GetControllerByIndex);
}

inline std::string StatusText(EFI_STATUS Status) {
  if (const char *Name = ::StatusName(Status)) return Name;
  char Buffer[32];
  std::snprintf(Buffer, sizeof Buffer, "0x%llx", static_cast<unsigned long long>(Status));
  return Buffer;
}

// Compares statuses by name so that a failure reads as a status.
#define EXPECT_STATUS(Expected, Actual) \
  EXPECT_EQ(::UsbPolicyTest::StatusText(Expected), ::UsbPolicyTest::StatusText(Actual))
#define ASSERT_STATUS(Expected, Actual) \
  ASSERT_EQ(::UsbPolicyTest::StatusText(Expected), ::UsbPolicyTest::StatusText(Actual))

}  // namespace UsbPolicyTest

#endif  // USB_POLICY_TESTS_POLICY_FIXTURE_H_
