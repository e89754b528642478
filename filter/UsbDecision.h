// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the filter decides about a USB host controller and about a USB
// interface, from the keys of UsbKeys.h and the answers of the published
// USB_POLICY_PROTOCOL record. The driver binding and the shell tool's scan
// share it, so the tool shows exactly the answers the filter acts on.
//
// Every answer is judged alike:
//   EFI_SUCCESS    the answer counts: a controller or device Flag of 0, or a
//                  port Value of 0, refuses; any other Flag or Value allows.
//   EFI_NOT_FOUND  nothing listed: the operation's default, which allows.
//   anything else  (an error or a warning from an override hook) refuses:
//                  the policy did not answer, and the filter grants nothing
//                  it was not given.
// A host controller is refused by its own controller policy, and a UHCI or
// OHCI also when an EHCI on its bus and device is refused (it serves the
// same connectors at full and low speed). An interface is refused when its
// host controller is, when any port on its path is (a refused hub port
// hides everything behind it), when a hub on its path is refused by its own
// device policy, or when its own device policy refuses it; the other
// interfaces of the same device are decided on their own. With no record
// the filter refuses (or, built so, allows); with an operation slot left
// NULL, or keys that cannot be read, it refuses.
//
// Scopes. GetControllerPolicy and GetPortPolicy are asked with the build's
// USB_POLICY_FILTER_SCOPE. A port answer of EFI_SUCCESS with a Value of 2 or
// more allows and tags the place: it is the device scope for everything at
// that port and behind it. A device question (for the interface, and for
// each hub on its path) is asked with the scope of its place: the first such
// tag walking from its own port up to the root port; else the controller
// answer's Value when that answer is EFI_SUCCESS with a nonzero Value (a
// Value above 0xFFFF refuses: it is no 16-bit scope); else
// USB_POLICY_FILTER_SCOPE. The setup options are not used: a board's hooks
// receive the record, and so its setup options, and may answer from them.
#ifndef USB_POLICY_FILTER_USB_DECISION_H_
#define USB_POLICY_FILTER_USB_DECISION_H_

#include "filter/UsbKeys.h"
#include "filter/Verdicts.h"
#include "uefi/UefiSpec.h"

#ifndef USB_POLICY_FILTER_SCOPE
#error "the build names the filter's scope in USB_POLICY_FILTER_SCOPE"
#endif
#ifndef USB_POLICY_FILTER_REFUSE_WITHOUT_POLICY
#error "the build says in USB_POLICY_FILTER_REFUSE_WITHOUT_POLICY (1 or 0) whether the filter refuses without a record"
#endif

namespace UsbFilter {

// The scope of the controller and port questions (GetDevicePolicy takes 16
// bits, and it is the device scope of a place no answer tags).
inline constexpr UINT32 Scope = USB_POLICY_FILTER_SCOPE;
static_assert(Scope <= 0xFFFF, "USB_POLICY_FILTER_SCOPE must fit GetDevicePolicy's 16-bit scope");
// What the filter does while no record exists.
inline constexpr bool RefuseWithoutPolicy = USB_POLICY_FILTER_REFUSE_WITHOUT_POLICY != 0;

// A port Value from which on a port answer tags its place with a scope.
inline constexpr UINT8 FirstScopeTag = 2;

enum class Asking : UINT8 {
  NoRecord,     // there is no record
  NoOperation,  // the record's operation slot is NULL
  NoScope,      // no 16-bit scope to ask with
  NoKeys,       // the keys of what it would be about could not be read
  Asked,
};

struct Answer {
  Asking How = Asking::NoRecord;
  UINT32 Scope = 0;  // asked with
  EFI_STATUS Status = EFI_NOT_FOUND;
  UINT8 Flag = 0;  // the controller or device Flag, the port Value
  UINT32 Value = 0;
  bool Asked() const { return How == Asking::Asked; }
};

// How an answer decides: Allowed, Refusal, or the verdict of a question
// that could not be asked or was not answered.
Verdict Judge(const Answer &Given, Verdict Refusal);

Answer AskController(USB_POLICY_PROTOCOL *Record, UINT16 ControllerId);
Answer AskPort(USB_POLICY_PROTOCOL *Record, UINT16 ControllerId, const UINT8 (&Path)[USB_POLICY_PORT_PATH_LENGTH]);
Answer AskDevice(USB_POLICY_PROTOCOL *Record, UINT16 DeviceScope, const InterfaceKeys &Keys);

// Where the decisions reach the firmware: its boot services, and the handle
// they open protocols as (the driver's binding handle, or the tool's image).
struct Firmware {
  EFI_BOOT_SERVICES *Services;
  EFI_HANDLE Agent;
};

// The record LocateProtocol gives; NULL when there is none.
USB_POLICY_PROTOCOL *LocateRecord(const Firmware &Firmware);

// The USB host controllers on the same segment, bus and device as a
// controller (itself included), and the functions there whose class code
// cannot be read (they may be USB host controllers), in function order: a
// PCI device has eight functions at most.
struct Sibling {
  ControllerKeys Keys;
  ControllerProblem Problem;  // None, or ClassCodeUnreadable
  EFI_PCI_IO_PROTOCOL *PciIo;
};
struct Siblings {
  UINT8 Count = 0;
  Sibling Of[8];
};
// False when the firmware cannot list the PCI functions.
bool ListSiblings(const Firmware &Firmware, const ControllerKeys &Own, Siblings &Out);

struct ControllerDecision {
  ControllerProblem Problem = ControllerProblem::None;
  ControllerKeys Keys;
  Answer Policy;
  // For a UHCI or OHCI: the EHCI on its bus and device that decides with it
  // (the first refused one, or the first one), when there is one. A
  // function there whose class code cannot be read counts as a refused
  // EHCI: it may be one.
  bool HasEhci = false;
  ControllerKeys Ehci;
  Answer EhciPolicy;
  Verdict Result = Verdict::NoKeys;
};

enum class KeyProblem : UINT8 {
  None,
  PortPath,        // see PathFault
  NoController,    // no PCI function owns the path's USB nodes
  Controller,      // see the controller decision's Problem
  Descriptors,     // see DescriptorFault
  NoHubInterface,  // no interface of the hub at Level carries that part of the path
  HubDescriptors,  // the descriptors of the hub at Level: see DescriptorFault
  NoMemory,        // the firmware gave no memory, or could not list the PCI functions
};

struct InterfaceDecision {
  KeyProblem Problem = KeyProblem::None;
  PathStatus PathFault = PathStatus::Found;
  DescriptorStatus DescriptorFault = DescriptorStatus::Read;
  PortPath Path = {};
  InterfaceKeys Keys = {};
  Answer Ports[MaximumDepth];     // [L - 1]: the port at level L, the path's first L bytes
  Answer Hubs[MaximumDepth - 1];  // [L - 1]: the hub at level L (its device policy)
  InterfaceKeys HubKeys[MaximumDepth - 1] = {};
  Answer Device;
  UINT8 Level = 0;  // the level of the port or hub that refused, or of a key problem
};

enum class HandleKind : UINT8 { Controller, Interface };

// One record of what was decided about a handle: its kind and device path,
// every key read and every answer, the verdict and its reason (the
// problem, and the level it concerns). The filter keeps it for every
// handle it holds; scan prints it.
struct Decision {
  HandleKind Kind = HandleKind::Controller;
  const EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;  // the handle's, when decided
  ControllerDecision Controller;                   // the controller, or the interface's host controller
  InterfaceDecision Interface;                     // for an interface
  Verdict Result = Verdict::NoKeys;
};

// Decides about the handle, whose protocol interface (EFI_PCI_IO_PROTOCOL
// or EFI_USB_IO_PROTOCOL) is Interface. A PCI function that is no USB host
// controller is allowed (it is none of the filter's business); one whose
// class code cannot be read is refused (it may be one). For an interface,
// every question the keys allow is asked (the tool shows every answer); the
// verdict is the first refusal walking down from the controller: the
// controller, the port at level 1, the hub there, the port at level 2, ...,
// the interface's own device policy.
void Decide(const Firmware &Firmware, EFI_HANDLE Handle, HandleKind Kind, VOID *Interface, USB_POLICY_PROTOCOL *Record,
            Decision &Out);

// The scope a device question at Level (1 to the path's depth) is asked
// with; false when it would be the controller's Value and that does not fit.
bool DeviceScopeAt(const Decision &Made, UINTN Level, UINT16 &DeviceScope);

}  // namespace UsbFilter

#endif  // USB_POLICY_FILTER_USB_DECISION_H_
