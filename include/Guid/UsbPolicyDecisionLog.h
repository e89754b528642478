/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* Copyright (c) 2026, the UsbPolicyDxe authors. All rights reserved. */
/* The USB policy filter's decision log: every decision the filter acted on,
 * as the firmware publishes it for the operating system.
 *
 * The filter keeps the log in a fixed budget of its own image
 * (USB_POLICY_DECISION_LOG_BUDGET bytes, header included); a decision that
 * finds it full is counted in Dropped and is still enforced. It publishes
 * the log as the volatile variable USB_POLICY_DECISION_LOG_VARIABLE_NAME
 * under USB_POLICY_VENDOR_GUID with boot-service and runtime access, after
 * every decision and again at ReadyToBoot, so the copy is current from
 * before the boot manager starts a boot option until ExitBootServices. On
 * Linux it is /sys/firmware/efi/efivars/UsbPolicyDecisionLog-116773a6-87f1-
 * 4d8b-a2d6-ad877f869054: 4 attribute bytes, then the bytes below.
 *
 * Version 1, all numbers little-endian: a USB_POLICY_DECISION_LOG_HEADER,
 * then Published entries in the order of the decisions. An entry is a
 * USB_POLICY_DECISION_ENTRY, AnswerCount USB_POLICY_DECISION_ANSWERs (the
 * questions asked, in the order asked), DevicePathSize bytes of the
 * handle's UEFI device path (its end node included), then zeros up to its
 * Size, a multiple of 8. When the variable store refuses the whole log the
 * filter publishes the header alone, with USB_POLICY_DECISION_LOG_TRUNCATED
 * set and Published 0.
 *
 * Valid C11 and C++. Include the UEFI base types before this header. */
#ifndef USB_POLICY_DECISION_LOG_H_
#define USB_POLICY_DECISION_LOG_H_

/* clang-format off */
#define USB_POLICY_VENDOR_GUID \
  { 0x116773a6, 0x87f1, 0x4d8b, { 0xa2, 0xd6, 0xad, 0x87, 0x7f, 0x86, 0x90, 0x54 } }
/* clang-format on */

#define USB_POLICY_DECISION_LOG_VARIABLE_NAME u"UsbPolicyDecisionLog"
/* EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS: volatile. */
#define USB_POLICY_DECISION_LOG_ATTRIBUTES 0x00000006U

#define USB_POLICY_DECISION_LOG_SIGNATURE \
  { 'U', 'S', 'B', 'P', 'D', 'L', 'O', 'G' }
#define USB_POLICY_DECISION_LOG_VERSION 1
/* The log's whole size in the firmware, header included: below the 8 KiB
 * that common variable stores allow one variable, name and header included. */
#define USB_POLICY_DECISION_LOG_BUDGET 7936

/* USB_POLICY_DECISION_LOG_HEADER.Flags */
#define USB_POLICY_DECISION_LOG_TRUNCATED 0x01 /* the store refused the entries: this copy has none */

/* USB_POLICY_DECISION_ENTRY.Kind */
#define USB_POLICY_DECISION_CONTROLLER 1 /* a USB host controller (its PCI function) */
#define USB_POLICY_DECISION_INTERFACE 2  /* a USB interface */

/* USB_POLICY_DECISION_ENTRY.Trigger */
#define USB_POLICY_DECISION_CONNECT 1  /* present when the firmware connected it */
#define USB_POLICY_DECISION_HOT_PLUG 2 /* attached later */

/* USB_POLICY_DECISION_ENTRY.Verdict: what the filter did, and why. */
#define USB_POLICY_VERDICT_ALLOWED 0
#define USB_POLICY_VERDICT_ALLOWED_WITHOUT_POLICY 1 /* no record; the filter is built to allow then */
#define USB_POLICY_VERDICT_CONTROLLER_REFUSED 2     /* GetControllerPolicy: Flag 0 */
#define USB_POLICY_VERDICT_COMPANION_REFUSED 3      /* a UHCI or OHCI beside a refused EHCI */
#define USB_POLICY_VERDICT_PORT_REFUSED 4           /* GetPortPolicy: Value 0 for its own port */
#define USB_POLICY_VERDICT_UPSTREAM_PORT_REFUSED 5  /* ... for a port on its path */
#define USB_POLICY_VERDICT_UPSTREAM_HUB_REFUSED 6   /* a hub on its path: GetDevicePolicy Flag 0 */
#define USB_POLICY_VERDICT_DEVICE_REFUSED 7         /* GetDevicePolicy: Flag 0 */
#define USB_POLICY_VERDICT_POLICY_FAILED 8          /* an answer other than EFI_SUCCESS and EFI_NOT_FOUND */
#define USB_POLICY_VERDICT_SCOPE_UNUSABLE 9         /* a controller Value that is no 16-bit device scope */
#define USB_POLICY_VERDICT_NO_POLICY 10             /* no record */
#define USB_POLICY_VERDICT_NO_OPERATION 11          /* the record's operation is NULL */
#define USB_POLICY_VERDICT_NO_KEYS 12               /* the keys could not be read */
#define USB_POLICY_VERDICT_NO_MEMORY 13             /* the firmware gave no memory to decide */

/* USB_POLICY_DECISION_ANSWER.Operation */
#define USB_POLICY_ASKED_CONTROLLER 1 /* GetControllerPolicy */
#define USB_POLICY_ASKED_PORT 2       /* GetPortPolicy */
#define USB_POLICY_ASKED_DEVICE 3     /* GetDevicePolicy */

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gUsbPolicyVendorGuid;

/* 32 bytes. */
typedef struct {
  UINT8 Signature[8]; /* USB_POLICY_DECISION_LOG_SIGNATURE */
  UINT16 Version;     /* USB_POLICY_DECISION_LOG_VERSION */
  UINT16 HeaderSize;  /* of this structure */
  UINT32 Size;        /* of this copy: the header and the entries that follow it */
  UINT32 Recorded;    /* decisions the log holds */
  UINT32 Dropped;     /* decisions that found the log full */
  UINT32 Published;   /* entries in this copy */
  UINT8 Flags;        /* USB_POLICY_DECISION_LOG_TRUNCATED */
  UINT8 Reserved[3];
} USB_POLICY_DECISION_LOG_HEADER;

/* 32 bytes; the keys of the handle decided. */
typedef struct {
  UINT16 Size;     /* of the entry: this, its answers, its device path, padding */
  UINT8 Kind;      /* USB_POLICY_DECISION_CONTROLLER or _INTERFACE */
  UINT8 Trigger;   /* USB_POLICY_DECISION_CONNECT or _HOT_PLUG */
  UINT32 Sequence; /* the decision's number since the filter started, from 0 */
  UINT8 Verdict;   /* USB_POLICY_VERDICT_* */
  UINT8 Level;     /* the level of the port or hub that refused, or of a key problem; else 0 */
  UINT8 AnswerCount;
  UINT8 Reserved;
  UINT16 DevicePathSize;
  UINT16 ControllerId;
  UINT8 PortPath[6]; /* interface: padded with 0xFF */
  UINT16 VendorId;   /* interface: its device's */
  UINT16 ProductId;
  UINT8 Class; /* interface: its own */
  UINT8 SubClass;
  UINT8 Protocol;
  UINT8 InterfaceNumber;
  UINT8 Reserved1[2];
} USB_POLICY_DECISION_ENTRY;

/* 24 bytes: one question and its answer. Keys by Operation:
 *   controller  ControllerId (2 bytes)
 *   port        the six path bytes asked (the entry's ControllerId)
 *   device      VendorId (2), ProductId (2), Class, SubClass, Protocol
 * Level: port, the path's length asked (1 to 6); device, 0 for the
 * interface itself and L for the hub at level L. */
typedef struct {
  UINT64 Status; /* EFI_STATUS the operation returned */
  UINT32 Value;  /* the Value output (controller, device) */
  UINT16 Scope;
  UINT8 Operation; /* USB_POLICY_ASKED_* */
  UINT8 Level;
  UINT8 Flag; /* the Flag output, or the port's Value */
  UINT8 Keys[7];
} USB_POLICY_DECISION_ANSWER;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define USB_POLICY_DECISION_LOG_ASSERT(Expr, Msg) static_assert(Expr, Msg)
#elif defined(STATIC_ASSERT)
#define USB_POLICY_DECISION_LOG_ASSERT(Expr, Msg) STATIC_ASSERT(Expr, Msg)
#else
#define USB_POLICY_DECISION_LOG_ASSERT(Expr, Msg) _Static_assert(Expr, Msg)
#endif
#if defined(__GNUC__) || defined(__clang__)
#define USB_POLICY_DECISION_LOG_OFFSET(Type, Field) __builtin_offsetof(Type, Field)
#elif defined(OFFSET_OF)
#define USB_POLICY_DECISION_LOG_OFFSET(Type, Field) OFFSET_OF(Type, Field)
#else
#include <stddef.h>
#define USB_POLICY_DECISION_LOG_OFFSET(Type, Field) offsetof(Type, Field)
#endif

USB_POLICY_DECISION_LOG_ASSERT(sizeof(USB_POLICY_DECISION_LOG_HEADER) == 32, "USB_POLICY_DECISION_LOG_HEADER size");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_LOG_HEADER, Size) == 12,
                               "USB_POLICY_DECISION_LOG_HEADER.Size offset");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_LOG_HEADER, Published) == 24,
                               "USB_POLICY_DECISION_LOG_HEADER.Published offset");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_LOG_HEADER, Flags) == 28,
                               "USB_POLICY_DECISION_LOG_HEADER.Flags offset");
USB_POLICY_DECISION_LOG_ASSERT(sizeof(USB_POLICY_DECISION_ENTRY) == 32, "USB_POLICY_DECISION_ENTRY size");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_ENTRY, Sequence) == 4,
                               "USB_POLICY_DECISION_ENTRY.Sequence offset");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_ENTRY, DevicePathSize) == 12,
                               "USB_POLICY_DECISION_ENTRY.DevicePathSize offset");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_ENTRY, PortPath) == 16,
                               "USB_POLICY_DECISION_ENTRY.PortPath offset");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_ENTRY, VendorId) == 22,
                               "USB_POLICY_DECISION_ENTRY.VendorId offset");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_ENTRY, InterfaceNumber) == 29,
                               "USB_POLICY_DECISION_ENTRY.InterfaceNumber offset");
USB_POLICY_DECISION_LOG_ASSERT(sizeof(USB_POLICY_DECISION_ANSWER) == 24, "USB_POLICY_DECISION_ANSWER size");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_ANSWER, Scope) == 12,
                               "USB_POLICY_DECISION_ANSWER.Scope offset");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_ANSWER, Flag) == 16,
                               "USB_POLICY_DECISION_ANSWER.Flag offset");
USB_POLICY_DECISION_LOG_ASSERT(USB_POLICY_DECISION_LOG_OFFSET(USB_POLICY_DECISION_ANSWER, Keys) == 17,
                               "USB_POLICY_DECISION_ANSWER.Keys offset");

#endif /* USB_POLICY_DECISION_LOG_H_ */
