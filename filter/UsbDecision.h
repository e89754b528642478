// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the filter decides about a USB host controller and about a USB
// interface, from the keys of UsbKeys.h and the answers of the published
// USB_POLICY_PROTOCOL record. The driver binding and the shell tool's scan
// share it, so the tool shows exactly the answers the filter acts on.
//
// The filter asks with one scope, USB_POLICY_FILTER_SCOPE, fixed when it is
// built. Every answer is judged alike:
//   EFI_SUCCESS    the answer counts: a controller or device Flag of 0, or a
//                  port Value of 0, refuses; any other Flag or Value allows.
//   EFI_NOT_FOUND  nothing listed: the operation's default, which allows.
//   anything else  (an error or a warning from an override hook) refuses:
//                  the policy did not answer, and the filter grants nothing
//                  it was not given.
// An interface is refused when its host controller is, when any port on its
// path is (a refused hub port hides everything behind it), when a hub on its
// path is refused by its own device policy, or when its own device policy
// refuses it; the other interfaces of the same device are decided on their
// own. With no record, or an operation slot left NULL, or keys that cannot
// be read, the filter refuses too. The Value outputs and the setup options
// are not used: the tables give them no meaning for the filter (a board's
// hooks receive the record, and so its setup options, and may answer from
// them).
#ifndef USB_POLICY_FILTER_USB_DECISION_H_
#define USB_POLICY_FILTER_USB_DECISION_H_

#include "filter/UsbKeys.h"
#include "uefi/UefiSpec.h"

#ifndef USB_POLICY_FILTER_SCOPE
#error "the build names the filter's scope in USB_POLICY_FILTER_SCOPE"
#endif

namespace UsbFilter {

// The scope of every question the filter asks (GetDevicePolicy takes 16 bits).
inline constexpr UINT32 Scope = USB_POLICY_FILTER_SCOPE;
static_assert(Scope <= 0xFFFF, "USB_POLICY_FILTER_SCOPE must fit GetDevicePolicy's 16-bit scope");

struct Answer {
  bool Asked = false;  // false: no record, or its operation slot is NULL
  EFI_STATUS Status = EFI_NOT_FOUND;
  UINT8 Flag = 0;  // the controller or device Flag, the port Value
  UINT32 Value = 0;
};

enum class Verdict : UINT8 {
  Allowed,
  ControllerRefused,    // GetControllerPolicy: Flag 0
  PortRefused,          // GetPortPolicy: Value 0 for the device's own port
  UpstreamPortRefused,  // ... for a port on the way: the hub behind it is hidden
  UpstreamHubRefused,   // a hub on the way: GetDevicePolicy Flag 0
  DeviceRefused,        // GetDevicePolicy: Flag 0 for the interface
  PolicyFailed,         // an answer other than EFI_SUCCESS and EFI_NOT_FOUND
  NoPolicy,             // no record, or the operation's slot is NULL
  NoKeys,               // the keys could not be read
};

inline bool IsRefused(Verdict Result) { return Result != Verdict::Allowed; }
// "allowed", "refused-port", ...: one word, for standard-format output.
const char *VerdictWord(Verdict Result);
// A sentence: "refused by its port policy".
const char *VerdictText(Verdict Result);

// How an answer decides: Allowed, Refusal, PolicyFailed or NoPolicy.
Verdict Judge(const Answer &Given, Verdict Refusal);

Answer AskController(USB_POLICY_PROTOCOL *Record, UINT16 ControllerId);
Answer AskPort(USB_POLICY_PROTOCOL *Record, UINT16 ControllerId, const UINT8 (&Path)[USB_POLICY_PORT_PATH_LENGTH]);
Answer AskDevice(USB_POLICY_PROTOCOL *Record, const InterfaceKeys &Keys);

// Where the decisions reach the firmware: its boot services, and the handle
// they open protocols as (the driver's binding handle, or the tool's image).
struct Firmware {
  EFI_BOOT_SERVICES *Services;
  EFI_HANDLE Agent;
};

// The record LocateProtocol gives; NULL when there is none.
USB_POLICY_PROTOCOL *LocateRecord(const Firmware &Firmware);

enum class ControllerProblem : UINT8 {
  None,
  ClassCodeUnreadable,  // the configuration read failed
  NotUsbHost,           // the class code is not a USB host controller's
  LocationUnreadable,   // GetLocation failed
  LocationInvalid,      // bus, device or function out of PCI's range
};

struct ControllerKeys {
  HostKind Kind = HostKind::NotUsbHost;
  UINT16 ControllerId = 0;
};

ControllerProblem ReadControllerKeys(EFI_PCI_IO_PROTOCOL *PciIo, ControllerKeys &Out);

struct ControllerDecision {
  ControllerProblem Problem = ControllerProblem::None;
  ControllerKeys Keys;
  Answer Policy;
  Verdict Result = Verdict::NoKeys;
};

// For a PCI function. A function that is no USB host controller gets
// Problem NotUsbHost (and is none of the filter's business).
ControllerDecision DecideController(EFI_PCI_IO_PROTOCOL *PciIo, USB_POLICY_PROTOCOL *Record);

enum class KeyProblem : UINT8 {
  None,
  PortPath,        // see Path
  NoController,    // no PCI function owns the path's USB nodes
  Controller,      // see ControllerFault
  Descriptors,     // see DescriptorFault
  NoHubInterface,  // no interface of the hub at Level carries that part of the path
  HubDescriptors,  // the descriptors of the hub at Level: see DescriptorFault
  NoMemory,        // the firmware could not list the USB interfaces
};

struct InterfaceDecision {
  KeyProblem Problem = KeyProblem::None;
  PathStatus PathFault = PathStatus::Found;
  ControllerProblem ControllerFault = ControllerProblem::None;
  DescriptorStatus DescriptorFault = DescriptorStatus::Read;
  ControllerKeys Controller;
  PortPath Path = {};
  InterfaceKeys Keys = {};
  Answer ControllerPolicy;
  Answer Ports[MaximumDepth];     // [L - 1]: the port at level L, the path's first L bytes
  Answer Hubs[MaximumDepth - 1];  // [L - 1]: the hub at level L (its device policy)
  InterfaceKeys HubKeys[MaximumDepth - 1] = {};
  Answer Device;
  Verdict Result = Verdict::NoKeys;
  UINT8 Level = 0;  // the level of the port or hub that refused, or of a key problem
};

// For the interface on Handle, whose EFI_USB_IO_PROTOCOL is UsbIo. Every
// question the keys allow is asked (the tool shows every answer); the
// verdict is the first refusal walking down from the controller: the
// controller, the port at level 1, the hub there, the port at level 2, ...,
// the interface's own device policy.
InterfaceDecision DecideInterface(const Firmware &Firmware, EFI_HANDLE Handle, EFI_USB_IO_PROTOCOL *UsbIo,
                                  USB_POLICY_PROTOCOL *Record);

}  // namespace UsbFilter

#endif  // USB_POLICY_FILTER_USB_DECISION_H_
