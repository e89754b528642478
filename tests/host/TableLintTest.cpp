// SPDX-License-Identifier: BSD-2-Clause-Patent
// The table lint on small tables built for each finding, and on tables that
// have none.
#include <gtest/gtest.h>

#include <vector>

#include "model/TableEntries.h"
#include "policy/Board.h"
#include "tools/lint/TableLint.h"

namespace {

using PolicyModel::ControllerEntry;
using PolicyModel::DeviceEntry;
using UsbPolicyLint::Finding;

// Runs the table lint over small tables held in memory and compares its findings, as text, with
// the exact wording expected. Config starts with six tables that give no finding. Each case takes
// a fresh Config, alters it through its own function and expects one finding or none, so a case
// cannot affect the next. All joins the findings into one string, which makes an extra, missing or
// reworded finding fail alike.
constexpr UINT8 FF = 0xFF;

// Flag 1 and a nonzero address keep the entry usable by index, so a finding can only come from the
// id, the scope or the order.
CONTROLLER_POLICY_ENTRY Controller(UINT16 Id, UINT32 Scope, UINT64 Address = 0x1000) {
  return ControllerEntry({.Address = Address, .ControllerId = Id, .Scope = Scope, .Flag = 1});
}
// A one-port path keeps FF in its second byte: First 1 alone gives the path {1, 0xFF}.
PORT_POLICY_ENTRY Port(UINT16 Id, UINT32 Scope, UINT8 First, UINT8 Second = FF) {
  const UINT8 Path[] = {First, Second};
  return UsbPolicy::PortEntry(Id, Path, Scope);
}
DEVICE_POLICY_ENTRY Device(UINT32 Scope, UINT16 Vendor, UINT16 Product, UINT8 Class = FF) {
  return DeviceEntry({.Scope = Scope, .VendorId = Vendor, .ProductId = Product, .Class = Class});
}

struct Config {
  std::vector<CONTROLLER_POLICY_ENTRY> Controllers = {Controller(0x00A0, 3), Controller(0xFFFF, 0xFF)};
  std::vector<PORT_POLICY_ENTRY> Ports = {Port(0x00A0, 0xFF, 1), Port(0x00A0, 0xFF, 2)};
  std::vector<DEVICE_POLICY_ENTRY> Devices = {Device(0xFF, 0x1234, 0x5678), Device(0xFF, 0xFFFF, 0xFFFF)};
  std::vector<DEVICE_SETTING_ENTRY> Class0 = {{0x1234, 0x5678, 0x05, 1}, {0, 0, 0x61, 2}};
  std::vector<INTERFACE_SETTING_ENTRY> Class1 = {{0x1234, 0x5678, 3, {}, 0x105, 3}};
  std::vector<DEVICE_SETTING_ENTRY> Class2 = {{0x1234, 0x5678, 0x205, 4}};

  std::vector<Finding> Lint() const {
    return UsbPolicyLint::Lint({.ControllerTable = {Controllers.data(), Controllers.size()},
                                .PortTable = {Ports.data(), Ports.size()},
                                .DeviceTable = {Devices.data(), Devices.size()},
                                .Class0SettingTable = {Class0.data(), Class0.size()},
                                .Class1SettingTable = {Class1.data(), Class1.size()},
                                .Class2SettingTable = {Class2.data(), Class2.size()}});
  }
};

// No findings give an empty string, which is what the clean cases compare with.
std::string All(const std::vector<Finding> &Findings) {
  std::string Text;
  for (const Finding &One : Findings) Text += UsbPolicyLint::Describe(One) + "\n";
  return Text;
}

TEST(TableLint, CleanTablesHaveNoFinding) { EXPECT_EQ("", All(Config{}.Lint())); }

TEST(TableLint, EachFindingOnATableBuiltForIt) {
  struct Case {
    const char *Name;
    // A plain function pointer, so the lambdas below cannot capture anything and work only on the
    // Config passed in.
    void (*Break)(Config &);
    const char *Expected;  // the whole, single finding
  };
  const Case Cases[] = {
      {"controller shadowed by a catch-all",
       [](Config &C) {
         // Controller 0xFFFF is a wildcard here, so entry 0 already answers for 0x00A0 in scope 3.
         C.Controllers = {Controller(0xFFFF, 3), Controller(0x00A0, 3)};
       },
       "ControllerTable[1]: unreachable by GetControllerPolicy: entry 0 matches every query it matches"},
      {"controller scope 0xFF handed out by index",
       [](Config &C) {
         // Both entries have scope 0xFF, yet only entry 0 is reported: the last entry is never
         // handed out by index.
         C.Controllers = {Controller(0x00A0, 0xFF), Controller(0xFFFF, 0xFF)};
       },
       "ControllerTable[0]: Scope 0xFF is no wildcard for GetControllerByIndex, which compares it exactly: the entry "
       "is handed out by index only for a scope argument of 0xFF"},
      {"port duplicate",
       [](Config &C) {
         C.Ports = {Port(0x00A0, 0xFF, 1), Port(0x00A0, 0xFF, 1)};
       },
       "PortTable[1]: unreachable: an exact duplicate of entry 0"},
      {"port shadowed by its scope wildcard",
       [](Config &C) {
         // Scope 0xFF in entry 0 takes in scope 4, and the controller and path are the same.
         C.Ports = {Port(0x00A0, 0xFF, 1), Port(0x00A0, 4, 1)};
       },
       "PortTable[1]: unreachable: entry 0 matches every query it matches"},
      {"port controller 0xFFFF",
       [](Config &C) {
         C.Ports = {Port(0x00A0, 0xFF, 1), Port(0xFFFF, 0xFF, 1)};
       },
       "PortTable[1]: ControllerId 0xFFFF is no wildcard in the port table: the entry matches only controller 0xFFFF"},
      {"device shadowed",
       [](Config &C) {
         // Entry 0 accepts any scope, product and class for vendor 0x1234, which covers the
         // narrower entry 1.
         C.Devices = {Device(0xFF, 0x1234, 0xFFFF), Device(7, 0x1234, 0x5678, 8)};
       },
       "DeviceTable[1]: unreachable: entry 0 matches every query it matches"},
      {"device scope shadowed by its low 16 bits",
       [](Config &C) {
         // Only the low 16 bits of a device scope are compared: both values reduce to 0x0007, so
         // entry 0 takes every query meant for entry 1.
         C.Devices = {Device(0x00010007, 0x1234, 0x5678), Device(0x00020007, 0x1234, 0x5678)};
       },
       "DeviceTable[1]: unreachable: entry 0 matches every query it matches"},
      {"device scope that looks like a wildcard",
       [](Config &C) {
         // The low 16 bits are 0x00FF, but the wildcard test looks at the whole value, so this
         // entry is not a catch-all for scope.
         C.Devices = {Device(0x000100FF, 0x1234, 0x5678), Device(0xFF, 0xFFFF, 0xFFFF)};
       },
       "DeviceTable[0]: Scope 0x100FF is no wildcard (only the whole value 0xFF is): it matches only scope 0x00FF"},
      {"setting vendor above 0xFFFF", [](Config &C) { C.Class0[0].VendorId = 0x10000; },
       "Class0SettingTable[0]: unreachable: VendorId 0x10000 or ProductId 0x5678 is above 0xFFFF, and queries "
       "carry 16-bit identifiers"},
      {"setting of another class", [](Config &C) { C.Class2[0].SettingId = 0x105; },
       "Class2SettingTable[0]: unreachable: bits 8-15 of SettingId 0x105 select Class1SettingTable, not this table"},
      {"global setting with a vendor", [](Config &C) { C.Class0[1].VendorId = 0x1234; },
       "Class0SettingTable[1]: unreachable: SettingId 0x61 is a global setting (above 31), which is looked up "
       "with vendor and product 0"},
      {"negative identifier is per-device, no finding", [](Config &C) { C.Class0[0].SettingId = 0x80000005; }, ""},
      {"interface 256", [](Config &C) { C.Class1[0].Interface = 256; },
       "Class1SettingTable[0]: unreachable: Interface 256 is refused (it must be below 256)"},
      {"setting duplicate",
       [](Config &C) {
         // The keys 1, 2, 3 are equal but the values 4 and 5 differ, so the finding speaks of
         // shadowing, not of an exact duplicate.
         C.Class0 = {{1, 2, 3, 4}, {1, 2, 3, 5}};
       },
       "Class0SettingTable[1]: unreachable: entry 0 matches every query it matches"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    Config C;
    One.Break(C);
    // All ends each finding with a newline, so one is added here unless no finding is expected.
    const std::string Expected = *One.Expected ? std::string(One.Expected) + "\n" : "";
    EXPECT_EQ(Expected, All(C.Lint()));
  }
}

// Shadowing runs only from an earlier entry to a later one. Here scope 7 stops at device entry 0
// while scope 8 goes on to entry 1, so both entries stay reachable.
TEST(TableLint, SpecificEntryAfterAWiderOneIsNotShadowedTheOtherWayRound) {
  Config C;
  C.Devices = {Device(7, 0x1234, 0x5678), Device(0xFF, 0x1234, 0x5678)};  // the wider one comes second
  C.Ports = {Port(0x00A0, 4, 1), Port(0x00A0, 0xFF, 1)};
  EXPECT_EQ("", All(C.Lint()));
}

}  // namespace
