// Override hooks: build-time entry points through which platform code can
// answer a query before the tables do.
//
// Each hook has exactly its operation's signature and receives the
// operation's arguments unchanged. Returning USB_POLICY_NOT_HANDLED leaves the
// query to the tables; what each operation does with any other result is part
// of that operation's contract (see PolicyOperations.h). The build links
// exactly one hooks source, named by USB_POLICY_HOOKS.
#ifndef USB_POLICY_POLICY_HOOKS_H_
#define USB_POLICY_POLICY_HOOKS_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

extern "C" {
EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value);
EFI_STATUS EFIAPI GetControllerPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                          CONTROLLER_POLICY *Policy);
EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                    UINT8 *PortPath, UINT8 *Value);
EFI_STATUS EFIAPI GetDevicePolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId,
                                      UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol,
                                      UINT8 *Flag, UINT16 *Value);
EFI_STATUS EFIAPI GetDeviceSettingHook(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                       UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId,
                                       UINT32 *Value);
}

namespace UsbPolicy {

// The one declining routine behind every default hook: it writes nothing and
// leaves the query to the tables.
template <typename... Arguments>
constexpr EFI_STATUS DeclineQuery(Arguments...) {
  return USB_POLICY_NOT_HANDLED;
}

}  // namespace UsbPolicy

#endif  // USB_POLICY_POLICY_HOOKS_H_
