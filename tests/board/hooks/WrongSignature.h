// SPDX-License-Identifier: BSD-2-Clause-Patent
// A board whose port hook takes a 16-bit scope where the operation takes 32
// bits: the build must refuse it, saying which signature it expects.
#pragma once

#include "tests/boards/DefaultBoard.h"

struct UsbPolicyBoard : DefaultBoard {
  static EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 ControllerId,
                                             UINT8 *PortPath, UINT8 *Value) {
    return UsbPolicy::DeclineQuery(This, Scope, ControllerId, PortPath, Value);
  }
};
