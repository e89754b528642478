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
  EXPECT_EQ(UsbPolicy::ControllerCount, USB_POLICY_CONTROLLER_COUNT);
  EXPECT_EQ(UsbPolicy::PortCount, USB_POLICY_PORT_COUNT);
  EXPECT_EQ(UsbPolicy::DeviceCount, USB_POLICY_DEVICE_COUNT);
  EXPECT_EQ(UsbPolicy::Class0SettingCount, USB_POLICY_CLASS0_SETTING_COUNT);
  EXPECT_EQ(UsbPolicy::Class1SettingCount, USB_POLICY_CLASS1_SETTING_COUNT);
  EXPECT_EQ(UsbPolicy::Class2SettingCount, USB_POLICY_CLASS2_SETTING_COUNT);
}

}  // namespace
