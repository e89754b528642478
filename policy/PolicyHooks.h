// Override hooks: build-time entry points through which platform code can
// answer a query before the tables do.
//
// The build names one hooks file in USB_POLICY_HOOKS_FILE. The operations'
// source includes it, so that a hook the compiler can see through (such as a
// declining default) costs nothing. It defines, in namespace UsbPolicyHooks,
// five functions with exactly their operation's signature:
//
//   GetSetupOptionHook, GetControllerPolicyHook, GetPortPolicyHook,
//   GetDevicePolicyHook, GetDeviceSettingHook
//
// Each receives the operation's arguments unchanged. Returning
// USB_POLICY_NOT_HANDLED leaves the query to the tables; what each operation
// does with any other result is part of that operation's contract (see
// PolicyOperations.h). A hooks file may define anything else it needs; it is
// compiled once, into the operations.
#ifndef USB_POLICY_POLICY_HOOKS_H_
#define USB_POLICY_POLICY_HOOKS_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace UsbPolicy {

// The one declining routine behind every default hook: it writes nothing and
// leaves the query to the tables.
template <typename... Arguments>
constexpr EFI_STATUS DeclineQuery(Arguments...) {
  return USB_POLICY_NOT_HANDLED;
}

}  // namespace UsbPolicy

#endif  // USB_POLICY_POLICY_HOOKS_H_
