// SPDX-License-Identifier: BSD-2-Clause-Patent
// How each operation treats its override hook: called first with the
// arguments unchanged, and its result handled per the operation's contract.
#include <gtest/gtest.h>

#include "PolicyFixture.h"
#include "boards/HookScripts.h"

namespace {

using namespace ScriptedHooks;
using UsbPolicyTest::BuiltinRecord;

// Scripts the override hooks and checks how each policy operation combines a hook's result with
// the built-in tables. A test fills entries of the shared Scripts array, calls the operation, and
// then checks the status, the outputs, and sometimes the recorded calls and arguments. Setup,
// controller and port queries fall through to the tables only on USB_POLICY_NOT_HANDLED. A device
// policy query stops only on hook success, and a device setting query also needs a non-zero value.
// Scripts is shared between tests, so it has to be reset around each one.
constexpr EFI_STATUS SomeWarning = EFI_WARN_WRITE_FAILURE;

class Hooks : public testing::Test {
 protected:
  // Resetting before and after keeps scripts and call counts from leaking between tests. A reset
  // hook declines, so a test that scripts nothing gets the table's answer.
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Most tests call through this record's slots, as a consumer would. Its sub-option 2 is the
  // value expected once the setup hook has declined.
  USB_POLICY_PROTOCOL Record = BuiltinRecord(1, 2);
  UINT8 PortPath[USB_POLICY_PORT_PATH_LENGTH] = {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

TEST_F(Hooks, ReceiveTheArgumentsUnchanged) {
  UINT8 Byte = 0;
  UINT16 Word = 0;
  UINT32 Dword = 0;
  CONTROLLER_POLICY Policy{};
  // Nearly every argument has its own value, and many fill their full width, so swapped or
  // truncated arguments would be noticed. The returned statuses are ignored because only what
  // reached the hooks matters here.
  Record.GetSetupOption(&Record, 0x1234, &Byte);
  Record.GetControllerPolicy(&Record, 0x89ABCDEF, 0x4321, &Policy);
  Record.GetPortPolicy(&Record, 0x55, 0x00A0, PortPath, &Byte);
  Record.GetDevicePolicy(&Record, 0x1111, 0x2222, 0x3333, 0x44, 0x55, 0x66, &Byte, &Word);
  Record.GetDeviceSetting(&Record, 0xFEEDFACECAFEBEEF, 0x0A0A, 0x0B0B, 0x0C0C, 0xDDDDDDDD, 0x61, &Dword);

  const auto Address = [](const void *Pointer) { return reinterpret_cast<UINT64>(Pointer); };
  struct {
    Hook Which;
    std::vector<UINT64> Arguments;
  } const Expected[] = {
      {SetupOption, {Address(&Record), 0x1234, Address(&Byte)}},
      {ControllerPolicy, {Address(&Record), 0x89ABCDEF, 0x4321, Address(&Policy)}},
      {PortPolicy, {Address(&Record), 0x55, 0x00A0, Address(PortPath), Address(&Byte)}},
      {DevicePolicy, {Address(&Record), 0x1111, 0x2222, 0x3333, 0x44, 0x55, 0x66, Address(&Byte), Address(&Word)}},
      {DeviceSetting,
       {Address(&Record), 0xFEEDFACECAFEBEEF, 0x0A0A, 0x0B0B, 0x0C0C, 0xDDDDDDDD, 0x61, Address(&Dword)}},
  };
  for (const auto &Case : Expected) {
    SCOPED_TRACE(testing::Message() << "hook " << Case.Which);
    EXPECT_EQ(1u, Scripts[Case.Which].Calls);
    for (UINTN Index = 0; Index < Case.Arguments.size(); ++Index) {
      EXPECT_EQ(Case.Arguments[Index], Scripts[Case.Which].Arguments[Index]) << "argument " << Index;
    }
  }
}

// Setup, controller and port operations return every hook result but
// USB_POLICY_NOT_HANDLED unchanged, with whatever the hook left in the outputs.
TEST_F(Hooks, AnyResultButNotHandledIsFinalForSetupControllerPort) {
  // The warning is included because it is neither EFI_SUCCESS nor an error code; testing only for
  // errors would treat it differently from the failures listed beside it.
  const EFI_STATUS Results[] = {EFI_SUCCESS, EFI_NOT_FOUND, EFI_DEVICE_ERROR, SomeWarning};
  for (EFI_STATUS Result : Results) {
    SCOPED_TRACE(UsbPolicyTest::StatusText(Result));
    // Assigning a whole new script also clears any request to write, so the 0xAA values below must
    // survive both the hook and the operation.
    for (Hook Which : {SetupOption, ControllerPolicy, PortPolicy}) Scripts[Which] = {.Status = Result};

    UINT8 Setup = 0xAA;
    EXPECT_STATUS(Result, Record.GetSetupOption(&Record, 1, &Setup));
    EXPECT_EQ(0xAA, Setup);

    CONTROLLER_POLICY Policy{.Flag = 0xAA, .Reserved = {}, .Value = 0xAAAA};
    EXPECT_STATUS(Result, Record.GetControllerPolicy(&Record, 0, 0, &Policy));
    EXPECT_EQ(0xAA, Policy.Flag);
    EXPECT_EQ(0xAAAAu, Policy.Value);

    UINT8 Port = 0xAA;
    EXPECT_STATUS(Result, Record.GetPortPolicy(&Record, 0, 0x00A0, PortPath, &Port));
    EXPECT_EQ(0xAA, Port) << "not even the default 1 is written";
  }
}

TEST_F(Hooks, AnsweringHookOutputsReachTheCaller) {
  for (Hook Which : {SetupOption, ControllerPolicy, PortPolicy}) {
    Scripts[Which] = {.Status = EFI_SUCCESS, .Write = true, .Output = 0x77};
  }
  UINT8 Setup = 0;
  EXPECT_STATUS(EFI_SUCCESS, Record.GetSetupOption(&Record, 0xDEAD, &Setup));  // even a bad selector
  EXPECT_EQ(0x77, Setup);
  CONTROLLER_POLICY Policy{};
  EXPECT_STATUS(EFI_SUCCESS, Record.GetControllerPolicy(&Record, 0, 0, &Policy));
  EXPECT_EQ(0x77u, Policy.Value);
  UINT8 Port = 0;
  EXPECT_STATUS(EFI_SUCCESS, Record.GetPortPolicy(&Record, 0, 0x00A0, PortPath, &Port));
  EXPECT_EQ(0x77, Port);
}

TEST_F(Hooks, DeclinedHookLeavesTheTablesToAnswer) {
  for (Hook Which : {SetupOption, ControllerPolicy, PortPolicy}) {
    // These hooks write 0x77 and then decline, so the expected values also prove that the
    // operation overwrites what a declining hook left behind.
    Scripts[Which] = {.Status = USB_POLICY_NOT_HANDLED, .Write = true, .Output = 0x77};
  }
  UINT8 Setup = 0;
  EXPECT_STATUS(EFI_SUCCESS, Record.GetSetupOption(&Record, 2, &Setup));
  EXPECT_EQ(2, Setup);
  CONTROLLER_POLICY Policy{};
  EXPECT_STATUS(EFI_SUCCESS, Record.GetControllerPolicy(&Record, 0, 0, &Policy));
  EXPECT_EQ(1, Policy.Flag);
  EXPECT_EQ(0u, Policy.Value);
  UINT8 Port = 0;
  // This path has no entry in the port table, so the 1 comes from the default that replaces the
  // hook's 0x77, not from a matching row.
  UINT8 Unlisted[USB_POLICY_PORT_PATH_LENGTH] = {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_STATUS(EFI_NOT_FOUND, Record.GetPortPolicy(&Record, 0, 0x00A0, Unlisted, &Port));
  EXPECT_EQ(1, Port);
}

// An error, a warning or a refusal all lead to the table, whose zeros replace even a 0x99 the hook
// wrote. On success the table is not consulted, so a hook that writes nothing leaves 0xAA and
// 0xBEEF. Output 0x0102 reaches the 16-bit value whole, but the 8-bit flag keeps only its low
// byte, 0x02.
TEST_F(Hooks, DevicePolicyEndsOnlyOnHookSuccess) {
  struct {
    const char *Name;
    Script Hook;
    UINT8 Flag;
    UINT16 Value;
  } const Cases[] = {
      // The built-in answer for 04BB:0364 is flag 0, value 0.
      {"error: table answers", {.Status = EFI_DEVICE_ERROR, .Write = true, .Output = 0x99}, 0, 0},
      {"not found: table answers", {.Status = EFI_NOT_FOUND}, 0, 0},
      {"warning: table answers", {.Status = SomeWarning}, 0, 0},
      {"declined: table answers", {.Status = USB_POLICY_NOT_HANDLED}, 0, 0},
      {"success without writing: caller's values", {.Status = EFI_SUCCESS}, 0xAA, 0xBEEF},
      {"success with outputs", {.Status = EFI_SUCCESS, .Write = true, .Output = 0x0102}, 0x02, 0x0102},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Scripts[DevicePolicy] = Case.Hook;
    UINT8 Flag = 0xAA;
    UINT16 Value = 0xBEEF;
    EXPECT_STATUS(EFI_SUCCESS, Record.GetDevicePolicy(&Record, 0, 0x04BB, 0x0364, 0, 0, 0, &Flag, &Value));
    EXPECT_EQ(Case.Flag, Flag);
    EXPECT_EQ(Case.Value, Value);
  }
}

TEST_F(Hooks, DeviceSettingEndsOnlyOnSuccessWithNonZeroValue) {
  struct {
    const char *Name;
    Script Hook;
    // The caller's starting value matters because the operation looks at the output after the hook
    // returns, not at whether the hook wrote it. With success and no write, a starting 5 is
    // returned as the answer, while a starting 0 sends the query to the table, which gives 3000.
    UINT32 Initial;
    EFI_STATUS Status;
    UINT32 Value;
  } const Cases[] = {
      {"success writing 0: table answers", {.Status = EFI_SUCCESS, .Write = true, .Output = 0}, 5, EFI_SUCCESS, 3000},
      {"success writing 9: hook answers", {.Status = EFI_SUCCESS, .Write = true, .Output = 9}, 5, EFI_SUCCESS, 9},
      {"success, caller's non-zero kept", {.Status = EFI_SUCCESS}, 5, EFI_SUCCESS, 5},
      {"success, caller's zero: table answers", {.Status = EFI_SUCCESS}, 0, EFI_SUCCESS, 3000},
      {"error writing 9: table answers",
       {.Status = EFI_DEVICE_ERROR, .Write = true, .Output = 9},
       5,
       EFI_SUCCESS,
       3000},
      {"warning: table answers", {.Status = SomeWarning, .Write = true, .Output = 9}, 5, EFI_SUCCESS, 3000},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Scripts[DeviceSetting] = Case.Hook;
    UINT32 Value = Case.Initial;
    EXPECT_STATUS(Case.Status, Record.GetDeviceSetting(&Record, 0, 1, 2, 0, 0, 0x61, &Value));
    EXPECT_EQ(Case.Value, Value);
  }
}

// The table has no answer for this query, so nothing replaces the 9 written by the failing hook.
// The caller's original 5 is not restored, and callers cannot rely on the output being unchanged
// after EFI_NOT_FOUND.
TEST_F(Hooks, DeviceSettingNotFoundKeepsWhatTheHookWrote) {
  Scripts[DeviceSetting] = {.Status = EFI_DEVICE_ERROR, .Write = true, .Output = 9};
  UINT32 Value = 5;
  EXPECT_STATUS(EFI_NOT_FOUND, Record.GetDeviceSetting(&Record, 0, 1, 2, 0, 0, 0x65, &Value));
  EXPECT_EQ(9u, Value);
}

TEST_F(Hooks, NullRecordOrPointersGoToTheHookFirst) {
  // The hook sees every query; only a declined one is checked afterwards.
  for (Hook Which : {SetupOption, ControllerPolicy, PortPolicy, DevicePolicy}) {
    // The scripts succeed without writing, which matters because the output pointers passed below
    // are NULL.
    Scripts[Which] = {.Status = EFI_SUCCESS};
  }
  // The functions are called directly, since a NULL record has no slots to call through.
  EXPECT_STATUS(EFI_SUCCESS, GetSetupOption(nullptr, 1, nullptr));
  EXPECT_STATUS(EFI_SUCCESS, GetControllerPolicy(nullptr, 0, 0, nullptr));
  EXPECT_STATUS(EFI_SUCCESS, GetPortPolicy(nullptr, 0, 0, nullptr, nullptr));
  EXPECT_STATUS(EFI_SUCCESS, GetDevicePolicy(nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr));

  // This makes the hooks decline and sets their counts back to zero, so the single call expected
  // of each below belongs to the second round alone.
  Reset();
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetSetupOption(nullptr, 1, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetControllerPolicy(nullptr, 0, 0, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetPortPolicy(nullptr, 0, 0, nullptr, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetDevicePolicy(nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr));
  for (Hook Which : {SetupOption, ControllerPolicy, PortPolicy, DevicePolicy}) EXPECT_EQ(1u, Scripts[Which].Calls);

  // GetDeviceSetting checks first: its hook never sees a NULL record or value.
  Scripts[DeviceSetting] = {.Status = EFI_SUCCESS, .Write = true, .Output = 9};
  UINT32 Value = 0;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetDeviceSetting(nullptr, 0, 0, 0, 0, 0, 0x61, &Value));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetDeviceSetting(&Record, 0, 0, 0, 0, 0, 0x61, nullptr));
  // Had the hook run, it would have written 9, so a count of zero and an unchanged value confirm
  // that the checks came first.
  EXPECT_EQ(0u, Scripts[DeviceSetting].Calls);
  EXPECT_EQ(0u, Value);
}

TEST_F(Hooks, NotHandledNeverReachesTheCaller) {
  // Even when the tables have no answer, the caller sees a table status.
  for (Hook Which : {SetupOption, ControllerPolicy, PortPolicy, DevicePolicy, DeviceSetting}) {
    Scripts[Which] = {.Status = USB_POLICY_NOT_HANDLED};
  }
  UINT8 Byte = 0;
  UINT32 Dword = 0;
  UINT8 Unlisted[USB_POLICY_PORT_PATH_LENGTH] = {0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Selector 9 is rejected only after the hook declines; a hook that answers may accept selectors
  // the built-in code does not know.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Record.GetSetupOption(&Record, 9, &Byte));
  EXPECT_STATUS(EFI_NOT_FOUND, Record.GetPortPolicy(&Record, 0, 0x00A0, Unlisted, &Byte));
  EXPECT_STATUS(EFI_NOT_FOUND, Record.GetDeviceSetting(&Record, 0, 0, 0, 0, 0, 0x65, &Dword));
}

}  // namespace
