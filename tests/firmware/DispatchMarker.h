/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The dispatch test's marker protocol: a GUID with no interface, installed
 * by the test-only DispatchMarkerDxe. The test firmware's allocator provider,
 * DispatchAllocatorDxe, waits for it in its dependency expression, so the
 * allocator comes only after every architectural protocol (see
 * DispatchTest.cpp). Its value is in uefi/Guids.txt. */
#ifndef USB_POLICY_TESTS_DISPATCH_MARKER_H_
#define USB_POLICY_TESTS_DISPATCH_MARKER_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

extern EFI_GUID gDispatchMarkerProtocolGuid;

#ifdef __cplusplus
}
#endif

#endif /* USB_POLICY_TESTS_DISPATCH_MARKER_H_ */
