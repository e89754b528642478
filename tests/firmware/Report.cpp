// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Report.h"

namespace Report {
namespace {

// Sends test output to the serial port by direct port I/O, without firmware services. The check
// functions print only failures and add them to FailureCount, which Finish turns into the verdict
// and the exit code.
constexpr UINT16 Com1 = 0x3F8;
constexpr UINT16 DebugExitPort = 0xF4;
unsigned FailureCount;

inline void Out8(UINT16 Port, UINT8 Value) { __asm__ volatile("outb %0, %1" : : "a"(Value), "Nd"(Port)); }
inline UINT8 In8(UINT16 Port) {
  UINT8 Value;
  __asm__ volatile("inb %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

// The wait is bounded, so a port that never becomes ready slows output but cannot hang the test;
// the character is then written anyway.
void Put(char Character) {
  // Wait for the transmitter holding register to empty.
  for (unsigned Spin = 0; Spin < 100000 && (In8(Com1 + 5) & 0x20) == 0; ++Spin) {}
  Out8(Com1, static_cast<UINT8>(Character));
}

}  // namespace

void Text(const char *String) {
  for (; *String != 0; ++String) {
    if (*String == '\n') Put('\r');
    Put(*String);
  }
}

void Hex(UINT64 Value) {
  Text("0x");
  bool Started = false;
  // Goes from the top digit down, skipping leading zeros: 0x2A prints "0x2A", and the Shift == 0
  // case makes zero print "0x0".
  for (int Shift = 60; Shift >= 0; Shift -= 4) {
    const unsigned Digit = (Value >> Shift) & 0xF;
    if (Digit != 0 || Started || Shift == 0) {
      Put(static_cast<char>(Digit < 10 ? '0' + Digit : 'A' + Digit - 10));
      Started = true;
    }
  }
}

void Line(const char *String) {
  Text(String);
  Text("\n");
}

void Check(bool Passed, const char *What) {
  if (!Passed) {
    ++FailureCount;
    Text("  check failed: ");
    Line(What);
  }
}

void CheckValue(UINT64 Expected, UINT64 Actual, const char *What) {
  if (Expected != Actual) {
    ++FailureCount;
    Text("  check failed: ");
    Text(What);
    Text(": expected ");
    Hex(Expected);
    Text(", got ");
    Hex(Actual);
    Text("\n");
  }
}

void CheckStatus(EFI_STATUS Expected, EFI_STATUS Actual, const char *What) { CheckValue(Expected, Actual, What); }

void Finish(const char *Scenario) {
  Text("SCENARIO ");
  Text(Scenario);
  Line(FailureCount == 0 ? ": PASS" : ": FAIL");
  // QEMU exits with twice the written value plus one, so 0x10 becomes 33 and 0x11 becomes 35.
  Out8(DebugExitPort, FailureCount == 0 ? 0x10 : 0x11);
  // Without the exit device execution continues here, and an interrupt can wake hlt, hence the
  // loop.
  for (;;) {
    __asm__ volatile("hlt");
  }
}

}  // namespace Report
