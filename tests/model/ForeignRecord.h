// SPDX-License-Identifier: BSD-2-Clause-Patent
// A record as another driver publishes it: tables of its own, sized to the
// driver build's counts, with one telling entry in each of the first four
// (controller 0x0042: flag 7, value 0x77, address 0xAB000; port 0x0042 at
// path 09: value 5; device 0x1234 of any product: flag 3, value 0x33; global
// setting 0x61: 1111), its own setup bytes, and no operations. The host
// tests, the fuzz target and the on-target programs take such records over.
// Freestanding and header-only.
#ifndef USB_POLICY_TESTS_FOREIGN_RECORD_H_
#define USB_POLICY_TESTS_FOREIGN_RECORD_H_

#include "policy/Board.h"

namespace PolicyModel {

// Room for Count entries: at least one, so that every table has an entry 0
// (a build may scan none of it).
constexpr UINTN Room(UINTN Count) { return Count > 0 ? Count : 1; }

struct ForeignTables {
  CONTROLLER_POLICY_ENTRY Controllers[Room(UsbPolicy::ControllerCount)];
  PORT_POLICY_ENTRY Ports[Room(UsbPolicy::PortCount)];
  DEVICE_POLICY_ENTRY Devices[Room(UsbPolicy::DeviceCount)];
  DEVICE_SETTING_ENTRY Class0[Room(UsbPolicy::Class0SettingCount)];
  INTERFACE_SETTING_ENTRY Class1[Room(UsbPolicy::Class1SettingCount)];
  DEVICE_SETTING_ENTRY Class2[Room(UsbPolicy::Class2SettingCount)];
  USB_POLICY_PROTOCOL Record;
};

// Zeroes Producer, writes its telling entries and setup bytes, and points
// its record at its tables.
inline void MakeForeign(ForeignTables &Producer, UINT8 SetupEnable, UINT8 SetupSubOption) {
  auto *Bytes = reinterpret_cast<volatile UINT8 *>(&Producer);
  for (UINTN Index = 0; Index < sizeof Producer; ++Index) Bytes[Index] = 0;
  CONTROLLER_POLICY_ENTRY &Controller = Producer.Controllers[0];
  Controller.Address = 0xAB000;
  Controller.ControllerId = 0x0042;
  Controller.Scope = 0xFF;
  Controller.Flag = 7;
  Controller.Value = 0x77;
  PORT_POLICY_ENTRY &Port = Producer.Ports[0];
  Port.ControllerId = 0x0042;
  Port.Scope = 0xFF;
  Port.PortPath[0] = 9;
  for (UINTN Index = 1; Index < USB_POLICY_PORT_PATH_LENGTH; ++Index) Port.PortPath[Index] = 0xFF;
  Port.Value = 5;
  DEVICE_POLICY_ENTRY &Device = Producer.Devices[0];
  Device.Scope = 0xFF;
  Device.VendorId = 0x1234;
  Device.ProductId = 0xFFFF;
  Device.Class = Device.SubClass = Device.Protocol = 0xFF;
  Device.Flag = 3;
  Device.Value = 0x33;
  Producer.Class0[0].SettingId = 0x61;
  Producer.Class0[0].Value = 1111;
  USB_POLICY_PROTOCOL &Record = Producer.Record;
  Record.SetupEnable = SetupEnable;
  Record.SetupSubOption = SetupSubOption;
  Record.ControllerTable = Producer.Controllers;
  Record.PortTable = Producer.Ports;
  Record.DeviceTable = Producer.Devices;
  Record.Class0SettingTable = Producer.Class0;
  Record.Class1SettingTable = Producer.Class1;
  Record.Class2SettingTable = Producer.Class2;
}

}  // namespace PolicyModel

#endif  // USB_POLICY_TESTS_FOREIGN_RECORD_H_
