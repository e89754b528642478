// A fresh simulated firmware and fresh driver state for each start-up test.
#ifndef USB_POLICY_TESTS_DRIVER_FIXTURE_H_
#define USB_POLICY_TESTS_DRIVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "PolicyFixture.h"
#include "SimFirmware.h"
#include "driver/PolicyEntry.h"
#include "driver/PolicyMemory.h"
#include "driver/ServiceContext.h"
#include "uefi/SystemSetup.h"

namespace UsbPolicyTest {

// The "System" variable with the two setup bytes at 26 and 27.
inline std::vector<UINT8> SetupBytes(UINT8 Enable, UINT8 SubOption, UINTN Size = SYSTEM_SETUP_DATA_SIZE) {
  std::vector<UINT8> Data(Size, 0x5A);
  if (Size > SYSTEM_SETUP_USB_ENABLE_OFFSET) Data[SYSTEM_SETUP_USB_ENABLE_OFFSET] = Enable;
  if (Size > SYSTEM_SETUP_USB_SUB_OPTION_OFFSET) Data[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = SubOption;
  return Data;
}

// A record published by another driver, with tables and setup bytes of its
// own and operations that are not ours.
struct ForeignProducer {
  CONTROLLER_POLICY_ENTRY Controllers[UsbPolicyTables::ControllerCount] = {{.Address = 0xAB000,
                                                                            .Reserved = 0,
                                                                            .ControllerId = 0x0042,
                                                                            .Reserved1 = {},
                                                                            .Scope = 0xFF,
                                                                            .Flag = 7,
                                                                            .Reserved2 = {},
                                                                            .Value = 0x77}};
  PORT_POLICY_ENTRY Ports[UsbPolicyTables::PortCount] = {{.ControllerId = 0x0042,
                                                          .Reserved = {},
                                                          .Scope = 0xFF,
                                                          .PortPath = {9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                                          .Value = 5,
                                                          .Reserved1 = 0}};
  DEVICE_POLICY_ENTRY Devices[UsbPolicyTables::DeviceCount] = {{.Scope = 0xFF,
                                                                .VendorId = 0x1234,
                                                                .ProductId = 0xFFFF,
                                                                .Class = 0xFF,
                                                                .SubClass = 0xFF,
                                                                .Protocol = 0xFF,
                                                                .Flag = 3,
                                                                .Value = 0x33,
                                                                .Reserved = {}}};
  DEVICE_SETTING_ENTRY Class0[UsbPolicyTables::Class0SettingCount] = {
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 1111}};
  INTERFACE_SETTING_ENTRY Class1[UsbPolicyTables::Class1SettingCount] = {};
  DEVICE_SETTING_ENTRY Class2[UsbPolicyTables::Class2SettingCount] = {};
  USB_POLICY_PROTOCOL Record{};

  explicit ForeignProducer(UINT8 SetupEnable = 1, UINT8 SetupSubOption = 9) {
    Record.GetSetupOption = ForeignSetupOption;
    Record.SetupEnable = SetupEnable;
    Record.SetupSubOption = SetupSubOption;
    Record.ControllerTable = Controllers;
    Record.PortTable = Ports;
    Record.DeviceTable = Devices;
    Record.Class0SettingTable = Class0;
    Record.Class1SettingTable = Class1;
    Record.Class2SettingTable = Class2;
  }
  static EFI_STATUS EFIAPI ForeignSetupOption(USB_POLICY_PROTOCOL *, UINT32, UINT8 *) { return EFI_DEVICE_ERROR; }
};

inline bool CarriesDriverOperations(const USB_POLICY_PROTOCOL &Record) {
  return Record.GetSetupOption == GetSetupOption && Record.GetControllerPolicy == GetControllerPolicy &&
         Record.GetPortPolicy == GetPortPolicy && Record.GetDevicePolicy == GetDevicePolicy &&
         Record.GetDeviceSetting == GetDeviceSetting && Record.GetControllerByIndex == GetControllerByIndex;
}

inline bool HasNullOperation(const USB_POLICY_PROTOCOL &Record) {
  return Record.GetSetupOption == nullptr || Record.GetControllerPolicy == nullptr || Record.GetPortPolicy == nullptr ||
         Record.GetDevicePolicy == nullptr || Record.GetDeviceSetting == nullptr ||
         Record.GetControllerByIndex == nullptr;
}

class DriverTest : public testing::Test {
 protected:
  void SetUp() override { ResetDriver(); }

  // The image's globals start zeroed, as when the firmware loads it.
  static void ResetDriver() {
    gServiceContext = SERVICE_CONTEXT{};
    PolicyMemoryReset();
  }

  Sim::Firmware &Boot(Sim::Options Settings = {}) {
    Firmware.reset();
    Firmware = std::make_unique<Sim::Firmware>(Settings);
    return *Firmware;
  }

  EFI_STATUS RunEntry() { return PolicyEntryPoint(Firmware->ImageHandle(), Firmware->SystemTable()); }

  std::vector<USB_POLICY_PROTOCOL *> Published() const {
    std::vector<USB_POLICY_PROTOCOL *> Records;
    for (EFI_HANDLE Handle : Firmware->HandlesWith(gUsbPolicyProtocolGuid)) {
      Records.push_back(static_cast<USB_POLICY_PROTOCOL *>(Firmware->InterfaceOn(Handle, gUsbPolicyProtocolGuid)));
    }
    return Records;
  }

  std::unique_ptr<Sim::Firmware> Firmware;
};

}  // namespace UsbPolicyTest

#endif  // USB_POLICY_TESTS_DRIVER_FIXTURE_H_
