// SPDX-License-Identifier: BSD-2-Clause-Patent
// The inspector exits with the shell tool's status, and an override hook
// that answers shows as such (SameBoardTest.cpp compares its answers with
// the shell tool's).
#include <gtest/gtest.h>

#include "InspectorRun.h"

namespace {

using namespace InspectTest;

TEST(InspectorAnswers, ExitWithTheShellToolsStatus) {
  EXPECT_EQ(0, Inspect({"--quiet", "port", "0", "0xA0", "2", INSPECT_DEFAULT_IMAGE}).Status);
  EXPECT_EQ(0xE, Inspect({"--quiet", "port", "0", "0xA0", "5", INSPECT_DEFAULT_IMAGE}).Status) << "EFI_NOT_FOUND";
  EXPECT_EQ(0x2, Inspect({"--quiet", "setup", "0", INSPECT_DEFAULT_IMAGE}).Status) << "EFI_INVALID_PARAMETER";
}

TEST(InspectorAnswers, IncludeTheImagesOverrideHooks) {
  // The example board's hook answers policy 0 for every port of its debug
  // controller 0x0030, which its tables do not list.
  const Outcome R = Inspect({"--quiet", "port", "0", "0x0030", "7", "--explain", INSPECT_EXAMPLE_IMAGE});
  EXPECT_EQ(0, R.Status) << R.AllErr();
  EXPECT_EQ("GetPortPolicy(Scope 0x0, ControllerId 0x0030, PortPath 07 FF FF FF FF FF) -> EFI_SUCCESS", R.Out.at(0));
  EXPECT_NE(std::string::npos, R.AllOut().find("the driver's override hook answered")) << R.AllOut();
}

}  // namespace
