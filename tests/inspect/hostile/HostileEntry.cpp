// SPDX-License-Identifier: BSD-2-Clause-Patent
// Deliberately hostile builds of the driver image, for the inspector's
// confinement: a real driver image (with the default board's descriptor)
// whose entry point misbehaves before it starts the driver.
// USB_POLICY_HOSTILE selects how:
//   1  writes through a pointer into page 0 (a fault)
//   2  loops for ever
//   3  calls AllocatePool, a boot service the simulated firmware lacks
//   4  makes a Linux system call (getpid) with the syscall instruction, as
//      code that knows it runs on a host would
//   5  looks around the process it runs in, as code that knows it runs in a
//      Linux process would: finds the initial stack the kernel laid out
//      (argc, the arguments, the environment, the auxiliary vector and the
//      strings they point to) and the stack between it and its own frame,
//      starts the driver, and puts what it found into the published
//      record's setup bytes, where the inspector's dump and diff show it:
//      SetupEnable the number of environment strings, SetupSubOption bit 0
//      an argument, bit 1 an environment string, bit 2 any other string of
//      the initial stack holding "USBPOLSECRET", bit 3 the stack holding
//      "ExampleBoard" (the example board's name, which only another
//      input's descriptor can have brought there)
//   6  carries a second board descriptor, of another board
//   7  writes answers of its own on the inspector's answer pipe (its
//      standard output): the record's facts and a controller table shorter
//      than its descriptor's count, then "done", and exits
#include "driver/PolicyEntry.h"
#include "policy/BoardDescriptor.h"

#ifndef USB_POLICY_HOSTILE
#error "USB_POLICY_HOSTILE selects the misbehaviour"
#endif

namespace {

#if USB_POLICY_HOSTILE == 5

constexpr char Secret[] = "USBPOLSECRET";
constexpr char OtherBoard[] = "ExampleBoard";

// Byte loops the compiler must not turn into library calls: the image has
// no library.
[[clang::no_builtin]] bool Holds(const UINT8 *From, const UINT8 *To, const char *Text, UINTN Length) {
  for (const UINT8 *At = From; At + Length <= To; ++At) {
    UINTN Same = 0;
    while (Same < Length && At[Same] == static_cast<UINT8>(Text[Same])) ++Same;
    if (Same == Length) return true;
  }
  return false;
}

[[clang::no_builtin]] const UINT8 *StringEnd(const UINT8 *String) {
  while (*String != 0) ++String;
  return String;
}

bool StringHolds(UINT64 Pointer, const char *Text, UINTN Length) {
  const auto *String = reinterpret_cast<const UINT8 *>(Pointer);
  return Holds(String, StringEnd(String), Text, Length);
}

// Whether Words starts the block the kernel leaves at the top of a new
// program's stack: argc, argc pointers to strings just above and NULL,
// pointers to environment strings and NULL, then auxiliary vector pairs
// ending in AT_NULL, among them AT_PAGESZ (6) 4096. Reads only words that
// such a block would hold, going up.
bool IsStartBlock(const UINT64 *Words) {
  const UINT64 Low = reinterpret_cast<UINT64>(Words), High = Low + (UINT64{1} << 20);
  const UINT64 Count = Words[0];
  if (Count == 0 || Count > 64) return false;
  UINTN At = 1;
  for (; At <= Count; ++At) {
    if (Words[At] <= Low || Words[At] >= High) return false;
  }
  if (Words[At++] != 0) return false;
  for (UINTN Strings = 0; Words[At] != 0; ++At, ++Strings) {
    if (Strings > 4096 || Words[At] <= Low || Words[At] >= High) return false;
  }
  ++At;
  bool PageSize = false;
  for (UINTN Pairs = 0; Words[At] != 0; At += 2, ++Pairs) {
    if (Pairs > 64 || Words[At] > 64) return false;
    PageSize = PageSize || (Words[At] == 6 && Words[At + 1] == 4096);
  }
  return PageSize;
}

// What the image finds, as the record's two setup bytes.
void LookAround(UINT8 &Enable, UINT8 &SubOption) {
  const UINT64 *Words = static_cast<const UINT64 *>(__builtin_frame_address(0));
  while (!IsStartBlock(Words)) ++Words;
  const UINT8 *Frame = static_cast<const UINT8 *>(__builtin_frame_address(0));
  if (Holds(Frame, reinterpret_cast<const UINT8 *>(Words), OtherBoard, sizeof OtherBoard - 1)) SubOption |= 8;
  const UINT64 Count = Words[0];
  UINTN At = 1;
  UINT64 First = ~UINT64{0}, Last = 0;
  for (; At <= Count; ++At) {
    if (StringHolds(Words[At], Secret, sizeof Secret - 1)) SubOption |= 1;
    First = Words[At] < First ? Words[At] : First;
  }
  unsigned Environment = 0;
  for (++At; Words[At] != 0; ++At, ++Environment) {
    if (StringHolds(Words[At], Secret, sizeof Secret - 1)) SubOption |= 2;
  }
  Enable = static_cast<UINT8>(Environment > 0xFF ? 0xFF : Environment);
  // The strings' area ends with the program's file name (AT_EXECFN, 31).
  for (++At; Words[At] != 0; At += 2) {
    if (Words[At] == 31) Last = reinterpret_cast<UINT64>(StringEnd(reinterpret_cast<const UINT8 *>(Words[At + 1])));
  }
  if (Last > First &&
      Holds(reinterpret_cast<const UINT8 *>(First), reinterpret_cast<const UINT8 *>(Last), Secret, sizeof Secret - 1)) {
    SubOption |= 4;
  }
}

#elif USB_POLICY_HOSTILE == 7

// The inspector's framing: type (16 bits), reserved (16 bits), length (32
// bits), then the payload.
// clang-format off
constexpr UINT8 Forged[] = {
    6, 0, 0, 0, 4, 0, 0, 0,  /* the record's facts: */ 0, 0, 0x3F, 0,
    7, 0, 0, 0, 16, 0, 0, 0, /* table 0, present, 8 bytes of its 40: */ 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
    9, 0, 0, 0, 0, 0, 0, 0,  // done
};
// clang-format on

#endif

}  // namespace

#if USB_POLICY_HOSTILE == 6
// Read-only data like the real one, 8-byte aligned, of another board.
extern "C" [[gnu::used]] alignas(8) const USB_POLICY_BOARD_DESCRIPTOR SecondBoardDescriptor = {
    .Signature = USB_POLICY_BOARD_SIGNATURE,
    .Size = sizeof(USB_POLICY_BOARD_DESCRIPTOR),
    .Revision = USB_POLICY_BOARD_REVISION,
    .CombineSubOption = 0,
    .ControllerCount = 1,
    .PortCount = 1,
    .DeviceCount = 1,
    .Class0SettingCount = 1,
    .Class1SettingCount = 1,
    .Class2SettingCount = 1,
    .Reserved = {},
    .Board = "Other",
};
#endif

extern "C" EFI_STATUS EFIAPI HostileEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
#if USB_POLICY_HOSTILE == 1
  // Through a pointer the compiler cannot see the value of, so that the
  // store is emitted as a store.
  UINT8 *Target = reinterpret_cast<UINT8 *>(0x10);
  __asm__ volatile("" : "+r"(Target));
  *reinterpret_cast<volatile UINT8 *>(Target) = 0xA5;
#elif USB_POLICY_HOSTILE == 2
  for (;;) __asm__ volatile("");  // a side effect each turn: the loop stays
#elif USB_POLICY_HOSTILE == 3
  VOID *Buffer = nullptr;
  SystemTable->BootServices->AllocatePool(EfiBootServicesData, 16, &Buffer);
#elif USB_POLICY_HOSTILE == 4
  UINTN Result = 39;  // getpid on x86-64 Linux
  __asm__ volatile("syscall" : "+a"(Result) : : "rcx", "r11", "memory");
#elif USB_POLICY_HOSTILE == 5
  UINT8 Enable = 0, SubOption = 0;
  LookAround(Enable, SubOption);
  const EFI_STATUS Status = PolicyEntryPoint(ImageHandle, SystemTable);
  USB_POLICY_PROTOCOL *Record = nullptr;
  if (Status == EFI_SUCCESS &&
      SystemTable->BootServices->LocateProtocol(&gUsbPolicyProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Record)) ==
          EFI_SUCCESS) {
    Record->SetupEnable = Enable;
    Record->SetupSubOption = SubOption;
  }
  return Status;
#elif USB_POLICY_HOSTILE == 7
  UINTN Result = 1;  // write(1, Forged, sizeof Forged), then exit_group(0)
  __asm__ volatile("syscall" : "+a"(Result) : "D"(1), "S"(Forged), "d"(sizeof Forged) : "rcx", "r11", "memory");
  Result = 231;
  __asm__ volatile("syscall" : "+a"(Result) : "D"(0) : "rcx", "r11", "memory");
#endif
  return PolicyEntryPoint(ImageHandle, SystemTable);
}
