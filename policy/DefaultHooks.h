// Default override hooks: each declines, so the tables answer every query.
// (A hooks file is included by the operations' source; see PolicyHooks.h.)
#include "policy/PolicyHooks.h"

namespace UsbPolicyHooks {

using UsbPolicy::DeclineQuery;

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

inline EFI_STATUS EFIAPI GetDevicePolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId,
                                             UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol,
                                             UINT8 *Flag, UINT16 *Value) {
  return DeclineQuery(This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value);
}

inline EFI_STATUS EFIAPI GetDeviceSettingHook(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                              UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId,
                                              UINT32 *Value) {
  return DeclineQuery(This, Context, VendorId, ProductId, Interface, Extra, SettingId, Value);
}

}  // namespace UsbPolicyHooks
