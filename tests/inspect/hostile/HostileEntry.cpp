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
#include "driver/PolicyEntry.h"

#ifndef USB_POLICY_HOSTILE
#error "USB_POLICY_HOSTILE selects the misbehaviour"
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
#endif
  return PolicyEntryPoint(ImageHandle, SystemTable);
}
