/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Device paths: the generic node header, the end node, the nodes that name
 * a PCI device and a USB port (ACPI, PCI, USB) and the media file path node,
 * from the UEFI specification's device path chapter. */
#ifndef USB_POLICY_UEFI_DEVICE_PATH_H_
#define USB_POLICY_UEFI_DEVICE_PATH_H_

#include "uefi/UefiSpec.h"

#ifdef __cplusplus
extern "C" {
#endif
extern EFI_GUID gEfiDevicePathProtocolGuid;
#ifdef __cplusplus
}
#endif

/* Every node starts with this header; Length (little-endian, unaligned)
 * counts the whole node, header included. */
struct _EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};

#define HARDWARE_DEVICE_PATH 0x01
#define HW_PCI_DP 0x01
#define ACPI_DEVICE_PATH 0x02
#define ACPI_DP 0x01
#define MESSAGING_DEVICE_PATH 0x03
#define MSG_USB_DP 0x05
#define MEDIA_DEVICE_PATH 0x04
#define MEDIA_FILEPATH_DP 0x04
#define END_DEVICE_PATH_TYPE 0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xFF
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01

/* The compressed EISA identifiers of the PCI root bridges that an ACPI node
 * names (PNP0A03, and PNP0A08 for PCI Express): "PNP" in bits 0-15, the
 * number in bits 16-31. */
#define EFI_PNP_ID(Number) ((UINT32)(0x41D0U | ((UINT32)(Number) << 16)))
#define EFI_PCI_ROOT_HID EFI_PNP_ID(0x0A03)
#define EFI_PCIE_ROOT_HID EFI_PNP_ID(0x0A08)

/* An ACPI device: its _HID and _UID (PciRoot(UID) for a PCI root bridge). */
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
} ACPI_HID_DEVICE_PATH;

/* A PCI device below the preceding node: function first, then device. */
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
} PCI_DEVICE_PATH;

/* A USB device's interface: the port of the parent hub (or root hub) the
 * device is attached to, and the interface number. */
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
} USB_DEVICE_PATH;

/* A media file path node: the header, then a NUL-terminated UCS-2 path
 * relative to the file system of the preceding nodes (no alignment). */
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  CHAR16 PathName[1];
} FILEPATH_DEVICE_PATH;

EFI_STATIC_ASSERT(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "EFI_DEVICE_PATH_PROTOCOL size");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(FILEPATH_DEVICE_PATH, PathName) == 4, "FILEPATH_DEVICE_PATH.PathName offset");
/* The nodes are byte-aligned in a path: every field sits at its offset with
 * no padding, so the sizes are the nodes' Length values. */
EFI_STATIC_ASSERT(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI_HID_DEVICE_PATH size");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(ACPI_HID_DEVICE_PATH, HID) == 4, "ACPI_HID_DEVICE_PATH.HID offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(ACPI_HID_DEVICE_PATH, UID) == 8, "ACPI_HID_DEVICE_PATH.UID offset");
EFI_STATIC_ASSERT(sizeof(PCI_DEVICE_PATH) == 6, "PCI_DEVICE_PATH size");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(PCI_DEVICE_PATH, Function) == 4, "PCI_DEVICE_PATH.Function offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(PCI_DEVICE_PATH, Device) == 5, "PCI_DEVICE_PATH.Device offset");
EFI_STATIC_ASSERT(sizeof(USB_DEVICE_PATH) == 6, "USB_DEVICE_PATH size");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(USB_DEVICE_PATH, ParentPortNumber) == 4, "USB_DEVICE_PATH.ParentPortNumber offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(USB_DEVICE_PATH, InterfaceNumber) == 5, "USB_DEVICE_PATH.InterfaceNumber offset");

#endif /* USB_POLICY_UEFI_DEVICE_PATH_H_ */
