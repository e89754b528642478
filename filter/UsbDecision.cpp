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

// The first refusal, walking down: Verdict stays Allowed until one refuses.
struct Walk {
  Verdict Result = Verdict::Allowed;
  UINT8 Level = 0;
  void Step(Verdict Given, UINTN AtLevel) {
    if (Result != Verdict::Allowed || !IsRefused(Given)) return;
    Result = Given;
    Level = static_cast<UINT8>(AtLevel);
  }
  void Step(const Answer &Given, Verdict Refusal, UINTN AtLevel = 0) { Step(Judge(Given, Refusal), AtLevel); }
};

// Without a record nothing can be asked: the build says what that means.
Verdict WithoutRecord() { return RefuseWithoutPolicy ? Verdict::NoPolicy : Verdict::AllowedWithoutPolicy; }

// The EHCI functions beside a UHCI or OHCI decide with it: the first of
// them that is refused, else the first of them, is recorded. False (the
// decision refused for want of memory) when the PCI functions cannot be
// listed: the filter cannot tell whether an EHCI is there.
bool DecideEhciBeside(const Firmware &Firmware, USB_POLICY_PROTOCOL *Record, ControllerDecision &Decision) {
  Siblings Beside;
  if (!ListSiblings(Firmware, Decision.Keys, Beside)) return false;
  bool Refused = false;
  for (UINTN Index = 0; Index < Beside.Count && !Refused; ++Index) {
    const Sibling &Other = Beside.Of[Index];
    if (Other.Problem == ControllerProblem::None && Other.Keys.Kind != HostKind::Ehci) continue;
    Answer Policy;
    if (Other.Problem == ControllerProblem::None) {
      Policy = AskController(Record, Other.Keys.ControllerId);
    } else {
      Policy.How = Asking::NoKeys;
    }
    Refused = IsRefused(Judge(Policy, Verdict::CompanionRefused));
    if (!Decision.HasEhci || Refused) {
      Decision.HasEhci = true;
      Decision.Ehci = Other.Keys;
      Decision.EhciPolicy = Policy;
    }
  }
  return true;
}

// Field by field, so that no decision-sized temporary lands on the stack
// (the firmware's stack is small) and no structure copy needs memcpy.
void Clear(ControllerDecision &Decision) {
  Decision.Problem = ControllerProblem::None;
  Decision.Keys = {};
  Decision.Policy = {};
  Decision.HasEhci = false;
  Decision.Ehci = {};
  Decision.EhciPolicy = {};
  Decision.Result = Verdict::NoKeys;
}

void Clear(InterfaceDecision &Decision) {
  Decision.Problem = KeyProblem::None;
  Decision.PathFault = PathStatus::Found;
  Decision.DescriptorFault = DescriptorStatus::Read;
  for (UINT8 &Byte : Decision.Path.Bytes) Byte = 0xFF;
  for (UINT16 &End : Decision.Path.UsbNodeEnd) End = 0;
  Decision.Path.Depth = 0;
  Decision.Path.ControllerPathLength = 0;
  Decision.Keys = {};
  for (Answer &Port : Decision.Ports) Port = {};
  for (Answer &Hub : Decision.Hubs) Hub = {};
  for (InterfaceKeys &Hub : Decision.HubKeys) Hub = {};
  Decision.Device = {};
  Decision.Level = 0;
}

void DecideController(const Firmware &Firmware, EFI_PCI_IO_PROTOCOL *PciIo, USB_POLICY_PROTOCOL *Record,
                      ControllerDecision &Decision) {
  Clear(Decision);
  Decision.Problem = ReadControllerKeys(PciIo, Decision.Keys);
  if (Decision.Problem == ControllerProblem::NotUsbHost) {
    Decision.Result = Verdict::Allowed;
    return;
  }
  if (Decision.Problem != ControllerProblem::None) {
    Decision.Result = Verdict::NoKeys;
    return;
  }
  if (Record == nullptr) {
    Decision.Result = WithoutRecord();
    return;
  }
  Walk Down;
  Decision.Policy = AskController(Record, Decision.Keys.ControllerId);
  Down.Step(Decision.Policy, Verdict::ControllerRefused);
  if (IsCompanionKind(Decision.Keys.Kind)) {
    if (!DecideEhciBeside(Firmware, Record, Decision)) {
      Down.Step(Verdict::NoMemory, 0);
    } else if (Decision.HasEhci && IsRefused(Judge(Decision.EhciPolicy, Verdict::CompanionRefused))) {
      // Whatever refused the EHCI refuses the connectors it shares.
      Down.Step(Verdict::CompanionRefused, 0);
    }
  }
  Decision.Result = Down.Result;
}

// The keys of the hub interfaces on the interface's path, one per level
// above the interface's own: the handle whose device path is exactly the
// interface's up to that level's USB node, found with LocateDevicePath on a
// copy of the path ended there. False, with the problem and its level set,
// when one cannot be found or read.
bool ReadHubKeys(const Firmware &Firmware, const EFI_DEVICE_PATH_PROTOCOL *Path, InterfaceDecision &Decision) {
  const UINTN Hubs = Decision.Path.Depth - 1u;
  if (Hubs == 0) return true;
  const UINTN Copied = Decision.Path.UsbNodeEnd[Hubs - 1];
  VOID *Buffer = nullptr;
  // A warning still allocated the block, which is freed below.
  if (EFI_ERROR(
          Firmware.Services->AllocatePool(EfiBootServicesData, Copied + sizeof(EFI_DEVICE_PATH_PROTOCOL), &Buffer)) ||
      Buffer == nullptr) {
    Decision.Problem = KeyProblem::NoMemory;
    return false;
  }
  auto *Copy = static_cast<UINT8 *>(Buffer);
  const auto *Original = reinterpret_cast<const UINT8 *>(Path);
  for (UINTN Index = 0; Index < Copied; ++Index) Copy[Index] = Original[Index];
  bool Read = true;
  for (UINTN Level = 1; Level <= Hubs && Read; ++Level) {
    const UINTN End = Decision.Path.UsbNodeEnd[Level - 1];
    // The end node after this level's USB node; the next level puts the
    // original bytes back.
    UINT8 *EndNode = Copy + End;
    EndNode[0] = END_DEVICE_PATH_TYPE;
    EndNode[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    EndNode[2] = sizeof(EFI_DEVICE_PATH_PROTOCOL);
    EndNode[3] = 0;
    auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy);
    EFI_HANDLE Hub = nullptr;
    EFI_USB_IO_PROTOCOL *HubIo = nullptr;
    if (Firmware.Services->LocateDevicePath(&gEfiUsbIoProtocolGuid, &Remaining, &Hub) == EFI_SUCCESS &&
        reinterpret_cast<UINT8 *>(Remaining) == EndNode) {
      HubIo = Get<EFI_USB_IO_PROTOCOL>(Firmware, Hub, gEfiUsbIoProtocolGuid);
    }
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
    if (Level < Hubs) {
      for (UINTN Index = 0; Index < sizeof(EFI_DEVICE_PATH_PROTOCOL); ++Index) EndNode[Index] = Original[End + Index];
    }
  }
  Firmware.Services->FreePool(Buffer);
  if (Read) Decision.Level = 0;
  return Read;
}

// The keys of the interface and of everything on its way, with nothing
// asked yet: false, with the problem set, when they cannot all be read.
EFI_PCI_IO_PROTOCOL *ReadInterfacePath(const Firmware &Firmware, EFI_USB_IO_PROTOCOL *UsbIo, Decision &Out) {
  InterfaceDecision &Decision = Out.Interface;
  Decision.PathFault = ReadPortPath(Out.Path, Decision.Path);
  if (Decision.PathFault != PathStatus::Found) {
    Decision.Problem = KeyProblem::PortPath;
    return nullptr;
  }
  // The host controller: the PCI function whose own path is exactly what
  // comes before the first USB node.
  auto *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Out.Path);
  EFI_HANDLE Controller = nullptr;
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  if (Firmware.Services->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Controller) == EFI_SUCCESS &&
      reinterpret_cast<const UINT8 *>(Remaining) - reinterpret_cast<const UINT8 *>(Out.Path) ==
          Decision.Path.ControllerPathLength) {
    PciIo = Get<EFI_PCI_IO_PROTOCOL>(Firmware, Controller, gEfiPciIoProtocolGuid);
  }
  if (PciIo == nullptr) {
    Decision.Problem = KeyProblem::NoController;
    return nullptr;
  }
  Out.Controller.Problem = ReadControllerKeys(PciIo, Out.Controller.Keys);
  if (Out.Controller.Problem != ControllerProblem::None) {
    Decision.Problem = KeyProblem::Controller;
    return nullptr;
  }
  Decision.DescriptorFault = ReadInterfaceKeys(UsbIo, Decision.Keys);
  if (Decision.DescriptorFault != DescriptorStatus::Read) {
    Decision.Problem = KeyProblem::Descriptors;
    return nullptr;
  }
  return ReadHubKeys(Firmware, Out.Path, Decision) ? PciIo : nullptr;
}

void DecideInterface(const Firmware &Firmware, EFI_USB_IO_PROTOCOL *UsbIo, USB_POLICY_PROTOCOL *Record, Decision &Out) {
  InterfaceDecision &Decision = Out.Interface;
  EFI_PCI_IO_PROTOCOL *PciIo = ReadInterfacePath(Firmware, UsbIo, Out);
  if (PciIo == nullptr) {
    Out.Result = Decision.Problem == KeyProblem::NoMemory ? Verdict::NoMemory : Verdict::NoKeys;
    return;
  }
  if (Record == nullptr) {
    Out.Result = WithoutRecord();
    return;
  }
  DecideController(Firmware, PciIo, Record, Out.Controller);
  const UINT16 ControllerId = Out.Controller.Keys.ControllerId;
  const UINTN Depth = Decision.Path.Depth;
  Walk Down;
  Down.Step(Out.Controller.Result, 0);
  for (UINTN Level = 1; Level <= Depth; ++Level) {
    UINT8 Port[USB_POLICY_PORT_PATH_LENGTH];
    PathPrefix(Decision.Path, Level, Port);
    Decision.Ports[Level - 1] = AskPort(Record, ControllerId, Port);
    Down.Step(Decision.Ports[Level - 1], Level == Depth ? Verdict::PortRefused : Verdict::UpstreamPortRefused, Level);
    UINT16 DeviceScope = 0;
    const bool Scoped = DeviceScopeAt(Out, Level, DeviceScope);
    Answer &Device = Level < Depth ? Decision.Hubs[Level - 1] : Decision.Device;
    const InterfaceKeys &Keys = Level < Depth ? Decision.HubKeys[Level - 1] : Decision.Keys;
    if (Scoped) {
      Device = AskDevice(Record, DeviceScope, Keys);
    } else {
      Device = {};
      Device.How = Asking::NoScope;
      Device.Scope = Out.Controller.Policy.Value;
    }
    Down.Step(Device, Level < Depth ? Verdict::UpstreamHubRefused : Verdict::DeviceRefused, Level);
  }
  Out.Result = Down.Result;
  Decision.Level = Down.Level;
}

}  // namespace

Verdict Judge(const Answer &Given, Verdict Refusal) {
  switch (Given.How) {
    case Asking::NoRecord: return WithoutRecord();
    case Asking::NoOperation: return Verdict::NoOperation;
    case Asking::NoScope: return Verdict::ScopeUnusable;
    case Asking::NoKeys: return Verdict::NoKeys;
    case Asking::Asked: break;
  }
  if (Given.Status == EFI_NOT_FOUND) return Verdict::Allowed;
  if (Given.Status != EFI_SUCCESS) return Verdict::PolicyFailed;
  return Given.Flag == 0 ? Refusal : Verdict::Allowed;
}

Answer AskController(USB_POLICY_PROTOCOL *Record, UINT16 ControllerId) {
  Answer Result;
  Result.Scope = Scope;
  if (Record == nullptr) return Result;
  Result.How = Asking::NoOperation;
  if (Record->GetControllerPolicy == nullptr) return Result;
  CONTROLLER_POLICY Policy = {0, {}, 0};
  Result.How = Asking::Asked;
  Result.Status = Record->GetControllerPolicy(Record, Scope, ControllerId, &Policy);
  Result.Flag = Policy.Flag;
  Result.Value = Policy.Value;
  return Result;
}

Answer AskPort(USB_POLICY_PROTOCOL *Record, UINT16 ControllerId, const UINT8 (&Path)[USB_POLICY_PORT_PATH_LENGTH]) {
  Answer Result;
  Result.Scope = Scope;
  if (Record == nullptr) return Result;
  Result.How = Asking::NoOperation;
  if (Record->GetPortPolicy == nullptr) return Result;
  // The operation takes a pointer to non-const bytes: hand it a copy.
  UINT8 Asked[USB_POLICY_PORT_PATH_LENGTH];
  for (UINTN Index = 0; Index < USB_POLICY_PORT_PATH_LENGTH; ++Index) Asked[Index] = Path[Index];
  UINT8 Value = 0;
  Result.How = Asking::Asked;
  Result.Status = Record->GetPortPolicy(Record, Scope, ControllerId, Asked, &Value);
  Result.Flag = Value;
  return Result;
}

Answer AskDevice(USB_POLICY_PROTOCOL *Record, UINT16 DeviceScope, const InterfaceKeys &Keys) {
  Answer Result;
  Result.Scope = DeviceScope;
  if (Record == nullptr) return Result;
  Result.How = Asking::NoOperation;
  if (Record->GetDevicePolicy == nullptr) return Result;
  UINT8 Flag = 0;
  UINT16 Value = 0;
  Result.How = Asking::Asked;
  Result.Status = Record->GetDevicePolicy(Record, DeviceScope, Keys.VendorId, Keys.ProductId, Keys.Class, Keys.SubClass,
                                          Keys.Protocol, &Flag, &Value);
  Result.Flag = Flag;
  Result.Value = Value;
  return Result;
}

USB_POLICY_PROTOCOL *LocateRecord(const Firmware &Firmware) {
  VOID *Record = nullptr;
  if (Firmware.Services->LocateProtocol(&gUsbPolicyProtocolGuid, nullptr, &Record) != EFI_SUCCESS) return nullptr;
  return static_cast<USB_POLICY_PROTOCOL *>(Record);
}

bool ListSiblings(const Firmware &Firmware, const ControllerKeys &Own, Siblings &Out) {
  Out.Count = 0;
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  const EFI_STATUS Listed =
      Firmware.Services->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles);
  // A warning still handed out the buffer, which is freed below.
  if (EFI_ERROR(Listed) || Handles == nullptr) return false;
  for (UINTN Index = 0; Index < Count; ++Index) {
    auto *PciIo = Get<EFI_PCI_IO_PROTOCOL>(Firmware, Handles[Index], gEfiPciIoProtocolGuid);
    UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
    if (PciIo == nullptr || PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function) != EFI_SUCCESS ||
        Segment != Own.Segment || Bus != Own.Bus || Device != Own.Device || Function > 7) {
      continue;
    }
    ControllerKeys Keys;
    const ControllerProblem Problem = ReadControllerKeys(PciIo, Keys);
    if (Problem != ControllerProblem::None && Problem != ControllerProblem::ClassCodeUnreadable) continue;
    Keys.Segment = static_cast<UINT16>(Segment);
    Keys.Bus = static_cast<UINT8>(Bus);
    Keys.Device = static_cast<UINT8>(Device);
    Keys.Function = static_cast<UINT8>(Function);
    ControllerIdOf(Bus, Device, Function, Keys.ControllerId);
    // In function order; a function listed twice (two handles claiming one
    // location) is kept once.
    UINTN At = 0;
    while (At < Out.Count && Out.Of[At].Keys.Function < Keys.Function) ++At;
    if (At < Out.Count && Out.Of[At].Keys.Function == Keys.Function) continue;
    for (UINTN Move = Out.Count; Move > At; --Move) Out.Of[Move] = Out.Of[Move - 1];
    Out.Of[At] = {Keys, Problem, PciIo};
    ++Out.Count;
  }
  Firmware.Services->FreePool(Handles);
  return true;
}

void Decide(const Firmware &Firmware, EFI_HANDLE Handle, HandleKind Kind, VOID *Interface, USB_POLICY_PROTOCOL *Record,
            Decision &Out) {
  Out.Kind = Kind;
  Out.Path = Get<EFI_DEVICE_PATH_PROTOCOL>(Firmware, Handle, gEfiDevicePathProtocolGuid);
  Clear(Out.Controller);
  Clear(Out.Interface);
  if (Kind == HandleKind::Controller) {
    DecideController(Firmware, static_cast<EFI_PCI_IO_PROTOCOL *>(Interface), Record, Out.Controller);
    Out.Result = Out.Controller.Result;
  } else {
    DecideInterface(Firmware, static_cast<EFI_USB_IO_PROTOCOL *>(Interface), Record, Out);
  }
}

bool DeviceScopeAt(const Decision &Made, UINTN Level, UINT16 &DeviceScope) {
  for (UINTN At = Level; At >= 1; --At) {
    const Answer &Port = Made.Interface.Ports[At - 1];
    if (Port.Asked() && Port.Status == EFI_SUCCESS && Port.Flag >= FirstScopeTag) {
      DeviceScope = Port.Flag;
      return true;
    }
  }
  const Answer &Controller = Made.Controller.Policy;
  if (Controller.Asked() && Controller.Status == EFI_SUCCESS && Controller.Value != 0) {
    if (Controller.Value > 0xFFFF) return false;
    DeviceScope = static_cast<UINT16>(Controller.Value);
    return true;
  }
  DeviceScope = static_cast<UINT16>(Scope);
  return true;
}

}  // namespace UsbFilter
