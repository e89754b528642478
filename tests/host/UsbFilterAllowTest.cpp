// SPDX-License-Identifier: BSD-2-Clause-Patent
// The filter built with USB_POLICY_FILTER_WITHOUT_POLICY=allow: while no
// record exists it holds nothing; once one is published, the policy
// decides at the next connect.
#include <gtest/gtest.h>

#include "UsbFixture.h"
#include "filter/FilterDriver.h"
#include "filter/UsbDecision.h"

namespace {

using namespace UsbFilter;
using UsbWorld::PolicyScript;

static_assert(!RefuseWithoutPolicy, "this suite is built to allow without a record");

TEST(FilterWithoutPolicy, AllowsUntilARecordExists) {
  UsbWorld::UsbTopology W;
  W.World.WithdrawRecord();
  ASSERT_EQ(EFI_SUCCESS, UsbPolicyFilterEntryPoint(W.World.ImageHandle(), W.World.SystemTable()));
  EXPECT_EQ(Verdict::AllowedWithoutPolicy, W.Decide(W.Xhci).Result);
  EXPECT_EQ(Verdict::AllowedWithoutPolicy, W.Decide(W.Stick).Result);
  EXPECT_FALSE(IsRefused(Verdict::AllowedWithoutPolicy));
  for (EFI_HANDLE Handle : {W.Xhci, W.Stick}) {
    W.World.Firmware.ConnectController(Handle, nullptr, nullptr, FALSE);
    EXPECT_FALSE(W.World.HeldBy(Handle, Handle == W.Xhci ? gEfiPciIoProtocolGuid : gEfiUsbIoProtocolGuid,
                                W.World.ImageHandle()));
  }
  EXPECT_EQ(0u, W.World.Firmware.PoolBlocks());
  // A record that refuses the stick decides the next connect.
  W.World.Script.Port = [](UINT16, const std::array<UINT8, 6> &P) {
    return P[0] == 0x00 && P[1] == 0xFF ? PolicyScript::Reply{EFI_SUCCESS, 0, 0} : PolicyScript::Reply{};
  };
  W.World.PublishRecord();
  W.World.Firmware.ConnectController(W.Stick, nullptr, nullptr, FALSE);
  EXPECT_TRUE(W.World.HeldBy(W.Stick, gEfiUsbIoProtocolGuid, W.World.ImageHandle()));
  // A record whose operation is NULL is no missing record: it refuses.
  W.World.Record.GetControllerPolicy = nullptr;
  EXPECT_EQ(Verdict::NoOperation, W.Decide(W.Xhci).Result);
}

}  // namespace
