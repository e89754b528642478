/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* UsbPolicyConsumer.efi: the example consumer as a UEFI application that
 * prints what it learnt: each answer's value, or "not written" (with the
 * status) when the operation did not write it. */
#include "UsbPolicyConsumer.h"

/* Stops at 80 characters and silently drops the rest, which leaves the tail of the caller's
   112-element buffer for digits and the line ending. */
static void Append(CHAR16 *Line, UINTN *Length, const char *Text) {
  while (*Text != 0 && *Length < 80) {
    Line[(*Length)++] = (CHAR16)*Text++;
  }
}

static void AppendHex(CHAR16 *Line, UINTN *Length, UINT64 Value) {
  int Shift;
  BOOLEAN Started = FALSE;
  Append(Line, Length, "0x");
  for (Shift = 60; Shift >= 0; Shift -= 4) {
    const unsigned Digit = (unsigned)((Value >> Shift) & 0xF);
    /* Leading zeros are skipped, but the last digit is always written: 0xA0 gives "0xA0" and 0
       gives "0x0". */
    if (Digit != 0 || Started || Shift == 0) {
      /* No bound is checked here: from 80, sixteen digits reach 96, and CR, LF and the terminator
         end at 99 of 112. */
      Line[(*Length)++] = (CHAR16)(Digit < 10 ? '0' + Digit : 'A' + Digit - 10);
      Started = TRUE;
    }
  }
}

static void PrintAnswer(VOID *Context, const char *Label, EFI_STATUS Status, BOOLEAN Written, UINT64 Value) {
  /* UsbPolicyConsumerReport passes Context through untouched, so it must be the system table. */
  EFI_SYSTEM_TABLE *SystemTable = (EFI_SYSTEM_TABLE *)Context;
  CHAR16 Line[112];
  UINTN Length = 0;
  Append(Line, &Length, Label);
  Append(Line, &Length, " ");
  if (Written) {
    AppendHex(Line, &Length, Value);
  } else {
    Append(Line, &Length, "not written (status ");
    AppendHex(Line, &Length, Status);
    Append(Line, &Length, ")");
  }
  Line[Length++] = '\r';
  Line[Length++] = '\n';
  Line[Length] = 0;
  SystemTable->ConOut->OutputString(SystemTable->ConOut, Line);
}

EFI_STATUS EFIAPI UsbPolicyConsumerMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  USB_POLICY_CONSUMER_RESULT Result;
  EFI_STATUS Status;
  (void)ImageHandle;
  Status = UsbPolicyConsumerRun(SystemTable->BootServices, &Result);
  if (EFI_ERROR(Status)) {
    /* Written is FALSE, so the status is printed and the 0 ignored. */
    PrintAnswer(SystemTable, "no USB_POLICY_PROTOCOL record:", Status, FALSE, 0);
    return Status;
  }
  UsbPolicyConsumerReport(&Result, PrintAnswer, SystemTable);
  /* Operations that failed individually show only in the printed lines. */
  return EFI_SUCCESS;
}
