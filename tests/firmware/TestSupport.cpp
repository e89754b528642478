#include "TestSupport.h"

#include "uefi/LoadedImage.h"
#include "uefi/SystemSetup.h"

namespace OnTarget {

using Report::Check;
using Report::CheckStatus;
using Report::CheckValue;

EFI_HANDLE gImage;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

void Start(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImage = ImageHandle;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
}

void Fill(VOID *Buffer, UINTN Size, UINT8 Value) {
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
  Fill(Data, sizeof Data, 0x5A);
  Data[SYSTEM_SETUP_USB_ENABLE_OFFSET] = Enable;
  Data[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = SubOption;
  static CHAR16 Name[] = SYSTEM_SETUP_VARIABLE_NAME;
  CheckStatus(EFI_SUCCESS,
              gRT->SetVariable(Name, &gSystemSetupVariableGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof Data, Data),
              "SetVariable System");
}


// ---- Loading a driver image ----

LoadedDriver LoadDriverImage(const UINT8 *Image, UINTN Size) {
  LoadedDriver Driver = {EFI_LOAD_ERROR, 0, 0};
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->LoadImage(FALSE, gImage, nullptr, const_cast<UINT8 *>(Image), Size,
                                     &Handle);
  CheckStatus(EFI_SUCCESS, Status, "LoadImage of the driver");
  if (EFI_ERROR(Status)) return Driver;
  VOID *Interface = nullptr;
  if (gBS->HandleProtocol(Handle, &gEfiLoadedImageProtocolGuid, &Interface) == EFI_SUCCESS) {
    auto *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    Driver.Base = reinterpret_cast<UINTN>(Loaded->ImageBase);
    Driver.Size = Loaded->ImageSize;
  }
  Driver.Status = gBS->StartImage(Handle, nullptr, nullptr);
  Report::Text("driver loaded at ");
  Report::Hex(Driver.Base);
  Report::Text(", entry returned ");
  Report::Hex(Driver.Status);
  Report::Text("\n");
  return Driver;
}

UINTN PolicyHandles(EFI_HANDLE *Handles, UINTN Capacity) {
  UINTN Size = Capacity * sizeof(EFI_HANDLE);
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gUsbPolicyProtocolGuid, nullptr, &Size, Handles);
  if (Status == EFI_NOT_FOUND) return 0;
  CheckStatus(EFI_SUCCESS, Status, "LocateHandle ByProtocol");
  return EFI_ERROR(Status) ? 0 : Size / sizeof(EFI_HANDLE);
}

USB_POLICY_PROTOCOL *RecordOn(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  CheckStatus(EFI_SUCCESS, gBS->HandleProtocol(Handle, &gUsbPolicyProtocolGuid, &Interface), "HandleProtocol");
  return static_cast<USB_POLICY_PROTOCOL *>(Interface);
}

bool AllOperationsSet(const USB_POLICY_PROTOCOL &P) {
  return P.GetSetupOption != nullptr && P.GetControllerPolicy != nullptr && P.GetPortPolicy != nullptr &&
         P.GetDevicePolicy != nullptr && P.GetDeviceSetting != nullptr && P.GetControllerByIndex != nullptr;
}

bool InDriver(const LoadedDriver &Driver, const VOID *Pointer) {
  const UINTN Address = reinterpret_cast<UINTN>(Pointer);
  return Address >= Driver.Base && Address < Driver.Base + Driver.Size;
}

// ---- The built-in tables' answers, asked through a published record ----

void CheckBuiltinAnswers(USB_POLICY_PROTOCOL *P, UINT8 Enable, UINT8 SubOption) {
  CONTROLLER_POLICY Policy = {0xAA, {0, 0, 0}, 0xAAAA};
  CheckStatus(EFI_SUCCESS, P->GetControllerPolicy(P, 0, 0x00A0, &Policy), "controller 00A0");
  CheckValue(1, Policy.Flag, "controller flag");
  CheckValue(0, Policy.Value, "controller value");
  CheckStatus(EFI_SUCCESS, P->GetControllerPolicy(P, 0xFF, 0xFFFF, &Policy), "controller FFFF");

  CONTROLLER_ADDRESS Address = {0x1111, 0x2222};
  CheckStatus(EFI_NOT_FOUND, P->GetControllerByIndex(P, 0, 0xFF, &Address), "controller by index 0");
  CheckStatus(EFI_NOT_FOUND, P->GetControllerByIndex(P, ~UINTN{0}, 0xFF, &Address), "controller by index max");
  CheckValue(0x1111, Address.Address, "by-index result untouched");

  struct PortCase {
    UINT32 Scope;
    UINT16 Controller;
    UINT8 Path[6];
    EFI_STATUS Status;
    UINT8 Value;
    const char *Name;
  };
  static const PortCase Ports[] = {
      {0, 0x00A0, {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS, 0, "port A0 02"},
      {9, 0x00A0, {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS, 0, "port A0 02, scope 9"},
      {0, 0x00A0, {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_NOT_FOUND, 1, "port A0 05"},
      {0, 0x00A0, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, EFI_NOT_FOUND, 1, "port A0 02 unpadded"},
      {0, 0xFFFF, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, EFI_SUCCESS, 0, "port FFFF zeros, scope 0"},
      {5, 0xFFFF, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, EFI_NOT_FOUND, 1, "port FFFF zeros, scope 5"},
      {0, 0x00D0, {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_NOT_FOUND, 1, "port D0 00 01"},
      {0, 0x00D0, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS, 0, "port D0 00 00"},
      {0, 0x00D0, {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS, 0, "port D0 00 02"},
      {0, 0x00E8, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS, 0, "port E8 01"},
  };
  for (const PortCase &Case : Ports) {
    UINT8 Path[6];
    for (UINTN Index = 0; Index < 6; ++Index) Path[Index] = Case.Path[Index];
    UINT8 Value = 0xAA;
    CheckStatus(Case.Status, P->GetPortPolicy(P, Case.Scope, Case.Controller, Path, &Value), Case.Name);
    CheckValue(Case.Value, Value, Case.Name);
  }
  UINT8 Path[6] = {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  CheckStatus(EFI_INVALID_PARAMETER, P->GetPortPolicy(P, 0, 0x00A0, Path, nullptr), "port with NULL value");

  UINT8 Flag = 0xAA;
  UINT16 Value16 = 0xBEEF;
  CheckStatus(EFI_SUCCESS, P->GetDevicePolicy(P, 3, 0x04BB, 0x0364, 8, 6, 0x50, &Flag, &Value16), "device 04BB:0364");
  CheckValue(0, Flag, "device 04BB:0364 flag");
  CheckValue(0, Value16, "device 04BB:0364 value");
  CheckStatus(EFI_SUCCESS, P->GetDevicePolicy(P, 0, 0x04BB, 0x0365, 0, 0, 0, &Flag, &Value16), "device 04BB:0365");
  CheckValue(1, Flag, "device 04BB:0365 flag");
  Flag = 0xAA;
  CheckStatus(EFI_SUCCESS, P->GetDevicePolicy(P, 0, 0, 0, 0, 0, 0, &Flag, nullptr), "device zeros, no value");
  CheckValue(1, Flag, "all-zero device reaches the catch-all");

  struct SettingCase {
    UINT16 Vendor, Product, Interface;
    UINT32 Id;
    EFI_STATUS Status;
    UINT32 Value;
    const char *Name;
  };
  static const SettingCase Settings[] = {
      {0x04BB, 0x0364, 0, 0x61, EFI_SUCCESS, 3000, "setting 61"},
      {0, 0, 0, 0x62, EFI_SUCCESS, 0, "setting 62"},
      {1, 2, 0, 0x63, EFI_SUCCESS, 20, "setting 63"},
      {0, 0, 0, 0x64, EFI_SUCCESS, 20000, "setting 64"},
      {0, 0, 0, 0x65, EFI_NOT_FOUND, 0x5555, "setting 65"},
      {0xFFFF, 0xFFFF, 0, 0, EFI_SUCCESS, 0, "setting 0 for FFFF:FFFF"},
      {0x04BB, 0, 0, 0, EFI_NOT_FOUND, 0x5555, "setting 0 for 04BB"},
      {0, 0, 0, 0x100, EFI_NOT_FOUND, 0x5555, "class-1 setting"},
      {0, 0, 256, 0x100, EFI_INVALID_PARAMETER, 0x5555, "class-1 interface 256"},
      {0, 0, 0, 0x200, EFI_NOT_FOUND, 0x5555, "class-2 setting"},
      {0, 0, 0, 0x300, EFI_SUCCESS, 0x5555, "class-3 setting: no lookup"},
  };
  for (const SettingCase &Case : Settings) {
    UINT32 Value = 0x5555;
    CheckStatus(Case.Status, P->GetDeviceSetting(P, 0, Case.Vendor, Case.Product, Case.Interface, 0, Case.Id, &Value),
                Case.Name);
    CheckValue(Case.Value, Value, Case.Name);
  }
  CheckStatus(EFI_INVALID_PARAMETER, P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x61, nullptr), "setting, NULL value");

  const UINT8 SubOptionSeen = Enable == 1 ? SubOption : 0;
  struct {
    UINT32 Selector;
    EFI_STATUS Status;
    UINT8 Value;
  } const Setup[] = {{1, EFI_SUCCESS, Enable},   {2, EFI_SUCCESS, SubOptionSeen}, {3, EFI_SUCCESS, Enable},
                     {255, EFI_SUCCESS, Enable}, {0, EFI_INVALID_PARAMETER, 0xAA}, {4, EFI_INVALID_PARAMETER, 0xAA}};
  for (const auto &Case : Setup) {
    UINT8 Value = 0xAA;
    CheckStatus(Case.Status, P->GetSetupOption(P, Case.Selector, &Value), "setup selector");
    CheckValue(Case.Value, Value, "setup value");
  }
}

void CheckAllocations() {
  static const UINTN Sizes[] = {104, 80, 20, 16};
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

}  // namespace OnTarget
