// SPDX-License-Identifier: BSD-2-Clause-Patent
// A fresh simulated firmware and fresh driver state for each start-up test.
#ifndef USB_POLICY_TESTS_DRIVER_FIXTURE_H_
#define USB_POLICY_TESTS_DRIVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "PolicyFixture.h"
#include "sim/SimFirmware.h"
#include "model/ForeignRecord.h"
#include "model/RecordSlots.h"
#include "driver/PolicyEntry.h"
#include "driver/PolicyMeasure.h"
#include "driver/PolicyMemory.h"
#include "driver/ServiceContext.h"
#include "Guid/SystemSetupVariable.h"
#include "Guid/UsbPolicyMeasurement.h"

namespace UsbPolicyTest {

// The "System" variable with the two setup bytes at 26 and 27.
inline std::vector<UINT8> SetupBytes(UINT8 Enable, UINT8 SubOption, UINTN Size = SYSTEM_SETUP_DATA_SIZE) {
  std::vector<UINT8> Data(Size, 0x5A);
  if (Size > SYSTEM_SETUP_USB_ENABLE_OFFSET) Data[SYSTEM_SETUP_USB_ENABLE_OFFSET] = Enable;
  if (Size > SYSTEM_SETUP_USB_SUB_OPTION_OFFSET) Data[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = SubOption;
  return Data;
}

// A record published by another driver, with tables and setup bytes of its
// own and an operation that is not ours.
struct ForeignProducer : PolicyModel::ForeignTables {
  explicit ForeignProducer(UINT8 SetupEnable = 1, UINT8 SetupSubOption = 9) {
    PolicyModel::MakeForeign(*this, SetupEnable, SetupSubOption);
    Record.GetSetupOption = ForeignSetupOption;
  }
  static EFI_STATUS EFIAPI ForeignSetupOption(USB_POLICY_PROTOCOL *, UINT32, UINT8 *) { return EFI_DEVICE_ERROR; }
  // A producer that publishes its record without any table.
  void DropTables() {
    Record.ControllerTable = nullptr;
    Record.PortTable = nullptr;
    Record.DeviceTable = nullptr;
    Record.Class0SettingTable = nullptr;
    Record.Class1SettingTable = nullptr;
    Record.Class2SettingTable = nullptr;
  }
};

// The record holds this build's six operations.
inline bool CarriesDriverOperations(const USB_POLICY_PROTOCOL &Record) {
  return PolicyModel::SameOperations(
      Record, PolicyModel::WithOperations({}, GetSetupOption, GetControllerPolicy, GetPortPolicy, GetDevicePolicy,
                                          GetDeviceSetting, GetControllerByIndex));
}

class DriverTest : public testing::Test {
 protected:
  void SetUp() override { ResetDriver(); }

  // The image's globals start zeroed, as when the firmware loads it.
  static void ResetDriver() {
    gServiceContext = SERVICE_CONTEXT{};
    gMeasurementContext = MEASUREMENT_CONTEXT{};
  }

  // A new boot: new firmware, and the image loaded afresh.
  Sim::Firmware &Boot(Sim::Options Settings = {}) {
    ResetDriver();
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
