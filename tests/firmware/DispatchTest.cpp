// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target test of the integrator's path: booted as the boot program of the
// dispatch test's platform build, whose DXE firmware volume holds UsbPolicyDxe
// and, after it, the test package's DispatchAllocatorDxe (the allocator's
// provider) and DispatchMarkerDxe. Nothing is loaded by hand: the DXE
// dispatcher has started the drivers by their dependency expressions before
// this program runs. It checks what the dispatcher left behind and reports
// over the serial port like the scenario programs.
//
// Why the start order decides. EDK2's dispatcher (MdeModulePkg/Core/Dxe/
// Dispatcher/Dispatcher.c, CoreDispatcher) runs every scheduled driver, then
// walks the drivers of its volumes in volume order and schedules each whose
// dependency expression is now true, and repeats; a driver without a
// DXE_DEPEX section counts as true only once every architectural protocol is
// installed (Dependency.c, CoreIsSchedulable with CoreAllEfiServicesAvailable).
// The marker has no depex, the provider waits for the marker: the allocator
// appears only after a pass in which every architectural protocol was
// already there. A policy driver without its depex would have been scheduled
// in that same pass as the marker, before it (the volume lists it first),
// and would have found no allocator. So the policy driver is loaded, started
// after the provider and holding the record only because its depex waits for
// the allocator.
#include "TestSupport.h"
#include "uefi/FirmwareVolume.h"
#include "uefi/LoadedImage.h"
#include "uefi/PiDxe.h"
#include "Guid/SystemSetupVariable.h"
#include "tests/firmware/DispatchMarker.h"
#include "DispatchFileGuids.h"  // the FILE_GUIDs of the three INFs, written by the build

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;
using Report::CheckValue;

const EFI_GUID PolicyFile = USB_POLICY_DXE_FILE_GUID;
const EFI_GUID ProviderFile = DISPATCH_ALLOCATOR_DXE_FILE_GUID;
const EFI_GUID MarkerFile = DISPATCH_MARKER_DXE_FILE_GUID;
constexpr UINTN NotFound = ~UINTN{0};

// Where the three drivers stand in a list (a volume's files, the loaded
// images).
struct Positions {
  UINTN Policy = NotFound, Provider = NotFound, Marker = NotFound;

  // Records Position for the file Name, when it is one of the three; false
  // when that driver already had a position.
  bool Note(const EFI_GUID &Name, UINTN Position) {
    UINTN *Slot = Same(&Name, &PolicyFile, sizeof Name)     ? &Policy
                  : Same(&Name, &ProviderFile, sizeof Name) ? &Provider
                  : Same(&Name, &MarkerFile, sizeof Name)   ? &Marker
                                                            : nullptr;
    if (Slot == nullptr) return true;
    const bool First = *Slot == NotFound;
    *Slot = Position;
    return First;
  }
};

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
  Positions At;  // positions among the loaded images
  EFI_LOADED_IMAGE_PROTOCOL *PolicyImage = nullptr;
};

// The loaded images in the order the firmware lists them. This DXE core keeps
// a protocol's handles in the order the protocol was installed, and the
// dispatcher installs an image's loaded-image protocol when it loads the
// image, then starts it before loading the next: the order of the images
// here is the order in which the dispatcher started them. An image whose
// entry point failed has been unloaded and is not listed.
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
    Check(Found.At.Note(*File, Index), "each driver loaded once");
    if (Same(File, &PolicyFile, sizeof(EFI_GUID))) Found.PolicyImage = Image;
  }
  if (Handles != nullptr) gBS->FreePool(Handles);
  return Found;
}

struct VolumeOrder {
  Positions At;                                     // positions among the volume's files
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;  // the one that holds the policy driver
};

// Where the three files stand in the firmware volume that holds the policy
// driver, as the volume lists its files (the FDF's order).
VolumeOrder FindVolumeOrder() {
  VolumeOrder Order;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  CheckStatus(EFI_SUCCESS,
              gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles),
              "LocateHandleBuffer firmware volumes");
  for (UINTN Volume = 0; Handles != nullptr && Volume < Count && Order.Volume == nullptr; ++Volume) {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Handles[Volume], &gEfiFirmwareVolume2ProtocolGuid, &Interface) != EFI_SUCCESS) continue;
    auto *Fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
    static UINT8 Key[64];
    if (Fv->KeySize > sizeof Key) continue;
    Fill(Key, sizeof Key, 0);
    Positions Here;
    for (UINTN Position = 0;; ++Position) {
      EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_ALL;
      EFI_GUID Name;
      EFI_FV_FILE_ATTRIBUTES Attributes = 0;
      UINTN Size = 0;
      if (Fv->GetNextFile(Fv, Key, &Type, &Name, &Attributes, &Size) != EFI_SUCCESS) break;
      Here.Note(Name, Position);
    }
    if (Here.Policy != NotFound) {
      Order.At = Here;
      Order.Volume = Fv;
    }
  }
  if (Handles != nullptr) gBS->FreePool(Handles);
  return Order;
}

// A dependency expression as PI encodes it: PUSH <GUID>, AND, END.
struct Depex {
  UINT8 Bytes[3 * (1 + sizeof(EFI_GUID)) + 3];
  UINTN Size = 0;

  Depex &Push(const EFI_GUID &Guid) {
    Bytes[Size++] = 0x02;
    for (UINTN Index = 0; Index < sizeof Guid; ++Index) Bytes[Size++] = reinterpret_cast<const UINT8 *>(&Guid)[Index];
    return *this;
  }
  Depex &And() {
    Bytes[Size++] = 0x03;
    return *this;
  }
  Depex &End() {
    Bytes[Size++] = 0x08;
    return *this;
  }
};

// Checks the DXE_DEPEX section of the volume's file File: exactly Expected,
// or none at all when Expected is null.
void CheckDepexSection(EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv, const EFI_GUID &File, const Depex *Expected,
                       const char *What) {
  VOID *Section = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  EFI_GUID Name = File;
  const EFI_STATUS Status = Fv->ReadSection(Fv, &Name, EFI_SECTION_DXE_DEPEX, 0, &Section, &Size, &Authentication);
  if (Expected == nullptr) {
    CheckStatus(EFI_NOT_FOUND, Status, What);
  } else {
    CheckStatus(EFI_SUCCESS, Status, What);
    if (Status == EFI_SUCCESS) {
      CheckValue(Expected->Size, Size, "DXE_DEPEX size");
      Check(Size == Expected->Size && Same(Section, Expected->Bytes, Size), What);
    }
  }
  if (Status == EFI_SUCCESS) gBS->FreePool(Section);
}

// The three firmware files carry what makes the start order decide: the
// policy driver waits for the allocator and the variable services, the
// provider also for the marker, and the marker has no depex (it waits for
// every architectural protocol).
void CheckDepexSections(EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv) {
  Depex Policy;
  Policy.Push(gTaggedAllocatorProtocolGuid).Push(gEfiVariableArchProtocolGuid).And().End();
  CheckDepexSection(Fv, PolicyFile, &Policy,
                    "the policy driver's DXE_DEPEX: PUSH allocator, PUSH variable architectural protocol, AND, END");
  Depex Provider;
  Provider.Push(gEfiVariableArchProtocolGuid).Push(gEfiVariableWriteArchProtocolGuid).And();
  Provider.Push(gDispatchMarkerProtocolGuid).And().End();
  CheckDepexSection(Fv, ProviderFile, &Provider, "the provider's DXE_DEPEX: the two variable protocols AND the marker");
  CheckDepexSection(Fv, MarkerFile, nullptr, "the marker's file has no DXE_DEPEX section");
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
  Position("volume order: policy driver file #", Order.At.Policy);
  Position(", provider file #", Order.At.Provider);
  Position(", marker file #", Order.At.Marker);
  Report::Text("\n");
  Check(Order.At.Policy != NotFound && Order.At.Provider != NotFound && Order.At.Marker != NotFound,
        "the three files in one firmware volume");
  Check(Order.At.Policy < Order.At.Provider && Order.At.Policy < Order.At.Marker,
        "the volume lists the policy driver before the provider and the marker");
  if (Order.Volume != nullptr) CheckDepexSections(Order.Volume);

  // ...yet the dispatcher started it after the marker and the provider, and
  // it stayed loaded.
  const LoadedImages Images = FindLoadedImages();
  Position("start order: policy driver image #", Images.At.Policy);
  Position(", provider image #", Images.At.Provider);
  Position(", marker image #", Images.At.Marker);
  Report::Text("\n");
  Check(Images.At.Marker != NotFound && Images.At.Provider != NotFound, "the marker and the provider stay loaded");
  Check(Images.At.Marker < Images.At.Provider, "the dispatcher started the provider after the marker");
  Check(Images.At.Policy != NotFound, "the policy driver was dispatched and stays loaded");
  Check(Images.At.Provider != NotFound && Images.At.Policy != NotFound && Images.At.Provider < Images.At.Policy,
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
  UINT8 Enable = 0, SubOption = 0;
  ReadSystemSetupBytes(Enable, SubOption);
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
