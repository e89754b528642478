// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two routines the compiler may emit calls to for structure copies and
// zero-initialisation. Linked into the EFI applications (the shell tool, the
// test application); the driver avoids both patterns and links none of it.
#include "uefi/UefiBase.h"

extern "C" {
void *memcpy(void *Destination, const void *Source, UINTN Size);
void *memset(void *Buffer, int Value, UINTN Size);

void *memcpy(void *Destination, const void *Source, UINTN Size) {
  auto *To = static_cast<volatile UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Size; ++Index)
    To[Index] = From[Index];
  return Destination;
}

void *memset(void *Buffer, int Value, UINTN Size) {
  auto *To = static_cast<volatile UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Size; ++Index)
    To[Index] = static_cast<UINT8>(Value);
  return Buffer;
}
}
