/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Copyright (c) 2026, the UsbPolicyDxe authors. All rights reserved. */
/* The policy driver's TPM measurement: the event it logs and the canonical
 * form of the policy that the event's digests are taken over.
 *
 * When it has published the record, the policy driver measures the policy in force through
 * EFI_TCG2_PROTOCOL.HashLogExtendEvent into PCR 1 with event type
 * EV_PLATFORM_CONFIG_FLAGS (0x0000000A). The firmware hashes the canonical
 * form (DataToHash) with every active PCR bank's algorithm; the event data
 * is a USB_POLICY_MEASUREMENT_EVENT that names what was hashed. So each
 * digest of the event in the TCG event log is the digest of the canonical
 * form with that bank's algorithm, and a verifier predicts it from the
 * driver image alone (usbpolicy-inspect measurement).
 *
 * The canonical form, version 1, all numbers little-endian:
 *   USB_POLICY_CANONICAL_HEADER, then for each of the six tables in the
 *   record's order (ControllerTable, PortTable, DeviceTable,
 *   Class0SettingTable, Class1SettingTable, Class2SettingTable) whose bit is
 *   set in TablesPresent, Count[table] entries exactly as the record's
 *   table holds them (32, 16, 16, 16, 20 and 16 bytes each, reserved bytes
 *   included). A table whose record pointer is NULL contributes no bytes.
 * Size is the header's size plus those entries'. Reserved bytes are 0.
 *
 * Each copy of the driver that puts a policy in force measures it: a
 * second copy loaded in the same boot takes the record over and logs its
 * own event after the first's, so the last of these events is the policy
 * in force.
 *
 * Valid C11 and C++. Include the UEFI base types before this header. */
#ifndef USB_POLICY_MEASUREMENT_H_
#define USB_POLICY_MEASUREMENT_H_

#define USB_POLICY_MEASUREMENT_PCR 1
#define USB_POLICY_MEASUREMENT_EVENT_TYPE 0x0000000AU /* EV_PLATFORM_CONFIG_FLAGS */

/* The version of the event data and of the canonical form. */
#define USB_POLICY_MEASUREMENT_VERSION 1

/* The event data's first 16 bytes: "USB policy" and six NULs. */
#define USB_POLICY_MEASUREMENT_EVENT_SIGNATURE \
  { 'U', 'S', 'B', ' ', 'p', 'o', 'l', 'i', 'c', 'y', 0, 0, 0, 0, 0, 0 }
/* The canonical form's first 8 bytes. */
#define USB_POLICY_CANONICAL_SIGNATURE \
  { 'U', 'S', 'B', 'P', 'O', 'L', 'C', 'F' }

#define USB_POLICY_MEASUREMENT_BOARD_LENGTH 32
#define USB_POLICY_MEASUREMENT_TABLE_COUNT 6

/* What the filter does while no record exists (its build-time setting). */
#define USB_POLICY_FILTER_REFUSES_WITHOUT_POLICY 0
#define USB_POLICY_FILTER_ALLOWS_WITHOUT_POLICY 1

/* A driver version as one number: major << 16 | minor << 8 | patch. */
#define USB_POLICY_DRIVER_VERSION(Major, Minor, Patch) \
  ((UINT32)(((UINT32)(Major) << 16) | ((UINT32)(Minor) << 8) | (UINT32)(Patch)))

/* The event data (64 bytes). */
typedef struct {
  CHAR8 Signature[16]; /* USB_POLICY_MEASUREMENT_EVENT_SIGNATURE */
  UINT16 Version;      /* USB_POLICY_MEASUREMENT_VERSION */
  UINT16 Size;         /* of this structure */
  UINT32 CanonicalFormSize;
  UINT32 DriverVersion; /* USB_POLICY_DRIVER_VERSION of the driver that measured */
  UINT8 Reserved[4];
  CHAR8 Board[USB_POLICY_MEASUREMENT_BOARD_LENGTH]; /* the board's name, padded with NULs */
} USB_POLICY_MEASUREMENT_EVENT;

/* The canonical form's header (80 bytes). */
typedef struct {
  UINT8 Signature[8]; /* USB_POLICY_CANONICAL_SIGNATURE */
  UINT16 Version;     /* USB_POLICY_MEASUREMENT_VERSION */
  UINT16 HeaderSize;  /* of this structure */
  UINT32 Size;        /* of the whole canonical form */
  UINT32 DriverVersion;
  UINT32 CombineSubOption;
  UINT8 SetupEnable; /* the record's setup bytes */
  UINT8 SetupSubOption;
  UINT8 TablesPresent;                              /* bit i: the record's table i is not NULL */
  UINT8 FilterWithoutPolicy;                        /* USB_POLICY_FILTER_*_WITHOUT_POLICY */
  UINT32 FilterScope;                               /* USB_POLICY_FILTER_SCOPE of the same build */
  UINT16 Count[USB_POLICY_MEASUREMENT_TABLE_COUNT]; /* the entries the operations scan, per table */
  UINT8 Reserved[4];
  CHAR8 Board[USB_POLICY_MEASUREMENT_BOARD_LENGTH];
} USB_POLICY_CANONICAL_HEADER;

#if defined(__cplusplus)
#define USB_POLICY_MEASUREMENT_ASSERT(Expr, Msg) static_assert(Expr, Msg)
#elif defined(STATIC_ASSERT)
#define USB_POLICY_MEASUREMENT_ASSERT(Expr, Msg) STATIC_ASSERT(Expr, Msg)
#else
#define USB_POLICY_MEASUREMENT_ASSERT(Expr, Msg) _Static_assert(Expr, Msg)
#endif
#if defined(__GNUC__) || defined(__clang__)
#define USB_POLICY_MEASUREMENT_OFFSET(Type, Field) __builtin_offsetof(Type, Field)
#elif defined(OFFSET_OF)
#define USB_POLICY_MEASUREMENT_OFFSET(Type, Field) OFFSET_OF(Type, Field)
#else
#include <stddef.h>
#define USB_POLICY_MEASUREMENT_OFFSET(Type, Field) offsetof(Type, Field)
#endif

USB_POLICY_MEASUREMENT_ASSERT(sizeof(USB_POLICY_MEASUREMENT_EVENT) == 64, "USB_POLICY_MEASUREMENT_EVENT size");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_MEASUREMENT_EVENT, Version) == 16,
                              "USB_POLICY_MEASUREMENT_EVENT.Version offset");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_MEASUREMENT_EVENT, CanonicalFormSize) == 20,
                              "USB_POLICY_MEASUREMENT_EVENT.CanonicalFormSize offset");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_MEASUREMENT_EVENT, DriverVersion) == 24,
                              "USB_POLICY_MEASUREMENT_EVENT.DriverVersion offset");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_MEASUREMENT_EVENT, Board) == 32,
                              "USB_POLICY_MEASUREMENT_EVENT.Board offset");

USB_POLICY_MEASUREMENT_ASSERT(sizeof(USB_POLICY_CANONICAL_HEADER) == 80, "USB_POLICY_CANONICAL_HEADER size");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_CANONICAL_HEADER, Size) == 12,
                              "USB_POLICY_CANONICAL_HEADER.Size offset");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_CANONICAL_HEADER, CombineSubOption) == 20,
                              "USB_POLICY_CANONICAL_HEADER.CombineSubOption offset");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_CANONICAL_HEADER, SetupEnable) == 24,
                              "USB_POLICY_CANONICAL_HEADER.SetupEnable offset");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_CANONICAL_HEADER, FilterScope) == 28,
                              "USB_POLICY_CANONICAL_HEADER.FilterScope offset");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_CANONICAL_HEADER, Count) == 32,
                              "USB_POLICY_CANONICAL_HEADER.Count offset");
USB_POLICY_MEASUREMENT_ASSERT(USB_POLICY_MEASUREMENT_OFFSET(USB_POLICY_CANONICAL_HEADER, Board) == 48,
                              "USB_POLICY_CANONICAL_HEADER.Board offset");

#endif /* USB_POLICY_MEASUREMENT_H_ */
