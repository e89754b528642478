// SPDX-License-Identifier: BSD-2-Clause-Patent
// QemuPlatformDxe.efi: what a real platform provides and OVMF lacks, for
// running the policy driver under QEMU: the tagged allocator protocol (boot
// services pool memory) and a "System" setup variable with defaults when
// none exists. Not for real hardware, whose platform provides both.
#include "uefi/UefiSpec.h"
#include "Guid/SystemSetupVariable.h"
#include "Protocol/TaggedAllocator.h"

namespace {

EFI_BOOT_SERVICES *gBS;

// The defaults this platform's setup would write: USB policy enabled (byte
// 26 = 1) with sub-option 2 (byte 27).
constexpr UINT8 DefaultSetupEnable = 1;
constexpr UINT8 DefaultSetupSubOption = 2;

// Tags and Flag mean nothing to this simple allocator: every block is boot
// services pool memory, never freed.
EFI_STATUS EFIAPI AllocateTagged(TAGGED_ALLOCATOR_PROTOCOL *This, ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size,
                                 VOID **Buffer) {
  (void)This;
  (void)Flag;
  if (Tag == nullptr || Buffer == nullptr || Size == 0) return EFI_INVALID_PARAMETER;
  return gBS->AllocatePool(EfiBootServicesData, Size, Buffer);
}

TAGGED_ALLOCATOR_PROTOCOL gAllocator = {{nullptr, nullptr, nullptr, nullptr}, AllocateTagged};

}  // namespace

extern "C" EFI_STATUS EFIAPI QemuPlatformEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  gBS = SystemTable->BootServices;
  EFI_RUNTIME_SERVICES *Runtime = SystemTable->RuntimeServices;

  static CHAR16 Name[] = SYSTEM_SETUP_VARIABLE_NAME;
  UINTN Size = 0;
  UINT8 Probe = 0;
  if (Runtime->GetVariable(Name, &gSystemSetupVariableGuid, nullptr, &Size, &Probe) == EFI_NOT_FOUND) {
    UINT8 Defaults[SYSTEM_SETUP_DATA_SIZE];
    for (UINT8 &Byte : Defaults) Byte = 0;
    Defaults[SYSTEM_SETUP_USB_ENABLE_OFFSET] = DefaultSetupEnable;
    Defaults[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = DefaultSetupSubOption;
    const EFI_STATUS Status =
        Runtime->SetVariable(Name, &gSystemSetupVariableGuid,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                             sizeof Defaults, Defaults);
    if (EFI_ERROR(Status)) return Status;
  }

  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &gTaggedAllocatorProtocolGuid, EFI_NATIVE_INTERFACE, &gAllocator);
}
