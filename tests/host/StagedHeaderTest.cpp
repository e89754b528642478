// SPDX-License-Identifier: BSD-2-Clause-Patent
// The public header as this build's EDK2 package and release ship it: with
// the counts and the name of the board the build is configured with, which
// a foreign producer of the record sizes its tables to.
#include <gtest/gtest.h>

#include "uefi/UefiBase.h"
// The staged copy first: the source tree's header then adds nothing.
#include USB_POLICY_STAGED_HEADER
#include "policy/Board.h"

namespace {

TEST(StagedHeader, CarriesTheConfiguredBoardsCounts) {
  EXPECT_STREQ(USB_POLICY_BOARD_NAME, USB_POLICY_COUNTS_BOARD);
#define STAGED_HEADER_COUNT(Name, NAME, Entry) EXPECT_EQ(UsbPolicy::Name##Count, USB_POLICY_##NAME##_COUNT) << #Name;
  USB_POLICY_TABLE_LIST(STAGED_HEADER_COUNT)
#undef STAGED_HEADER_COUNT
}

}  // namespace
