/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The dispatch test's marker protocol: a GUID with no interface, installed
 * by the test-only DispatchMarkerDxe. The test firmware's allocator provider,
 * DispatchAllocatorDxe, waits for it in its dependency expression, so the
 * allocator comes only after every architectural protocol (see
 * DispatchTest.cpp). */
#ifndef USB_POLICY_TESTS_DISPATCH_MARKER_H_
#define USB_POLICY_TESTS_DISPATCH_MARKER_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
#define DISPATCH_MARKER_PROTOCOL_GUID \
  { 0x14142198, 0xbdc2, 0x4b58, { 0xa3, 0x0f, 0xfd, 0x64, 0xe1, 0xed, 0xa5, 0x03 } }
/* clang-format on */

extern EFI_GUID gDispatchMarkerProtocolGuid;

#ifdef __cplusplus
}
#endif

#endif /* USB_POLICY_TESTS_DISPATCH_MARKER_H_ */
