// SPDX-License-Identifier: BSD-2-Clause-Patent
// The six operations over the default built-in tables with declining hooks,
// and over small tables of the tests' own where a rule needs one.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <span>

#include "PolicyFixture.h"
#include "model/TableEntries.h"

namespace {

using PolicyModel::ControllerEntry;
using PolicyModel::DeviceEntry;
using UsbPolicyTest::BuiltinRecord;
using Path = std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>;

// Runs the policy operations on a record and checks the status, the output and whether the
// caller's variable was written at all. Most tests take a fresh record from BuiltinRecord and
// either query its built-in tables or first point a table field at a local array. Outputs start
// from the Untouched patterns, so that a write can be told from no write. Local port, device and
// setting tables are declared with the built-in entry counts, and the entries they don't list are
// zero.
constexpr UINT8 Untouched8 = 0xAA;
constexpr UINT16 Untouched16 = 0xBEEF;
constexpr UINT32 Untouched32 = 0xC0FFEE;

// ---- GetControllerPolicy / GetControllerByIndex ----

TEST(ControllerPolicy, CatchAllAnswersEveryScopeAndController) {
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  // Includes 0xFF itself, the value just above it and the 32-bit maximum, so a catch-all limited
  // to small scopes would fail.
  const UINT32 Scopes[] = {0, 3, 0xFF, 0x100, 0xFFFFFFFF};
  const UINT16 Controllers[] = {0, 0x00A0, 0x00D0, 0xFFFF};
  for (UINT32 Scope : Scopes) {
    for (UINT16 Controller : Controllers) {
      SCOPED_TRACE(testing::Message() << "scope " << Scope << " controller " << Controller);
      CONTROLLER_POLICY Policy;
      // Fills the reserved bytes as well, so the last check can notice a whole structure being
      // copied out.
      std::memset(&Policy, 0xAA, sizeof Policy);
      EXPECT_STATUS(EFI_SUCCESS, Record.GetControllerPolicy(&Record, Scope, Controller, &Policy));
      EXPECT_EQ(1, Policy.Flag);
      EXPECT_EQ(0u, Policy.Value);
      EXPECT_EQ(0xAA, Policy.Reserved[0]) << "only Flag and Value are written";
    }
  }
}

TEST(ControllerPolicy, ArgumentWildcardValuesMatchOnlyWildcardEntries) {
  // A controller query for scope 0xFF matches only entries whose Scope is
  // 0xFF: the argument itself is no wildcard.
  const CONTROLLER_POLICY_ENTRY Table[] = {
      ControllerEntry({.ControllerId = 0x00A0, .Scope = 3, .Value = 9}),
  };
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  // The record holds just a pointer to the table, so a local table has to outlive the calls made
  // on the record.
  Record.ControllerTable = Table;
  CONTROLLER_POLICY Policy{.Flag = Untouched8, .Reserved = {}, .Value = Untouched32};
  // Scope 0xFF misses the entry's scope 3, and controller 0xFFFF below misses its 0x00A0. After a
  // miss Policy keeps its old content, whereas GetPortPolicy writes a default of 1.
  EXPECT_STATUS(EFI_NOT_FOUND, Record.GetControllerPolicy(&Record, 0xFF, 0x00A0, &Policy));
  EXPECT_STATUS(EFI_NOT_FOUND, Record.GetControllerPolicy(&Record, 3, 0xFFFF, &Policy));
  EXPECT_EQ(Untouched8, Policy.Flag);
  EXPECT_EQ(Untouched32, Policy.Value);
  // The exact keys then match, which shows that the misses came from the arguments and not from
  // the table.
  EXPECT_STATUS(EFI_SUCCESS, Record.GetControllerPolicy(&Record, 3, 0x00A0, &Policy));
  EXPECT_EQ(0, Policy.Flag);
  EXPECT_EQ(9u, Policy.Value);
}

TEST(ControllerByIndex, BuiltinTableHandsOutNoIndex) {
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  // The last value is the largest UINTN, for which an Index + 1 would wrap to 0.
  const UINTN Indexes[] = {0, 1, 2, ~UINTN{0}};
  for (UINTN Index : Indexes) {
    SCOPED_TRACE(testing::Message() << "index " << Index);
    CONTROLLER_ADDRESS Result{.Address = 0x1111, .Value = Untouched32};
    EXPECT_STATUS(EFI_NOT_FOUND, Record.GetControllerByIndex(&Record, Index, 0xFF, &Result));
    EXPECT_EQ(0x1111u, Result.Address);
    EXPECT_EQ(Untouched32, Result.Value);
  }
}

// ---- GetPortPolicy ----

struct PortCase {
  const char *Name;
  UINT32 Scope;
  UINT16 ControllerId;
  Path PortPath;
  EFI_STATUS Status;
  // Expected content after the call. It is 1 in the rows that find nothing, because the default is
  // written even when no entry matches.
  UINT8 Value;
};

constexpr UINT8 FF = 0xFF;
// Every path byte is compared, padding included: the entry for port 02 of 0x00A0 is stored as 02
// FF FF FF FF FF, so 02 00 00 00 00 00 misses it. The table's last entry differs from the others
// in having scope 0 instead of the wildcard 0xFF, so it answers scope 0 and misses scope 5.
// Matches yield 0 because the built-in entries hold that value.
const PortCase PortCases[] = {
    {"listed one-byte path, scope 0", 0, 0x00A0, {0x02, FF, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"listed one-byte path, scope 5", 5, 0x00A0, {0x02, FF, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"listed one-byte path, scope 0xFF", 0xFF, 0x00A0, {0x02, FF, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"listed one-byte path, scope ~0", 0xFFFFFFFF, 0x00A0, {0x02, FF, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"last 0x00A0 entry", 1, 0x00A0, {0x14, FF, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"unlisted 0x00A0 port", 0, 0x00A0, {0x05, FF, FF, FF, FF, FF}, EFI_NOT_FOUND, 1},
    {"0x00A0 has no path 01", 0, 0x00A0, {0x01, FF, FF, FF, FF, FF}, EFI_NOT_FOUND, 1},
    {"trailing bytes take part", 0, 0x00A0, {0x02, 0, 0, 0, 0, 0}, EFI_NOT_FOUND, 1},
    {"last byte takes part", 0, 0x00A0, {0x02, FF, FF, FF, FF, 0xFE}, EFI_NOT_FOUND, 1},
    {"two-byte path 00 00", 0, 0x00D0, {0x00, 0x00, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"two-byte path 00 01 unlisted", 0, 0x00D0, {0x00, 0x01, FF, FF, FF, FF}, EFI_NOT_FOUND, 1},
    {"two-byte path 00 02", 0, 0x00D0, {0x00, 0x02, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"one-byte path of 0x00D0", 7, 0x00D0, {0x01, FF, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"one-byte path of 0x00E8", 7, 0x00E8, {0x01, FF, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"0x00E8 00 07", 0, 0x00E8, {0x00, 0x07, FF, FF, FF, FF}, EFI_SUCCESS, 0},
    {"0x00E8 00 08 unlisted", 0, 0x00E8, {0x00, 0x08, FF, FF, FF, FF}, EFI_NOT_FOUND, 1},
    {"unpadded two-byte path", 0, 0x00E8, {0x00, 0x02, 0, 0, 0, 0}, EFI_NOT_FOUND, 1},
    {"unknown controller", 0, 0x0042, {0x02, FF, FF, FF, FF, FF}, EFI_NOT_FOUND, 1},
    {"controller 0xFFFF is no wildcard", 0, 0xFFFF, {0x02, FF, FF, FF, FF, FF}, EFI_NOT_FOUND, 1},
    {"last entry: 0xFFFF, scope 0, zeros", 0, 0xFFFF, {0, 0, 0, 0, 0, 0}, EFI_SUCCESS, 0},
    {"last entry needs scope 0", 5, 0xFFFF, {0, 0, 0, 0, 0, 0}, EFI_NOT_FOUND, 1},
    {"scope argument 0xFF is no wildcard", 0xFF, 0xFFFF, {0, 0, 0, 0, 0, 0}, EFI_NOT_FOUND, 1},
};

class PortPolicy : public testing::TestWithParam<PortCase> {};

TEST_P(PortPolicy, AnswersFromBuiltinTable) {
  const PortCase &Case = GetParam();
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  // A separate copy, so that comparing it with the case afterwards reveals a write to the path.
  Path PortPath = Case.PortPath;
  UINT8 Value = Untouched8;
  EXPECT_STATUS(Case.Status, Record.GetPortPolicy(&Record, Case.Scope, Case.ControllerId, PortPath.data(), &Value));
  EXPECT_EQ(Case.Value, Value);
  EXPECT_EQ(Case.PortPath, PortPath) << "the caller's path is read-only";
}

INSTANTIATE_TEST_SUITE_P(BuiltinTable, PortPolicy, testing::ValuesIn(PortCases),
                         [](const testing::TestParamInfo<PortCase> &Info) {
                           std::string Name = Info.param.Name;
                           for (char &C : Name) {
                             // Test names may hold only letters, digits and underscores: "0x00E8
                             // 00 07" becomes 0x00E8_00_07. Case names must therefore differ in
                             // more than punctuation. The cast is needed because isalnum is
                             // undefined for negative values.
                             if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
                           }
                           return Name;
                         });

TEST(PortPolicyScan, FirstMatchWinsAndValueIsTheEntrys) {
  // Both entries have the same controller and path, but the first needs scope 4 and the second
  // takes any scope. Scope 4 fits both and gets 7 from the first, while scope 5 fits only the
  // second and gets 8. In the opposite order the wildcard would hide the entry for scope 4.
  const PORT_POLICY_ENTRY Table[UsbPolicy::PortCount] = {
      {.ControllerId = 1, .Reserved = {}, .Scope = 4, .PortPath = {1, 2, 3, 4, 5, 6}, .Value = 7, .Reserved1 = 0},
      {.ControllerId = 1, .Reserved = {}, .Scope = 0xFF, .PortPath = {1, 2, 3, 4, 5, 6}, .Value = 8, .Reserved1 = 0},
  };
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  Record.PortTable = Table;
  UINT8 PortPath[] = {1, 2, 3, 4, 5, 6};
  UINT8 Value = Untouched8;
  EXPECT_STATUS(EFI_SUCCESS, Record.GetPortPolicy(&Record, 4, 1, PortPath, &Value));
  EXPECT_EQ(7, Value);
  EXPECT_STATUS(EFI_SUCCESS, Record.GetPortPolicy(&Record, 5, 1, PortPath, &Value));
  EXPECT_EQ(8, Value);
}

// ---- GetDevicePolicy ----

struct DeviceCase {
  const char *Name;
  UINT16 Scope, VendorId, ProductId;
  UINT8 Class, SubClass, Protocol;
  // There is no status column because the built-in table ends up matching every device: each row
  // expects EFI_SUCCESS and differs in the flag alone.
  UINT8 Flag;
};

TEST(DevicePolicy, BuiltinTableAnswersEveryDevice) {
  // Vendor 0x04BB with product 0x0364 gets flag 0 whatever the scope and class arguments are.
  // Changing just the product to 0x0365 falls through to the catch-all entry and gets flag 1.
  const DeviceCase Cases[] = {
      {"singled-out device", 0, 0x04BB, 0x0364, 0, 0, 0, 0},
      {"singled-out device, other scope and class", 0x1234, 0x04BB, 0x0364, 0x08, 0x06, 0x50, 0},
      {"singled-out device, wildcard-looking arguments", 0xFFFF, 0x04BB, 0x0364, 0xFF, 0xFF, 0xFF, 0},
      {"same vendor, other product", 0, 0x04BB, 0x0365, 0x03, 0x01, 0x02, 1},
      {"other vendor", 7, 0x8086, 0x0364, 0x09, 0, 0, 1},
      // Entry 2 (all zero, flag 0) is shadowed by the catch-all entry 1.
      {"all-zero device reaches entry 1, not entry 2", 0, 0, 0, 0, 0, 0, 1},
  };
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  for (const DeviceCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    UINT8 Flag = Untouched8;
    UINT16 Value = Untouched16;
    EXPECT_STATUS(EFI_SUCCESS, Record.GetDevicePolicy(&Record, Case.Scope, Case.VendorId, Case.ProductId, Case.Class,
                                                      Case.SubClass, Case.Protocol, &Flag, &Value));
    EXPECT_EQ(Case.Flag, Flag);
    EXPECT_EQ(0, Value);

    // Value is optional: a null pointer there still gives success and the same flag. Flag itself
    // is required, as NullArguments checks.
    UINT8 FlagOnly = Untouched8;
    EXPECT_STATUS(EFI_SUCCESS, Record.GetDevicePolicy(&Record, Case.Scope, Case.VendorId, Case.ProductId, Case.Class,
                                                      Case.SubClass, Case.Protocol, &FlagOnly, nullptr));
    EXPECT_EQ(Case.Flag, FlagOnly);
  }
}

TEST(DevicePolicy, NoMatchLeavesFlagOneAndValueUntouched) {
  const DEVICE_POLICY_ENTRY Table[UsbPolicy::DeviceCount] = {
      DeviceEntry({.VendorId = 0x1111, .Value = 5}),
      DeviceEntry({.Scope = 2, .Value = 6}),
      DeviceEntry({.Class = 0x08, .SubClass = 0x06, .Protocol = 0x50, .Value = 7}),
  };
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  Record.DeviceTable = Table;
  UINT8 Flag = Untouched8;
  UINT16 Value = Untouched16;
  // Misses all three entries: vendor 0x2222 is not 0x1111, scope 1 is not 2 and protocol 0x62 is
  // not 0x50. Flag then holds the default 1, while Value has no default and keeps its content.
  EXPECT_STATUS(EFI_NOT_FOUND, Record.GetDevicePolicy(&Record, 1, 0x2222, 1, 0x08, 0x06, 0x62, &Flag, &Value));
  EXPECT_EQ(1, Flag);
  EXPECT_EQ(Untouched16, Value);

  // Each key of the entries above decides on its own.
  struct {
    UINT16 Scope, VendorId;
    UINT8 Protocol;
    UINT16 Value;
  } const Hits[] = {{1, 0x1111, 0x62, 5}, {2, 0x2222, 0x62, 6}, {1, 0x2222, 0x50, 7}};
  // Each row changes one argument of the query that missed: the vendor, then the scope, then the
  // protocol. The values 5, 6 and 7 show which entry answered.
  for (const auto &Hit : Hits) {
    SCOPED_TRACE(testing::Message() << "expect value " << Hit.Value);
    EXPECT_STATUS(EFI_SUCCESS,
                  Record.GetDevicePolicy(&Record, Hit.Scope, Hit.VendorId, 1, 0x08, 0x06, Hit.Protocol, &Flag, &Value));
    EXPECT_EQ(0, Flag);
    EXPECT_EQ(Hit.Value, Value);
  }
}

TEST(DevicePolicy, ScopeWildcardIsTheWhole32BitValue) {
  // 0x0001'00FF holds 0xFF in its low 16 bits but is no wildcard: it matches
  // only a scope argument of 0x00FF.
  const DEVICE_POLICY_ENTRY Table[UsbPolicy::DeviceCount] = {
      DeviceEntry({.Scope = 0x000100FF, .Value = 0x42}),
      DeviceEntry({.Scope = 0x00020007, .Value = 0x43}),
  };
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  Record.DeviceTable = Table;
  // An entry scope that is not the wildcard is compared by its low 16 bits, since the argument has
  // no more: 0x00020007 answers scope 7 with 0x43. Scope 0x01FF equals neither 0x00FF nor 0x0007
  // and misses, so the comparison is not cut down to the low byte.
  struct {
    UINT16 Scope;
    EFI_STATUS Status;
    UINT16 Value;
  } const Cases[] = {{0x00FF, EFI_SUCCESS, 0x42},
                     {0x0007, EFI_SUCCESS, 0x43},
                     {0, EFI_NOT_FOUND, Untouched16},
                     {0x01FF, EFI_NOT_FOUND, Untouched16},
                     {0xFFFF, EFI_NOT_FOUND, Untouched16}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "scope " << Case.Scope);
    UINT8 Flag = Untouched8;
    UINT16 Value = Untouched16;
    // The device keys are nonzero so that a zero-filled entry in the rest of the table cannot
    // match, which leaves the scope to decide.
    EXPECT_STATUS(Case.Status, Record.GetDevicePolicy(&Record, Case.Scope, 1, 2, 3, 4, 5, &Flag, &Value));
    EXPECT_EQ(Case.Value, Value);
  }
}

TEST(DefaultAnswer, IsWrittenBeforeTheScanEvenIntoTheTable) {
  // Nothing forbids an output that points into the record's own table. The
  // unlisted default goes in first, so the entry is then compared and
  // answered as the default left it: here entry 0, all zero, matches all-zero
  // keys once its flag (or value) has become 1.
  struct {
    const char *Name;
    bool Port;  // else the device query
  } const Cases[] = {{"device flag in DeviceTable[0]", false}, {"port value in PortTable[0]", true}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Zeroed entries match all-zero keys, so entry 0 is the one that answers in both cases.
    DEVICE_POLICY_ENTRY Devices[UsbPolicy::DeviceCount] = {};
    PORT_POLICY_ENTRY Ports[UsbPolicy::PortCount] = {};
    USB_POLICY_PROTOCOL Record = BuiltinRecord();
    Record.DeviceTable = Devices;
    Record.PortTable = Ports;
    if (Case.Port) {
      UINT8 PortPath[USB_POLICY_PORT_PATH_LENGTH] = {};
      // The default 1 lands in Ports[0].Value, the scan matches entry 0, and that stored 1 is
      // returned. If the default were written only after a failed scan, the result would be 0.
      EXPECT_STATUS(EFI_SUCCESS, Record.GetPortPolicy(&Record, 0, 0, PortPath, &Ports[0].Value));
      EXPECT_EQ(1, Ports[0].Value);
    } else {
      UINT16 Value = Untouched16;
      // Here the output is the entry's own flag: it becomes 1 first, and the matching entry then
      // hands back that 1. Value comes from the same entry and is still 0.
      EXPECT_STATUS(EFI_SUCCESS, Record.GetDevicePolicy(&Record, 0, 0, 0, 0, 0, 0, &Devices[0].Flag, &Value));
      EXPECT_EQ(1, Devices[0].Flag);
      EXPECT_EQ(0, Value);
    }
  }
}

// ---- GetDeviceSetting ----

struct SettingCase {
  const char *Name;
  UINT16 VendorId, ProductId, Interface;
  // Bits 8 to 15 select the class and with it the table: 0x61 is class 0, 0x0101 class 1 and
  // 0x0200 class 2. Within a class the entry is matched on all 32 bits, so 0x10061 does not find
  // 0x61.
  UINT32 SettingId;
  EFI_STATUS Status;
  UINT32 Value;  // Untouched32 where the caller's content must stay
};

// Runs each row as one query, with the second and sixth arguments fixed at 0. Value is reset for
// every row, so a row that expects Untouched32 proves that its own call wrote nothing, even where
// the status is EFI_SUCCESS.
void CheckSettings(USB_POLICY_PROTOCOL &Record, const SettingCase *Cases, UINTN Count) {
  for (const SettingCase &Case : std::span(Cases, Count)) {
    SCOPED_TRACE(Case.Name);
    UINT32 Value = Untouched32;
    EXPECT_STATUS(Case.Status, Record.GetDeviceSetting(&Record, 0, Case.VendorId, Case.ProductId, Case.Interface, 0,
                                                       Case.SettingId, &Value));
    EXPECT_EQ(Case.Value, Value);
  }
}

TEST(DeviceSetting, BuiltinTables) {
  // Class 1 checks the interface before it looks anything up: 255 reaches the table and misses,
  // while 256 is an invalid parameter. Class 2 has no such bound. The higher classes tried here
  // return EFI_SUCCESS without writing, so a caller cannot rely on the status alone and has to
  // give Value a starting content.
  const SettingCase Cases[] = {
      {"global 0x61", 0x04BB, 0x0364, 0, 0x61, EFI_SUCCESS, 3000},
      {"global 0x62", 0, 0, 0, 0x62, EFI_SUCCESS, 0},
      {"global 0x63", 0xFFFF, 0xFFFF, 9, 0x63, EFI_SUCCESS, 20},
      {"global 0x64", 0x1234, 0x5678, 0, 0x64, EFI_SUCCESS, 20000},
      {"unknown global 0x65", 0, 0, 0, 0x65, EFI_NOT_FOUND, Untouched32},
      {"per-device 0 for FFFF/FFFF", 0xFFFF, 0xFFFF, 0, 0, EFI_SUCCESS, 0},
      {"per-device 0 for another vendor", 0x04BB, 0xFFFF, 0, 0, EFI_NOT_FOUND, Untouched32},
      {"bits 16-31 take part", 0, 0, 0, 0x10061, EFI_NOT_FOUND, Untouched32},
      {"class 1, interface 0", 0, 0, 0, 0x0100, EFI_NOT_FOUND, Untouched32},
      {"class 1, interface 255", 0, 0, 255, 0x0101, EFI_NOT_FOUND, Untouched32},
      {"class 1, interface 256", 0, 0, 256, 0x0100, EFI_INVALID_PARAMETER, Untouched32},
      {"class 1, interface 0xFFFF", 0, 0, 0xFFFF, 0x0100, EFI_INVALID_PARAMETER, Untouched32},
      {"class 2", 0, 0, 0, 0x0200, EFI_NOT_FOUND, Untouched32},
      {"class 2 ignores the interface bound", 0, 0, 256, 0x0200, EFI_NOT_FOUND, Untouched32},
      {"class 3: no lookup", 0, 0, 0, 0x0300, EFI_SUCCESS, Untouched32},
      {"class 0xFF: no lookup", 0, 0, 0, 0xFF00, EFI_SUCCESS, Untouched32},
      {"class 0x53 with high bits: no lookup", 0, 0, 0, 0x12345300, EFI_SUCCESS, Untouched32},
  };
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  CheckSettings(Record, Cases, std::size(Cases));
}

TEST(DeviceSetting, ClassesAndKeysOverTestTables) {
  // Setting 0x20 appears twice with different devices to show which entry wins. The entry with
  // vendor 0x10001 checks that the wide field is not cut to 16 bits, as that would make it match
  // vendor 0x0001.
  const DEVICE_SETTING_ENTRY Class0[UsbPolicy::Class0SettingCount] = {
      {.VendorId = 0x1234, .ProductId = 0x5678, .SettingId = 0x1F, .Value = 7},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x20, .Value = 8},
      {.VendorId = 0xAAAA, .ProductId = 0xBBBB, .SettingId = 0x20, .Value = 9},
      {.VendorId = 0x1234, .ProductId = 0x5678, .SettingId = 0x80000005, .Value = 10},
      {.VendorId = 0x10001, .ProductId = 0x5678, .SettingId = 0x05, .Value = 11},
  };
  // The built-in class 1 and class 2 tables start with a zeroed entry, so a successful lookup in
  // these classes needs tables like these two.
  const INTERFACE_SETTING_ENTRY Class1[UsbPolicy::Class1SettingCount] = {
      {.VendorId = 0x1234, .ProductId = 0x5678, .Interface = 255, .Reserved = {}, .SettingId = 0x105, .Value = 77},
  };
  const DEVICE_SETTING_ENTRY Class2[UsbPolicy::Class2SettingCount] = {
      {.VendorId = 0x1234, .ProductId = 0x5678, .SettingId = 0x0203, .Value = 88},
  };
  // In class 0, setting 0x1F is matched together with vendor and product, while 0x20 is matched by
  // its id alone. A query for 0x20 from device AAAA/BBBB therefore gets 8 from the first entry
  // with that id, not the 9 listed under its own numbers. An id with bit 31 set is per-device
  // again, as if the id were compared with 0x20 as a signed number. In class 1 the interface must
  // match too, whereas class 2 ignores it, as interface 300 shows.
  const SettingCase Cases[] = {
      {"0x1F is per-device", 0x1234, 0x5678, 0, 0x1F, EFI_SUCCESS, 7},
      {"0x1F for another device", 0, 0, 0, 0x1F, EFI_NOT_FOUND, Untouched32},
      {"0x20 is global: caller's device ignored", 0xAAAA, 0xBBBB, 0, 0x20, EFI_SUCCESS, 8},
      {"bit 31 set is per-device", 0x1234, 0x5678, 0, 0x80000005, EFI_SUCCESS, 10},
      {"bit 31 set, other device", 0, 0, 0, 0x80000005, EFI_NOT_FOUND, Untouched32},
      {"entry vendor above 0xFFFF never matches", 0x0001, 0x5678, 0, 0x05, EFI_NOT_FOUND, Untouched32},
      {"class 1 match", 0x1234, 0x5678, 255, 0x105, EFI_SUCCESS, 77},
      {"class 1 other interface", 0x1234, 0x5678, 254, 0x105, EFI_NOT_FOUND, Untouched32},
      {"class 1 other product", 0x1234, 0x5679, 255, 0x105, EFI_NOT_FOUND, Untouched32},
      {"class 2 match", 0x1234, 0x5678, 300, 0x0203, EFI_SUCCESS, 88},
      {"class 2 other vendor", 0x1235, 0x5678, 0, 0x0203, EFI_NOT_FOUND, Untouched32},
  };
  USB_POLICY_PROTOCOL Record = BuiltinRecord();
  Record.Class0SettingTable = Class0;
  Record.Class1SettingTable = Class1;
  Record.Class2SettingTable = Class2;
  CheckSettings(Record, Cases, std::size(Cases));
}

// ---- GetSetupOption ----

TEST(SetupOption, SelectorsOverSetupBytes) {
  // Selectors 1, 3 and 255 return the enable byte as it is, even when it is 2. Selector 2 returns
  // the sub-option only when the enable byte is exactly 1: bytes 1 and 2 give 2, but 2 and 5 give
  // 0. Other selectors are rejected without a write, and 0x101 shows that the selector is not cut
  // down to its low byte.
  struct {
    UINT8 Enable, SubOption;
    UINT32 Selector;
    EFI_STATUS Status;
    UINT8 Value;
  } const Cases[] = {
      {1, 2, 1, EFI_SUCCESS, 1},
      {1, 2, 2, EFI_SUCCESS, 2},
      {1, 2, 3, EFI_SUCCESS, 1},
      {1, 2, 255, EFI_SUCCESS, 1},
      {0, 2, 2, EFI_SUCCESS, 0},
      {0, 2, 1, EFI_SUCCESS, 0},
      {2, 5, 2, EFI_SUCCESS, 0},
      {2, 5, 1, EFI_SUCCESS, 2},
      {2, 5, 3, EFI_SUCCESS, 2},
      {1, 2, 0, EFI_INVALID_PARAMETER, Untouched8},
      {1, 2, 4, EFI_INVALID_PARAMETER, Untouched8},
      {1, 2, 254, EFI_INVALID_PARAMETER, Untouched8},
      {1, 2, 256, EFI_INVALID_PARAMETER, Untouched8},
      {1, 2, 0x101, EFI_INVALID_PARAMETER, Untouched8},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "enable " << int{Case.Enable} << " sub " << int{Case.SubOption} << " selector "
                                    << Case.Selector);
    // The two setup bytes are handed over when the record is built, so each row needs its own
    // record.
    USB_POLICY_PROTOCOL Record = BuiltinRecord(Case.Enable, Case.SubOption);
    UINT8 Value = Untouched8;
    EXPECT_STATUS(Case.Status, Record.GetSetupOption(&Record, Case.Selector, &Value));
    EXPECT_EQ(Case.Value, Value);
  }
}

// ---- NULL record and pointer arguments ----

TEST(NullArguments, RejectedWithoutWriting) {
  USB_POLICY_PROTOCOL Record = BuiltinRecord(1, 2);
  UINT8 PortPath[] = {0x02, FF, FF, FF, FF, FF};
  UINT8 Byte = Untouched8;
  UINT16 Word = Untouched16;
  UINT32 Dword = Untouched32;
  CONTROLLER_POLICY Policy{.Flag = Untouched8, .Reserved = {}, .Value = Untouched32};

  // The calls run while this array is being initialised, so all of them have finished before the
  // loop looks at a status. They share the output variables, and a write by any one of them would
  // show in the checks after the loop.
  struct {
    const char *Name;
    EFI_STATUS Status;
  } const Cases[] = {
      {"setup: NULL This", GetSetupOption(nullptr, 1, &Byte)},
      {"setup: NULL Value", GetSetupOption(&Record, 1, nullptr)},
      {"controller: NULL This", GetControllerPolicy(nullptr, 0, 0, &Policy)},
      {"controller: NULL Policy", GetControllerPolicy(&Record, 0, 0, nullptr)},
      {"port: NULL This", GetPortPolicy(nullptr, 0, 0x00A0, PortPath, &Byte)},
      {"port: NULL PortPath", GetPortPolicy(&Record, 0, 0x00A0, nullptr, &Byte)},
      {"port: NULL Value", GetPortPolicy(&Record, 0, 0x00A0, PortPath, nullptr)},
      {"device: NULL This", GetDevicePolicy(nullptr, 0, 1, 2, 3, 4, 5, &Byte, &Word)},
      {"device: NULL Flag", GetDevicePolicy(&Record, 0, 1, 2, 3, 4, 5, nullptr, &Word)},
      {"setting: NULL This", GetDeviceSetting(nullptr, 0, 0, 0, 0, 0, 0x61, &Dword)},
      {"setting: NULL Value", GetDeviceSetting(&Record, 0, 0, 0, 0, 0, 0x61, nullptr)},
      {"by index: NULL Result", GetControllerByIndex(&Record, 0, 0xFF, nullptr)},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Case.Status);
  }
  // GetPortPolicy writes a default of 1 when nothing matches, so an unchanged Byte also shows that
  // the arguments are checked before that default goes out.
  EXPECT_EQ(Untouched8, Byte);
  EXPECT_EQ(Untouched16, Word);
  EXPECT_EQ(Untouched32, Dword);
  EXPECT_EQ(Untouched8, Policy.Flag);
  EXPECT_EQ(Untouched32, Policy.Value);
}

// Unlike the other operations, this one accepts a null record and answers EFI_NOT_FOUND. It still
// requires Result, as the test above shows.
TEST(NullArguments, ByIndexNeedsNoRecord) {
  CONTROLLER_ADDRESS Result{.Address = 0x1111, .Value = Untouched32};
  EXPECT_STATUS(EFI_NOT_FOUND, GetControllerByIndex(nullptr, 0, 0xFF, &Result));
  EXPECT_EQ(0x1111u, Result.Address);
}

}  // namespace
