// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target scenario for a driver loaded at every boot through the boot
// manager's Driver#### options, in two boots of the same variable store.
// USB_POLICY_BOOT_PHASE selects the program:
//   1 (boot-driver-register): writes one Driver#### load option for the
//     platform support driver and one for the policy driver, files of this
//     program's disk given by their full device paths, and appends both to
//     DriverOrder in that order (the policy driver needs the allocator the
//     first one installs). Nothing has loaded the driver in this boot.
//   2 (boot-driver-check): loads nothing. The boot manager has loaded both
//     drivers from their options before starting this program, so the record
//     must be published by the policy driver's image and answer.
#include "DiskImages.h"
#include "uefi/GlobalVariable.h"

#ifndef USB_POLICY_BOOT_PHASE
#error "USB_POLICY_BOOT_PHASE selects the program"
#endif

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;
using Report::CheckValue;

struct DriverOption {
  const CHAR16 *File;
  const CHAR16 *Description;
};
// In load order.
const DriverOption Options[] = {
    {u"QemuPlatformDxe.signed.efi", u"QEMU platform support"},
    {u"UsbPolicyDxe.signed.efi", u"USB policy"},
};
constexpr UINTN OptionCount = sizeof Options / sizeof Options[0];

constexpr UINT32 NonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// "Driver" and the option number as four upper-case hexadecimal digits.
void OptionName(UINT16 Number, CHAR16 (&Name)[11]) {
  const CHAR16 Prefix[] = u"Driver";
  for (UINTN Index = 0; Index < 6; ++Index) Name[Index] = Prefix[Index];
  for (UINTN Digit = 0; Digit < 4; ++Digit) {
    const unsigned Nibble = (Number >> (12 - 4 * Digit)) & 0xF;
    Name[6 + Digit] = static_cast<CHAR16>(Nibble < 10 ? u'0' + Nibble : u'A' + Nibble - 10);
  }
  Name[10] = 0;
}

bool OptionExists(UINT16 Number) {
  CHAR16 Name[11];
  OptionName(Number, Name);
  UINTN Size = 0;
  return gRT->GetVariable(Name, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) != EFI_NOT_FOUND;
}

// DriverOrder's entries; 0 when there is none.
UINTN ReadDriverOrder(UINT16 *Order, UINTN Capacity) {
  static CHAR16 Name[] = EFI_DRIVER_ORDER_VARIABLE_NAME;
  UINTN Size = Capacity * sizeof(UINT16);
  const EFI_STATUS Status = gRT->GetVariable(Name, &gEfiGlobalVariableGuid, nullptr, &Size, Order);
  if (Status == EFI_NOT_FOUND) return 0;
  CheckStatus(EFI_SUCCESS, Status, "read DriverOrder");
  return EFI_ERROR(Status) ? 0 : Size / sizeof(UINT16);
}

// Writes Driver<Number> as an EFI_LOAD_OPTION: attributes, the file path
// list's length, the description, the file path list; no optional data.
void WriteOption(UINT16 Number, const DriverOption &Option) {
  static UINT8 Data[1024];
  UINTN At = EFI_LOAD_OPTION_DESCRIPTION_OFFSET;
  const UINTN DescriptionSize = (TextLength(Option.Description) + 1) * sizeof(CHAR16);
  for (UINTN Index = 0; Index < DescriptionSize / sizeof(CHAR16); ++Index) {
    Data[At++] = static_cast<UINT8>(Option.Description[Index] & 0xFF);
    Data[At++] = static_cast<UINT8>(Option.Description[Index] >> 8);
  }
  const UINTN PathSize = DiskFilePath(Option.File, Data + At, sizeof Data - At);
  Check(PathSize != 0, "the file's device path");
  if (PathSize == 0) return;
  const UINT32 Attributes = LOAD_OPTION_ACTIVE;
  for (UINTN Byte = 0; Byte < 4; ++Byte) {
    Data[EFI_LOAD_OPTION_ATTRIBUTES_OFFSET + Byte] = static_cast<UINT8>(Attributes >> (8 * Byte));
  }
  Data[EFI_LOAD_OPTION_FILE_PATH_LENGTH_OFFSET] = static_cast<UINT8>(PathSize & 0xFF);
  Data[EFI_LOAD_OPTION_FILE_PATH_LENGTH_OFFSET + 1] = static_cast<UINT8>(PathSize >> 8);
  CHAR16 Name[11];
  OptionName(Number, Name);
  CheckStatus(EFI_SUCCESS, gRT->SetVariable(Name, &gEfiGlobalVariableGuid, NonVolatile, At + PathSize, Data),
              "SetVariable Driver####");
}

void Register() {
  EFI_HANDLE Handles[4];
  CheckValue(0, PolicyHandles(Handles, 4), "no record before the options exist");

  UINT16 Order[64];
  UINTN Count = ReadDriverOrder(Order, 64 - OptionCount);
  UINT16 Number = 0;
  for (const DriverOption &Option : Options) {
    while (OptionExists(Number)) ++Number;
    WriteOption(Number, Option);
    Order[Count++] = Number++;
  }
  static CHAR16 OrderName[] = EFI_DRIVER_ORDER_VARIABLE_NAME;
  CheckStatus(EFI_SUCCESS,
              gRT->SetVariable(OrderName, &gEfiGlobalVariableGuid, NonVolatile, Count * sizeof(UINT16), Order),
              "SetVariable DriverOrder");

  UINT16 Stored[64];
  const UINTN StoredCount = ReadDriverOrder(Stored, 64);
  CheckValue(Count, StoredCount, "DriverOrder entries");
  Check(StoredCount == Count && Same(Stored, Order, Count * sizeof(UINT16)), "DriverOrder as written");
  Report::Text("driver options registered: DriverOrder has ");
  Report::Hex(StoredCount);
  Report::Text(" entries\n");
}

void CheckLoadedAtBoot() {
  UINT16 Order[64];
  CheckValue(OptionCount, ReadDriverOrder(Order, 64), "DriverOrder entries");
  EFI_LOADED_IMAGE_PROTOCOL *Images[OptionCount];
  for (UINTN Index = 0; Index < OptionCount; ++Index) {
    Images[Index] = LoadedImageNamed(Options[Index].File);
    Check(Images[Index] != nullptr, "the boot manager loaded the option's file");
  }
  if (Images[1] == nullptr) return;
  const LoadedDriver Driver = DriverOf(*Images[1]);
  Report::Text("driver loaded at boot at ");
  Report::Hex(Driver.Base);
  Report::Text("\n");
  USB_POLICY_PROTOCOL *P = OnlyRecordFrom(Driver);
  if (P == nullptr) return;
  // The platform support driver's "System" defaults: enabled, sub-option 2.
  CheckBuiltinAnswers(P, 1, 2);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI BootDriverTestMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const char *Name = USB_POLICY_BOOT_PHASE == 1 ? "boot-driver-register" : "boot-driver-check";
  Start(ImageHandle, SystemTable, Name);
  if (USB_POLICY_BOOT_PHASE == 1) {
    Register();
  } else {
    CheckLoadedAtBoot();
  }
  Report::Finish(Name);
}
