// SPDX-License-Identifier: BSD-2-Clause-Patent
// The reverse of the compiler: a policy source written from six tables (as an
// image holds them), whose compilation gives the same tables. Entries a rule
// says exactly become rules (a controller or port refusal, a device allow or
// refusal, default = "refuse" for a closing catch-all); every other entry is
// written as it is ([[controller-entry]], [[port-entry]], [[device-entry]],
// [[setting]]). An image names no controller: each one a rule needs is
// declared as pci-BB-DD-F after its PCI location.
#ifndef USB_POLICY_TOOLS_BOARD_SOURCE_EXPORT_H_
#define USB_POLICY_TOOLS_BOARD_SOURCE_EXPORT_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/board/SourceCompiler.h"

namespace UsbPolicySource {

// The source's text; empty with Error set when the tables cannot be written
// as a source (an empty table, a reserved byte that is not zero, a
// CombineSubOption other than 0 and 1). Origin says in a comment what the
// tables were read from.
std::string SourceFromTables(const CompiledTables &Tables, const std::string &Board, const std::string &Origin,
                             std::string &Error);

// The tables from their bytes in the record's order (whole entries), as the
// inspector reads them out of an image. False, with Error set, when a
// table's bytes are no whole number of entries.
bool TablesFromBytes(const std::array<std::vector<uint8_t>, 6> &Bytes, UINT32 CombineSubOption, CompiledTables &Out,
                     std::string &Error);

}  // namespace UsbPolicySource

#endif  // USB_POLICY_TOOLS_BOARD_SOURCE_EXPORT_H_
