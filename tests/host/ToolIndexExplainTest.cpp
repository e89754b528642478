// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shell tool built for a configuration whose controller table has
// entries that GetControllerByIndex refuses for each reason: --explain names
// the condition that decided, from the driver's built-in table.
#include <gtest/gtest.h>

#include "PolicyFixture.h"
#include "ToolOutputFixture.h"

namespace {

using UsbPolicyTest::Has;
using UsbPolicyTest::Joined;
using UsbPolicyTest::RunTool;

TEST(ToolIndexExplain, NamesTheConditionThatFailed) {
  struct {
    UINTN Index;
    UINT32 Scope;
    const char *Status;
    const char *Explained;
  } const Cases[] = {
      {0, 3, "EFI_UNSUPPORTED", "its Flag is 0x0, not 1: EFI_UNSUPPORTED"},
      {1, 3, "EFI_UNSUPPORTED", "its Address is 0: EFI_UNSUPPORTED"},
      {2, 3, "EFI_UNSUPPORTED", "its Scope 0xFF is not the argument, and here the scope compares exactly"},
      {2, 0xFF, "EFI_SUCCESS", "its Flag is 1, its Scope is the argument and its Address is not 0: handed out"},
      {3, 3, "EFI_NOT_FOUND", "index 0x3 is past the positions handed out, 0x0 to 0x2 (the last entry never is)"},
      {~UINTN{0}, 3, "EFI_NOT_FOUND", "past the positions handed out"},
  };
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord();
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Explained);
    Command Query;
    Query.Which = Subcommand::Index;
    Query.Index = Case.Index;
    Query.Scope = Case.Scope;
    Query.Explain = true;
    const UsbPolicyTest::ToolRun Run = RunTool(Query, &Record);
    EXPECT_TRUE(Has(Run.Out, std::string("-> ") + Case.Status)) << Joined(Run.Out);
    EXPECT_TRUE(Has(Run.Out, Case.Explained)) << Joined(Run.Out);
    EXPECT_TRUE(Has(Run.Out, "answered from the driver's built-in ControllerTable (4 entries)")) << Joined(Run.Out);
    EXPECT_FALSE(Has(Run.Out, "override hook")) << Joined(Run.Out);
  }
}

}  // namespace
