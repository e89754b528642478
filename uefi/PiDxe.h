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

/* The GUIDs' values are in uefi/Guids.txt. */
extern EFI_GUID gEfiDxeServicesTableGuid;
extern EFI_GUID gEfiStatusCodeRuntimeProtocolGuid;
extern EFI_GUID gEfiCpuIoProtocolGuid;
/* Architectural protocols with no interface: the variable driver installs
 * the first once GetVariable and SetVariable work, the second once
 * SetVariable can also write non-volatile variables. Dependency expressions
 * name them. */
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
