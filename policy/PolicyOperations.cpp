// SPDX-License-Identifier: BSD-2-Clause-Patent
// The six policy operations over the record's tables.
//
// Every operation but GetDeviceSetting offers the query to its hook before it
// looks at anything, and only then rejects a NULL record or pointer argument
// it would have to read or write through: firmware without NULL-pointer
// protection would otherwise silently corrupt low memory.
#include "policy/PolicyOperations.h"

#include "policy/Board.h"
#include "policy/Matching.h"

using namespace UsbPolicy;

extern "C" EFI_STATUS EFIAPI GetSetupOption(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
  const EFI_STATUS Status = Board::GetSetupOptionHook(This, Selector, Value);
  if (Status != USB_POLICY_NOT_HANDLED) {
    return Status;
  }
  if (This == nullptr || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  switch (SetupAnswerFor(Selector, This->SetupEnable, CombineSubOption)) {
    case SetupAnswer::SetupEnable:
      *Value = This->SetupEnable;
      return EFI_SUCCESS;
    case SetupAnswer::SetupSubOption:
      *Value = This->SetupSubOption;
      return EFI_SUCCESS;
    case SetupAnswer::Zero:
      *Value = 0;
      return EFI_SUCCESS;
    case SetupAnswer::NoSuchSelector:
      break;
  }
  return EFI_INVALID_PARAMETER;
}

extern "C" EFI_STATUS EFIAPI GetControllerPolicy(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                                 CONTROLLER_POLICY *Policy) {
  const EFI_STATUS Status = Board::GetControllerPolicyHook(This, Scope, ControllerId, Policy);
  if (Status != USB_POLICY_NOT_HANDLED) {
    return Status;
  }
  if (This == nullptr || Policy == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  const CONTROLLER_POLICY_ENTRY *Entry =
      FindControllerEntry(This->ControllerTable, ControllerCount, Scope, ControllerId);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  Policy->Flag = Entry->Flag;
  Policy->Value = Entry->Value;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI GetPortPolicy(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                           UINT8 *PortPath, UINT8 *Value) {
  const EFI_STATUS Status = Board::GetPortPolicyHook(This, Scope, ControllerId, PortPath, Value);
  if (Status != USB_POLICY_NOT_HANDLED) {
    return Status;
  }
  if (This == nullptr || PortPath == nullptr || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // The default goes in before the scan, as for a device: Value may point
  // into the table or into the caller's path.
  *Value = UnlistedPortPolicy;
  const PORT_POLICY_ENTRY *Entry = FindPortEntry(This->PortTable, PortCount, Scope, ControllerId, PortPath);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Value = Entry->Value;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI GetDevicePolicy(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId, UINT16 ProductId,
                                             UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 *Flag, UINT16 *Value) {
  // Only a hook's success ends the query; its errors are dropped.
  if (Board::GetDevicePolicyHook(This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value) ==
      EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  if (This == nullptr || Flag == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // The default goes in before the scan: Flag may point into the table
  // itself, and then the entry is compared as the default left it.
  *Flag = UnlistedDeviceFlag;
  const DEVICE_POLICY_ENTRY *Entry =
      FindDeviceEntry(This->DeviceTable, DeviceCount, Scope, VendorId, ProductId, Class, SubClass, Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Flag = Entry->Flag;
  if (Value != nullptr) {
    *Value = Entry->Value;
  }
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI GetDeviceSetting(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                              UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId,
                                              UINT32 *Value) {
  if (Value == nullptr || This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A hook answers only with success and a non-zero value; a zero never
  // counts as an answer.
  if (Board::GetDeviceSettingHook(This, Context, VendorId, ProductId, Interface, Extra, SettingId, Value) ==
          EFI_SUCCESS &&
      *Value != 0) {
    return EFI_SUCCESS;
  }

  const UINT32 *Found = nullptr;
  const SettingKind Kind = SettingKindOf(SettingId);
  switch (Kind) {
    case SettingKind::DeviceSetting:
    case SettingKind::GlobalSetting: {
      const DEVICE_SETTING_ENTRY *Entry =
          FindClass0SettingEntry(This->Class0SettingTable, Class0SettingCount, Kind, VendorId, ProductId, SettingId);
      Found = Entry != nullptr ? &Entry->Value : nullptr;
      break;
    }
    case SettingKind::InterfaceSetting: {
      if (!InterfaceAccepted(Interface)) {
        return EFI_INVALID_PARAMETER;
      }
      const INTERFACE_SETTING_ENTRY *Entry = FindInterfaceSettingEntry(This->Class1SettingTable, Class1SettingCount,
                                                                       VendorId, ProductId, Interface, SettingId);
      Found = Entry != nullptr ? &Entry->Value : nullptr;
      break;
    }
    case SettingKind::Class2Setting: {
      const DEVICE_SETTING_ENTRY *Entry =
          FindDeviceSettingEntry(This->Class2SettingTable, Class2SettingCount, VendorId, ProductId, SettingId);
      Found = Entry != nullptr ? &Entry->Value : nullptr;
      break;
    }
    case SettingKind::NoLookup:
      return EFI_SUCCESS;
  }

  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Value = *Found;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI GetControllerByIndex(USB_POLICY_PROTOCOL *This, UINTN Index, UINT32 Scope,
                                                  CONTROLLER_ADDRESS *Result) {
  // Answers from the driver's own controller table, never the record's: the
  // two differ only for a record taken over from another producer.
  (void)This;
  if (Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!IndexHandedOut(ControllerCount, Index)) {
    return EFI_NOT_FOUND;
  }
  const CONTROLLER_POLICY_ENTRY &Entry = Board::ControllerTable[Index];
  if (CheckIndexedEntry(Entry, Scope) != IndexedEntry::Usable) {
    return EFI_UNSUPPORTED;
  }
  Result->Value = Entry.Value;
  Result->Address = Entry.Address;
  return EFI_SUCCESS;
}
