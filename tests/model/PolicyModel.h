// SPDX-License-Identifier: BSD-2-Clause-Patent
// An independent, plain transcription of the six operations' rules: what
// each operation must return and write, written without the driver's
// matching code. The fuzz target, the host tests and the on-target test
// programs compare the driver's answers with it.
//
// Each model function has exactly its operation's signature, so it can stand
// in a record's slot (the shell demo's expected transcript comes from the
// shell tool run over such a record). The model asks the configured
// override hooks, as the operations do; how it treats their results is
// its own transcription of the operations' contracts.
//
// Freestanding and header-only: it compiles for the host and for the UEFI
// test programs, with the build's board (USB_POLICY_BOARD_FILE): its counts,
// hooks and CombineSubOption.
#ifndef USB_POLICY_TESTS_POLICY_MODEL_H_
#define USB_POLICY_TESTS_POLICY_MODEL_H_

#include "model/RecordSlots.h"
#include "policy/Board.h"

namespace PolicyModel {

constexpr EFI_STATUS NotHandled = USB_POLICY_NOT_HANDLED;

inline EFI_STATUS EFIAPI GetSetupOption(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
  const EFI_STATUS Hook = UsbPolicy::Board::GetSetupOptionHook(This, Selector, Value);
  if (Hook != NotHandled) return Hook;
  if (This == nullptr || Value == nullptr) return EFI_INVALID_PARAMETER;
  const UINT8 Enable = This->SetupEnable, SubOption = This->SetupSubOption;
  if (Selector == 1 || Selector == 255) {
    *Value = Enable;
  } else if (Selector == 2) {
    *Value = Enable == 1 ? SubOption : 0;
  } else if (Selector == 3) {
    *Value = Enable == 1 && UsbPolicy::CombineSubOption == 1 ? SubOption : Enable;
  } else {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI GetControllerPolicy(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                             CONTROLLER_POLICY *Policy) {
  const EFI_STATUS Hook = UsbPolicy::Board::GetControllerPolicyHook(This, Scope, ControllerId, Policy);
  if (Hook != NotHandled) return Hook;
  if (This == nullptr || Policy == nullptr) return EFI_INVALID_PARAMETER;
  const CONTROLLER_POLICY_ENTRY *Table = This->ControllerTable;
  for (UINTN Index = 0; Table != nullptr && Index < UsbPolicy::ControllerCount; ++Index) {
    const CONTROLLER_POLICY_ENTRY &E = Table[Index];
    if ((E.ControllerId == 0xFFFF || E.ControllerId == ControllerId) && (E.Scope == 0xFF || E.Scope == Scope)) {
      Policy->Flag = E.Flag;
      Policy->Value = E.Value;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

inline EFI_STATUS EFIAPI GetPortPolicy(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId, UINT8 *PortPath,
                                       UINT8 *Value) {
  const EFI_STATUS Hook = UsbPolicy::Board::GetPortPolicyHook(This, Scope, ControllerId, PortPath, Value);
  if (Hook != NotHandled) return Hook;
  if (This == nullptr || PortPath == nullptr || Value == nullptr) return EFI_INVALID_PARAMETER;
  *Value = 1;
  const PORT_POLICY_ENTRY *Table = This->PortTable;
  for (UINTN Index = 0; Table != nullptr && Index < UsbPolicy::PortCount; ++Index) {
    const PORT_POLICY_ENTRY &E = Table[Index];
    bool SamePath = true;
    for (UINTN Byte = 0; Byte < 6; ++Byte) SamePath = SamePath && E.PortPath[Byte] == PortPath[Byte];
    if (E.ControllerId == ControllerId && (E.Scope == 0xFF || E.Scope == Scope) && SamePath) {
      *Value = E.Value;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

inline EFI_STATUS EFIAPI GetDevicePolicy(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId, UINT16 ProductId,
                                         UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 *Flag, UINT16 *Value) {
  if (UsbPolicy::Board::GetDevicePolicyHook(This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value) ==
      EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  if (This == nullptr || Flag == nullptr) return EFI_INVALID_PARAMETER;
  *Flag = 1;
  const DEVICE_POLICY_ENTRY *Table = This->DeviceTable;
  for (UINTN Index = 0; Table != nullptr && Index < UsbPolicy::DeviceCount; ++Index) {
    const DEVICE_POLICY_ENTRY &E = Table[Index];
    const bool ScopeMatches = E.Scope == 0xFF || (E.Scope & 0xFFFF) == Scope;
    if (ScopeMatches && (E.VendorId == 0xFFFF || E.VendorId == VendorId) &&
        (E.ProductId == 0xFFFF || E.ProductId == ProductId) && (E.Class == 0xFF || E.Class == Class) &&
        (E.SubClass == 0xFF || E.SubClass == SubClass) && (E.Protocol == 0xFF || E.Protocol == Protocol)) {
      *Flag = E.Flag;
      if (Value != nullptr) *Value = E.Value;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

inline EFI_STATUS EFIAPI GetDeviceSetting(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId, UINT16 ProductId,
                                          UINT16 Interface, UINT32 Extra, UINT32 SettingId, UINT32 *Value) {
  if (This == nullptr || Value == nullptr) return EFI_INVALID_PARAMETER;
  if (UsbPolicy::Board::GetDeviceSettingHook(This, Context, VendorId, ProductId, Interface, Extra, SettingId, Value) ==
          EFI_SUCCESS &&
      *Value != 0) {
    return EFI_SUCCESS;
  }
  const UINT32 Vendor = VendorId, Product = ProductId;
  const UINT32 Class = SettingId & 0xFF00;
  if (Class == 0) {
    const bool Global = static_cast<INT32>(SettingId) > 31;
    const DEVICE_SETTING_ENTRY *Table = This->Class0SettingTable;
    for (UINTN Index = 0; Table != nullptr && Index < UsbPolicy::Class0SettingCount; ++Index) {
      const DEVICE_SETTING_ENTRY &E = Table[Index];
      if (E.VendorId == (Global ? 0u : Vendor) && E.ProductId == (Global ? 0u : Product) && E.SettingId == SettingId) {
        *Value = E.Value;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  if (Class == 0x100) {
    if (Interface >= 256) return EFI_INVALID_PARAMETER;
    const INTERFACE_SETTING_ENTRY *Table = This->Class1SettingTable;
    for (UINTN Index = 0; Table != nullptr && Index < UsbPolicy::Class1SettingCount; ++Index) {
      const INTERFACE_SETTING_ENTRY &E = Table[Index];
      if (E.VendorId == Vendor && E.ProductId == Product && E.Interface == Interface && E.SettingId == SettingId) {
        *Value = E.Value;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  if (Class == 0x200) {
    const DEVICE_SETTING_ENTRY *Table = This->Class2SettingTable;
    for (UINTN Index = 0; Table != nullptr && Index < UsbPolicy::Class2SettingCount; ++Index) {
      const DEVICE_SETTING_ENTRY &E = Table[Index];
      if (E.VendorId == Vendor && E.ProductId == Product && E.SettingId == SettingId) {
        *Value = E.Value;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI GetControllerByIndex(USB_POLICY_PROTOCOL *This, UINTN Index, UINT32 Scope,
                                              CONTROLLER_ADDRESS *Result) {
  (void)This;  // the driver's own table answers, never the record's
  if (Result == nullptr) return EFI_INVALID_PARAMETER;
  const UINTN Count = UsbPolicy::ControllerCount;
  if (Count < 2 || Index > Count - 2) return EFI_NOT_FOUND;
  const CONTROLLER_POLICY_ENTRY &E = UsbPolicy::Board::ControllerTable[Index];
  if (E.Flag != 1 || E.Scope != Scope || E.Address == 0) return EFI_UNSUPPORTED;
  Result->Value = E.Value;
  Result->Address = E.Address;
  return EFI_SUCCESS;
}

// A record whose six slots are the model's, over the given record's setup
// bytes and tables.
inline USB_POLICY_PROTOCOL ModelRecordOver(const USB_POLICY_PROTOCOL &Published) {
  return WithOperations(Published, GetSetupOption, GetControllerPolicy, GetPortPolicy, GetDevicePolicy,
                        GetDeviceSetting, GetControllerByIndex);
}

}  // namespace PolicyModel

#endif  // USB_POLICY_TESTS_POLICY_MODEL_H_
