// Helpers shared by the policy service tests.
#ifndef USB_POLICY_TESTS_POLICY_FIXTURE_H_
#define USB_POLICY_TESTS_POLICY_FIXTURE_H_

#include <cstdio>
#include <string>

#include "policy/BuiltinTables.h"
#include "policy/PolicyOperations.h"

namespace UsbPolicyTest {

// A record as the driver publishes it, over the configured built-in tables.
inline USB_POLICY_PROTOCOL BuiltinRecord(UINT8 SetupEnable = 0, UINT8 SetupSubOption = 0) {
  USB_POLICY_PROTOCOL Record{};
  Record.GetSetupOption = GetSetupOption;
  Record.GetControllerPolicy = GetControllerPolicy;
  Record.GetPortPolicy = GetPortPolicy;
  Record.GetDevicePolicy = GetDevicePolicy;
  Record.GetDeviceSetting = GetDeviceSetting;
  Record.GetControllerByIndex = GetControllerByIndex;
  Record.SetupEnable = SetupEnable;
  Record.SetupSubOption = SetupSubOption;
  Record.ControllerTable = UsbPolicyTables::ControllerTable;
  Record.PortTable = UsbPolicyTables::PortTable;
  Record.DeviceTable = UsbPolicyTables::DeviceTable;
  Record.Class0SettingTable = UsbPolicyTables::Class0SettingTable;
  Record.Class1SettingTable = UsbPolicyTables::Class1SettingTable;
  Record.Class2SettingTable = UsbPolicyTables::Class2SettingTable;
  return Record;
}

inline std::string StatusName(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS: return "EFI_SUCCESS";
    case EFI_INVALID_PARAMETER: return "EFI_INVALID_PARAMETER";
    case EFI_UNSUPPORTED: return "EFI_UNSUPPORTED";
    case EFI_BUFFER_TOO_SMALL: return "EFI_BUFFER_TOO_SMALL";
    case EFI_OUT_OF_RESOURCES: return "EFI_OUT_OF_RESOURCES";
    case EFI_NOT_FOUND: return "EFI_NOT_FOUND";
    case EFI_ALREADY_STARTED: return "EFI_ALREADY_STARTED";
    case EFI_DEVICE_ERROR: return "EFI_DEVICE_ERROR";
    case USB_POLICY_NOT_HANDLED: return "USB_POLICY_NOT_HANDLED";
    default: {
      char Buffer[32];
      std::snprintf(Buffer, sizeof Buffer, "0x%llx", static_cast<unsigned long long>(Status));
      return Buffer;
    }
  }
}

// Compares statuses by name so that a failure reads as a status.
#define EXPECT_STATUS(Expected, Actual) \
  EXPECT_EQ(::UsbPolicyTest::StatusName(Expected), ::UsbPolicyTest::StatusName(Actual))
#define ASSERT_STATUS(Expected, Actual) \
  ASSERT_EQ(::UsbPolicyTest::StatusName(Expected), ::UsbPolicyTest::StatusName(Actual))

}  // namespace UsbPolicyTest

#endif  // USB_POLICY_TESTS_POLICY_FIXTURE_H_
