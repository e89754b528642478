// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TestSupport.h"

#include "model/PolicyCases.h"
#include "policy/Board.h"
#include "Guid/SystemSetupVariable.h"

namespace OnTarget {

using Report::Check;
using Report::CheckStatus;
using Report::CheckValue;

// These three are null until Start runs, and the other helpers use them unchecked, so Start has to
// come before any of those helpers.
EFI_HANDLE gImage;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

void Start(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, const char *Scenario) {
  gImage = ImageHandle;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  // A timeout of 0 turns the timer off; the firmware arms it for five minutes when it starts a
  // boot option and would reset a longer run.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  Report::Text("SCENARIO ");
  Report::Text(Scenario);
  Report::Line(": START");
}

void Fill(VOID *Buffer, UINTN Size, UINT8 Value) {
  // Volatile keeps each store: the compiler may neither turn the loop into a memset call nor drop
  // writes to memory that no code here reads, such as the unloaded driver's pages in NoAllocator.
  auto *Bytes = static_cast<volatile UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Size; ++Index) Bytes[Index] = Value;
}

bool Same(const VOID *Left, const VOID *Right, UINTN Size) {
  const auto *A = static_cast<const UINT8 *>(Left);
  const auto *B = static_cast<const UINT8 *>(Right);
  for (UINTN Index = 0; Index < Size; ++Index) {
    if (A[Index] != B[Index]) return false;
  }
  return true;
}

// ---- A tagged allocator that records every request ----

AllocationRecord gAllocations[8];
UINTN gAllocationCount;

namespace {

EFI_STATUS EFIAPI RecordingAllocate(TAGGED_ALLOCATOR_PROTOCOL *This, ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size,
                                    VOID **Buffer) {
  (void)This;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, Size, Buffer);
  if (Status == EFI_SUCCESS) Fill(*Buffer, Size, 0xCC);  // stale contents: the driver zeroes them
  if (gAllocationCount < sizeof gAllocations / sizeof gAllocations[0]) {
    // Owner and Block are copied out, so the driver's tag need not outlive the call. A failed
    // request is logged with a null buffer.
    gAllocations[gAllocationCount] = {Tag->Owner, Tag->Block, Flag, Size, Status == EFI_SUCCESS ? *Buffer : nullptr};
  }
  ++gAllocationCount;
  return Status;
}

TAGGED_ALLOCATOR_PROTOCOL gAllocator = {{nullptr, nullptr, nullptr, nullptr}, RecordingAllocate};

}  // namespace

void InstallAllocator() {
  EFI_HANDLE Handle = nullptr;
  CheckStatus(EFI_SUCCESS,
              gBS->InstallProtocolInterface(&Handle, &gTaggedAllocatorProtocolGuid, EFI_NATIVE_INTERFACE, &gAllocator),
              "install the tagged allocator");
}

void SetSystemVariable(UINT8 Enable, UINT8 SubOption) {
  UINT8 Data[SYSTEM_SETUP_DATA_SIZE];
  // Every byte but the two set below stays 0x5A, so a driver reading a wrong offset gets 90
  // instead of the expected value.
  Fill(Data, sizeof Data, 0x5A);
  Data[SYSTEM_SETUP_USB_ENABLE_OFFSET] = Enable;
  Data[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = SubOption;
  static CHAR16 Name[] = SYSTEM_SETUP_VARIABLE_NAME;
  // Without the non-volatile attribute the variable lasts only until reset, so one scenario's
  // values do not reach the next boot.
  CheckStatus(EFI_SUCCESS,
              gRT->SetVariable(Name, &gSystemSetupVariableGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof Data, Data),
              "SetVariable System");
}

// ---- Loading a driver image ----

LoadedDriver LoadDriverImage(const UINT8 *Image, UINTN Size) {
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->LoadImage(FALSE, gImage, nullptr, const_cast<UINT8 *>(Image), Size, &Handle);
  CheckStatus(EFI_SUCCESS, Status, "LoadImage of the driver");
  // With Base and Size 0, InDriver is false for any pointer, so a caller that carries on fails its
  // image checks.
  if (EFI_ERROR(Status)) return {EFI_LOAD_ERROR, 0, 0};
  return StartDriver(Handle);
}

LoadedDriver StartDriver(EFI_HANDLE Handle) {
  LoadedDriver Driver = {EFI_LOAD_ERROR, 0, 0};
  VOID *Interface = nullptr;
  // Base and Size are read before StartImage, because the firmware unloads an image whose entry
  // fails and the handle is then invalid. NoAllocator relies on having them afterwards.
  if (gBS->HandleProtocol(Handle, &gEfiLoadedImageProtocolGuid, &Interface) == EFI_SUCCESS) {
    Driver = DriverOf(*static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface));
  }
  Driver.Status = gBS->StartImage(Handle, nullptr, nullptr);
  Report::Text("driver loaded at ");
  Report::Hex(Driver.Base);
  Report::Text(", entry returned ");
  Report::Hex(Driver.Status);
  Report::Text("\n");
  return Driver;
}

USB_POLICY_PROTOCOL *OnlyRecordFrom(const LoadedDriver &Driver) {
  EFI_HANDLE Handles[4];
  const UINTN Count = PolicyHandles(Handles, 4);
  CheckValue(1, Count, "handles carrying the protocol");
  if (Count != 1) return nullptr;
  USB_POLICY_PROTOCOL *P = RecordOn(Handles[0]);
  Check(P != nullptr && AllOperationsSet(*P), "all six operations published");
  // Returns null here so that callers do not call through an empty slot. Operations outside the
  // image fail a check below, but the record is still returned.
  if (P == nullptr || !AllOperationsSet(*P)) return nullptr;
  for (const VOID *Operation : PolicyModel::SlotsOf(*P).At)
    Check(InDriver(Driver, Operation), "the operations lie in the driver's image");
  return P;
}

UINTN PolicyHandles(EFI_HANDLE *Handles, UINTN Capacity) {
  // LocateHandle counts in bytes both ways: with 8-byte handles a capacity of 4 goes in as 32, and
  // one match comes back as 8, giving 1. More matches than fit yield EFI_BUFFER_TOO_SMALL, a
  // failed check and a result of 0.
  UINTN Size = Capacity * sizeof(EFI_HANDLE);
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gUsbPolicyProtocolGuid, nullptr, &Size, Handles);
  // No match is a valid answer, which the callers that expect 0 depend on, so it passes without a
  // failed check.
  if (Status == EFI_NOT_FOUND) return 0;
  CheckStatus(EFI_SUCCESS, Status, "LocateHandle ByProtocol");
  return EFI_ERROR(Status) ? 0 : Size / sizeof(EFI_HANDLE);
}

USB_POLICY_PROTOCOL *RecordOn(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  CheckStatus(EFI_SUCCESS, gBS->HandleProtocol(Handle, &gUsbPolicyProtocolGuid, &Interface), "HandleProtocol");
  return static_cast<USB_POLICY_PROTOCOL *>(Interface);
}

LoadedDriver DriverOf(const EFI_LOADED_IMAGE_PROTOCOL &Image, EFI_STATUS Status) {
  return {Status, reinterpret_cast<UINTN>(Image.ImageBase), Image.ImageSize};
}

bool InDriver(const LoadedDriver &Driver, const VOID *Pointer) {
  const UINTN Address = reinterpret_cast<UINTN>(Pointer);
  // The end is exclusive: with Base 0x1000 and Size 0x200, 0x11FF is inside and 0x1200 is not.
  return Address >= Driver.Base && Address < Driver.Base + Driver.Size;
}

// ---- The built-in tables' answers, asked through a published record ----

void CheckBuiltinAnswers(USB_POLICY_PROTOCOL *P, UINT8 Enable, UINT8 SubOption) {
  CheckValue(Enable, P->SetupEnable, "SetupEnable");
  CheckValue(SubOption, P->SetupSubOption, "SetupSubOption");
  CheckModelAnswers(P);
}

void CheckModelAnswers(USB_POLICY_PROTOCOL *P) {
  // Every case of the shared table, against the model over the same tables:
  // the expected answers follow the build's configuration.
  const UINTN Asked = PolicyCases::Verify(P, [](const PolicyCases::Query &Q, EFI_STATUS Got, EFI_STATUS Want,
                                                const PolicyCases::Outputs &, const PolicyCases::Outputs &) {
    Report::Text("  case of operation ");
    Report::Hex(static_cast<UINT64>(Q.Which));
    Report::Text(" (scope ");
    Report::Hex(Q.Scope);
    Report::Text(", controller ");
    Report::Hex(Q.ControllerId);
    Report::Text(", vendor ");
    Report::Hex(Q.VendorId);
    Report::Text(", setting ");
    Report::Hex(Q.SettingId);
    Report::Text(Q.NoOutput ? ", no output" : "");
    Report::Text("): ");
    Report::Hex(Got);
    Report::Text(", the model says ");
    Report::Hex(Want);
    Report::Text("\n");
    // Each call fails the test, so Verify has to call this for disagreements alone; equal statuses
    // mean that the outputs are what differs.
    Check(false, Got == Want ? "the outputs differ from the model's" : "the status differs from the model's");
  });
  Report::Text("answers checked against the model: ");
  Report::Hex(Asked);
  Report::Text(" cases\n");
  // Guards against a table that shrank or was skipped: with no cases asked there would be no
  // mismatch to report.
  Check(Asked > 100, "the case table was asked");
}

void CheckAllocations() {
  using namespace UsbPolicy;
  static const UINTN Sizes[] = {sizeof(USB_POLICY_PROTOCOL), Class0SettingCount * sizeof(DEVICE_SETTING_ENTRY),
                                Class1SettingCount * sizeof(INTERFACE_SETTING_ENTRY),
                                Class2SettingCount * sizeof(DEVICE_SETTING_ENTRY)};
  CheckValue(4, gAllocationCount, "allocations");
  for (UINTN Index = 0; Index < 4 && Index < gAllocationCount; ++Index) {
    CheckValue(0x04, gAllocations[Index].Owner, "tag byte 0");
    CheckValue(Index + 1, gAllocations[Index].Block, "tag byte 1");
    CheckValue(0, gAllocations[Index].Flag, "allocation flag");
    CheckValue(Sizes[Index], gAllocations[Index].Size, "allocation size");
  }
}

bool ExitBootServices() {
  static UINT8 Map[64 * 1024];
  for (int Attempt = 0; Attempt < 4; ++Attempt) {
    // Size is set again on each attempt because GetMemoryMap overwrites it with the length used.
    // Key must come from the latest map, as ExitBootServices rejects an older one.
    UINTN Size = sizeof Map, Key = 0, DescriptorSize = 0;
    UINT32 Version = 0;
    if (gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map), &Key, &DescriptorSize, &Version) !=
        EFI_SUCCESS) {
      continue;
    }
    if (gBS->ExitBootServices(gImage, Key) == EFI_SUCCESS) return true;
  }
  return false;
}

void ReadSystemSetupBytes(UINT8 &Enable, UINT8 &SubOption) {
  static CHAR16 Name[] = SYSTEM_SETUP_VARIABLE_NAME;
  UINT8 System[SYSTEM_SETUP_DATA_SIZE];
  // If the read fails the bytes stay 0 and the last check fails too, instead of stack contents
  // being passed on.
  Fill(System, sizeof System, 0);
  UINTN Size = sizeof System;
  CheckStatus(EFI_SUCCESS, gRT->GetVariable(Name, &gSystemSetupVariableGuid, nullptr, &Size, System),
              "GetVariable System");
  CheckValue(SYSTEM_SETUP_DATA_SIZE, Size, "System size");
  Enable = System[SYSTEM_SETUP_USB_ENABLE_OFFSET];
  SubOption = System[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET];
  Check(Enable != 0 && SubOption != 0, "System holds non-zero setup bytes to compare with");
}

}  // namespace OnTarget
