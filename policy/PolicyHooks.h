// SPDX-License-Identifier: BSD-2-Clause-Patent
// Override hooks: build-time entry points through which platform code can
// answer a query before the tables do.
//
// The build names one hooks file in USB_POLICY_HOOKS_FILE. The operations'
// source includes it, so that a hook the compiler can see through (such as a
// declining default) costs nothing. The file defines, in namespace
// UsbPolicyHooks, the hooks it overrides, each with exactly its operation's
// signature:
//
//   GetSetupOptionHook, GetControllerPolicyHook, GetPortPolicyHook,
//   GetDevicePolicyHook, GetDeviceSettingHook
//
// Every hook it leaves out is a declining default from this header. Each
// hook receives the operation's arguments unchanged. Returning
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

// The declining defaults, one per operation.
namespace DecliningHooks {

inline EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
  return DeclineQuery(This, Selector, Value);
}

inline EFI_STATUS EFIAPI GetControllerPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                                 CONTROLLER_POLICY *Policy) {
  return DeclineQuery(This, Scope, ControllerId, Policy);
}

inline EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                           UINT8 *PortPath, UINT8 *Value) {
  return DeclineQuery(This, Scope, ControllerId, PortPath, Value);
}

inline EFI_STATUS EFIAPI GetDevicePolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId, UINT16 ProductId,
                                             UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 *Flag, UINT16 *Value) {
  return DeclineQuery(This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value);
}

inline EFI_STATUS EFIAPI GetDeviceSettingHook(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                              UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId,
                                              UINT32 *Value) {
  return DeclineQuery(This, Context, VendorId, ProductId, Interface, Extra, SettingId, Value);
}

}  // namespace DecliningHooks
}  // namespace UsbPolicy

namespace UsbPolicyHooks {
// The operations call each hook by its qualified name. Qualified lookup
// finds a hook that the hooks file defines in this namespace first, and
// reaches the declining default through this directive only when the file
// defines none of that name.
using namespace UsbPolicy::DecliningHooks;
}  // namespace UsbPolicyHooks

#endif  // USB_POLICY_POLICY_HOOKS_H_
