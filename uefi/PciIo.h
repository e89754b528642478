/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_PCI_IO_PROTOCOL, as far as this project uses it: configuration-space
 * and memory BAR reads and the device's location (UEFI specification, the PCI bus support
 * chapter). The PCI bus driver installs it on a handle of every PCI
 * function; the members this project never calls are placeholders that keep
 * the layout. */
#ifndef USB_POLICY_UEFI_PCI_IO_H_
#define USB_POLICY_UEFI_PCI_IO_H_

#include "uefi/UefiSpec.h"

/* Configuration space: the vendor ID is the first word (0xFFFF reads back
 * where no function answers); the class code's three bytes start at offset 9
 * (programming interface, subclass, base class; PCI local bus
 * specification). */
#define PCI_VENDOR_ID_OFFSET 0x00
#define PCI_CLASS_CODE_OFFSET 0x09
#define PCI_CLASS_SERIAL 0x0C
#define PCI_CLASS_SERIAL_USB 0x03
#define PCI_IF_UHCI 0x00
#define PCI_IF_OHCI 0x10
#define PCI_IF_EHCI 0x20
#define PCI_IF_XHCI 0x30
#define PCI_IF_USB4 0x40
#define PCI_IF_USB_DEVICE 0xFE /* a USB device function, not a host controller */

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiPciIoProtocolGuid;

typedef enum {
  EfiPciIoWidthUint8 = 0,
  EfiPciIoWidthUint16 = 1,
  EfiPciIoWidthUint32 = 2,
  EfiPciIoWidthUint64 = 3,
  EfiPciIoWidthMaximum = 12
} EFI_PCI_IO_PROTOCOL_WIDTH;

typedef struct _EFI_PCI_IO_PROTOCOL EFI_PCI_IO_PROTOCOL;

/* Reads or writes Count items of Width at Offset in configuration space. */
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, VOID *Buffer);

typedef struct {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
} EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS;

/* Reads or writes Count items of Width at Offset of the memory BAR BarIndex;
 * an access beyond the BAR fails. */
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT8 BarIndex, UINT64 Offset, UINTN Count, VOID *Buffer);

typedef struct {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
} EFI_PCI_IO_PROTOCOL_ACCESS;

/* Where the function is: segment, bus, device and function numbers. */
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION)(EFI_PCI_IO_PROTOCOL *This, UINTN *SegmentNumber,
                                                             UINTN *BusNumber, UINTN *DeviceNumber,
                                                             UINTN *FunctionNumber);

struct _EFI_PCI_IO_PROTOCOL {
  VOID *PollMem;
  VOID *PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  VOID *Io[2]; /* Read, Write */
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  VOID *CopyMem;
  VOID *Map;
  VOID *Unmap;
  VOID *AllocateBuffer;
  VOID *FreeBuffer;
  VOID *Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION GetLocation;
  VOID *Attributes;
  VOID *GetBarAttributes;
  VOID *SetBarAttributes;
  UINT64 RomSize;
  VOID *RomImage;
};

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(EFI_PCI_IO_PROTOCOL_WIDTH) == 4, "EFI_PCI_IO_PROTOCOL_WIDTH is 32-bit");
EFI_ASSERT_OFFSET(EFI_PCI_IO_PROTOCOL, Mem, 16);
EFI_ASSERT_OFFSET(EFI_PCI_IO_PROTOCOL, Io, 32);
EFI_ASSERT_OFFSET(EFI_PCI_IO_PROTOCOL, Pci, 48);
EFI_ASSERT_OFFSET(EFI_PCI_IO_PROTOCOL, CopyMem, 64);
EFI_ASSERT_OFFSET(EFI_PCI_IO_PROTOCOL, GetLocation, 112);
EFI_ASSERT_OFFSET(EFI_PCI_IO_PROTOCOL, RomSize, 144);
EFI_ASSERT_OFFSET(EFI_PCI_IO_PROTOCOL, RomImage, 152);
EFI_STATIC_ASSERT(sizeof(EFI_PCI_IO_PROTOCOL) == 160, "EFI_PCI_IO_PROTOCOL size");

#endif /* USB_POLICY_UEFI_PCI_IO_H_ */
