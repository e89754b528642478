// SPDX-License-Identifier: BSD-2-Clause-Patent
// Images that the on-target deployment tests find as files on the disk this
// program was booted from: their full device paths, loading them by path,
// and the loaded images the firmware knows of.
#ifndef USB_POLICY_TESTS_FIRMWARE_DISK_IMAGES_H_
#define USB_POLICY_TESTS_FIRMWARE_DISK_IMAGES_H_

#include "TestSupport.h"
#include "uefi/DevicePath.h"
#include "uefi/LoadedImage.h"

namespace OnTarget {

// The device path of \<Name> on this program's own disk: the disk's nodes,
// a media file path node and the end node, written into Buffer. Returns its
// size in bytes, or 0 when it does not fit or the disk has no device path.
UINTN DiskFilePath(const CHAR16 *Name, UINT8 *Buffer, UINTN Capacity);

// LoadImage of \<Name> by its device path (no source buffer): the firmware
// reads the file itself and verifies it as an image from that disk. Handle
// is what LoadImage left there (it may return one with a security status).
EFI_STATUS LoadFromDisk(const CHAR16 *Name, EFI_HANDLE *Handle);

// The loaded image whose file path node names \<Name>, or nullptr.
EFI_LOADED_IMAGE_PROTOCOL *LoadedImageNamed(const CHAR16 *Name);

UINTN TextLength(const CHAR16 *Text);

}  // namespace OnTarget

#endif
