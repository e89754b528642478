// SPDX-License-Identifier: BSD-2-Clause-Patent
// The six operations transcribed plainly from their rules, for the
// benchmarks only: one loop per table, the keys compared in the order the
// rules list them, no helpers. The benchmark builds it into an image of its
// own with the driver's start-up code and the driver's compiler flags, and
// measures that image beside the driver's, case by case.
//
// It does only what the rules say: no operation checks This or an output
// pointer for NULL (GetDeviceSetting excepted), and no table pointer is
// tested. The driver adds those checks; the benchmark report prices them.
#include "policy/Board.h"
#include "policy/PolicyOperations.h"

using namespace UsbPolicy;

// A hook status other than USB_POLICY_NOT_HANDLED is final, errors included. With SetupEnable 1
// and SetupSubOption 2, selector 2 yields 2, and selector 3 yields 2 if CombineSubOption is 1,
// otherwise 1. An unknown selector leaves *Value as it was.
extern "C" EFI_STATUS EFIAPI GetSetupOption(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
  const EFI_STATUS Status = Board::GetSetupOptionHook(This, Selector, Value);
  if (Status != USB_POLICY_NOT_HANDLED) return Status;
  if (Selector == 1) {
    *Value = This->SetupEnable;
  } else if (Selector == 2) {
    *Value = This->SetupEnable == 1 ? This->SetupSubOption : 0;
  } else if (Selector == 3) {
    *Value = This->SetupEnable == 1 && CombineSubOption == 1 ? This->SetupSubOption : This->SetupEnable;
  } else if (Selector == 255) {
    *Value = This->SetupEnable;
  } else {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// The first matching entry answers, so table order is part of the policy: an entry with id 0xFFFF
// hides the later ones its scope covers. *Policy is not written by a scan that finds nothing.
extern "C" EFI_STATUS EFIAPI GetControllerPolicy(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                                 CONTROLLER_POLICY *Policy) {
  const EFI_STATUS Status = Board::GetControllerPolicyHook(This, Scope, ControllerId, Policy);
  if (Status != USB_POLICY_NOT_HANDLED) return Status;
  for (UINTN Index = 0; Index < ControllerCount; ++Index) {
    const CONTROLLER_POLICY_ENTRY &Entry = This->ControllerTable[Index];
    if ((Entry.ControllerId == ControllerId || Entry.ControllerId == 0xFFFF) &&
        (Entry.Scope == 0xFF || Entry.Scope == Scope)) {
      Policy->Flag = Entry.Flag;
      Policy->Value = Entry.Value;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// *Value becomes 1 once the hook declines, so a caller that gets EFI_NOT_FOUND still reads 1.
extern "C" EFI_STATUS EFIAPI GetPortPolicy(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                           UINT8 *PortPath, UINT8 *Value) {
  const EFI_STATUS Status = Board::GetPortPolicyHook(This, Scope, ControllerId, PortPath, Value);
  if (Status != USB_POLICY_NOT_HANDLED) return Status;
  *Value = 1;
  for (UINTN Index = 0; Index < PortCount; ++Index) {
    const PORT_POLICY_ENTRY &Entry = This->PortTable[Index];
    // Scope has a wildcard here but the controller id has none: an entry with id 0xFFFF answers
    // only a query for 0xFFFF.
    if (Entry.ControllerId != ControllerId || (Entry.Scope != Scope && Entry.Scope != 0xFF)) continue;
    UINTN Byte = 0;
    while (Byte < 6 && Entry.PortPath[Byte] == PortPath[Byte]) ++Byte;
    // Byte reaches 6 only when the whole path agrees. Path 02 01 FF FF FF FF against an entry 02
    // 0F FF FF FF FF stops at Byte 1.
    if (Byte == 6) {
      *Value = Entry.Value;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

extern "C" EFI_STATUS EFIAPI GetDevicePolicy(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId, UINT16 ProductId,
                                             UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 *Flag, UINT16 *Value) {
  // Unlike the three operations above, a hook failure of whatever kind falls through to the table;
  // only EFI_SUCCESS ends the call here.
  if (Board::GetDevicePolicyHook(This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value) ==
      EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  *Flag = 1;
  for (UINTN Index = 0; Index < DeviceCount; ++Index) {
    const DEVICE_POLICY_ENTRY &Entry = This->DeviceTable[Index];
    // The wildcard needs the entry's whole scope to equal 0xFF, while an ordinary match uses its
    // low 16 bits, the width of the argument.
    if ((Entry.Scope == 0xFF || (Entry.Scope & 0xFFFF) == Scope) &&
        (Entry.VendorId == 0xFFFF || Entry.VendorId == VendorId) &&
        (Entry.ProductId == 0xFFFF || Entry.ProductId == ProductId) && (Entry.Class == 0xFF || Entry.Class == Class) &&
        (Entry.SubClass == 0xFF || Entry.SubClass == SubClass) &&
        (Entry.Protocol == 0xFF || Entry.Protocol == Protocol)) {
      *Flag = Entry.Flag;
      // Value is optional on this path, Flag is not. When nothing matches, *Flag stays 1 and
      // *Value is left alone.
      if (Value != nullptr) *Value = Entry.Value;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

extern "C" EFI_STATUS EFIAPI GetDeviceSetting(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                              UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId,
                                              UINT32 *Value) {
  if (Value == nullptr || This == nullptr) return EFI_INVALID_PARAMETER;
  // A hook that succeeds with *Value 0 counts as having no answer, so the tables are still
  // searched. Context and Extra are used by the hook alone.
  if (Board::GetDeviceSettingHook(This, Context, VendorId, ProductId, Interface, Extra, SettingId, Value) ==
          EFI_SUCCESS &&
      *Value != 0) {
    return EFI_SUCCESS;
  }
  const UINT32 Vendor = VendorId, Product = ProductId;
  // Bits 8 to 15 of the id choose the table: 0x20F & 0xFF00 is 0x0200. The scans then compare the
  // full id.
  switch (SettingId & 0xFF00) {
    case 0x0000:
      // Ids up to 31 belong to one vendor and product, matched exactly with no wildcard. Larger
      // ones, such as 0x61 (97), are global: the caller's vendor and product are ignored and the
      // entry must hold 0 for both. The comparison is signed, so an id with its top bit set takes
      // the first branch.
      if (static_cast<INT32>(SettingId) <= 31) {
        for (UINTN Index = 0; Index < Class0SettingCount; ++Index) {
          const DEVICE_SETTING_ENTRY &Entry = This->Class0SettingTable[Index];
          if (Entry.VendorId == Vendor && Entry.ProductId == Product && Entry.SettingId == SettingId) {
            *Value = Entry.Value;
            return EFI_SUCCESS;
          }
        }
      } else {
        for (UINTN Index = 0; Index < Class0SettingCount; ++Index) {
          const DEVICE_SETTING_ENTRY &Entry = This->Class0SettingTable[Index];
          if (Entry.VendorId == 0 && Entry.ProductId == 0 && Entry.SettingId == SettingId) {
            *Value = Entry.Value;
            return EFI_SUCCESS;
          }
        }
      }
      return EFI_NOT_FOUND;
    case 0x0100:
      // The limit applies to this group alone; the other two tables ignore Interface.
      if (Interface >= 256) return EFI_INVALID_PARAMETER;
      for (UINTN Index = 0; Index < Class1SettingCount; ++Index) {
        const INTERFACE_SETTING_ENTRY &Entry = This->Class1SettingTable[Index];
        if (Entry.VendorId == Vendor && Entry.ProductId == Product && Entry.Interface == Interface &&
            Entry.SettingId == SettingId) {
          *Value = Entry.Value;
          return EFI_SUCCESS;
        }
      }
      return EFI_NOT_FOUND;
    case 0x0200:
      for (UINTN Index = 0; Index < Class2SettingCount; ++Index) {
        const DEVICE_SETTING_ENTRY &Entry = This->Class2SettingTable[Index];
        if (Entry.VendorId == Vendor && Entry.ProductId == Product && Entry.SettingId == SettingId) {
          *Value = Entry.Value;
          return EFI_SUCCESS;
        }
      }
      return EFI_NOT_FOUND;
    // An id such as 0x300 has no table and reports success with *Value unchanged since the hook,
    // so success does not prove that an entry was found.
    default: return EFI_SUCCESS;
  }
}

extern "C" EFI_STATUS EFIAPI GetControllerByIndex(USB_POLICY_PROTOCOL *This, UINTN Index, UINT32 Scope,
                                                  CONTROLLER_ADDRESS *Result) {
  (void)This;
  // The last entry cannot be reached by index: 16 entries give indexes 0 to 14, and a table of one
  // entry gives none.
  if (Index >= ControllerCount - 1u) return EFI_NOT_FOUND;
  // This reads the board's own table, not This->ControllerTable, so a record pointing at another
  // table does not change the answer.
  const CONTROLLER_POLICY_ENTRY &Entry = Board::ControllerTable[Index];
  // Scope is compared exactly, so an entry with scope 0xFF is returned only to a caller that
  // passes 0xFF. *Result is written only on success.
  if (Entry.Flag != 1 || Entry.Scope != Scope || Entry.Address == 0) return EFI_UNSUPPORTED;
  Result->Value = Entry.Value;
  Result->Address = Entry.Address;
  return EFI_SUCCESS;
}
