// SPDX-License-Identifier: BSD-2-Clause-Patent
// Line-buffered text output for the shell tool: ASCII text assembled into
// lines and handed to a sink (the console on the target, a string in tests).
#ifndef USB_POLICY_TOOLS_TEXT_OUT_H_
#define USB_POLICY_TOOLS_TEXT_OUT_H_

#include "uefi/UefiBase.h"

class TextOut {
 public:
  using Sink = void (*)(void *Context, const char *Line);
  // The longest line a sink is handed; a longer line reaches it in pieces.
  static constexpr UINTN LineLength = 255;
  TextOut(Sink LineSink, void *SinkContext) : Output(LineSink), Context(SinkContext) {}

  TextOut &Text(const char *String);
  TextOut &Char(char Character);
  // Hexadecimal with a 0x prefix, zero-padded to Digits when given.
  TextOut &Hex(UINT64 Value, unsigned Digits = 0);
  // Two hex digits, no prefix.
  TextOut &Byte(UINT8 Value);
  TextOut &Decimal(UINT64 Value);
  // An EFI_STATUS by name where it has one.
  TextOut &Status(EFI_STATUS Value);
  // Ends the line and hands it to the sink.
  void Line();

 private:
  void Flush();
  Sink Output;
  void *Context;
  char Buffer[LineLength + 1];
  UINTN Length = 0;
};

#endif
