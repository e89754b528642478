// SPDX-License-Identifier: BSD-2-Clause-Patent
// The C11 consumer example (examples/consumer) against the driver published
// on the simulated firmware, and against a record whose operations write
// nothing: what it reports must be what the operations wrote.
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "UsbPolicyConsumer.h"

namespace {

using namespace UsbPolicyTest;

// Runs the example consumer against three firmware states: no record published, the driver's own
// record, and a record whose operations all fail. Report collects what the consumer would tell its
// user, one Answer for each callback, so the tests can compare the reported status, written flag
// and value. Result is filled with 0xA5 before its first use in each test, so a field the consumer
// leaves unset shows up as stale memory.
struct Answer {
  std::string Label;
  EFI_STATUS Status;
  bool Written;
  UINT64 Value;
};

std::vector<Answer> Report(const USB_POLICY_CONSUMER_RESULT &Result) {
  std::vector<Answer> Answers;
  // A lambda without captures can serve as a C callback, so the vector travels through Context
  // instead.
  UsbPolicyConsumerReport(
      &Result,
      [](VOID *Context, const char *Label, EFI_STATUS Status, BOOLEAN Written, UINT64 Value) {
        static_cast<std::vector<Answer> *>(Context)->push_back({Label, Status, Written != FALSE, Value});
      },
      &Answers);
  return Answers;
}

class ConsumerExample : public DriverTest {};

TEST_F(ConsumerExample, AsksEveryOperationThroughTheRecord) {
  Sim::Firmware &F = Boot();
  USB_POLICY_CONSUMER_RESULT Result;
  std::memset(&Result, 0xA5, sizeof Result);
  // Even this early failure must have cleared the outputs, or the 0xA5 fill would show in the two
  // checks below.
  EXPECT_STATUS(EFI_NOT_FOUND, UsbPolicyConsumerRun(F.SystemTable()->BootServices, &Result)) << "nothing published yet";
  EXPECT_EQ(0u, Result.Address.Address) << "every output starts defined";
  EXPECT_EQ(0u, Result.Setting);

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
  // One operation finding nothing does not fail the run: the overall status above is still
  // EFI_SUCCESS.
  EXPECT_STATUS(EFI_NOT_FOUND, Result.IndexStatus);

  const std::vector<Answer> Answers = Report(Result);
  ASSERT_EQ(6u, Answers.size());
  for (const Answer &One : Answers) {
    SCOPED_TRACE(One.Label);
    EXPECT_EQ(One.Status == EFI_SUCCESS, One.Written) << "reported as written exactly when it was";
  }
}

// An operation that fails and writes nothing, whatever it is given.
template <typename... Arguments>
EFI_STATUS EFIAPI Refuse(Arguments...) {
  // The parameter types are deduced from the slot being filled, so one template serves all six
  // signatures.
  return EFI_DEVICE_ERROR;
}

TEST_F(ConsumerExample, ReportsNoValueThatNoOperationWrote) {
  Sim::Firmware &F = Boot();
  USB_POLICY_PROTOCOL Refusing =
      PolicyModel::WithOperations(USB_POLICY_PROTOCOL{}, Refuse, Refuse, Refuse, Refuse, Refuse, Refuse);
  // The driver's entry point is not run here, so this is the only record the consumer can find.
  F.AddProtocol(gUsbPolicyProtocolGuid, &Refusing);
  USB_POLICY_CONSUMER_RESULT Result;
  std::memset(&Result, 0xA5, sizeof Result);
  // The run succeeds because the record was found; each operation's failure appears only in its
  // own status.
  ASSERT_STATUS(EFI_SUCCESS, UsbPolicyConsumerRun(F.SystemTable()->BootServices, &Result));
  for (const Answer &One : Report(Result)) {
    SCOPED_TRACE(One.Label);
    EXPECT_STATUS(EFI_DEVICE_ERROR, One.Status);
    EXPECT_FALSE(One.Written) << "an output the operation did not write is not reported as a value";
    EXPECT_EQ(0u, One.Value) << "and it still holds the defined start value, not stale memory";
  }
}

}  // namespace
