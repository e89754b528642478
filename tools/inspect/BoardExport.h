// SPDX-License-Identifier: BSD-2-Clause-Patent
// The inspector's export: a driver's tables as a board configuration file
// that, built, gives the same table bytes. Every field of every entry is
// written, reserved ones too, so nothing is left to a default.
#ifndef USB_POLICY_TOOLS_INSPECT_BOARD_EXPORT_H_
#define USB_POLICY_TOOLS_INSPECT_BOARD_EXPORT_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "policy/Tables.h"

namespace UsbPolicyInspect {

struct BoardTables {
  std::string Board;  // the board's name, as the image's descriptor gives it (one a build accepts)
  uint32_t CombineSubOption = 0;
  // The tables' bytes by position (policy/Tables.h), whole entries.
  std::array<std::vector<uint8_t>, UsbPolicy::PolicyTable::Count> Bytes;
};

// The file's lines; empty, with Error set, when the tables cannot be
// written as a board file (a table without entries, a board name a build
// would refuse). Nothing read from an input other than the board's checked
// name and the entries' numbers reaches the file: no path, no free text.
std::vector<std::string> BoardFile(const BoardTables &Tables, std::string &Error);

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_BOARD_EXPORT_H_
