// SPDX-License-Identifier: BSD-2-Clause-Patent
// Entries for the small tables that tests build: a key left unnamed is
// the table's wildcard, results default to zero and reserved bytes are
// always zero, so a test names only what it exercises.
#ifndef USB_POLICY_TESTS_TABLE_ENTRIES_H_
#define USB_POLICY_TESTS_TABLE_ENTRIES_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace PolicyModel {

struct ControllerFields {
  UINT64 Address = 0;
  UINT16 ControllerId = USB_POLICY_ANY_CONTROLLER;
  UINT32 Scope = USB_POLICY_ANY_SCOPE;
  UINT8 Flag = 0;
  UINT32 Value = 0;
};

constexpr CONTROLLER_POLICY_ENTRY ControllerEntry(const ControllerFields &Fields) {
  return {.Address = Fields.Address,
          .Reserved = 0,
          .ControllerId = Fields.ControllerId,
          .Reserved1 = {},
          .Scope = Fields.Scope,
          .Flag = Fields.Flag,
          .Reserved2 = {},
          .Value = Fields.Value};
}

struct DeviceFields {
  UINT32 Scope = USB_POLICY_ANY_SCOPE;
  UINT16 VendorId = USB_POLICY_ANY_ID;
  UINT16 ProductId = USB_POLICY_ANY_ID;
  UINT8 Class = USB_POLICY_ANY_CLASS;
  UINT8 SubClass = USB_POLICY_ANY_CLASS;
  UINT8 Protocol = USB_POLICY_ANY_CLASS;
  UINT8 Flag = 0;
  UINT16 Value = 0;
};

constexpr DEVICE_POLICY_ENTRY DeviceEntry(const DeviceFields &Fields) {
  return {.Scope = Fields.Scope,
          .VendorId = Fields.VendorId,
          .ProductId = Fields.ProductId,
          .Class = Fields.Class,
          .SubClass = Fields.SubClass,
          .Protocol = Fields.Protocol,
          .Flag = Fields.Flag,
          .Value = Fields.Value,
          .Reserved = {}};
}

}  // namespace PolicyModel

#endif  // USB_POLICY_TESTS_TABLE_ENTRIES_H_
