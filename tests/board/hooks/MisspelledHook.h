// SPDX-License-Identifier: BSD-2-Clause-Patent
// A board whose port hook is misspelled: it compiles, and no operation would
// ever call it. The build's hook check must refuse it, naming it.
#pragma once

#include "tests/boards/DefaultBoard.h"

struct UsbPolicyBoard : DefaultBoard {
  static EFI_STATUS EFIAPI GetPortPolicyHok(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                            UINT8 *PortPath, UINT8 *Value) {
    return UsbPolicy::DeclineQuery(This, Scope, ControllerId, PortPath, Value);
  }
};
