// Example platform hooks: controller 0x0030 is the board's debug controller,
// whose ports the tables do not list; its hook answers policy 0 for every
// one of them. Everything else is left to the tables.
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

inline EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
  return DeclineQuery(This, Selector, Value);
}

inline EFI_STATUS EFIAPI GetControllerPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                                 CONTROLLER_POLICY *Policy) {
  return DeclineQuery(This, Scope, ControllerId, Policy);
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
