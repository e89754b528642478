// SPDX-License-Identifier: BSD-2-Clause-Patent
// The record as other drivers see it: GUID bytes, the built-in tables against
// an independent listing, and a C consumer calling through the record.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "PolicyFixture.h"
// After the fixture, which brings the base types and the header.
#include "CConsumer.h"

namespace {

using UsbPolicyTest::BuiltinRecord;

TEST(Layout, GuidBytesInMemoryOrder) {
  // {5FD84329-87C0-4FED-95C2-2324AF71977F}: the first three fields are
  // little-endian in memory.
  const UINT8 Expected[16] = {0x29, 0x43, 0xD8, 0x5F, 0xC0, 0x87, 0xED, 0x4F,
                              0x95, 0xC2, 0x23, 0x24, 0xAF, 0x71, 0x97, 0x7F};
  EXPECT_EQ(0, std::memcmp(Expected, &gUsbPolicyProtocolGuid, sizeof Expected));
}

TEST(Layout, CAndCxxAgreeOnTheRecord) {
  EXPECT_EQ(sizeof(USB_POLICY_PROTOCOL), CConsumerRecordSize());
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  UINT8 Value = 0xAA;
  EXPECT_STATUS(EFI_SUCCESS, CConsumerPortPolicy(&Record, 0x00A0, 0x0E, &Value));
  EXPECT_EQ(0, Value);
  EXPECT_STATUS(EFI_NOT_FOUND, CConsumerPortPolicy(&Record, 0x00A0, 0x0F, &Value));
  EXPECT_EQ(1, Value);
  UINT32 Setting = 0;
  EXPECT_STATUS(EFI_SUCCESS, CConsumerGlobalSetting(&Record, 0x61, &Setting));
  EXPECT_EQ(3000u, Setting);
}

TEST(BuiltinTables, CountsAreTheHeaders) {
  // The public header in the source tree carries the default board's counts
  // (a board's own build stages its counts into its package's copy).
  EXPECT_STREQ(USB_POLICY_BOARD_NAME, USB_POLICY_COUNTS_BOARD);
#define LAYOUT_TEST_COUNT(Name, NAME, Entry) EXPECT_EQ(USB_POLICY_##NAME##_COUNT, UsbPolicy::Name##Count) << #Name;
  USB_POLICY_TABLE_LIST(LAYOUT_TEST_COUNT)
#undef LAYOUT_TEST_COUNT
}

// The built-in port table, written out independently of the tables file:
// controller, then the path bytes before the 0xFF padding.
const char *const PortListing[USB_POLICY_PORT_COUNT] = {
    "E8 00 02", "A0 02", "E8 00 03", "A0 03", "D0 00 00", "A0 04", "D0 00 02", "A0 06", "D0 00 03", "A0 07",
    "D0 00 04", "A0 08", "D0 00 05", "A0 09", "E8 00 04", "A0 0A", "E8 00 05", "A0 0B", "E8 00 06", "A0 0C",
    "E8 00 07", "A0 0D", "A0 0E",    "A0 11", "A0 12",    "A0 13", "A0 14",    "E8 01", "D0 01",    nullptr};

TEST(BuiltinTables, PortTableMatchesItsListing) {
  const PORT_POLICY_ENTRY *Table = UsbPolicy::Board::PortTable;
  ASSERT_EQ(USB_POLICY_PORT_COUNT, UsbPolicy::PortCount);
  for (UINTN Index = 0; Index + 1 < USB_POLICY_PORT_COUNT; ++Index) {
    SCOPED_TRACE(testing::Message() << "entry " << Index << ": " << PortListing[Index]);
    std::istringstream Words(PortListing[Index]);
    unsigned Controller = 0;
    Words >> std::hex >> Controller;
    std::vector<UINT8> Path;
    for (unsigned Byte; Words >> Byte;) Path.push_back(static_cast<UINT8>(Byte));
    Path.resize(USB_POLICY_PORT_PATH_LENGTH, 0xFF);

    EXPECT_EQ(Controller, Table[Index].ControllerId);
    EXPECT_EQ(0xFFu, Table[Index].Scope);
    EXPECT_EQ(0, std::memcmp(Path.data(), Table[Index].PortPath, Path.size()));
    EXPECT_EQ(0, Table[Index].Value);
  }
  const PORT_POLICY_ENTRY &Last = Table[USB_POLICY_PORT_COUNT - 1];
  const UINT8 Zeros[USB_POLICY_PORT_PATH_LENGTH] = {};
  EXPECT_EQ(0xFFFF, Last.ControllerId);
  EXPECT_EQ(0u, Last.Scope);
  EXPECT_EQ(0, std::memcmp(Zeros, Last.PortPath, sizeof Zeros));
  EXPECT_EQ(0, Last.Value);
}

TEST(BuiltinTables, EntryGapsAreZero) {
  // Other drivers may compare or hash entries whole; no stray bytes.
  for (UINTN Index = 0; Index < USB_POLICY_PORT_COUNT; ++Index) {
    EXPECT_EQ(0, UsbPolicy::Board::PortTable[Index].Reserved[0] | UsbPolicy::Board::PortTable[Index].Reserved[1] |
                     UsbPolicy::Board::PortTable[Index].Reserved1);
  }
  const UINT8 *Class1 = reinterpret_cast<const UINT8 *>(UsbPolicy::Board::Class1SettingTable);
  const UINT8 *Class2 = reinterpret_cast<const UINT8 *>(UsbPolicy::Board::Class2SettingTable);
  for (UINTN Byte = 0; Byte < sizeof(INTERFACE_SETTING_ENTRY); ++Byte) EXPECT_EQ(0, Class1[Byte]);
  for (UINTN Byte = 0; Byte < sizeof(DEVICE_SETTING_ENTRY); ++Byte) EXPECT_EQ(0, Class2[Byte]);
}

}  // namespace
