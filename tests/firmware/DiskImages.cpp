// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "DiskImages.h"

namespace OnTarget {

namespace {

// Builds device paths for files on the boot disk and finds loaded images by file name.
// LoadFromDisk has DiskFilePath join the disk's nodes, a file node and an end node in a static
// buffer, then passes that path to LoadImage. LoadedImageNamed goes the other way, comparing each
// image's file node with the same backslash, name and null layout. Both need gBS set first, and
// path building also needs gImage.
UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINT16>(Node->Length[0] | (Node->Length[1] << 8));
}

void SetNode(EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType, UINTN Length) {
  Node->Type = Type;
  Node->SubType = SubType;
  Node->Length[0] = static_cast<UINT8>(Length & 0xFF);
  Node->Length[1] = static_cast<UINT8>(Length >> 8);
}

bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

}  // namespace

UINTN TextLength(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) ++Length;
  return Length;
}

UINTN DiskFilePath(const CHAR16 *Name, UINT8 *Buffer, UINTN Capacity) {
  VOID *Interface = nullptr;
  if (gBS->HandleProtocol(gImage, &gEfiLoadedImageProtocolGuid, &Interface) != EFI_SUCCESS) return 0;
  const auto *Self = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  // Self was taken from Interface before this call reuses the variable for the disk's device path.
  if (gBS->HandleProtocol(Self->DeviceHandle, &gEfiDevicePathProtocolGuid, &Interface) != EFI_SUCCESS) return 0;

  // The disk's own nodes, up to (not including) its end node.
  const auto *Disk = static_cast<const UINT8 *>(Interface);
  UINTN DiskSize = 0;
  for (;;) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Disk + DiskSize);
    if (IsEnd(Node)) break;
    const UINT16 Length = NodeLength(Node);
    // A node shorter than its own header is malformed, and a length of zero would keep this walk
    // on the same node forever.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return 0;
    DiskSize += Length;
  }
  // The extra two characters are the leading backslash and the final null: "A.EFI" gives 4 + (1 +
  // 5 + 1) * 2 = 18 bytes.
  const UINTN FileNodeSize = sizeof(EFI_DEVICE_PATH_PROTOCOL) + (1 + TextLength(Name) + 1) * sizeof(CHAR16);
  const UINTN Total = DiskSize + FileNodeSize + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  // Both limits are tested before the first write, so a failure leaves Buffer untouched. The
  // second one exists because a node stores its length in 16 bits.
  if (Total > Capacity || FileNodeSize > 0xFFFF) return 0;

  for (UINTN Index = 0; Index < DiskSize; ++Index) Buffer[Index] = Disk[Index];
  auto *File = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Buffer + DiskSize);
  SetNode(File, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, FileNodeSize);
  // The path name is not aligned inside the buffer: write it byte by byte.
  UINT8 *Text = Buffer + DiskSize + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  UINTN At = 0;
  auto Put = [&](CHAR16 Character) {
    Text[At++] = static_cast<UINT8>(Character & 0xFF);
    Text[At++] = static_cast<UINT8>(Character >> 8);
  };
  Put(u'\\');
  for (const CHAR16 *Character = Name; *Character != 0; ++Character) Put(*Character);
  Put(0);
  SetNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Buffer + DiskSize + FileNodeSize), END_DEVICE_PATH_TYPE,
          END_ENTIRE_DEVICE_PATH_SUBTYPE, sizeof(EFI_DEVICE_PATH_PROTOCOL));
  return Total;
}

EFI_STATUS LoadFromDisk(const CHAR16 *Name, EFI_HANDLE *Handle) {
  static UINT8 Path[512];
  *Handle = nullptr;
  if (DiskFilePath(Name, Path, sizeof Path) == 0) return EFI_NOT_FOUND;
  return gBS->LoadImage(FALSE, gImage, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path), nullptr, 0, Handle);
}

EFI_LOADED_IMAGE_PROTOCOL *LoadedImageNamed(const CHAR16 *Name) {
  static EFI_HANDLE Handles[256];
  UINTN Size = sizeof Handles;
  // More than 256 handles do not fit, so that case returns nullptr just like a name that is not
  // found.
  if (gBS->LocateHandle(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Size, Handles) != EFI_SUCCESS) {
    return nullptr;
  }
  // Size now holds the bytes that LocateHandle filled in, not the array's capacity.
  for (UINTN Index = 0; Index < Size / sizeof(EFI_HANDLE); ++Index) {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Handles[Index], &gEfiLoadedImageProtocolGuid, &Interface) != EFI_SUCCESS) continue;
    auto *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    // The loaded image's FilePath is the file part only: one media file
    // path node, "\Name".
    const EFI_DEVICE_PATH_PROTOCOL *Node = Loaded->FilePath;
    if (Node == nullptr || Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_FILEPATH_DP) continue;
    const UINT8 *Text = reinterpret_cast<const UINT8 *>(Node) + sizeof(EFI_DEVICE_PATH_PROTOCOL);
    const UINTN Characters = (NodeLength(Node) - sizeof(EFI_DEVICE_PATH_PROTOCOL)) / sizeof(CHAR16);
    // A different length settles the answer before any text is read. For "A.EFI" the node must
    // hold 7 characters.
    bool Same = Characters == TextLength(Name) + 2;
    for (UINTN At = 0; Same && At < Characters; ++At) {
      // With "A.EFI", At 0 wants the backslash, 1 to 5 want Name[0] to Name[4], and 6 wants the
      // null. The match is case-sensitive.
      const CHAR16 Want = At == 0 ? u'\\' : At <= TextLength(Name) ? Name[At - 1] : 0;
      const CHAR16 Have = static_cast<CHAR16>(Text[2 * At] | (Text[2 * At + 1] << 8));
      Same = Have == Want;
    }
    if (Same) return Loaded;
  }
  return nullptr;
}

}  // namespace OnTarget
