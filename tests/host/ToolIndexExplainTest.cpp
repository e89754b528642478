// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shell tool built for a configuration whose controller table has
// entries that GetControllerByIndex refuses for each reason: --explain names
// the condition that decided, from the driver's built-in table.
#include <gtest/gtest.h>

#include "PolicyFixture.h"
#include "ToolOutputFixture.h"

namespace {

using UsbPolicyTest::Has;
using UsbPolicyTest::HasLineWith;
using UsbPolicyTest::Joined;
using UsbPolicyTest::RunTool;

TEST(ToolIndexExplain, NamesTheConditionThatFailed) {
  struct {
    UINTN Index;
    UINT32 Scope;
    const char *Status;
    // What the explanation must say: the condition that decided, and its value.
    std::initializer_list<std::string> Explained;
  } const Cases[] = {
      {0, 3, "EFI_UNSUPPORTED", {"Flag", "0x0", "not 1"}},
      {1, 3, "EFI_UNSUPPORTED", {"Address is 0"}},
      {2, 3, "EFI_UNSUPPORTED", {"Scope 0xFF", "not the argument", "exactly"}},
      {2, 0xFF, "EFI_SUCCESS", {"Flag is 1", "Scope is the argument", "Address is not 0", "handed out"}},
      {3, 3, "EFI_NOT_FOUND", {"0x3", "past", "0x0 to 0x2", "last entry"}},
      {~UINTN{0}, 3, "EFI_NOT_FOUND", {"past"}},
  };
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord();
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "index " << Case.Index << ", scope " << Case.Scope);
    Command Query;
    Query.Which = Subcommand::Index;
    Query.Index = Case.Index;
    Query.Scope = Case.Scope;
    Query.Explain = true;
    const UsbPolicyTest::ToolRun Run = RunTool(Query, &Record);
    EXPECT_TRUE(Has(Run.Out, std::string("-> ") + Case.Status)) << Joined(Run.Out);
    EXPECT_TRUE(HasLineWith(Run.Out, Case.Explained)) << Joined(Run.Out);
    EXPECT_TRUE(HasLineWith(Run.Out, {"built-in ControllerTable", "4 entries"})) << Joined(Run.Out);
    EXPECT_FALSE(Has(Run.Out, "override hook")) << Joined(Run.Out);
  }
}

}  // namespace
