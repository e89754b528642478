// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "filter/UsbDecision.h"

namespace UsbFilter {

namespace {

// The interface a handle carries, opened to be read only (the filter holds
// nothing this way, and the firmware asks no CloseProtocol for it).
template <typename Interface>
Interface *Get(const Firmware &Firmware, EFI_HANDLE Handle, EFI_GUID &Protocol) {
  VOID *Found = nullptr;
  // Any status but EFI_SUCCESS becomes a null result, so callers test the pointer alone.
  if (Firmware.Services->OpenProtocol(Handle, &Protocol, &Found, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<Interface *>(Found);
}

bool SameBytes(const UINT8 *Left, const UINT8 *Right, UINTN Size) {
  for (UINTN Index = 0; Index < Size; ++Index) {
    if (Left[Index] != Right[Index]) return false;
  }
  return true;
}

// Whether Candidate is exactly the first Size bytes of Path followed by the
// end node: the path of the ancestor that ends there. Candidate's nodes are
// walked with the same care as the interface's own path.
bool IsPathPrefix(const EFI_DEVICE_PATH_PROTOCOL *Candidate, const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size) {
  // Handles that carry EFI_USB_IO_PROTOCOL but no device path reach here as null, because Get
  // returned null for them; they match nothing.
  if (Candidate == nullptr) return false;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Candidate);
  UINTN Offset = 0;
  while (Offset < Size) {
    // A node's length is the little-endian pair in bytes 2 and 3 and includes the 4-byte header:
    // 06 00 gives 6, so Offset moves from 0 to 6. A length under 4 is refused, since 0 would keep
    // the loop in place forever. An end node met before Size means Candidate is the shorter path,
    // and nothing past it may be read.
    const UINTN Length = Bytes[Offset + 2] | (static_cast<UINTN>(Bytes[Offset + 3]) << 8);
    if (Bytes[Offset] == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return false;
    Offset += Length;
  }
  // The order of these tests matters. A last node that overshoots Size leaves Offset greater than
  // Size and fails first, before Bytes[Offset] is read. The byte comparison comes last, when the
  // walk has shown that Candidate really has Size bytes.
  return Offset == Size && Bytes[Offset] == END_DEVICE_PATH_TYPE &&
         Bytes[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE &&
         SameBytes(Bytes, reinterpret_cast<const UINT8 *>(Path), Size);
}

// The keys of the hub interfaces on the interface's path, one per level
// above the interface's own. False, with the problem and its level set in
// Decision, when one cannot be found or read.
bool ReadHubKeys(const Firmware &Firmware, const EFI_DEVICE_PATH_PROTOCOL *Path, InterfaceDecision &Decision) {
  // Depth counts the interface's own level too, so depth 3 means two hubs. It must be at least 1
  // here, or the unsigned subtraction would wrap to a huge count; the caller comes here only after
  // ReadPortPath has reported Found.
  const UINTN Hubs = Decision.Path.Depth - 1u;
  if (Hubs == 0) return true;
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  // On success the firmware allocates Handles and this function owns it. That is why the loop
  // below ends through Read instead of returning: each way out of it must pass the FreePool call.
  if (Firmware.Services->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, nullptr, &Count, &Handles) !=
          EFI_SUCCESS ||
      Handles == nullptr) {
    Decision.Problem = KeyProblem::NoMemory;
    return false;
  }
  bool Read = true;
  for (UINTN Level = 1; Level <= Hubs && Read; ++Level) {
    EFI_USB_IO_PROTOCOL *HubIo = nullptr;
    for (UINTN Index = 0; Index < Count && HubIo == nullptr; ++Index) {
      const auto *Candidate = Get<EFI_DEVICE_PATH_PROTOCOL>(Firmware, Handles[Index], gEfiDevicePathProtocolGuid);
      // UsbNodeEnd[Level - 1] is used as the byte length of the path down to this level's hub.
      // Levels count from 1 and the arrays from 0, so the hub at level 1 uses element 0. The
      // search ends at the first handle that matches and yields an interface.
      if (IsPathPrefix(Candidate, Path, Decision.Path.UsbNodeEnd[Level - 1])) {
        HubIo = Get<EFI_USB_IO_PROTOCOL>(Firmware, Handles[Index], gEfiUsbIoProtocolGuid);
      }
    }
    // Set before either check below, so that a failure leaves the level of the hub that caused it.
    // When all hubs are read it goes back to 0, and the policy walk sets it later.
    Decision.Level = static_cast<UINT8>(Level);
    if (HubIo == nullptr) {
      Decision.Problem = KeyProblem::NoHubInterface;
      Read = false;
    } else {
      Decision.DescriptorFault = ReadInterfaceKeys(HubIo, Decision.HubKeys[Level - 1]);
      if (Decision.DescriptorFault != DescriptorStatus::Read) {
        Decision.Problem = KeyProblem::HubDescriptors;
        Read = false;
      }
    }
  }
  Firmware.Services->FreePool(Handles);
  if (Read) Decision.Level = 0;
  return Read;
}

// The first refusal, walking down: Verdict stays Allowed until one refuses.
struct Walk {
  Verdict Result = Verdict::Allowed;
  UINT8 Level = 0;
  // Once a step has refused, later steps change nothing, so the refusal nearest the controller
  // wins. AtLevel is recorded only with a refusal; the controller's own step leaves it at 0.
  void Step(const Answer &Given, Verdict Refusal, UINTN AtLevel = 0) {
    if (Result != Verdict::Allowed) return;
    Result = Judge(Given, Refusal);
    if (Result != Verdict::Allowed) Level = static_cast<UINT8>(AtLevel);
  }
};

}  // namespace

// NoKeys leaves the switch for the final return, which also serves a value outside the
// enumeration, so the result is never null.
const char *VerdictWord(Verdict Result) {
  switch (Result) {
    case Verdict::Allowed: return "allowed";
    case Verdict::ControllerRefused: return "refused-controller";
    case Verdict::PortRefused: return "refused-port";
    case Verdict::UpstreamPortRefused: return "refused-upstream-port";
    case Verdict::UpstreamHubRefused: return "refused-upstream-hub";
    case Verdict::DeviceRefused: return "refused-device";
    case Verdict::PolicyFailed: return "refused-policy-error";
    case Verdict::NoPolicy: return "refused-no-policy";
    case Verdict::NoKeys: break;
  }
  return "refused-no-keys";
}

const char *VerdictText(Verdict Result) {
  switch (Result) {
    case Verdict::Allowed: return "allowed";
    case Verdict::ControllerRefused: return "refused: its host controller's policy has Flag 0";
    case Verdict::PortRefused: return "refused: its port's policy is 0";
    case Verdict::UpstreamPortRefused: return "refused: a hub port on its path has policy 0";
    case Verdict::UpstreamHubRefused: return "refused: a hub on its path has device policy Flag 0";
    case Verdict::DeviceRefused: return "refused: its device policy has Flag 0";
    case Verdict::PolicyFailed: return "refused: the policy answered neither EFI_SUCCESS nor EFI_NOT_FOUND";
    case Verdict::NoPolicy: return "refused: no USB policy record, or its operation is NULL";
    case Verdict::NoKeys: break;
  }
  return "refused: its keys could not be read";
}

// Asked is tested first because Status means nothing for a question that was never put.
// EFI_NOT_FOUND allows: the policy has no entry to refuse by. Any other status but EFI_SUCCESS
// refuses, warnings included, and Flag is not consulted. With EFI_SUCCESS and Refusal PortRefused,
// Flag 0 gives PortRefused and Flag 1 gives Allowed.
Verdict Judge(const Answer &Given, Verdict Refusal) {
  if (!Given.Asked) return Verdict::NoPolicy;
  if (Given.Status == EFI_NOT_FOUND) return Verdict::Allowed;
  if (Given.Status != EFI_SUCCESS) return Verdict::PolicyFailed;
  return Given.Flag == 0 ? Refusal : Verdict::Allowed;
}

// With no record or a null operation this returns before Asked is set, which Judge turns into
// NoPolicy. AskPort and AskDevice do the same.
Answer AskController(USB_POLICY_PROTOCOL *Record, UINT16 ControllerId) {
  Answer Result;
  if (Record == nullptr || Record->GetControllerPolicy == nullptr) return Result;
  // Zeroed so that the fields copied below are defined even if the operation fails without writing
  // them.
  CONTROLLER_POLICY Policy = {0, {}, 0};
  Result.Asked = true;
  Result.Status = Record->GetControllerPolicy(Record, Scope, ControllerId, &Policy);
  Result.Flag = Policy.Flag;
  Result.Value = Policy.Value;
  return Result;
}

Answer AskPort(USB_POLICY_PROTOCOL *Record, UINT16 ControllerId, const UINT8 (&Path)[USB_POLICY_PORT_PATH_LENGTH]) {
  Answer Result;
  if (Record == nullptr || Record->GetPortPolicy == nullptr) return Result;
  // The operation takes a pointer to non-const bytes: hand it a copy.
  UINT8 Asked[USB_POLICY_PORT_PATH_LENGTH];
  for (UINTN Index = 0; Index < USB_POLICY_PORT_PATH_LENGTH; ++Index) Asked[Index] = Path[Index];
  UINT8 Value = 0;
  Result.Asked = true;
  Result.Status = Record->GetPortPolicy(Record, Scope, ControllerId, Asked, &Value);
  // A port's policy is a single byte; putting it in Flag lets Judge treat policy 0 as a refusal,
  // as it does Flag 0 elsewhere.
  Result.Flag = Value;
  return Result;
}

Answer AskDevice(USB_POLICY_PROTOCOL *Record, const InterfaceKeys &Keys) {
  Answer Result;
  if (Record == nullptr || Record->GetDevicePolicy == nullptr) return Result;
  UINT8 Flag = 0;
  UINT16 Value = 0;
  Result.Asked = true;
  Result.Status = Record->GetDevicePolicy(Record, static_cast<UINT16>(Scope), Keys.VendorId, Keys.ProductId, Keys.Class,
                                          Keys.SubClass, Keys.Protocol, &Flag, &Value);
  Result.Flag = Flag;
  Result.Value = Value;
  return Result;
}

USB_POLICY_PROTOCOL *LocateRecord(const Firmware &Firmware) {
  VOID *Record = nullptr;
  if (Firmware.Services->LocateProtocol(&gUsbPolicyProtocolGuid, nullptr, &Record) != EFI_SUCCESS) return nullptr;
  return static_cast<USB_POLICY_PROTOCOL *>(Record);
}

// The class code is read before the location because the filter driver allows a function that is
// no USB host, or whose class code is unreadable, while a location problem on a USB host is not
// excused that way.
ControllerProblem ReadControllerKeys(EFI_PCI_IO_PROTOCOL *PciIo, ControllerKeys &Out) {
  Out = {};
  UINT8 ClassCode[3] = {};
  // The count is in units of the access width; with 8-bit accesses, sizeof ClassCode asks for
  // three single-byte reads.
  if (PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASS_CODE_OFFSET, sizeof ClassCode, ClassCode) != EFI_SUCCESS) {
    return ControllerProblem::ClassCodeUnreadable;
  }
  Out.Kind = HostKindOf(ClassCode);
  if (Out.Kind == HostKind::NotUsbHost) return ControllerProblem::NotUsbHost;
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  if (PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function) != EFI_SUCCESS) {
    return ControllerProblem::LocationUnreadable;
  }
  // The segment is not part of the identifier (16 bits hold bus, device and
  // function only).
  if (!ControllerIdOf(Bus, Device, Function, Out.ControllerId)) return ControllerProblem::LocationInvalid;
  return ControllerProblem::None;
}

ControllerDecision DecideController(EFI_PCI_IO_PROTOCOL *PciIo, USB_POLICY_PROTOCOL *Record) {
  ControllerDecision Decision;
  Decision.Problem = ReadControllerKeys(PciIo, Decision.Keys);
  if (Decision.Problem != ControllerProblem::None) return Decision;
  // Checked only after the keys are read, so that a function that is no USB host is still reported
  // as such when there is no record.
  if (Record == nullptr) {
    Decision.Result = Verdict::NoPolicy;
    return Decision;
  }
  Decision.Policy = AskController(Record, Decision.Keys.ControllerId);
  Decision.Result = Judge(Decision.Policy, Verdict::ControllerRefused);
  return Decision;
}

// Works in two stages: first all keys (port path, controller, descriptors, hubs), then the policy
// questions. A key that cannot be read ends it with Problem set and no question asked.
InterfaceDecision DecideInterface(const Firmware &Firmware, EFI_HANDLE Handle, EFI_USB_IO_PROTOCOL *UsbIo,
                                  USB_POLICY_PROTOCOL *Record) {
  InterfaceDecision Decision;
  auto *Path = Get<EFI_DEVICE_PATH_PROTOCOL>(Firmware, Handle, gEfiDevicePathProtocolGuid);
  Decision.PathFault = ReadPortPath(Path, Decision.Path);
  if (Decision.PathFault != PathStatus::Found) {
    Decision.Problem = KeyProblem::PortPath;
    return Decision;
  }

  // The host controller: the PCI function whose own path is exactly what
  // comes before the first USB node.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Controller = nullptr;
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  // LocateDevicePath finds the closest PCI ancestor and moves Remaining past the part it matched,
  // so the difference is the matched length in bytes. If 24 bytes precede the first USB node and
  // only 18 matched, the handle found is a bridge further up, not the host controller, and is not
  // used.
  if (Firmware.Services->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Controller) == EFI_SUCCESS &&
      reinterpret_cast<UINT8 *>(Remaining) - reinterpret_cast<UINT8 *>(Path) == Decision.Path.ControllerPathLength) {
    PciIo = Get<EFI_PCI_IO_PROTOCOL>(Firmware, Controller, gEfiPciIoProtocolGuid);
  }
  if (PciIo == nullptr) {
    Decision.Problem = KeyProblem::NoController;
    return Decision;
  }
  Decision.ControllerFault = ReadControllerKeys(PciIo, Decision.Controller);
  if (Decision.ControllerFault != ControllerProblem::None) {
    Decision.Problem = KeyProblem::Controller;
    return Decision;
  }
  Decision.DescriptorFault = ReadInterfaceKeys(UsbIo, Decision.Keys);
  if (Decision.DescriptorFault != DescriptorStatus::Read) {
    Decision.Problem = KeyProblem::Descriptors;
    return Decision;
  }
  if (!ReadHubKeys(Firmware, Path, Decision)) return Decision;

  if (Record == nullptr) {
    Decision.Result = Verdict::NoPolicy;
    return Decision;
  }
  const UINT16 ControllerId = Decision.Controller.ControllerId;
  const UINTN Depth = Decision.Path.Depth;
  Walk Down;
  Decision.ControllerPolicy = AskController(Record, ControllerId);
  Down.Step(Decision.ControllerPolicy, Verdict::ControllerRefused);
  // For depth 3 the questions run: controller, port 1, hub 1, port 2, hub 2, port 3, device. They
  // are all put even after a refusal, so Decision holds each answer, while Down keeps the first
  // refusal: if hub 1 and port 3 both refuse, the result is UpstreamHubRefused at level 1.
  for (UINTN Level = 1; Level <= Depth; ++Level) {
    UINT8 Port[USB_POLICY_PORT_PATH_LENGTH];
    PathPrefix(Decision.Path, Level, Port);
    Decision.Ports[Level - 1] = AskPort(Record, ControllerId, Port);
    Down.Step(Decision.Ports[Level - 1], Level == Depth ? Verdict::PortRefused : Verdict::UpstreamPortRefused, Level);
    if (Level < Depth) {
      Decision.Hubs[Level - 1] = AskDevice(Record, Decision.HubKeys[Level - 1]);
      Down.Step(Decision.Hubs[Level - 1], Verdict::UpstreamHubRefused, Level);
    }
  }
  Decision.Device = AskDevice(Record, Decision.Keys);
  Down.Step(Decision.Device, Verdict::DeviceRefused, Depth);
  Decision.Result = Down.Result;
  // Level 0 goes with both an allowed interface and a refusal by the controller; Result tells them
  // apart.
  Decision.Level = Down.Level;
  return Decision;
}

}  // namespace UsbFilter
