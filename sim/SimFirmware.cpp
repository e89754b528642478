// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/SimFirmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <utility>

namespace Sim {

Firmware *Firmware::Current = nullptr;

namespace {

const char *const Names[] = {"CreateEvent",
                             "CloseEvent",
                             "InstallProtocolInterface",
                             "ReinstallProtocolInterface",
                             "UninstallProtocolInterface",
                             "HandleProtocol",
                             "LocateHandle",
                             "LocateProtocol",
                             "SetMem",
                             "GetVariable",
                             "SetVariable",
                             "ConvertPointer",
                             "AllocateTagged",
                             "RegisterProtocolNotify",
                             "HashLogExtendEvent",
                             "CreateEventEx"};
static_assert(sizeof Names / sizeof Names[0] == static_cast<unsigned>(Call::Count));

const char *const BootNames[BootServiceSlots] = {
    "RaiseTPL",
    "RestoreTPL",
    "AllocatePages",
    "FreePages",
    "GetMemoryMap",
    "AllocatePool",
    "FreePool",
    "CreateEvent",
    "SetTimer",
    "WaitForEvent",
    "SignalEvent",
    "CloseEvent",
    "CheckEvent",
    "InstallProtocolInterface",
    "ReinstallProtocolInterface",
    "UninstallProtocolInterface",
    "HandleProtocol",
    "Reserved",
    "RegisterProtocolNotify",
    "LocateHandle",
    "LocateDevicePath",
    "InstallConfigurationTable",
    "LoadImage",
    "StartImage",
    "Exit",
    "UnloadImage",
    "ExitBootServices",
    "GetNextMonotonicCount",
    "Stall",
    "SetWatchdogTimer",
    "ConnectController",
    "DisconnectController",
    "OpenProtocol",
    "CloseProtocol",
    "OpenProtocolInformation",
    "ProtocolsPerHandle",
    "LocateHandleBuffer",
    "LocateProtocol",
    "InstallMultipleProtocolInterfaces",
    "UninstallMultipleProtocolInterfaces",
    "CalculateCrc32",
    "CopyMem",
    "SetMem",
    "CreateEventEx",
};
static_assert(sizeof(EFI_BOOT_SERVICES) == sizeof(EFI_TABLE_HEADER) + 8 * BootServiceSlots);

const char *const RuntimeNames[RuntimeServiceSlots] = {
    "GetTime",
    "SetTime",
    "GetWakeupTime",
    "SetWakeupTime",
    "SetVirtualAddressMap",
    "ConvertPointer",
    "GetVariable",
    "GetNextVariableName",
    "SetVariable",
    "GetNextHighMonotonicCount",
    "ResetSystem",
    "UpdateCapsule",
    "QueryCapsuleCapabilities",
    "QueryVariableInfo",
};
static_assert(sizeof(EFI_RUNTIME_SERVICES) == sizeof(EFI_TABLE_HEADER) + 8 * RuntimeServiceSlots);

void AbortOnUnknownService(bool Runtime, unsigned Slot) {
  std::fprintf(stderr,
               "simulated firmware: the code under test called %s service %s, which the simulation does not "
               "provide\n",
               Runtime ? "runtime" : "boot", Runtime ? RuntimeNames[Slot] : BootNames[Slot]);
  std::abort();
}

// One function per slot, so that each call names its service; the
// arguments the caller passes are never read (the caller removes them).
template <bool Runtime, unsigned Slot>
EFI_STATUS EFIAPI UnknownService() {
  OnUnknownService(Runtime, Slot);
  return EFI_UNSUPPORTED;
}

template <bool Runtime, unsigned... Slots>
constexpr auto UnknownServices(std::integer_sequence<unsigned, Slots...>) {
  using Service = EFI_STATUS(EFIAPI *)();
  return std::array<Service, sizeof...(Slots)>{&UnknownService<Runtime, Slots>...};
}

// Fills every slot of the table after its header that is still NULL.
template <bool Runtime, unsigned Count, typename Table>
void ReportUnknownServices(Table &Services) {
  static constexpr auto Reporters = UnknownServices<Runtime>(std::make_integer_sequence<unsigned, Count>{});
  auto *Slots = reinterpret_cast<unsigned char *>(&Services) + sizeof(EFI_TABLE_HEADER);
  for (unsigned Slot = 0; Slot < Count; ++Slot) {
    VOID *Present = nullptr;
    std::memcpy(&Present, Slots + 8 * Slot, 8);
    if (Present == nullptr) std::memcpy(Slots + 8 * Slot, &Reporters[Slot], 8);
  }
}

std::string GuidKey(const EFI_GUID &Guid) { return std::string(reinterpret_cast<const char *>(&Guid), sizeof Guid); }

std::u16string NameOf(const CHAR16 *Name) {
  std::u16string Result;
  while (*Name != 0) Result.push_back(*Name++);
  return Result;
}

// Every service slot is one instance of this thunk: it counts the call,
// applies a planned fault and otherwise performs the service. A failure
// returns its status before the service does anything; a warning lets the
// service do its work and reports the warning in place of its success, as
// firmware does when it succeeds with a caveat.
template <Call Which, auto Service>
struct Thunk;
template <Call Which, typename... Arguments, EFI_STATUS (Firmware::*Service)(Arguments...)>
struct Thunk<Which, Service> {
  static EFI_STATUS EFIAPI Run(Arguments... Values) {
    Firmware &F = *Firmware::Current;
    const Firmware::Injection Planned = F.Enter(Which);
    if (Planned.Active && !Planned.AfterWork) return Planned.Status;
    const EFI_STATUS Status = (F.*Service)(Values...);
    return Planned.Active && Status == EFI_SUCCESS ? Planned.Status : Status;
  }
};

// SetMem returns nothing, so it is counted but cannot fail.
VOID EFIAPI SimSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  Firmware::Current->Enter(Call::SetMem);
  std::memset(Buffer, Value, Size);
}

// ConvertPointer records each conversion with the status it gave, so it
// applies its own fault.
EFI_STATUS EFIAPI SimConvertPointer(UINTN Disposition, VOID **Address) {
  return Firmware::Current->ConvertPointer(Disposition, Address);
}

}  // namespace

UnknownServiceHandler OnUnknownService = AbortOnUnknownService;

const char *CallName(Call Which) { return Names[static_cast<unsigned>(Which)]; }
const char *BootServiceName(unsigned Slot) { return Slot < BootServiceSlots ? BootNames[Slot] : nullptr; }
const char *RuntimeServiceName(unsigned Slot) { return Slot < RuntimeServiceSlots ? RuntimeNames[Slot] : nullptr; }
bool CanFail(Call Which) { return Which != Call::SetMem; }

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

Firmware::Firmware(Options Settings) {
  Current = this;
  Boot.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  Boot.Hdr.HeaderSize = sizeof Boot;
  Boot.CreateEvent = Thunk<Call::CreateEvent, &Firmware::CreateEvent>::Run;
  Boot.CloseEvent = Thunk<Call::CloseEvent, &Firmware::CloseEvent>::Run;
  Boot.InstallProtocolInterface = Thunk<Call::InstallProtocolInterface, &Firmware::InstallProtocolInterface>::Run;
  Boot.ReinstallProtocolInterface = Thunk<Call::ReinstallProtocolInterface, &Firmware::ReinstallProtocolInterface>::Run;
  Boot.UninstallProtocolInterface = Thunk<Call::UninstallProtocolInterface, &Firmware::UninstallProtocolInterface>::Run;
  Boot.HandleProtocol = Thunk<Call::HandleProtocol, &Firmware::HandleProtocol>::Run;
  Boot.LocateHandle = Thunk<Call::LocateHandle, &Firmware::LocateHandle>::Run;
  Boot.LocateProtocol = Thunk<Call::LocateProtocol, &Firmware::LocateProtocol>::Run;
  Boot.RegisterProtocolNotify = Thunk<Call::RegisterProtocolNotify, &Firmware::RegisterProtocolNotify>::Run;
  Boot.CreateEventEx = Thunk<Call::CreateEventEx, &Firmware::CreateEventEx>::Run;
  Boot.SetMem = SimSetMem;
  Runtime.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  Runtime.Hdr.HeaderSize = sizeof Runtime;
  Runtime.GetVariable = Thunk<Call::GetVariable, &Firmware::GetVariable>::Run;
  Runtime.SetVariable = Thunk<Call::SetVariable, &Firmware::SetVariable>::Run;
  Runtime.ConvertPointer = SimConvertPointer;
  ReportUnknownServices<false, BootServiceSlots>(Boot);
  ReportUnknownServices<true, RuntimeServiceSlots>(Runtime);

  // Other entries come first, so the driver must really search the table.
  const EFI_GUID Acpi = {0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
  const EFI_GUID NearMiss = {0x05ad34ba, 0x6f02, 0x4214, {0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb8}};
  Configuration.push_back({Acpi, nullptr});
  Configuration.push_back({NearMiss, nullptr});
  if (Settings.DxeServicesTable) Configuration.push_back({gEfiDxeServicesTableGuid, DxeServices});
  if (Settings.SecondDxeServicesTable) Configuration.push_back({gEfiDxeServicesTableGuid, DxeServicesLater});

  System.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  System.Hdr.HeaderSize = sizeof System;
  System.BootServices = &Boot;
  System.RuntimeServices = &Runtime;
  System.NumberOfTableEntries = Configuration.size();
  System.ConfigurationTable = Configuration.data();

  static UINT8 ImageTag;
  Image = AddProtocol({0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}, &ImageTag);
  StatusCode.ReportStatusCode = reinterpret_cast<EFI_REPORT_STATUS_CODE>(0x5000);
  if (Settings.StatusCodeProtocol) AddProtocol(gEfiStatusCodeRuntimeProtocolGuid, &StatusCode);
  if (Settings.CpuIoProtocol) AddProtocol(gEfiCpuIoProtocolGuid, CpuIo);
  Allocator.AllocateTagged = Thunk<Call::AllocateTagged, &Firmware::AllocateTagged>::Run;
  if (Settings.TaggedAllocator) AddProtocol(gTaggedAllocatorProtocolGuid, &Allocator);
  Tcg2.HashLogExtendEvent = Thunk<Call::HashLogExtendEvent, &Firmware::HashLogExtendEvent>::Run;
  if (Settings.Tcg2) AddProtocol(gEfiTcg2ProtocolGuid, &Tcg2);
}

void Firmware::InstallTcg2() { AddProtocol(gEfiTcg2ProtocolGuid, &Tcg2); }

Firmware::~Firmware() {
  for (const Allocation &Block : AllocationList) std::free(Block.Buffer);
  if (Current == this) Current = nullptr;
}

Firmware::Injection Firmware::Enter(Call Which) {
  const unsigned Number = ++Counts[static_cast<unsigned>(Which)];
  Log.emplace_back(Which, Number);
  for (const auto &[Service, Planned] : Faults) {
    if (Service == Which && (Planned.Nth == 0 || Planned.Nth == Number))
      return {true, Planned.AfterWork, Planned.Status};
  }
  return {false, false, EFI_SUCCESS};
}

void Firmware::Fail(Call Which, EFI_STATUS Status, unsigned Nth) { Faults.push_back({Which, {Status, Nth, false}}); }

void Firmware::Warn(Call Which, EFI_STATUS Warning, unsigned Nth) {
  if (Warning == EFI_SUCCESS || EFI_ERROR(Warning)) std::abort();  // a warning has bit 63 clear and is not 0
  Faults.push_back({Which, {Warning, Nth, true}});
}

Firmware::HandleEntry *Firmware::Find(EFI_HANDLE Handle) const {
  for (const auto &Entry : Handles) {
    if (Entry.get() == Handle) return Entry.get();
  }
  return nullptr;
}

EFI_HANDLE Firmware::AddProtocol(const EFI_GUID &Protocol, VOID *Interface, EFI_HANDLE Handle) {
  EFI_GUID Copy = Protocol;
  EFI_STATUS Status = InstallProtocolInterface(&Handle, &Copy, EFI_NATIVE_INTERFACE, Interface);
  if (Status != EFI_SUCCESS) std::abort();
  return Handle;
}

std::vector<EFI_HANDLE> Firmware::HandlesWith(const EFI_GUID &Protocol) const {
  std::vector<EFI_HANDLE> Result;
  for (const auto &Entry : Handles) {
    for (const auto &[Guid, Interface] : Entry->Protocols) {
      if (SameGuid(Guid, Protocol)) Result.push_back(Entry.get());
    }
  }
  return Result;
}

VOID *Firmware::InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  if (HandleEntry *Entry = Find(Handle)) {
    for (const auto &[Guid, Interface] : Entry->Protocols) {
      if (SameGuid(Guid, Protocol)) return Interface;
    }
  }
  return nullptr;
}

void Firmware::PutVariable(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> Data) {
  Variables[{Name, GuidKey(Guid)}] = {EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, std::move(Data)};
}

const Variable *Firmware::FindVariable(const std::u16string &Name, const EFI_GUID &Guid) const {
  auto Found = Variables.find({Name, GuidKey(Guid)});
  return Found == Variables.end() ? nullptr : &Found->second;
}

// What the store holds: every variable's name (with its NUL) and data.
UINTN Firmware::VariableBytes() const {
  UINTN Bytes = 0;
  for (const auto &[Key, Value] : Variables) Bytes += (Key.first.size() + 1) * sizeof(CHAR16) + Value.Data.size();
  return Bytes;
}

unsigned Firmware::OpenEvents() const {
  unsigned Open = 0;
  for (const Event &Entry : EventList) Open += Entry.Open ? 1 : 0;
  return Open;
}

void Firmware::Signal(UINT32 Type) {
  for (Event &Entry : EventList) {
    if (Entry.Open && Entry.Type == Type) Entry.Notify(&Entry, Entry.Context);
  }
}

void Firmware::SignalExitBootServices() { Signal(EVT_SIGNAL_EXIT_BOOT_SERVICES); }

void Firmware::SignalGroup(const EFI_GUID &Group) {
  for (Event &Entry : EventList) {
    if (Entry.Open && Entry.InGroup && SameGuid(Entry.Group, Group)) Entry.Notify(&Entry, Entry.Context);
  }
}

// Queues the handle for every registration of the protocol and signals its
// event, as InstallProtocolInterface and ReinstallProtocolInterface do.
void Firmware::NotifyRegistrations(const EFI_GUID &Protocol, EFI_HANDLE Handle) {
  for (Notification &Registered : Notifications) {
    if (!SameGuid(Registered.Protocol, Protocol) || !Registered.Signalled->Open) continue;
    Registered.Pending.push_back(Handle);
    Registered.Signalled->Notify(Registered.Signalled, Registered.Signalled->Context);
  }
}
void Firmware::SignalVirtualAddressChange() { Signal(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE); }

EFI_STATUS Firmware::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                                 EFI_EVENT *Out) {
  if (Out == nullptr) return EFI_INVALID_PARAMETER;
  const bool Notifies = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  if (Notifies && (Notify == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl > TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE || Type == EVT_NOTIFY_SIGNAL ||
      Type == EVT_NOTIFY_WAIT || Type == EVT_TIMER || Type == 0) {
    EventList.push_back({Type, NotifyTpl, Notify, Context, true});
    *Out = &EventList.back();
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS Firmware::CloseEvent(EFI_EVENT Handle) {
  for (Event &Entry : EventList) {
    if (&Entry == Handle && Entry.Open) {
      // Closing an event also ends its protocol notifications.
      Entry.Open = false;
      for (Notification &Registered : Notifications) {
        if (Registered.Signalled == &Entry) Registered.Pending.clear();
      }
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS Firmware::InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                              VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || Type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  HandleEntry *Entry = nullptr;
  if (*Handle == nullptr) {
    Handles.push_back(std::make_unique<HandleEntry>());
    Entry = Handles.back().get();
  } else {
    Entry = Find(*Handle);
    if (Entry == nullptr) return EFI_INVALID_PARAMETER;
    for (const auto &Installed : Entry->Protocols) {
      if (SameGuid(Installed.first, *Protocol)) return EFI_INVALID_PARAMETER;
    }
  }
  Entry->Protocols.emplace_back(*Protocol, Interface);
  *Handle = Entry;
  NotifyRegistrations(*Protocol, Entry);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Old, VOID *New) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleEntry *Entry = Find(Handle);
  if (Entry == nullptr) return EFI_INVALID_PARAMETER;
  for (auto &Installed : Entry->Protocols) {
    if (SameGuid(Installed.first, *Protocol) && Installed.second == Old) {
      Installed.second = New;
      NotifyRegistrations(*Protocol, Entry);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS Firmware::UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleEntry *Entry = Find(Handle);
  if (Entry == nullptr) return EFI_INVALID_PARAMETER;
  for (auto It = Entry->Protocols.begin(); It != Entry->Protocols.end(); ++It) {
    if (SameGuid(It->first, *Protocol) && It->second == Interface) {
      Entry->Protocols.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS Firmware::HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  HandleEntry *Entry = Find(Handle);
  if (Entry == nullptr) return EFI_INVALID_PARAMETER;
  for (const auto &Installed : Entry->Protocols) {
    if (SameGuid(Installed.first, *Protocol)) {
      *Interface = Installed.second;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS Firmware::LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Size,
                                  EFI_HANDLE *Buffer) {
  (void)Key;
  if (Size == nullptr || (Type == ByProtocol && Protocol == nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> Found;
  if (Type == ByProtocol) {
    Found = HandlesWith(*Protocol);
  } else if (Type == AllHandles) {
    for (const auto &Entry : Handles) Found.push_back(Entry.get());
  } else {
    return EFI_INVALID_PARAMETER;
  }
  if (Found.empty()) return EFI_NOT_FOUND;
  const UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(Buffer, Found.data(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) return EFI_INVALID_PARAMETER;
  if (Registration != nullptr) {
    // The next handle installed since the registration, each handed out once.
    for (Notification &Registered : Notifications) {
      if (&Registered != Registration) continue;
      while (!Registered.Pending.empty()) {
        EFI_HANDLE Next = Registered.Pending.front();
        Registered.Pending.pop_front();
        if (Find(Next) == nullptr) continue;
        *Interface = InterfaceOn(Next, *Protocol);
        return EFI_SUCCESS;
      }
      *Interface = nullptr;
      return EFI_NOT_FOUND;
    }
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found = HandlesWith(*Protocol);
  if (Found.empty()) {
    *Interface = nullptr;
    return EFI_NOT_FOUND;
  }
  *Interface = InterfaceOn(Found.front(), *Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::GetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  auto Found = Variables.find({NameOf(Name), GuidKey(*Guid)});
  if (Found == Variables.end()) return EFI_NOT_FOUND;
  const std::vector<UINT8> &Value = Found->second.Data;
  if (*DataSize < Value.size()) {
    *DataSize = Value.size();  // the buffer is left untouched
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  if (!Value.empty()) std::memcpy(Data, Value.data(), Value.size());
  *DataSize = Value.size();
  if (Attributes != nullptr) *Attributes = Found->second.Attributes;
  return EFI_SUCCESS;
}

// As the UEFI specification has it: no data, or no attributes, deletes; an
// existing variable keeps its attributes (another set is refused); runtime
// access needs boot-service access too. The limits (LimitVariables) refuse
// without changing anything.
EFI_STATUS Firmware::SetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data) {
  if (Name == nullptr || *Name == 0 || Guid == nullptr || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const std::pair<std::u16string, std::string> Key = {NameOf(Name), GuidKey(*Guid)};
  auto Found = Variables.find(Key);
  if (DataSize == 0 || Attributes == 0) {
    if (Found == Variables.end()) return EFI_NOT_FOUND;
    Variables.erase(Found);
    return EFI_SUCCESS;
  }
  constexpr UINT32 Known = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  if ((Attributes & ~Known) != 0 || (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) return EFI_INVALID_PARAMETER;
  if (Found != Variables.end() && Found->second.Attributes != Attributes) return EFI_INVALID_PARAMETER;
  const UINTN Size = (Key.first.size() + 1) * sizeof(CHAR16) + DataSize;
  if (MaximumVariableSize != 0 && Size > MaximumVariableSize) return EFI_INVALID_PARAMETER;
  const UINTN Replaced =
      Found == Variables.end() ? 0 : (Key.first.size() + 1) * sizeof(CHAR16) + Found->second.Data.size();
  if (VariableStoreSize != 0 && VariableBytes() - Replaced + Size > VariableStoreSize) return EFI_OUT_OF_RESOURCES;
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  Variables[Key] = {Attributes, std::vector<UINT8>(Bytes, Bytes + DataSize)};
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::ConvertPointer(UINTN Disposition, VOID **Address) {
  EFI_STATUS Status = EFI_SUCCESS;
  VOID *Before = Address != nullptr ? *Address : nullptr;
  if (const Injection Planned = Enter(Call::ConvertPointer); Planned.Active) {
    Status = Planned.Status;
  } else if (Address == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (*Address == nullptr) {
    Status = (Disposition & EFI_OPTIONAL_PTR) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  } else {
    *Address = reinterpret_cast<VOID *>(reinterpret_cast<UINTN>(*Address) + VirtualOffset);
  }
  ConversionList.push_back({Disposition, Address, Before, Status});
  return Status;
}

EFI_STATUS Firmware::RegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Handle, VOID **Registration) {
  if (Protocol == nullptr || Registration == nullptr) return EFI_INVALID_PARAMETER;
  for (Event &Entry : EventList) {
    if (&Entry != Handle) continue;
    if (!Entry.Open) break;
    Notifications.push_back({*Protocol, &Entry, {}});
    *Registration = &Notifications.back();
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS Firmware::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, const VOID *Context,
                                   const EFI_GUID *Group, EFI_EVENT *Out) {
  // The two groups that have event types of their own must be asked for by
  // their group GUID alone.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) return EFI_INVALID_PARAMETER;
  const EFI_STATUS Status = CreateEvent(Type, NotifyTpl, Notify, const_cast<VOID *>(Context), Out);
  if (Status == EFI_SUCCESS && Group != nullptr) {
    EventList.back().InGroup = true;
    EventList.back().Group = *Group;
  }
  return Status;
}

// Checks the event as the TCG2 protocol's producer must, and records it.
EFI_STATUS Firmware::HashLogExtendEvent(EFI_TCG2_PROTOCOL *This, UINT64 Flags, EFI_PHYSICAL_ADDRESS DataToHash,
                                        UINT64 DataToHashLen, EFI_TCG2_EVENT *Event) {
  if (This != &Tcg2 || Event == nullptr || DataToHash == 0) return EFI_INVALID_PARAMETER;
  EFI_TCG2_EVENT Header;
  std::memcpy(&Header, Event, sizeof Header);
  if (Header.Header.HeaderSize != sizeof(EFI_TCG2_EVENT_HEADER) ||
      Header.Header.HeaderVersion != EFI_TCG2_EVENT_HEADER_VERSION || Header.Size < sizeof Header ||
      Header.Header.PCRIndex > EFI_TCG2_MAX_PCR_INDEX) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Data = reinterpret_cast<const UINT8 *>(Event) + sizeof Header;
  const UINT8 *Hashed = reinterpret_cast<const UINT8 *>(DataToHash);
  MeasurementList.push_back({Flags, Header.Header.PCRIndex, Header.Header.EventType,
                             std::vector<UINT8>(Data, Data + (Header.Size - sizeof Header)),
                             std::vector<UINT8>(Hashed, Hashed + DataToHashLen)});
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::AllocateTagged(TAGGED_ALLOCATOR_PROTOCOL *This, ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size,
                                    VOID **Buffer) {
  (void)This;
  if (Tag == nullptr || Buffer == nullptr || Size == 0) return EFI_INVALID_PARAMETER;
  if (NullAllocation != 0 && Calls(Call::AllocateTagged) == NullAllocation) {
    *Buffer = nullptr;
    return EFI_SUCCESS;
  }
  VOID *Block = std::malloc(Size);
  if (Block == nullptr) return EFI_OUT_OF_RESOURCES;
  std::memset(Block, 0xCC, Size);  // stale contents: the driver must zero them
  AllocationList.push_back({Tag->Owner, Tag->Block, Flag, Size, Block});
  *Buffer = Block;
  return EFI_SUCCESS;
}

}  // namespace Sim
