// SPDX-License-Identifier: BSD-2-Clause-Patent
// GetControllerByIndex refuses entries that are not usable.
#include <gtest/gtest.h>

#include "PolicyFixture.h"

namespace {

// Drives GetControllerByIndex over a four-entry table in which each refusal has its own row. Only
// index 2 with scope 0xFF passes the flag, scope and address checks; indexes 3 and 4 are out of
// reach.
TEST(UnusableControllers, ByIndexChecksFlagScopeAndAddress) {
  struct {
    const char *Name;
    UINTN Index;
    UINT32 Scope;
    EFI_STATUS Status;
  } const Cases[] = {
      {"flag 0", 0, 3, EFI_UNSUPPORTED},
      {"address 0", 1, 3, EFI_UNSUPPORTED},
      {"scope 0xFF compared exactly, matching", 2, 0xFF, EFI_SUCCESS},
      {"scope 0xFF compared exactly, other scope", 2, 3, EFI_UNSUPPORTED},
      {"last entry never by index", 3, 3, EFI_NOT_FOUND},
      {"past the table", 4, 3, EFI_NOT_FOUND},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Nonzero start values make a refusal that clears or partly fills the result visible.
    CONTROLLER_ADDRESS Result{.Address = 1, .Value = 2};
    EXPECT_STATUS(Case.Status, GetControllerByIndex(nullptr, Case.Index, Case.Scope, &Result));
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ(0xFED30000u, Result.Address);
      EXPECT_EQ(3u, Result.Value);
    } else {
      EXPECT_EQ(1u, Result.Address);
      EXPECT_EQ(2u, Result.Value);
    }
  }
}

}  // namespace
