// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the tests ask of a record's six operation slots, written once: a
// record with given operations, the slots as addresses, whether every slot
// is set, whether two records carry the same operations. Freestanding, for
// the host tests, the fuzz targets and the on-target programs alike.
#ifndef USB_POLICY_TESTS_RECORD_SLOTS_H_
#define USB_POLICY_TESTS_RECORD_SLOTS_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace PolicyModel {

inline constexpr UINTN SlotCount = 6;

// The record's six slots, in slot order.
struct Slots {
  const VOID *At[SlotCount];
};

inline Slots SlotsOf(const USB_POLICY_PROTOCOL &Record) {
  return {{reinterpret_cast<const VOID *>(Record.GetSetupOption),
           reinterpret_cast<const VOID *>(Record.GetControllerPolicy),
           reinterpret_cast<const VOID *>(Record.GetPortPolicy), reinterpret_cast<const VOID *>(Record.GetDevicePolicy),
           reinterpret_cast<const VOID *>(Record.GetDeviceSetting),
           reinterpret_cast<const VOID *>(Record.GetControllerByIndex)}};
}

// No slot is NULL.
inline bool AllOperationsSet(const USB_POLICY_PROTOCOL &Record) {
  const Slots Of = SlotsOf(Record);
  for (const VOID *Slot : Of.At) {
    if (Slot == nullptr) return false;
  }
  return true;
}

// Every slot of Record holds what the same slot of Operations holds.
inline bool SameOperations(const USB_POLICY_PROTOCOL &Record, const USB_POLICY_PROTOCOL &Operations) {
  const Slots Of = SlotsOf(Record), Wanted = SlotsOf(Operations);
  for (UINTN Slot = 0; Slot < SlotCount; ++Slot) {
    if (Of.At[Slot] != Wanted.At[Slot]) return false;
  }
  return true;
}

inline USB_POLICY_PROTOCOL WithOperations(USB_POLICY_PROTOCOL Record, USB_POLICY_GET_SETUP_OPTION Setup,
                                          USB_POLICY_GET_CONTROLLER_POLICY Controller, USB_POLICY_GET_PORT_POLICY Port,
                                          USB_POLICY_GET_DEVICE_POLICY Device, USB_POLICY_GET_DEVICE_SETTING Setting,
                                          USB_POLICY_GET_CONTROLLER_BY_INDEX ByIndex) {
  Record.GetSetupOption = Setup;
  Record.GetControllerPolicy = Controller;
  Record.GetPortPolicy = Port;
  Record.GetDevicePolicy = Device;
  Record.GetDeviceSetting = Setting;
  Record.GetControllerByIndex = ByIndex;
  return Record;
}

}  // namespace PolicyModel

#endif  // USB_POLICY_TESTS_RECORD_SLOTS_H_
