// SPDX-License-Identifier: BSD-2-Clause-Patent
// The example platform configuration (examples/platform): its tables and its
// port hook answer, without any change to the driver's sources.
#include "DriverFixture.h"

namespace {

using namespace UsbPolicyTest;

// Each test gets a freshly booted firmware and the one record the entry published. GoogleTest
// skips a test body after a fatal failure in SetUp, so no test calls through a null Record.
class ExamplePlatform : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Boot();
    ASSERT_STATUS(EFI_SUCCESS, RunEntry());
    // The count is checked before the first element is read: an empty list ends SetUp here instead
    // of being indexed.
    ASSERT_EQ(1u, Published().size());
    Record = Published()[0];
  }
  USB_POLICY_PROTOCOL *Record = nullptr;
};

TEST_F(ExamplePlatform, PortsFromTheBoardTablesAndTheDebugControllerHook) {
  struct {
    UINT16 Controller;
    UINT8 Path[6];
    EFI_STATUS Status;
    UINT8 Value;
  } const Cases[] = {
      {0x0010, {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS, 0},
      {0x0010, {0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_NOT_FOUND, 1},
      {0x0020, {0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS, 0},
      {0x00A0, {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_NOT_FOUND, 1},  // the default tables' port
      {0x0030, {0x07, 0x01, 0x00, 0x00, 0x00, 0x00}, EFI_SUCCESS, 0},    // answered by the hook
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "controller " << Case.Controller);
    UINT8 Path[6];
    std::memcpy(Path, Case.Path, sizeof Path);
    // 0xAA is neither 0 nor 1, so a call that leaves Value alone fails its row. This covers the
    // EFI_NOT_FOUND rows too, which expect 1 to be written despite the error status.
    UINT8 Value = 0xAA;
    EXPECT_STATUS(Case.Status, Record->GetPortPolicy(Record, 0, Case.Controller, Path, &Value));
    EXPECT_EQ(Case.Value, Value);
  }
}

TEST_F(ExamplePlatform, DevicesSettingsAndTheIndexedController) {
  UINT8 Flag = 0xAA;
  UINT16 Value = 0;
  EXPECT_STATUS(EFI_SUCCESS, Record->GetDevicePolicy(Record, 0, 0x1234, 0x0001, 0x09, 0, 0, &Flag, &Value));
  EXPECT_EQ(1, Flag);
  EXPECT_EQ(2, Value) << "hubs";
  // Flag still holds 1 from the hub query, so reading 0 afterwards shows that this call wrote it.
  EXPECT_STATUS(EFI_SUCCESS, Record->GetDevicePolicy(Record, 0, 0x0781, 0x5567, 0x08, 6, 0x50, &Flag, &Value));
  EXPECT_EQ(0, Flag);

  struct {
    UINT16 Vendor, Product, Interface;
    UINT32 Id, Value;
  } const Settings[] = {{0, 0, 0, 0x61, 5000},
                        {0x0781, 0x5567, 0, 0x05, 500},
                        {0x0781, 0x5567, 0, 0x101, 7},
                        {0x0781, 0x5567, 0, 0x201, 9}};
  for (const auto &Case : Settings) {
    // Cleared for each row: the expected settings are all nonzero, so neither an unwritten result
    // nor the previous row's value can pass.
    UINT32 Setting = 0;
    EXPECT_STATUS(EFI_SUCCESS,
                  Record->GetDeviceSetting(Record, 0, Case.Vendor, Case.Product, Case.Interface, 0, Case.Id, &Setting));
    EXPECT_EQ(Case.Value, Setting) << "setting " << Case.Id;
  }

  CONTROLLER_ADDRESS Address{};
  EXPECT_STATUS(EFI_SUCCESS, Record->GetControllerByIndex(Record, 0, 1, &Address));
  EXPECT_EQ(0xFE010000u, Address.Address);
  EXPECT_EQ(0x10u, Address.Value);
}

}  // namespace
