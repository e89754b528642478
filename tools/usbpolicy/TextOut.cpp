// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/usbpolicy/TextOut.h"

#include "uefi/StatusNames.h"

// Formats text and numbers through Char into one fixed buffer; Flush terminates it, hands it to
// the sink and empties it, so text reaches the sink only when the buffer fills or Line is called.
void TextOut::Flush() {
  Buffer[Length] = 0;
  Output(Context, Buffer);
  Length = 0;
}

TextOut &TextOut::Char(char Character) {
  // A line longer than the buffer is handed over in pieces.
  if (Length + 1 >= sizeof Buffer) Flush();
  Buffer[Length++] = Character;
  return *this;
}

TextOut &TextOut::Text(const char *String) {
  while (*String != 0) Char(*String++);
  return *this;
}

TextOut &TextOut::Hex(UINT64 Value, unsigned Digits) {
  Text("0x");
  // Sixteen nibbles hold any UINT64. They are collected lowest first and printed in reverse after
  // the padding: 0x1A with Digits 4 gives 0x001A.
  char Digit[16];
  unsigned Count = 0;
  do {
    const unsigned Nibble = Value & 0xF;
    Digit[Count++] = static_cast<char>(Nibble < 10 ? '0' + Nibble : 'A' + Nibble - 10);
    Value >>= 4;
  } while (Value != 0);
  for (unsigned Pad = Count; Pad < Digits && Pad < 16; ++Pad) Char('0');
  while (Count > 0) Char(Digit[--Count]);
  return *this;
}

TextOut &TextOut::Byte(UINT8 Value) {
  const char *Digits = "0123456789ABCDEF";
  return Char(Digits[Value >> 4]).Char(Digits[Value & 0xF]);
}

TextOut &TextOut::Decimal(UINT64 Value) {
  // The largest UINT64 has 20 decimal digits; zero still yields one.
  char Digit[20];
  unsigned Count = 0;
  do {
    Digit[Count++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) Char(Digit[--Count]);
  return *this;
}

TextOut &TextOut::Status(EFI_STATUS Value) {
  const char *Name = StatusName(Value);
  return Name != nullptr ? Text(Name) : Hex(Value);
}

void TextOut::Line() { Flush(); }
