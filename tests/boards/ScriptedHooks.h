// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test board: the default tables, with hooks that do what the running test
// scripts (see HookScripts.h) and record their arguments.
#pragma once

#include "DefaultBoard.h"
#include "HookScripts.h"

namespace ScriptedHooks {

// Counts the call and stores each argument widened to UINT64, pointers as bare addresses, in
// parameter order, so This lands in Arguments[0]. A later call overwrites the arguments, while
// Calls adds up until Reset.
template <typename... Arguments>
inline EFI_STATUS Run(Hook Which, Arguments... Values) {
  Script &Entry = Scripts[Which];
  ++Entry.Calls;
  // Nothing checks this index against the nine slots of Arguments; GetDevicePolicyHook, with nine
  // arguments, fills them exactly.
  UINTN Index = 0;
  ((Entry.Arguments[Index++] = (UINT64)(Values)), ...);
  return Entry.Status;
}

template <typename Output>
inline void Write(Hook Which, Output *Pointer) {
  // The operations call their hooks before rejecting NULL pointers, so a NULL output must be
  // skipped here. The write ignores Status: a script can write and still decline.
  if (Scripts[Which].Write && Pointer != nullptr) *Pointer = static_cast<Output>(Scripts[Which].Output);
}

}  // namespace ScriptedHooks

// The static_asserts in PolicyOperations.cpp require each hook here to keep its operation's exact
// signature.
struct UsbPolicyBoard : DefaultBoard {
  static EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
    using namespace ScriptedHooks;
    Write(SetupOption, Value);
    return Run(SetupOption, This, Selector, Value);
  }

  static EFI_STATUS EFIAPI GetControllerPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                                   CONTROLLER_POLICY *Policy) {
    using namespace ScriptedHooks;
    // One Output fills both fields at their own widths: 0x1234 gives Flag 0x34 and Value 0x1234.
    if (Scripts[ControllerPolicy].Write && Policy != nullptr) {
      Policy->Flag = static_cast<UINT8>(Scripts[ControllerPolicy].Output);
      Policy->Value = static_cast<UINT32>(Scripts[ControllerPolicy].Output);
    }
    return Run(ControllerPolicy, This, Scope, ControllerId, Policy);
  }

  static EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                             UINT8 *PortPath, UINT8 *Value) {
    using namespace ScriptedHooks;
    Write(PortPolicy, Value);
    return Run(PortPolicy, This, Scope, ControllerId, PortPath, Value);
  }

  static EFI_STATUS EFIAPI GetDevicePolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId,
                                               UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol,
                                               UINT8 *Flag, UINT16 *Value) {
    using namespace ScriptedHooks;
    // If the scripted status is not success, GetDevicePolicy goes on to overwrite Flag, but Value
    // keeps what is written here when no entry matches.
    Write(DevicePolicy, Flag);
    Write(DevicePolicy, Value);
    return Run(DevicePolicy, This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value);
  }

  static EFI_STATUS EFIAPI GetDeviceSettingHook(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                                UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId,
                                                UINT32 *Value) {
    using namespace ScriptedHooks;
    // A scripted success with Output 0 does not end the query; GetDeviceSetting then goes on to
    // its tables.
    Write(DeviceSetting, Value);
    return Run(DeviceSetting, This, Context, VendorId, ProductId, Interface, Extra, SettingId, Value);
  }
};
