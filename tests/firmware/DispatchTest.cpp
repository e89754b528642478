// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target test of the integrator's path: booted as the boot program of the
// platform build, whose DXE firmware volume holds UsbPolicyDxe and, after it,
// QemuPlatformDxe (the allocator's provider). Nothing is loaded by hand: the
// DXE dispatcher has started both drivers by their dependency expressions
// before this program runs. It checks what the dispatcher left behind and
// reports over the serial port like the scenario programs.
#include "TestSupport.h"
#include "uefi/FirmwareVolume.h"
#include "uefi/LoadedImage.h"
#include "uefi/PiDxe.h"
#include "Guid/SystemSetupVariable.h"
#include "DispatchFileGuids.h"  // the FILE_GUIDs of the two INFs, written by the build

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;
using Report::CheckValue;

const EFI_GUID PolicyFile = USB_POLICY_DXE_FILE_GUID;
const EFI_GUID ProviderFile = QEMU_PLATFORM_DXE_FILE_GUID;
constexpr UINTN NotFound = ~UINTN{0};

// The firmware file an image was loaded from, when the dispatcher loaded it
// from a volume (its file path is then one firmware-file node).
const EFI_GUID *FirmwareFileOf(const EFI_LOADED_IMAGE_PROTOCOL &Image) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = Image.FilePath;
  if (Node == nullptr || Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_PIWG_FW_FILE_DP) return nullptr;
  if (Node->Length[0] + 256u * Node->Length[1] < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) return nullptr;
  return &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Node)->FvFileName;
}

struct LoadedImages {
  UINTN Count = 0;
  UINTN Policy = NotFound, Provider = NotFound;  // positions among the loaded images
  EFI_LOADED_IMAGE_PROTOCOL *PolicyImage = nullptr;
};

// The loaded images in the order the firmware lists them. This DXE core keeps
// a protocol's handles in the order the protocol was installed, and the
// dispatcher installs an image's loaded-image protocol when it loads the
// image, then starts it before loading the next: the order of the two images
// here is the order in which the dispatcher started them.
LoadedImages FindLoadedImages() {
  LoadedImages Found;
  EFI_HANDLE *Handles = nullptr;
  CheckStatus(EFI_SUCCESS,
              gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Found.Count, &Handles),
              "LocateHandleBuffer loaded images");
  for (UINTN Index = 0; Handles != nullptr && Index < Found.Count; ++Index) {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Handles[Index], &gEfiLoadedImageProtocolGuid, &Interface) != EFI_SUCCESS) continue;
    auto *Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    const EFI_GUID *File = FirmwareFileOf(*Image);
    if (File == nullptr) continue;
    if (Same(File, &PolicyFile, sizeof(EFI_GUID))) {
      Check(Found.Policy == NotFound, "one loaded policy driver image");
      Found.Policy = Index;
      Found.PolicyImage = Image;
    } else if (Same(File, &ProviderFile, sizeof(EFI_GUID))) {
      Check(Found.Provider == NotFound, "one loaded provider image");
      Found.Provider = Index;
    }
  }
  if (Handles != nullptr) gBS->FreePool(Handles);
  return Found;
}

struct VolumeOrder {
  UINTN Policy = NotFound, Provider = NotFound;     // positions among the volume's files
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;  // the one that holds the policy driver
};

// Where the two files stand in the firmware volume that holds them, as the
// volume lists its files (the FDF's order).
VolumeOrder FindVolumeOrder() {
  VolumeOrder Order;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  CheckStatus(EFI_SUCCESS,
              gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles),
              "LocateHandleBuffer firmware volumes");
  for (UINTN Volume = 0; Handles != nullptr && Volume < Count && Order.Policy == NotFound; ++Volume) {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Handles[Volume], &gEfiFirmwareVolume2ProtocolGuid, &Interface) != EFI_SUCCESS) continue;
    auto *Fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
    static UINT8 Key[64];
    if (Fv->KeySize > sizeof Key) continue;
    Fill(Key, sizeof Key, 0);
    VolumeOrder Here;
    for (UINTN Position = 0;; ++Position) {
      EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_ALL;
      EFI_GUID Name;
      EFI_FV_FILE_ATTRIBUTES Attributes = 0;
      UINTN Size = 0;
      if (Fv->GetNextFile(Fv, Key, &Type, &Name, &Attributes, &Size) != EFI_SUCCESS) break;
      if (Same(&Name, &PolicyFile, sizeof Name)) Here.Policy = Position;
      if (Same(&Name, &ProviderFile, sizeof Name)) Here.Provider = Position;
    }
    if (Here.Policy != NotFound) {
      Order = Here;
      Order.Volume = Fv;
    }
  }
  if (Handles != nullptr) gBS->FreePool(Handles);
  return Order;
}

// The policy driver's firmware file carries its dependency expression as a
// DXE_DEPEX section: PUSH the allocator, PUSH the variable services, AND, END.
// (Without one, the dispatcher would start the driver once the architectural
// protocols exist, in volume order; whether that comes before the provider
// depends on the provider's own dependencies, so the start order alone does
// not show that the driver waits for its allocator.)
void CheckDepexSection(EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv) {
  UINT8 Expected[2 * (1 + sizeof(EFI_GUID)) + 2];
  Expected[0] = 0x02;  // PUSH
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    Expected[1 + Index] = reinterpret_cast<const UINT8 *>(&gTaggedAllocatorProtocolGuid)[Index];
    Expected[18 + Index] = reinterpret_cast<const UINT8 *>(&gEfiVariableArchProtocolGuid)[Index];
  }
  Expected[17] = 0x02;  // PUSH
  Expected[34] = 0x03;  // AND
  Expected[35] = 0x08;  // END
  VOID *Section = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  EFI_GUID Name = PolicyFile;
  const EFI_STATUS Status = Fv->ReadSection(Fv, &Name, EFI_SECTION_DXE_DEPEX, 0, &Section, &Size, &Authentication);
  CheckStatus(EFI_SUCCESS, Status, "the policy driver's file has a DXE_DEPEX section");
  if (Status != EFI_SUCCESS) return;
  CheckValue(sizeof Expected, Size, "DXE_DEPEX size");
  Check(Size == sizeof Expected && Same(Section, Expected, Size),
        "DXE_DEPEX: PUSH allocator, PUSH variable architectural protocol, AND, END");
  gBS->FreePool(Section);
}

void Position(const char *What, UINTN Where) {
  Report::Text(What);
  if (Where == NotFound) {
    Report::Text("none");
  } else {
    Report::Hex(Where);
  }
}

void Dispatch() {
  // The volume lists the policy driver first...
  const VolumeOrder Order = FindVolumeOrder();
  Position("volume order: policy driver file #", Order.Policy);
  Position(", provider file #", Order.Provider);
  Report::Text("\n");
  Check(Order.Policy != NotFound && Order.Provider != NotFound, "both files in one firmware volume");
  Check(Order.Policy < Order.Provider, "the volume lists the policy driver before the allocator's provider");
  if (Order.Volume != nullptr) CheckDepexSection(Order.Volume);

  // ...yet the dispatcher started it after the provider, and it stayed loaded.
  const LoadedImages Images = FindLoadedImages();
  Position("start order: policy driver image #", Images.Policy);
  Position(", provider image #", Images.Provider);
  Report::Text("\n");
  Check(Images.Provider != NotFound, "the provider was dispatched and stays loaded");
  Check(Images.Policy != NotFound, "the policy driver was dispatched and stays loaded");
  Check(Images.Provider != NotFound && Images.Policy != NotFound && Images.Provider < Images.Policy,
        "the dispatcher started the policy driver after the allocator's provider");

  UINTN Allocators = 0;
  EFI_HANDLE *AllocatorHandles = nullptr;
  if (gBS->LocateHandleBuffer(ByProtocol, &gTaggedAllocatorProtocolGuid, nullptr, &Allocators, &AllocatorHandles) ==
      EFI_SUCCESS) {
    gBS->FreePool(AllocatorHandles);
  }
  CheckValue(1, Allocators, "tagged allocators");

  // One record, published at boot by the image dispatched from the volume
  // (an image that was not found lies nowhere, so its check fails).
  const LoadedDriver Dispatched =
      Images.PolicyImage != nullptr ? DriverOf(*Images.PolicyImage) : LoadedDriver{EFI_NOT_FOUND, 0, 0};
  USB_POLICY_PROTOCOL *P = OnlyRecordFrom(Dispatched);
  if (P == nullptr) return;

  // The setup bytes are those of "System" as the platform left it.
  static CHAR16 Name[] = SYSTEM_SETUP_VARIABLE_NAME;
  UINT8 System[SYSTEM_SETUP_DATA_SIZE];
  UINTN Size = sizeof System;
  CheckStatus(EFI_SUCCESS, gRT->GetVariable(Name, &gSystemSetupVariableGuid, nullptr, &Size, System),
              "GetVariable System");
  CheckValue(SYSTEM_SETUP_DATA_SIZE, Size, "System size");
  const UINT8 Enable = System[SYSTEM_SETUP_USB_ENABLE_OFFSET];
  const UINT8 SubOption = System[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET];
  Check(Enable != 0 && SubOption != 0, "System holds non-zero setup bytes to compare with");
  CheckValue(Enable, P->SetupEnable, "SetupEnable is System byte 26");
  CheckValue(SubOption, P->SetupSubOption, "SetupSubOption is System byte 27");

  CheckModelAnswers(P);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI DispatchTestMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  Start(ImageHandle, SystemTable, "dispatch");
  Dispatch();
  Report::Finish("dispatch");
}
