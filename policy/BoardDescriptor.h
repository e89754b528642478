// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a built driver image says about the board configuration it was built
// with: the table counts its operations scan to, CombineSubOption and the
// board's name. Tools that read an image without firmware (the host
// inspector, the build's staging of the package header) find it by its
// signature, 8-byte aligned in the image's read-only data. Constant data of
// a fixed layout; nothing in the driver reads it.
#ifndef USB_POLICY_BOARD_DESCRIPTOR_H_
#define USB_POLICY_BOARD_DESCRIPTOR_H_

#include "uefi/UefiBase.h"
#include "policy/Tables.h"

#define USB_POLICY_BOARD_SIGNATURE \
  { 'U', 'S', 'B', 'P', 'O', 'L', 'B', 'D' }
#define USB_POLICY_BOARD_REVISION 1
#define USB_POLICY_BOARD_NAME_LENGTH 32

struct USB_POLICY_BOARD_DESCRIPTOR {
  UINT8 Signature[8];  // USB_POLICY_BOARD_SIGNATURE
  UINT16 Size;         // of this structure
  UINT16 Revision;     // USB_POLICY_BOARD_REVISION
  UINT32 CombineSubOption;
  // ControllerCount, PortCount, ... Class2SettingCount: the tables' counts
  // in the record's order (policy/Tables.h).
#define USB_POLICY_DESCRIPTOR_COUNT(Name, NAME, Entry) UINT16 Name##Count;
  USB_POLICY_TABLE_LIST(USB_POLICY_DESCRIPTOR_COUNT)
#undef USB_POLICY_DESCRIPTOR_COUNT
  UINT8 Reserved[4];
  CHAR8 Board[USB_POLICY_BOARD_NAME_LENGTH];  // the board's name, padded with NULs (at least one)
};

static_assert(sizeof(USB_POLICY_BOARD_DESCRIPTOR) == 64, "USB_POLICY_BOARD_DESCRIPTOR size");
static_assert(__builtin_offsetof(USB_POLICY_BOARD_DESCRIPTOR, Size) == 8);
static_assert(__builtin_offsetof(USB_POLICY_BOARD_DESCRIPTOR, CombineSubOption) == 12);
static_assert(__builtin_offsetof(USB_POLICY_BOARD_DESCRIPTOR, ControllerCount) == 16);
static_assert(__builtin_offsetof(USB_POLICY_BOARD_DESCRIPTOR, Class2SettingCount) == 26);
static_assert(__builtin_offsetof(USB_POLICY_BOARD_DESCRIPTOR, Board) == 32);

// The descriptor's count of the table at position Which (0 past the last).
inline UINT16 DescriptorCount(const USB_POLICY_BOARD_DESCRIPTOR &Descriptor, unsigned Which) {
  switch (Which) {
#define USB_POLICY_DESCRIPTOR_COUNT(Name, NAME, Entry) \
  case UsbPolicy::PolicyTable::Name:                   \
    return Descriptor.Name##Count;
    USB_POLICY_TABLE_LIST(USB_POLICY_DESCRIPTOR_COUNT)
#undef USB_POLICY_DESCRIPTOR_COUNT
  }
  return 0;
}

// The driver image's descriptor (kept by the linker although nothing in the
// image refers to it).
extern "C" const USB_POLICY_BOARD_DESCRIPTOR UsbPolicyBoardDescriptor;

#endif  // USB_POLICY_BOARD_DESCRIPTOR_H_
