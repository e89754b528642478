// Hooks file for two deliberately broken builds of the driver image, with
// which the on-target tests show what the hardened firmware catches. Every
// hook declines, as the defaults do, but GetSetupOptionHook first makes one
// stray write, selected by USB_POLICY_STRAY_WRITE:
//   1  through a NULL pointer
//   2  to the first byte past the 104-byte record it was called with
// The write goes through a pointer the compiler cannot see the value of, so
// it is emitted as a plain store rather than folded into a trap.
#include "policy/PolicyHooks.h"

#ifndef USB_POLICY_STRAY_WRITE
#error "USB_POLICY_STRAY_WRITE selects the stray write"
#endif

namespace UsbPolicyHooks {

using UsbPolicy::DeclineQuery;

inline EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
  UINT8 *Target = USB_POLICY_STRAY_WRITE == 1 ? nullptr : reinterpret_cast<UINT8 *>(This) + sizeof *This;
  __asm__ volatile("" : "+r"(Target));
  *reinterpret_cast<volatile UINT8 *>(Target) = 0xA5;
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
