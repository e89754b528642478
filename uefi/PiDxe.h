/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The PI and Framework interfaces that the driver locates and keeps: the DXE
 * Services Table (a configuration table entry), the status-code runtime
 * protocol and the Framework CPU I/O protocol; and the architectural
 * protocols that the images' dependency expressions name. Written from the
 * PI specification; only what the images touch is described. */
#ifndef USB_POLICY_UEFI_PI_DXE_H_
#define USB_POLICY_UEFI_PI_DXE_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
#define DXE_SERVICES_TABLE_GUID \
  { 0x05ad34ba, 0x6f02, 0x4214, { 0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb9 } }
#define EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID \
  { 0xd2b2b828, 0x0826, 0x48a7, { 0xb3, 0xdf, 0x98, 0x3c, 0x00, 0x60, 0x24, 0xf0 } }
#define EFI_CPU_IO_PROTOCOL_GUID \
  { 0xb0732526, 0x38c8, 0x4b40, { 0x88, 0x77, 0x61, 0xc7, 0xb0, 0x6a, 0xac, 0x45 } }
/* clang-format on */

/* Architectural protocols with no interface: the variable driver installs
 * the first once GetVariable and SetVariable work, the second once
 * SetVariable can also write non-volatile variables. Dependency expressions
 * name them. */
/* clang-format off */
#define EFI_VARIABLE_ARCH_PROTOCOL_GUID \
  { 0x1e5668e2, 0x8481, 0x11d4, { 0xbc, 0xf1, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81 } }
#define EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID \
  { 0x6441f818, 0x6362, 0x4e44, { 0xb5, 0x70, 0x7d, 0xba, 0x31, 0xdd, 0x24, 0x53 } }
/* clang-format on */

extern EFI_GUID gEfiDxeServicesTableGuid;
extern EFI_GUID gEfiStatusCodeRuntimeProtocolGuid;
extern EFI_GUID gEfiCpuIoProtocolGuid;
extern EFI_GUID gEfiVariableArchProtocolGuid;
extern EFI_GUID gEfiVariableWriteArchProtocolGuid;

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

typedef EFI_STATUS(EFIAPI *EFI_REPORT_STATUS_CODE)(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                   UINT32 Instance, EFI_GUID *CallerId, VOID *Data);

/* The protocol has a single member. */
typedef struct {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
} EFI_STATUS_CODE_PROTOCOL;

/* Kept by pointer only; its members are never called. */
typedef struct _EFI_CPU_IO_PROTOCOL EFI_CPU_IO_PROTOCOL;

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(EFI_STATUS_CODE_PROTOCOL) == 8, "EFI_STATUS_CODE_PROTOCOL size");

#endif /* USB_POLICY_UEFI_PI_DXE_H_ */
