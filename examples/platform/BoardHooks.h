// SPDX-License-Identifier: BSD-2-Clause-Patent
// Example platform hooks: controller 0x0030 is the board's debug controller,
// whose ports the tables do not list; its hook answers policy 0 for every
// one of them. The file defines only that hook: every other hook is the
// declining default, and the tables answer.
#include "policy/PolicyHooks.h"

namespace UsbPolicyHooks {

using UsbPolicy::DeclineQuery;

inline constexpr UINT16 DebugController = 0x0030;

inline EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                           UINT8 *PortPath, UINT8 *Value) {
  if (ControllerId != DebugController) {
    return DeclineQuery(This, Scope, ControllerId, PortPath, Value);
  }
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Value = 0;
  return EFI_SUCCESS;
}

}  // namespace UsbPolicyHooks
