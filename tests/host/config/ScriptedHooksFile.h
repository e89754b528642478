// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test hooks file: each hook does what the running test scripts (see
// ScriptedHooks.h) and records its arguments.
#include "config/ScriptedHooks.h"

#include "policy/PolicyHooks.h"

namespace ScriptedHooks {

// Counts the call, records every argument in parameter order and returns the scripted status. The
// comma fold runs left to right, so Arguments[0] is This, and a pointer is kept as its address,
// not as what it points to. The longest caller, GetDevicePolicyHook, stores nine values, so
// Script::Arguments needs room for at least nine.
template <typename... Arguments>
inline EFI_STATUS Run(Hook Which, Arguments... Values) {
  Script &Entry = Scripts[Which];
  ++Entry.Calls;
  UINTN Index = 0;
  ((Entry.Arguments[Index++] = (UINT64)(Values)), ...);
  return Entry.Status;
}

// Stores the scripted output only when the script asks for it and the caller passed a pointer. The
// cast keeps the low bits that fit Output, and the scripted status plays no part, so a hook can
// write and still return an error.
template <typename Output>
inline void Write(Hook Which, Output *Pointer) {
  if (Scripts[Which].Write && Pointer != nullptr) *Pointer = static_cast<Output>(Scripts[Which].Output);
}

}  // namespace ScriptedHooks

namespace UsbPolicyHooks {

using namespace ScriptedHooks;

inline EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
  Write(SetupOption, Value);
  return Run(SetupOption, This, Selector, Value);
}

inline EFI_STATUS EFIAPI GetControllerPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                                 CONTROLLER_POLICY *Policy) {
  if (Scripts[ControllerPolicy].Write && Policy != nullptr) {
    // Both fields come from the one scripted Output: 0x1234 gives Flag 0x34 and Value 0x1234.
    Policy->Flag = static_cast<UINT8>(Scripts[ControllerPolicy].Output);
    Policy->Value = static_cast<UINT32>(Scripts[ControllerPolicy].Output);
  }
  return Run(ControllerPolicy, This, Scope, ControllerId, Policy);
}

inline EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                           UINT8 *PortPath, UINT8 *Value) {
  Write(PortPolicy, Value);
  return Run(PortPolicy, This, Scope, ControllerId, PortPath, Value);
}

inline EFI_STATUS EFIAPI GetDevicePolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId, UINT16 ProductId,
                                             UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 *Flag, UINT16 *Value) {
  // Flag and Value share one Output too, cut to 8 and 16 bits.
  Write(DevicePolicy, Flag);
  Write(DevicePolicy, Value);
  return Run(DevicePolicy, This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value);
}

inline EFI_STATUS EFIAPI GetDeviceSettingHook(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                              UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId,
                                              UINT32 *Value) {
  Write(DeviceSetting, Value);
  return Run(DeviceSetting, This, Context, VendorId, ProductId, Interface, Extra, SettingId, Value);
}

}  // namespace UsbPolicyHooks
