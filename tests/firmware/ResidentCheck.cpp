// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target programs for drivers that the firmware's own loader starts, one
// image at a time from the disk (U-Boot's bootefi, driven by run-uboot.sh):
// QemuPlatformDxe (the allocator and "System") and UsbPolicyDxe, in either
// order. A policy driver started before the allocator exists fails and is
// unloaded; one started after it stays resident.
//
// PolicyResident.efi, run last, checks that exactly one record is published,
// by a driver image that is still loaded, with the setup bytes of "System"
// and the configured answers, then exits boot services.
//
// PolicyPoison.efi, a boot-service driver started before and after the
// policy driver that fails, makes that exit a trap for anything the unloaded
// image left behind: its pages are filled with breakpoints before anything
// else can reuse them. It relies on how U-Boot allocates (each allocation
// takes the top of the highest free range large enough; an image load first
// makes a few one-page allocations, then allocates the image) and checks
// what it relies on:
//   Started first, it takes every free page from 16 MiB up, filled with
//   breakpoints, and gives back one gap at the top, where the policy driver
//   is then loaded; above the gap it keeps a room. It also watches
//   LocateProtocol: when the policy driver looks for its allocator, it notes
//   the caller's image and gives the room back.
//   Started again after the policy driver failed and was unloaded, it is
//   loaded into the room, above the gap, so nothing has reused the unloaded
//   image's pages: it checks that they are all free with the image's headers
//   still in place, and takes and poisons them with all other free memory
//   from 16 MiB up. Everything loaded after it lies below 16 MiB.
// Lower memory stays alone: U-Boot's 64-bit build keeps its page tables and
// its stack there, in memory that its map lists as free.
#include "TestSupport.h"
#include "Guid/SystemSetupVariable.h"

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;
using Report::CheckValue;

// ---- PolicyResident.efi ----

// The loaded image whose memory holds Code (a zero-sized driver when none).
LoadedDriver ImageHolding(const VOID *Code) {
  LoadedDriver Found = {EFI_NOT_FOUND, 0, 0};
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Count, &Handles);
  for (UINTN Index = 0; Handles != nullptr && Index < Count; ++Index) {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Handles[Index], &gEfiLoadedImageProtocolGuid, &Interface) != EFI_SUCCESS) continue;
    const LoadedDriver Image = DriverOf(*static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface));
    if (InDriver(Image, Code)) Found = Image;
  }
  if (Handles != nullptr) gBS->FreePool(Handles);
  return Found;
}

void CheckRecord() {
  EFI_HANDLE Handles[4];
  const UINTN Count = PolicyHandles(Handles, 4);
  CheckValue(1, Count, "handles carrying the protocol");
  const USB_POLICY_PROTOCOL *First = Count == 0 ? nullptr : RecordOn(Handles[0]);
  if (First == nullptr) return;
  // The record's operations must lie in an image that is still loaded.
  const LoadedDriver Driver = ImageHolding(reinterpret_cast<const VOID *>(First->GetSetupOption));
  Report::Text("resident policy driver at ");
  Report::Hex(Driver.Base);
  Report::Text("\n");
  Check(Driver.Size != 0, "the operations lie in a loaded image");
  USB_POLICY_PROTOCOL *P = OnlyRecordFrom(Driver);
  if (P == nullptr) return;

  UINTN Allocators = 0;
  EFI_HANDLE *AllocatorHandles = nullptr;
  if (gBS->LocateHandleBuffer(ByProtocol, &gTaggedAllocatorProtocolGuid, nullptr, &Allocators, &AllocatorHandles) ==
      EFI_SUCCESS) {
    gBS->FreePool(AllocatorHandles);
  }
  CheckValue(1, Allocators, "tagged allocators");

  // The setup bytes are those of "System" as QemuPlatformDxe wrote it.
  UINT8 Enable = 0, SubOption = 0;
  ReadSystemSetupBytes(Enable, SubOption);
  CheckBuiltinAnswers(P, Enable, SubOption);
}

// ---- PolicyPoison.efi ----

constexpr EFI_PHYSICAL_ADDRESS PoisonFrom = 16 * 1024 * 1024;
constexpr UINTN PageSize = 4096;
constexpr UINTN GapPages = 32;   // for the policy driver's load: its small allocations and image
constexpr UINTN RoomPages = 64;  // for the next load: its small allocations and this image

// What the first start keeps, found by the second through this protocol.
struct PoisonState {
  EFI_PHYSICAL_ADDRESS Room;
  EFI_LOCATE_PROTOCOL RealLocateProtocol;
  LoadedDriver Watched;  // the image that looked for the allocator
};
EFI_GUID gPoisonStateGuid = {0x6f1d2a4e, 0x8b3c, 0x4d7a, {0x9e, 0x51, 0x2c, 0x0b, 0x7a, 0x64, 0xd3, 0x18}};
PoisonState gState;

UINT8 gMap[16 * 1024];  // the memory map

void Poison(EFI_PHYSICAL_ADDRESS Base, UINTN Pages) {
  // Eight bytes at a time: hundreds of megabytes under emulation.
  auto *Words = reinterpret_cast<volatile UINT64 *>(Base);
  for (UINTN Index = 0; Index < Pages * PageSize / 8; ++Index) Words[Index] = 0xCCCCCCCCCCCCCCCCull;  // INT3
}

// Takes every free page from PoisonFrom up, filled with breakpoints. Returns
// the number of pages, and in Top the end of the highest range taken that
// has room for the room and the gap.
UINT64 TakeFreeMemory(EFI_PHYSICAL_ADDRESS *Top) {
  UINTN Size = sizeof gMap, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  *Top = 0;
  if (gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(gMap), &Key, &DescriptorSize, &Version) !=
      EFI_SUCCESS) {
    return 0;
  }
  UINT64 Pages = 0;
  // The firmware's map changes with each allocation; this copy does not.
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    const auto *Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(gMap + Offset);
    EFI_PHYSICAL_ADDRESS Base = Descriptor->PhysicalStart;
    const EFI_PHYSICAL_ADDRESS End = Base + Descriptor->NumberOfPages * PageSize;
    if (Descriptor->Type != EfiConventionalMemory || End <= PoisonFrom) continue;
    if (Base < PoisonFrom) Base = PoisonFrom;
    const UINTN Count = (End - Base) / PageSize;
    if (gBS->AllocatePages(AllocateAddress, EfiBootServicesData, Count, &Base) != EFI_SUCCESS) continue;
    Poison(Base, Count);
    Pages += Count;
    if (End > *Top && Count >= RoomPages + 1 + GapPages) *Top = End;
  }
  return Pages;
}

// LocateProtocol while the first start is resident: the first image to ask
// for the allocator is the policy driver, loaded into the gap.
EFI_STATUS EFIAPI WatchingLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (gState.Watched.Size == 0 && Protocol != nullptr &&
      Same(Protocol, &gTaggedAllocatorProtocolGuid, sizeof *Protocol)) {
    gState.Watched = ImageHolding(__builtin_return_address(0));
    gBS->FreePages(gState.Room, RoomPages);
  }
  return gState.RealLocateProtocol(Protocol, Registration, Interface);
}

EFI_STATUS PrepareGap() {
  EFI_PHYSICAL_ADDRESS Top = 0;
  const UINT64 Taken = TakeFreeMemory(&Top);
  if (Top == 0) return EFI_OUT_OF_RESOURCES;
  gState.Room = Top - RoomPages * PageSize;
  const EFI_PHYSICAL_ADDRESS Gap = gState.Room - (1 + GapPages) * PageSize;
  gBS->FreePages(Gap, GapPages);
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &gPoisonStateGuid, EFI_NATIVE_INTERFACE, &gState);
  if (Status != EFI_SUCCESS) return Status;
  gState.RealLocateProtocol = gBS->LocateProtocol;
  gBS->LocateProtocol = WatchingLocateProtocol;
  Report::Text("poison: took ");
  Report::Hex(Taken);
  Report::Text(" free pages, left a gap at ");
  Report::Hex(Gap);
  Report::Text("\n");
  return EFI_SUCCESS;
}

EFI_STATUS PoisonUnloaded(PoisonState &State) {
  gBS->LocateProtocol = State.RealLocateProtocol;
  const LoadedDriver &Unloaded = State.Watched;
  if (Unloaded.Size == 0) {
    Report::Line("poison: no image looked for the allocator");
    return EFI_NOT_FOUND;
  }
  const UINTN Pages = (Unloaded.Size + PageSize - 1) / PageSize;
  EFI_PHYSICAL_ADDRESS Base = Unloaded.Base;
  Report::Text("poison: the image that looked for the allocator lay at ");
  Report::Hex(Base);
  Report::Text(", ");
  Report::Hex(Pages);
  Report::Text(" pages\n");
  if (gBS->AllocatePages(AllocateAddress, EfiBootServicesData, Pages, &Base) != EFI_SUCCESS) {
    Report::Line("poison: its pages are not all free (still loaded, or reused)");
    return EFI_ABORTED;
  }
  const auto *Header = reinterpret_cast<const UINT8 *>(Base);
  if (Header[0] != 'M' || Header[1] != 'Z') {
    Report::Line("poison: its headers were overwritten");
    return EFI_ABORTED;
  }
  Poison(Base, Pages);
  EFI_PHYSICAL_ADDRESS Top = 0;
  const UINT64 Taken = TakeFreeMemory(&Top);
  Report::Text("poison: filled them with breakpoints, and ");
  Report::Hex(Taken);
  Report::Text(" more free pages\n");
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI PoisonFreeMemoryMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  gBS = SystemTable->BootServices;
  VOID *State = nullptr;
  if (gBS->LocateProtocol(&gPoisonStateGuid, nullptr, &State) == EFI_SUCCESS && State != nullptr) {
    return PoisonUnloaded(*static_cast<PoisonState *>(State));
  }
  return PrepareGap();
}

extern "C" EFI_STATUS EFIAPI ResidentCheckMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  Start(ImageHandle, SystemTable, "resident");
  CheckRecord();
  Report::Line("exiting boot services");
  Check(ExitBootServices(), "ExitBootServices");
  Report::Line("boot services exited without a fault");
  Report::Finish("resident");
}
