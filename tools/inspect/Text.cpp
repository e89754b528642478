// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/Text.h"

namespace UsbPolicyInspect {

namespace {
// Turns numbers and arbitrary bytes into printable ASCII, both through this one table of
// upper-case digits.
constexpr char Digits[] = "0123456789ABCDEF";
}  // namespace

std::string Hex(uint64_t Value, unsigned Width) {
  std::string Text;
  // Runs at least once, so 0 gives "0x0". Width only pads: 0x1F at width 4 gives "0x001F".
  do {
    Text.insert(Text.begin(), Digits[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  if (Text.size() < Width) Text.insert(0, Width - Text.size(), '0');
  return "0x" + Text;
}

std::string Escaped(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (const char C : Text) {
    // Where char is signed, a byte such as 0xE9 would be negative and index outside Digits.
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte == '\\') {
      Out += "\\\\";
    } else if (Byte >= 0x20 && Byte < 0x7F) {
      Out.push_back(C);
    } else {
      Out += "\\x";
      Out.push_back(Digits[Byte >> 4]);
      Out.push_back(Digits[Byte & 0xF]);
    }
  }
  return Out;
}

}  // namespace UsbPolicyInspect
