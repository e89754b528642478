// The C11 consumer example (examples/consumer) against the driver published
// on the simulated firmware.
#include "DriverFixture.h"
#include "UsbPolicyConsumer.h"

namespace {

using namespace UsbPolicyTest;

class ConsumerExample : public DriverTest {};

TEST_F(ConsumerExample, AsksEveryOperationThroughTheRecord) {
  Sim::Firmware &F = Boot();
  USB_POLICY_CONSUMER_RESULT Result{};
  EXPECT_STATUS(EFI_NOT_FOUND, UsbPolicyConsumerRun(F.SystemTable()->BootServices, &Result)) << "nothing published yet";

  F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(1, 2));
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  ASSERT_STATUS(EFI_SUCCESS, UsbPolicyConsumerRun(F.SystemTable()->BootServices, &Result));
  EXPECT_STATUS(EFI_SUCCESS, Result.SetupStatus);
  EXPECT_EQ(1, Result.SetupEnable);
  EXPECT_STATUS(EFI_SUCCESS, Result.ControllerStatus);
  EXPECT_EQ(1, Result.Controller.Flag);
  EXPECT_STATUS(EFI_SUCCESS, Result.PortStatus);
  EXPECT_EQ(0, Result.PortPolicy);
  EXPECT_STATUS(EFI_SUCCESS, Result.DeviceStatus);
  EXPECT_EQ(0, Result.DeviceFlag);
  EXPECT_STATUS(EFI_SUCCESS, Result.SettingStatus);
  EXPECT_EQ(3000u, Result.Setting);
  EXPECT_STATUS(EFI_NOT_FOUND, Result.IndexStatus);
}

}  // namespace
