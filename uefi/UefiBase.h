/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* UEFI base types, calling convention and status codes.
 *
 * Written from the UEFI specification's definitions of the common data types
 * and status codes. Usable from C11 and C++, on the UEFI target and on the
 * x86-64 Linux host that runs the unit tests. */
#ifndef USB_POLICY_UEFI_BASE_H_
#define USB_POLICY_UEFI_BASE_H_

#if !defined(__x86_64__) && !defined(_M_X64)
#error "this firmware layer describes the x86-64 UEFI ABI only"
#endif

typedef unsigned char UINT8;
typedef signed char INT8;
typedef unsigned short UINT16;
typedef short INT16;
typedef unsigned int UINT32;
typedef int INT32;
typedef unsigned long long UINT64;
typedef long long INT64;
typedef UINT64 UINTN;
typedef INT64 INTN;
typedef UINT8 BOOLEAN;
typedef char CHAR8;
#ifdef __cplusplus
typedef char16_t CHAR16;
#else
typedef unsigned short CHAR16;
#endif
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#ifndef NULL
#ifdef __cplusplus
#define NULL nullptr
#else
#define NULL ((void *)0)
#endif
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

/* Every function that firmware or a consumer calls uses the Microsoft x64
 * convention. On the UEFI target it is the default; on the host it is not,
 * so it is spelled out in every build. */
#if defined(_MSC_VER) && !defined(__clang__)
#define EFIAPI __cdecl
#else
#define EFIAPI __attribute__((ms_abi))
#endif

#define EFI_ERROR_BIT 0x8000000000000000ULL
#define EFIERR(Code) ((EFI_STATUS)(EFI_ERROR_BIT | (Code)))
#define EFI_ERROR(Status) (((INTN)(EFI_STATUS)(Status)) < 0)

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_LOAD_ERROR EFIERR(1)
#define EFI_INVALID_PARAMETER EFIERR(2)
#define EFI_UNSUPPORTED EFIERR(3)
#define EFI_BAD_BUFFER_SIZE EFIERR(4)
#define EFI_BUFFER_TOO_SMALL EFIERR(5)
#define EFI_NOT_READY EFIERR(6)
#define EFI_DEVICE_ERROR EFIERR(7)
#define EFI_WRITE_PROTECTED EFIERR(8)
#define EFI_OUT_OF_RESOURCES EFIERR(9)
#define EFI_NOT_FOUND EFIERR(14)
#define EFI_ACCESS_DENIED EFIERR(15)
#define EFI_TIMEOUT EFIERR(18)
#define EFI_ABORTED EFIERR(21)
#define EFI_ALREADY_STARTED EFIERR(20)
#define EFI_SECURITY_VIOLATION EFIERR(26)

#define EFI_WARN_UNKNOWN_GLYPH ((EFI_STATUS)1)
#define EFI_WARN_DELETE_FAILURE ((EFI_STATUS)2)
#define EFI_WARN_WRITE_FAILURE ((EFI_STATUS)3)
#define EFI_WARN_BUFFER_TOO_SMALL ((EFI_STATUS)4)

#ifdef __cplusplus
#define EFI_STATIC_ASSERT(Expr, Msg) static_assert(Expr, Msg)
#else
#define EFI_STATIC_ASSERT(Expr, Msg) _Static_assert(Expr, Msg)
#endif

#if defined(__GNUC__) || defined(__clang__)
#define EFI_OFFSET_OF(Type, Field) __builtin_offsetof(Type, Field)
#else
#include <stddef.h>
#define EFI_OFFSET_OF(Type, Field) offsetof(Type, Field)
#endif

/* Freestanding assumptions the layouts below and elsewhere depend on. */
EFI_STATIC_ASSERT(sizeof(UINT8) == 1 && sizeof(UINT16) == 2, "8/16-bit types");
EFI_STATIC_ASSERT(sizeof(UINT32) == 4 && sizeof(UINT64) == 8, "32/64-bit types");
EFI_STATIC_ASSERT(sizeof(UINTN) == sizeof(VOID *) && sizeof(VOID *) == 8, "UINTN is pointer-sized");
EFI_STATIC_ASSERT(sizeof(CHAR16) == 2, "CHAR16 is UTF-16");
EFI_STATIC_ASSERT(sizeof(BOOLEAN) == 1, "BOOLEAN is one byte");
EFI_STATIC_ASSERT(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");

#endif /* USB_POLICY_UEFI_BASE_H_ */
