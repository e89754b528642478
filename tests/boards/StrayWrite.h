// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test board for two deliberately broken builds of the driver image, with
// which the on-target tests show what the hardened firmware catches: the
// default tables, and a GetSetupOptionHook that makes one stray write and
// then declines, as the default does. USB_POLICY_STRAY_WRITE selects the
// write:
//   1  through a NULL pointer
//   2  to the first byte past the 104-byte record it was called with
// The write goes through a pointer the compiler cannot see the value of, so
// it is emitted as a plain store rather than folded into a trap.
#pragma once

#include "DefaultBoard.h"

#ifndef USB_POLICY_STRAY_WRITE
#error "USB_POLICY_STRAY_WRITE selects the stray write"
#endif

struct UsbPolicyBoard : DefaultBoard {
  static EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
    UINT8 *Target = USB_POLICY_STRAY_WRITE == 1 ? nullptr : reinterpret_cast<UINT8 *>(This) + sizeof *This;
    __asm__ volatile("" : "+r"(Target));
    *reinterpret_cast<volatile UINT8 *>(Target) = 0xA5;
    return UsbPolicy::DeclineQuery(This, Selector, Value);
  }
};
