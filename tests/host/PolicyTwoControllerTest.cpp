// SPDX-License-Identifier: BSD-2-Clause-Patent
// A build whose controller table has two entries and CombineSubOption 1.
#include <gtest/gtest.h>

#include "PolicyFixture.h"

namespace {

using UsbPolicyTest::BuiltinRecord;

// Checks lookups on a build with two controller entries: by index, by controller and scope, and
// through the setup-option getter. GetControllerByIndex must answer from the build's own table
// whichever record it is given, while GetControllerPolicy takes the first matching entry. Each
// test makes its own records on the stack, so the tests share no state.
TEST(TwoControllers, ByIndexHandsOutTheFirstEntryForItsExactScope) {
  // A lookup that read this zeroed table would find flag 0 and refuse index 0, where success is
  // expected.
  const CONTROLLER_POLICY_ENTRY Other[2] = {};
  USB_POLICY_PROTOCOL Builtin = BuiltinRecord();
  USB_POLICY_PROTOCOL Foreign = BuiltinRecord();
  Foreign.ControllerTable = Other;  // must change none of the answers
  for (USB_POLICY_PROTOCOL *Record : {&Builtin, &Foreign, static_cast<USB_POLICY_PROTOCOL *>(nullptr)}) {
    SCOPED_TRACE(Record == &Builtin ? "built-in record" : Record == &Foreign ? "foreign table" : "NULL record");
    CONTROLLER_ADDRESS Result{};
    EXPECT_STATUS(EFI_SUCCESS, GetControllerByIndex(Record, 0, 3, &Result));
    EXPECT_EQ(0xFED10000u, Result.Address);
    EXPECT_EQ(0x1234u, Result.Value);

    // One sentinel serves all four refused calls, so a write by any of them shows in the checks
    // after the last.
    CONTROLLER_ADDRESS Kept{.Address = 1, .Value = 2};
    EXPECT_STATUS(EFI_UNSUPPORTED, GetControllerByIndex(Record, 0, 0xFF, &Kept));
    EXPECT_STATUS(EFI_UNSUPPORTED, GetControllerByIndex(Record, 0, 4, &Kept));
    // Index 1 is the last of two entries, which is never handed out by index, even for scope 0xFF.
    EXPECT_STATUS(EFI_NOT_FOUND, GetControllerByIndex(Record, 1, 0xFF, &Kept));
    // The largest UINTN would wrap to 0 in a bounds check that adds one to the index.
    EXPECT_STATUS(EFI_NOT_FOUND, GetControllerByIndex(Record, ~UINTN{0}, 3, &Kept));
    EXPECT_EQ(1u, Kept.Address);
    EXPECT_EQ(2u, Kept.Value);
  }
}

TEST(TwoControllers, LowerIndexWinsWhenBothMatch) {
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  CONTROLLER_POLICY Policy{};
  EXPECT_STATUS(EFI_SUCCESS, Record.GetControllerPolicy(&Record, 3, 0x00A0, &Policy));
  EXPECT_EQ(0x1234u, Policy.Value);
  EXPECT_STATUS(EFI_SUCCESS, Record.GetControllerPolicy(&Record, 4, 0x00A0, &Policy));
  EXPECT_EQ(0x5678u, Policy.Value) << "entry 0 needs scope 3";
  // Scope 3 fits entry 0 but controller 0x00B0 does not, so the search goes on to entry 1.
  EXPECT_STATUS(EFI_SUCCESS, Record.GetControllerPolicy(&Record, 3, 0x00B0, &Policy));
  EXPECT_EQ(0x5678u, Policy.Value);
}

TEST(CombineSubOption, SelectorThreeReportsTheSubOptionWhileEnabled) {
  struct {
    UINT8 Enable, SubOption, Expected;
  } const Cases[] = {{1, 2, 2}, {0, 2, 0}, {2, 2, 2}, {1, 0, 0}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "enable " << int{Case.Enable} << " sub " << int{Case.SubOption});
    USB_POLICY_PROTOCOL Record = BuiltinRecord(Case.Enable, Case.SubOption);
    // 0xAA is no expected value, so a getter that returns success without writing fails the
    // comparison.
    UINT8 Value = 0xAA;
    EXPECT_STATUS(EFI_SUCCESS, Record.GetSetupOption(&Record, 3, &Value));
    EXPECT_EQ(Case.Expected, Value);
    EXPECT_STATUS(EFI_SUCCESS, Record.GetSetupOption(&Record, 1, &Value));
    EXPECT_EQ(Case.Enable, Value) << "selector 1 is unaffected";
  }
}

}  // namespace
