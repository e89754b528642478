// SPDX-License-Identifier: BSD-2-Clause-Patent
// How the inspector writes numbers and untrusted text into its messages and
// files: one hexadecimal form, and one escaping for anything an input or a
// command line says (file names, PE section names, firmware file names).
#ifndef USB_POLICY_TOOLS_INSPECT_TEXT_H_
#define USB_POLICY_TOOLS_INSPECT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace UsbPolicyInspect {

// A number in hexadecimal with a 0x prefix, zero-padded to Digits when given.
std::string Hex(uint64_t Value, unsigned Digits = 0);

// Text as it may reach a terminal or a file: printable ASCII as it is, a
// backslash doubled and every other byte as \xHH. Whatever a name holds
// then cannot end a line, move the cursor or set a window title.
std::string Escaped(std::string_view Text);

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_TEXT_H_
