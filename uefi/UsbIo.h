/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_USB_IO_PROTOCOL and the USB descriptors it returns (UEFI
 * specification, the USB support chapter; the descriptor layouts are the USB
 * specification's). The USB bus driver installs one instance on a handle of
 * its own for every interface of the active configuration of every device;
 * members this project never calls are placeholders that keep the layout. */
#ifndef USB_POLICY_UEFI_USB_IO_H_
#define USB_POLICY_UEFI_USB_IO_H_

#include "uefi/UefiSpec.h"

/* Descriptor types (bDescriptorType). */
#define USB_DESC_TYPE_DEVICE 0x01
#define USB_DESC_TYPE_INTERFACE 0x04

/* Standard requests (USB 2.0 specification, chapter 9): GET_STATUS of the
 * device returns two bytes, and every configured device answers it. */
#define USB_REQ_TYPE_DEVICE_TO_HOST 0x80
#define USB_REQ_GET_STATUS 0x00

/* Interface classes this project names. */
#define USB_CLASS_HID 0x03
#define USB_CLASS_MASS_STORAGE 0x08
#define USB_CLASS_HUB 0x09

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gEfiUsbIoProtocolGuid;

/* The descriptors as they travel on the bus: byte-packed, little-endian.
 * Length is what the device says the descriptor holds. */
#pragma pack(push, 1)
typedef struct {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT16 BcdUSB;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
  UINT8 MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  UINT8 StrManufacturer;
  UINT8 StrProduct;
  UINT8 StrSerialNumber;
  UINT8 NumConfigurations;
} EFI_USB_DEVICE_DESCRIPTOR;

typedef struct {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
} EFI_USB_INTERFACE_DESCRIPTOR;

/* The setup packet of a control transfer. */
typedef struct {
  UINT8 RequestType;
  UINT8 Request;
  UINT16 Value;
  UINT16 Index;
  UINT16 Length;
} EFI_USB_DEVICE_REQUEST;
#pragma pack(pop)

typedef enum { EfiUsbDataIn = 0, EfiUsbDataOut = 1, EfiUsbNoData = 2 } EFI_USB_DATA_DIRECTION;

typedef struct _EFI_USB_IO_PROTOCOL EFI_USB_IO_PROTOCOL;

/* A control transfer to the device's default endpoint; Timeout in
 * milliseconds, Status the transfer's own result bits. */
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_CONTROL_TRANSFER)(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_REQUEST *Request,
                                                        EFI_USB_DATA_DIRECTION Direction, UINT32 Timeout, VOID *Data,
                                                        UINTN DataLength, UINT32 *Status);

/* Copies the device's descriptor, or its interface's (the active alternate
 * setting), into the caller's structure. */
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_DEVICE_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This,
                                                             EFI_USB_DEVICE_DESCRIPTOR *DeviceDescriptor);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_INTERFACE_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This,
                                                                EFI_USB_INTERFACE_DESCRIPTOR *InterfaceDescriptor);

struct _EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_CONTROL_TRANSFER UsbControlTransfer;
  VOID *UsbBulkTransfer;
  VOID *UsbAsyncInterruptTransfer;
  VOID *UsbSyncInterruptTransfer;
  VOID *UsbIsochronousTransfer;
  VOID *UsbAsyncIsochronousTransfer;
  EFI_USB_IO_GET_DEVICE_DESCRIPTOR UsbGetDeviceDescriptor;
  VOID *UsbGetConfigDescriptor;
  EFI_USB_IO_GET_INTERFACE_DESCRIPTOR UsbGetInterfaceDescriptor;
  VOID *UsbGetEndpointDescriptor;
  VOID *UsbGetStringDescriptor;
  VOID *UsbGetSupportedLanguages;
  VOID *UsbPortReset;
};

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18, "EFI_USB_DEVICE_DESCRIPTOR size");
EFI_ASSERT_OFFSET(EFI_USB_DEVICE_DESCRIPTOR, BcdUSB, 2);
EFI_ASSERT_OFFSET(EFI_USB_DEVICE_DESCRIPTOR, DeviceClass, 4);
EFI_ASSERT_OFFSET(EFI_USB_DEVICE_DESCRIPTOR, IdVendor, 8);
EFI_ASSERT_OFFSET(EFI_USB_DEVICE_DESCRIPTOR, IdProduct, 10);
EFI_ASSERT_OFFSET(EFI_USB_DEVICE_DESCRIPTOR, BcdDevice, 12);
EFI_ASSERT_OFFSET(EFI_USB_DEVICE_DESCRIPTOR, NumConfigurations, 17);
EFI_STATIC_ASSERT(sizeof(EFI_USB_INTERFACE_DESCRIPTOR) == 9, "EFI_USB_INTERFACE_DESCRIPTOR size");
EFI_ASSERT_OFFSET(EFI_USB_INTERFACE_DESCRIPTOR, InterfaceNumber, 2);
EFI_ASSERT_OFFSET(EFI_USB_INTERFACE_DESCRIPTOR, InterfaceClass, 5);
EFI_ASSERT_OFFSET(EFI_USB_INTERFACE_DESCRIPTOR, InterfaceSubClass, 6);
EFI_ASSERT_OFFSET(EFI_USB_INTERFACE_DESCRIPTOR, InterfaceProtocol, 7);
EFI_ASSERT_OFFSET(EFI_USB_INTERFACE_DESCRIPTOR, Interface, 8);
EFI_STATIC_ASSERT(sizeof(EFI_USB_DEVICE_REQUEST) == 8, "EFI_USB_DEVICE_REQUEST size");
EFI_ASSERT_OFFSET(EFI_USB_DEVICE_REQUEST, Value, 2);
EFI_ASSERT_OFFSET(EFI_USB_DEVICE_REQUEST, Length, 6);
EFI_STATIC_ASSERT(sizeof(EFI_USB_DATA_DIRECTION) == 4, "EFI_USB_DATA_DIRECTION size");
EFI_STATIC_ASSERT(sizeof(EFI_USB_IO_PROTOCOL) == 104, "EFI_USB_IO_PROTOCOL size");
EFI_ASSERT_OFFSET(EFI_USB_IO_PROTOCOL, UsbGetDeviceDescriptor, 48);
EFI_ASSERT_OFFSET(EFI_USB_IO_PROTOCOL, UsbGetInterfaceDescriptor, 64);
EFI_ASSERT_OFFSET(EFI_USB_IO_PROTOCOL, UsbPortReset, 96);

#endif /* USB_POLICY_UEFI_USB_IO_H_ */
