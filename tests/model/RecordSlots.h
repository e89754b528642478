// SPDX-License-Identifier: BSD-2-Clause-Patent
// A record with the given six operations in its slots, over another
// record's setup bytes and tables. Freestanding, for the host tests and the
// on-target programs alike.
#ifndef USB_POLICY_TESTS_RECORD_SLOTS_H_
#define USB_POLICY_TESTS_RECORD_SLOTS_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace PolicyModel {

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
