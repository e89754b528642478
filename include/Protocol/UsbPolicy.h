/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Copyright (c) 2026, the UsbPolicyDxe authors. All rights reserved. */
/* USB_POLICY_PROTOCOL: how firmware drivers should treat USB host
 * controllers, their ports and the devices attached to them.
 *
 * Consumers locate the record by gUsbPolicyProtocolGuid and call its
 * operations, passing the record itself as This. Another driver may publish
 * a record of this layout with tables of its own, which the policy driver
 * then completes with its operations; see the entry counts below for what
 * that producer's tables must hold.
 *
 * A record and its tables are naturally aligned, as the x86-64 UEFI ABI
 * lays them out and as any C compiler places them: the record at an 8-byte
 * boundary, each table at its entry type's alignment (8 bytes for
 * CONTROLLER_POLICY_ENTRY, 4 for the others). A producer that builds one in
 * a buffer of its own must keep to that: the policy driver writes each
 * operation slot of a record it completes with one 8-byte store, and a
 * reader on another processor sees that store whole only when the slot is
 * aligned (a slot across a cache line can be read half written).
 *
 * Valid C11 and C++. Include the UEFI base types (EFI_STATUS, EFI_GUID,
 * UINTN, EFIAPI, ...) before this header. All layouts are those of the
 * 64-bit (x86-64) UEFI ABI. */
#ifndef USB_POLICY_PROTOCOL_H_
#define USB_POLICY_PROTOCOL_H_

/* clang-format off */
#define USB_POLICY_PROTOCOL_GUID \
  { 0x5fd84329, 0x87c0, 0x4fed, { 0x95, 0xc2, 0x23, 0x24, 0xaf, 0x71, 0x97, 0x7f } }
/* clang-format on */

/* Returned by an override hook that leaves the query to the tables. It is a
 * warning code (bit 63 clear, bit 62 set: the OEM range) and never reaches a
 * caller of the operations. */
#define USB_POLICY_NOT_HANDLED ((EFI_STATUS)0x4000000010310001ULL)

/* The entry counts of the driver build that this header comes with, and the
 * name of its board. Every operation scans each table up to its build's
 * count, whatever tables the record points to, and so also in a record
 * taken over from another producer. That producer's tables must therefore
 * hold at least these counts: a shorter table is read past its end. (A NULL
 * table is an empty one: nothing matches in it.) The header in the source
 * tree holds the default board's counts; the EDK2 package and the release
 * built for a board hold that board's. */
#define USB_POLICY_COUNTS_BOARD "Default"
#define USB_POLICY_CONTROLLER_COUNT 1
#define USB_POLICY_PORT_COUNT 30
#define USB_POLICY_DEVICE_COUNT 3
#define USB_POLICY_CLASS0_SETTING_COUNT 5
#define USB_POLICY_CLASS1_SETTING_COUNT 1
#define USB_POLICY_CLASS2_SETTING_COUNT 1

/* Wildcard key values. They have meaning only inside table entries; a query
 * argument of the same value is compared like any other. */
#define USB_POLICY_ANY_CONTROLLER 0xFFFF
#define USB_POLICY_ANY_SCOPE 0xFF
#define USB_POLICY_ANY_ID 0xFFFF
#define USB_POLICY_ANY_CLASS 0xFF

/* GetSetupOption selectors. */
#define USB_POLICY_SETUP_ENABLE 1
#define USB_POLICY_SETUP_SUB_OPTION 2
#define USB_POLICY_SETUP_EFFECTIVE 3
#define USB_POLICY_SETUP_ENABLE_ALIAS 255

/* GetDeviceSetting: bits 8-15 of a setting identifier choose its table. */
#define USB_POLICY_SETTING_CLASS_MASK 0xFF00U
#define USB_POLICY_SETTING_CLASS0 0x0000U
#define USB_POLICY_SETTING_CLASS1 0x0100U
#define USB_POLICY_SETTING_CLASS2 0x0200U
/* Class-0 identifiers up to this value (as signed numbers) are per-device;
 * larger ones are global settings. */
#define USB_POLICY_LAST_DEVICE_SETTING_ID 31
/* Class-1 interface numbers must be below this. */
#define USB_POLICY_INTERFACE_LIMIT 256

#define USB_POLICY_PORT_PATH_LENGTH 6

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _USB_POLICY_PROTOCOL USB_POLICY_PROTOCOL;

typedef struct {
  UINT64 Address; /* result of GetControllerByIndex; 0 = not usable */
  UINT64 Reserved;
  UINT16 ControllerId; /* 0xFFFF matches any controller */
  UINT8 Reserved1[2];
  UINT32 Scope; /* 0xFF matches any scope (GetControllerPolicy) */
  UINT8 Flag;
  UINT8 Reserved2[3];
  UINT32 Value;
} CONTROLLER_POLICY_ENTRY;

typedef struct {
  UINT16 ControllerId; /* exact */
  UINT8 Reserved[2];
  UINT32 Scope;                                /* 0xFF matches any scope */
  UINT8 PortPath[USB_POLICY_PORT_PATH_LENGTH]; /* exact, all six bytes */
  UINT8 Value;
  UINT8 Reserved1;
} PORT_POLICY_ENTRY;

typedef struct {
  UINT32 Scope;     /* 0xFF matches any; else low 16 bits compared */
  UINT16 VendorId;  /* 0xFFFF matches any */
  UINT16 ProductId; /* 0xFFFF matches any */
  UINT8 Class;      /* 0xFF matches any */
  UINT8 SubClass;   /* 0xFF matches any */
  UINT8 Protocol;   /* 0xFF matches any */
  UINT8 Flag;
  UINT16 Value;
  UINT8 Reserved[2];
} DEVICE_POLICY_ENTRY;

/* Class-0 and class-2 settings; every key exact. */
typedef struct {
  UINT32 VendorId;
  UINT32 ProductId;
  UINT32 SettingId;
  UINT32 Value;
} DEVICE_SETTING_ENTRY;

/* Class-1 (per-interface) settings; every key exact. */
typedef struct {
  UINT32 VendorId;
  UINT32 ProductId;
  UINT16 Interface;
  UINT8 Reserved[2];
  UINT32 SettingId;
  UINT32 Value;
} INTERFACE_SETTING_ENTRY;

typedef struct {
  UINT8 Flag;
  UINT8 Reserved[3];
  UINT32 Value;
} CONTROLLER_POLICY;

typedef struct {
  UINT64 Address;
  UINT32 Value;
} CONTROLLER_ADDRESS;

/* Reports a setup option: selector 1 (or 255) SetupEnable, 2 SetupSubOption
 * while SetupEnable is 1 (else 0), 3 the effective option.
 * EFI_INVALID_PARAMETER for any other selector. */
typedef EFI_STATUS(EFIAPI *USB_POLICY_GET_SETUP_OPTION)(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value);

/* A controller's flag and value; EFI_NOT_FOUND leaves *Policy untouched. */
typedef EFI_STATUS(EFIAPI *USB_POLICY_GET_CONTROLLER_POLICY)(USB_POLICY_PROTOCOL *This, UINT32 Scope,
                                                             UINT16 ControllerId, CONTROLLER_POLICY *Policy);

/* A port's one-byte policy; PortPath is six bytes, padded with 0xFF past the
 * path's end as the tables are. An unlisted port gets EFI_NOT_FOUND and 1. */
typedef EFI_STATUS(EFIAPI *USB_POLICY_GET_PORT_POLICY)(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                                       UINT8 *PortPath, UINT8 *Value);

/* A device's flag and 16-bit value; Value may be NULL. An unlisted device
 * gets EFI_NOT_FOUND and flag 1. */
typedef EFI_STATUS(EFIAPI *USB_POLICY_GET_DEVICE_POLICY)(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId,
                                                         UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol,
                                                         UINT8 *Flag, UINT16 *Value);

/* A numeric setting. *Value is both the caller's initial content and the
 * result; EFI_NOT_FOUND leaves it in place. Context and Extra are handed to
 * the platform's override hook only. */
typedef EFI_STATUS(EFIAPI *USB_POLICY_GET_DEVICE_SETTING)(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                                          UINT16 ProductId, UINT16 Interface, UINT32 Extra,
                                                          UINT32 SettingId, UINT32 *Value);

/* The address and value of the usable controller entry at Index of the
 * driver's own controller table (the last entry is never returned). */
typedef EFI_STATUS(EFIAPI *USB_POLICY_GET_CONTROLLER_BY_INDEX)(USB_POLICY_PROTOCOL *This, UINTN Index, UINT32 Scope,
                                                               CONTROLLER_ADDRESS *Result);

struct _USB_POLICY_PROTOCOL {
  USB_POLICY_GET_SETUP_OPTION GetSetupOption;
  USB_POLICY_GET_CONTROLLER_POLICY GetControllerPolicy;
  USB_POLICY_GET_PORT_POLICY GetPortPolicy;
  USB_POLICY_GET_DEVICE_POLICY GetDevicePolicy;
  USB_POLICY_GET_DEVICE_SETTING GetDeviceSetting;
  USB_POLICY_GET_CONTROLLER_BY_INDEX GetControllerByIndex;
  UINT8 SetupEnable;
  UINT8 SetupSubOption; /* meaningful only while SetupEnable is 1 */
  UINT8 Reserved[6];
  const CONTROLLER_POLICY_ENTRY *ControllerTable;
  const PORT_POLICY_ENTRY *PortTable;
  const DEVICE_POLICY_ENTRY *DeviceTable;
  const DEVICE_SETTING_ENTRY *Class0SettingTable;
  const INTERFACE_SETTING_ENTRY *Class1SettingTable;
  const DEVICE_SETTING_ENTRY *Class2SettingTable;
};

extern EFI_GUID gUsbPolicyProtocolGuid;

#ifdef __cplusplus
}
#endif

/* The layout is an interface between separately built drivers: pin it. The
 * helpers are local so that the header needs nothing beyond the base types
 * (a firmware build environment's own STATIC_ASSERT and OFFSET_OF serve
 * where the compiler has no built-in). */
#if defined(__cplusplus)
#define USB_POLICY_STATIC_ASSERT(Expr, Msg) static_assert(Expr, Msg)
#elif defined(STATIC_ASSERT)
#define USB_POLICY_STATIC_ASSERT(Expr, Msg) STATIC_ASSERT(Expr, Msg)
#else
#define USB_POLICY_STATIC_ASSERT(Expr, Msg) _Static_assert(Expr, Msg)
#endif
#if defined(__GNUC__) || defined(__clang__)
#define USB_POLICY_OFFSET_OF(Type, Field) __builtin_offsetof(Type, Field)
#elif defined(OFFSET_OF)
#define USB_POLICY_OFFSET_OF(Type, Field) OFFSET_OF(Type, Field)
#else
#include <stddef.h>
#define USB_POLICY_OFFSET_OF(Type, Field) offsetof(Type, Field)
#endif
#if defined(__cplusplus)
#define USB_POLICY_ALIGN_OF(Type) alignof(Type)
#else
#define USB_POLICY_ALIGN_OF(Type) _Alignof(Type)
#endif
#define USB_POLICY_ASSERT_ALIGNMENT(Type, Alignment) \
  USB_POLICY_STATIC_ASSERT(USB_POLICY_ALIGN_OF(Type) == (Alignment), #Type " alignment")
#define USB_POLICY_ASSERT_OFFSET(Type, Field, Offset) \
  USB_POLICY_STATIC_ASSERT(USB_POLICY_OFFSET_OF(Type, Field) == (Offset), #Type "." #Field " offset")

USB_POLICY_STATIC_ASSERT(sizeof(USB_POLICY_PROTOCOL) == 104, "USB_POLICY_PROTOCOL size");
USB_POLICY_ASSERT_ALIGNMENT(USB_POLICY_PROTOCOL, 8);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, GetSetupOption, 0);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, GetControllerPolicy, 8);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, GetPortPolicy, 16);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, GetDevicePolicy, 24);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, GetDeviceSetting, 32);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, GetControllerByIndex, 40);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, SetupEnable, 48);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, SetupSubOption, 49);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, ControllerTable, 56);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, PortTable, 64);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, DeviceTable, 72);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, Class0SettingTable, 80);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, Class1SettingTable, 88);
USB_POLICY_ASSERT_OFFSET(USB_POLICY_PROTOCOL, Class2SettingTable, 96);

USB_POLICY_STATIC_ASSERT(sizeof(CONTROLLER_POLICY_ENTRY) == 32, "CONTROLLER_POLICY_ENTRY size");
USB_POLICY_ASSERT_ALIGNMENT(CONTROLLER_POLICY_ENTRY, 8);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_POLICY_ENTRY, Address, 0);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_POLICY_ENTRY, Reserved, 8);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_POLICY_ENTRY, ControllerId, 16);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_POLICY_ENTRY, Scope, 20);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_POLICY_ENTRY, Flag, 24);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_POLICY_ENTRY, Value, 28);

USB_POLICY_STATIC_ASSERT(sizeof(PORT_POLICY_ENTRY) == 16, "PORT_POLICY_ENTRY size");
USB_POLICY_ASSERT_ALIGNMENT(PORT_POLICY_ENTRY, 4);
USB_POLICY_ASSERT_OFFSET(PORT_POLICY_ENTRY, ControllerId, 0);
USB_POLICY_ASSERT_OFFSET(PORT_POLICY_ENTRY, Scope, 4);
USB_POLICY_ASSERT_OFFSET(PORT_POLICY_ENTRY, PortPath, 8);
USB_POLICY_ASSERT_OFFSET(PORT_POLICY_ENTRY, Value, 14);

USB_POLICY_STATIC_ASSERT(sizeof(DEVICE_POLICY_ENTRY) == 16, "DEVICE_POLICY_ENTRY size");
USB_POLICY_ASSERT_ALIGNMENT(DEVICE_POLICY_ENTRY, 4);
USB_POLICY_ASSERT_OFFSET(DEVICE_POLICY_ENTRY, Scope, 0);
USB_POLICY_ASSERT_OFFSET(DEVICE_POLICY_ENTRY, VendorId, 4);
USB_POLICY_ASSERT_OFFSET(DEVICE_POLICY_ENTRY, ProductId, 6);
USB_POLICY_ASSERT_OFFSET(DEVICE_POLICY_ENTRY, Class, 8);
USB_POLICY_ASSERT_OFFSET(DEVICE_POLICY_ENTRY, SubClass, 9);
USB_POLICY_ASSERT_OFFSET(DEVICE_POLICY_ENTRY, Protocol, 10);
USB_POLICY_ASSERT_OFFSET(DEVICE_POLICY_ENTRY, Flag, 11);
USB_POLICY_ASSERT_OFFSET(DEVICE_POLICY_ENTRY, Value, 12);

USB_POLICY_STATIC_ASSERT(sizeof(DEVICE_SETTING_ENTRY) == 16, "DEVICE_SETTING_ENTRY size");
USB_POLICY_ASSERT_ALIGNMENT(DEVICE_SETTING_ENTRY, 4);
USB_POLICY_ASSERT_OFFSET(DEVICE_SETTING_ENTRY, VendorId, 0);
USB_POLICY_ASSERT_OFFSET(DEVICE_SETTING_ENTRY, ProductId, 4);
USB_POLICY_ASSERT_OFFSET(DEVICE_SETTING_ENTRY, SettingId, 8);
USB_POLICY_ASSERT_OFFSET(DEVICE_SETTING_ENTRY, Value, 12);

USB_POLICY_STATIC_ASSERT(sizeof(INTERFACE_SETTING_ENTRY) == 20, "INTERFACE_SETTING_ENTRY size");
USB_POLICY_ASSERT_ALIGNMENT(INTERFACE_SETTING_ENTRY, 4);
USB_POLICY_ASSERT_OFFSET(INTERFACE_SETTING_ENTRY, VendorId, 0);
USB_POLICY_ASSERT_OFFSET(INTERFACE_SETTING_ENTRY, ProductId, 4);
USB_POLICY_ASSERT_OFFSET(INTERFACE_SETTING_ENTRY, Interface, 8);
USB_POLICY_ASSERT_OFFSET(INTERFACE_SETTING_ENTRY, SettingId, 12);
USB_POLICY_ASSERT_OFFSET(INTERFACE_SETTING_ENTRY, Value, 16);

USB_POLICY_STATIC_ASSERT(sizeof(CONTROLLER_POLICY) == 8, "CONTROLLER_POLICY size");
USB_POLICY_ASSERT_ALIGNMENT(CONTROLLER_POLICY, 4);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_POLICY, Flag, 0);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_POLICY, Value, 4);

USB_POLICY_STATIC_ASSERT(sizeof(CONTROLLER_ADDRESS) == 16, "CONTROLLER_ADDRESS size");
USB_POLICY_ASSERT_ALIGNMENT(CONTROLLER_ADDRESS, 8);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_ADDRESS, Address, 0);
USB_POLICY_ASSERT_OFFSET(CONTROLLER_ADDRESS, Value, 8);

#endif /* USB_POLICY_PROTOCOL_H_ */
