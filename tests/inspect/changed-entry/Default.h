// SPDX-License-Identifier: BSD-2-Clause-Patent
// The default board with one table entry changed: DeviceTable[0] (the
// device singled out) answers Value 7. Named Default, as the default board
// is, so that an inspector's diff of the two images finds that entry and
// nothing else.
#pragma once

#define UsbPolicyBoard UsbPolicyDefaultBoard
#include "boards/Default.h"
#undef UsbPolicyBoard

namespace UsbPolicyChangedEntry {
constexpr DEVICE_POLICY_ENTRY WithValue(DEVICE_POLICY_ENTRY Entry, UINT16 Value) {
  Entry.Value = Value;
  return Entry;
}
}  // namespace UsbPolicyChangedEntry

struct UsbPolicyBoard : UsbPolicyDefaultBoard {
  static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {
      UsbPolicyChangedEntry::WithValue(UsbPolicyDefaultBoard::DeviceTable[0], 7),
      UsbPolicyDefaultBoard::DeviceTable[1],
      UsbPolicyDefaultBoard::DeviceTable[2],
  };
};
