// SPDX-License-Identifier: BSD-2-Clause-Patent
// The benchmark's large board: 16 times the default board's counts (16
// controller entries, 480 ports, 48 devices, 80, 16 and 16 settings), so
// that a full scan's cost per entry shows apart from a call's fixed cost.
// Built only for the benchmarks, for the driver and for the plain
// transcription alike.
//
// Each table starts with the default board's entries where the benchmark
// cases find them (bench/Cases.h), and adds entries like the default ones
// that the cases' queries do not match: controllers of their own, ports
// behind a hub on the default ports, devices and settings of other
// identifiers. The catch-alls stay where a full scan reaches them last.
#pragma once

#include "policy/Board.h"

// A specific controller, K from 1 to 15.
#define BENCH_CONTROLLER(K)                                                                              \
  {                                                                                                      \
    .Address = 0xFE000000u + (K)*0x10000u, .Reserved = 0, .ControllerId = 0x0100 + (K), .Reserved1 = {}, \
    .Scope = 0xFF, .Flag = 1, .Reserved2 = {}, .Value = (K)                                              \
  }

// The default board's thirty ports, each behind port K of a hub.
#define BENCH_PORTS_BEHIND_HUB(K)                                                             \
  UsbPolicy::PortEntry(0x00E8, {0x00, 0x02, K}), UsbPolicy::PortEntry(0x00A0, {0x02, K}),     \
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x03, K}), UsbPolicy::PortEntry(0x00A0, {0x03, K}), \
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x00, K}), UsbPolicy::PortEntry(0x00A0, {0x04, K}), \
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x02, K}), UsbPolicy::PortEntry(0x00A0, {0x06, K}), \
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x03, K}), UsbPolicy::PortEntry(0x00A0, {0x07, K}), \
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x04, K}), UsbPolicy::PortEntry(0x00A0, {0x08, K}), \
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x05, K}), UsbPolicy::PortEntry(0x00A0, {0x09, K}), \
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x04, K}), UsbPolicy::PortEntry(0x00A0, {0x0A, K}), \
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x05, K}), UsbPolicy::PortEntry(0x00A0, {0x0B, K}), \
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x06, K}), UsbPolicy::PortEntry(0x00A0, {0x0C, K}), \
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x07, K}), UsbPolicy::PortEntry(0x00A0, {0x0D, K}), \
      UsbPolicy::PortEntry(0x00A0, {0x0E, K}), UsbPolicy::PortEntry(0x00A0, {0x11, K}),       \
      UsbPolicy::PortEntry(0x00A0, {0x12, K}), UsbPolicy::PortEntry(0x00A0, {0x13, K}),       \
      UsbPolicy::PortEntry(0x00A0, {0x14, K}), UsbPolicy::PortEntry(0x00E8, {0x01, K}),       \
      UsbPolicy::PortEntry(0x00D0, {0x01, K}), UsbPolicy::PortEntry(0xFFFF, {0x00, 0x00, 0x00, 0x00, 0x00, K}, 0)

// Like the default board's three devices, without its catch-all: one
// device by vendor and product, one class, one scope-0 entry.
#define BENCH_DEVICES(K)                                                                                            \
  {.Scope = 0xFF,                                                                                                   \
   .VendorId = 0x1000 + (K),                                                                                        \
   .ProductId = 0x2000 + (K),                                                                                       \
   .Class = 0xFF,                                                                                                   \
   .SubClass = 0xFF,                                                                                                \
   .Protocol = 0xFF,                                                                                                \
   .Flag = 0,                                                                                                       \
   .Value = (K),                                                                                                    \
   .Reserved = {}},                                                                                                 \
      {.Scope = 0xFF,                                                                                               \
       .VendorId = 0xFFFF,                                                                                          \
       .ProductId = 0xFFFF,                                                                                         \
       .Class = 0x10 + (K),                                                                                         \
       .SubClass = 0xFF,                                                                                            \
       .Protocol = 0xFF,                                                                                            \
       .Flag = 0,                                                                                                   \
       .Value = (K),                                                                                                \
       .Reserved = {}},                                                                                             \
  {                                                                                                                 \
    .Scope = 0, .VendorId = (K), .ProductId = (K), .Class = 0, .SubClass = 0, .Protocol = 0, .Flag = 0, .Value = 0, \
    .Reserved = {}                                                                                                  \
  }

// Like the default board's five class-0 settings: four global settings of
// other identifiers and one per-device setting.
#define BENCH_CLASS0_SETTINGS(K)                                                        \
  {.VendorId = 0, .ProductId = 0, .SettingId = 0x6C + 4 * (K), .Value = (K)},           \
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x6D + 4 * (K), .Value = (K)},       \
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x6E + 4 * (K), .Value = (K)},       \
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x6F + 4 * (K), .Value = (K)}, {     \
    .VendorId = 0x1000 + (K), .ProductId = 0x2000 + (K), .SettingId = (K), .Value = (K) \
  }

// Takes the name of an entry macro and expands it for K = 1 to 15 in rising order, so a copy's
// place in its table follows from K. One MACRO(K) may stand for several entries: thirty ports,
// three devices or five class-0 settings. There is no comma after the last copy, so each use
// supplies its own. Changing the number of copies changes the table sizes asserted at the end and
// the scan counts written in bench/Cases.h.
#define BENCH_FIFTEEN(MACRO)                                                                                      \
  MACRO(1), MACRO(2), MACRO(3), MACRO(4), MACRO(5), MACRO(6), MACRO(7), MACRO(8), MACRO(9), MACRO(10), MACRO(11), \
      MACRO(12), MACRO(13), MACRO(14), MACRO(15)

// K sets both the interface and the id, and a query must give both: interface 15 with id 0x10F
// finds copy 15, while interface 3 with id 0x105 finds nothing. K must stay below 256, because
// GetDeviceSetting rejects larger interfaces and the id would leave the 0x01xx group.
#define BENCH_CLASS1_SETTING(K) \
  { .VendorId = 0, .ProductId = 0, .Interface = (K), .Reserved = {}, .SettingId = 0x100 + (K), .Value = (K) }
// The ids run from 0x201 to 0x20F, inside the 0x02xx group that GetDeviceSetting sends to this
// table. Vendor and product 0 are literal values here, not wildcards.
#define BENCH_CLASS2_SETTING(K) \
  { .VendorId = 0, .ProductId = 0, .SettingId = 0x200 + (K), .Value = (K) }

// clang-format off
struct UsbPolicyBoard : UsbPolicy::BoardDefaults {
  // The scan stops at the first match, so the 0xFFFF entry has to come last; placed earlier, it
  // would answer for the controllers after it. Id 0x0101 is found at entry 1, 0x010F at entry 15,
  // and 0x00A0 falls through to entry 16. Being last also keeps the catch-all out of
  // GetControllerByIndex, whose index 0 gives copy 1 with address 0xFE010000 and value 1.
  static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
      BENCH_FIFTEEN(BENCH_CONTROLLER),
      {.Address = 0, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF,
       .Flag = 1, .Reserved2 = {}, .Value = 0},
  };

  // The order within the thirty ports must be the same here and in BENCH_PORTS_BEHIND_HUB, since
  // the positions are computed from it. Copy K fills entries 30K + 1 to 30K + 30, and controller
  // 0x00A0 with path 02 K is second in its copy: entry 32 for K = 1 and 452 for K = 15, 420
  // entries apart. No 0x00A0 path starts with 05, so a query for port 05 reads all 480 entries.
  // The 0xFFFF entries do not end that scan, because the port table has no controller wildcard.
  static constexpr PORT_POLICY_ENTRY PortTable[] = {
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x02}), UsbPolicy::PortEntry(0x00A0, {0x02}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x03}), UsbPolicy::PortEntry(0x00A0, {0x03}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x00}), UsbPolicy::PortEntry(0x00A0, {0x04}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x02}), UsbPolicy::PortEntry(0x00A0, {0x06}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x03}), UsbPolicy::PortEntry(0x00A0, {0x07}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x04}), UsbPolicy::PortEntry(0x00A0, {0x08}),
      UsbPolicy::PortEntry(0x00D0, {0x00, 0x05}), UsbPolicy::PortEntry(0x00A0, {0x09}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x04}), UsbPolicy::PortEntry(0x00A0, {0x0A}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x05}), UsbPolicy::PortEntry(0x00A0, {0x0B}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x06}), UsbPolicy::PortEntry(0x00A0, {0x0C}),
      UsbPolicy::PortEntry(0x00E8, {0x00, 0x07}), UsbPolicy::PortEntry(0x00A0, {0x0D}),
      UsbPolicy::PortEntry(0x00A0, {0x0E}),       UsbPolicy::PortEntry(0x00A0, {0x11}),
      UsbPolicy::PortEntry(0x00A0, {0x12}),       UsbPolicy::PortEntry(0x00A0, {0x13}),
      UsbPolicy::PortEntry(0x00A0, {0x14}),       UsbPolicy::PortEntry(0x00E8, {0x01}),
      UsbPolicy::PortEntry(0x00D0, {0x01}),
      UsbPolicy::PortEntry(0xFFFF, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0),
      BENCH_FIFTEEN(BENCH_PORTS_BEHIND_HUB),
  };

  // One entry, fifteen groups of three and two closing entries make 48. The vendor and product
  // entry of copy K is number 3K - 1: 2 for K = 1 and 44 for K = 15. The class entries between
  // them cover classes 0x11 to 0x1F, so a query must use another class, such as 8, to get past
  // them: device 0x100F:0x200F with class 0x11 would stop at entry 3 with value 1. The catch-all
  // is entry 47, and the entry after it is not reached by a scan.
  static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
      {.Scope = 0xFF, .VendorId = 0x04BB, .ProductId = 0x0364, .Class = 0xFF, .SubClass = 0xFF,
       .Protocol = 0xFF, .Flag = 0, .Value = 0, .Reserved = {}},
      BENCH_FIFTEEN(BENCH_DEVICES),
      {.Scope = 0xFF, .VendorId = 0xFFFF, .ProductId = 0xFFFF, .Class = 0xFF, .SubClass = 0xFF,
       .Protocol = 0xFF, .Flag = 1, .Value = 0, .Reserved = {}},
      {.Scope = 0, .VendorId = 0, .ProductId = 0, .Class = 0, .SubClass = 0, .Protocol = 0,
       .Flag = 0, .Value = 0, .Reserved = {}},
  };

  // Copy K starts at entry 5K + 1. Its global ids start at 0x6C + 4K, the step of 4 keeping copies
  // apart: 0x70 is entry 6 and 0xA8 is entry 76. Id 0x65 lies in the gap between 0x64 and 0x70, so
  // looking it up reads all 80 entries. The per-device ids are K itself and must stay at 31 or
  // below, or GetDeviceSetting would look for them under vendor and product 0. The entry with
  // 0xFFFF twice is compared literally, so it does not act as a catch-all.
  static constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x61, .Value = 3000},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x62, .Value = 0},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x63, .Value = 20},
      {.VendorId = 0, .ProductId = 0, .SettingId = 0x64, .Value = 20000},
      {.VendorId = 0xFFFF, .ProductId = 0xFFFF, .SettingId = 0, .Value = 0},
      BENCH_FIFTEEN(BENCH_CLASS0_SETTINGS),
  };

  // The leading entry has id 0, which no id of the 0x01xx group can equal, so it is only stepped
  // over. It moves copy K to entry K + 1: id 0x101 is entry 2 and 0x10F is entry 16, 14 entries
  // apart.
  static constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .Interface = 0, .Reserved = {}, .SettingId = 0, .Value = 0},
      BENCH_FIFTEEN(BENCH_CLASS1_SETTING),
  };

  // Id 0x205 is present, as entry 6 with value 5, but only for vendor and product 0. A query for
  // it with vendor 1 and product 2 therefore reads all 16 entries and finds nothing; with 0 and 0
  // it would stop at the sixth. The first entry's id 0 is outside the 0x02xx group, so it matches
  // no query that gets here.
  static constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {
      {.VendorId = 0, .ProductId = 0, .SettingId = 0, .Value = 0},
      BENCH_FIFTEEN(BENCH_CLASS2_SETTING),
  };
};
// clang-format on

static_assert(UsbPolicy::EntriesIn(UsbPolicyBoard::ControllerTable) == 16 &&
                  UsbPolicy::EntriesIn(UsbPolicyBoard::PortTable) == 480 &&
                  UsbPolicy::EntriesIn(UsbPolicyBoard::DeviceTable) == 48 &&
                  UsbPolicy::EntriesIn(UsbPolicyBoard::Class0SettingTable) == 80 &&
                  UsbPolicy::EntriesIn(UsbPolicyBoard::Class1SettingTable) == 16 &&
                  UsbPolicy::EntriesIn(UsbPolicyBoard::Class2SettingTable) == 16,
              "16 times the default board's counts");
