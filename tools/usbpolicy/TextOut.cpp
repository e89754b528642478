#include "tools/usbpolicy/TextOut.h"

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

const char *StatusName(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS: return "EFI_SUCCESS";
    case EFI_INVALID_PARAMETER: return "EFI_INVALID_PARAMETER";
    case EFI_UNSUPPORTED: return "EFI_UNSUPPORTED";
    case EFI_BUFFER_TOO_SMALL: return "EFI_BUFFER_TOO_SMALL";
    case EFI_DEVICE_ERROR: return "EFI_DEVICE_ERROR";
    case EFI_OUT_OF_RESOURCES: return "EFI_OUT_OF_RESOURCES";
    case EFI_NOT_FOUND: return "EFI_NOT_FOUND";
    case EFI_ACCESS_DENIED: return "EFI_ACCESS_DENIED";
    case EFI_ALREADY_STARTED: return "EFI_ALREADY_STARTED";
    case USB_POLICY_NOT_HANDLED: return "USB_POLICY_NOT_HANDLED";
    default: return nullptr;
  }
}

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
