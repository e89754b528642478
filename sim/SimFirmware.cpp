// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/SimFirmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <utility>

#include "uefi/DevicePathNodes.h"
#include "uefi/DriverBinding.h"

namespace Sim {

// Simulates UEFI firmware inside a host process: service tables whose entries lead back into one
// object that keeps the handles, protocols, events, variables and pool blocks. A service call
// enters through a static function, which finds the object through Current, counts and logs the
// call, applies a planned fault and then lets a member do the work. Members call one another
// directly, so the inner steps of a service are neither counted nor failed. Handles, events and
// registrations are handed out as the addresses of their entries, so those entries must not move
// while a caller holds one. Current must point to a live object before a table entry is called.
Firmware *Firmware::Current = nullptr;

namespace {

// Indexed by the value of Call, so the order here must follow that enumeration. The assertion
// below catches a missing or surplus name but not two names that are swapped.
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
                             "CreateEventEx",
                             "OpenProtocol",
                             "CloseProtocol",
                             "OpenProtocolInformation",
                             "LocateDevicePath",
                             "LocateHandleBuffer",
                             "InstallMultipleProtocolInterfaces",
                             "UninstallMultipleProtocolInterfaces",
                             "SignalEvent",
                             "AllocatePool",
                             "FreePool",
                             "ConnectController",
                             "DisconnectController",
                             "RaiseTPL",
                             "RestoreTPL"};
static_assert(sizeof Names / sizeof Names[0] == static_cast<unsigned>(Call::Count));

// Indexed by slot position after the table header, in the order of EFI_BOOT_SERVICES. It covers
// the whole table, also the services that the simulation lacks, because those are the ones whose
// names get reported.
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
// Ties the slot count to the real table: a header followed by nothing but 8-byte pointers. The
// slot arithmetic in ReportUnknownServices relies on this layout.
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

// The default handler. It ends the process, so a call to an unprovided service cannot pass
// unnoticed as an ordinary error status.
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
  // Goes through the replaceable handler. With a handler that returns, the caller sees
  // EFI_UNSUPPORTED and the code under test runs on.
  OnUnknownService(Runtime, Slot);
  return EFI_UNSUPPORTED;
}

// Expands the slot numbers into an array of function addresses: for 0, 1, 2 it holds
// UnknownService for slots 0, 1 and 2, so an index into the array is also the slot that its
// function reports.
template <bool Runtime, unsigned... Slots>
constexpr auto UnknownServices(std::integer_sequence<unsigned, Slots...>) {
  using Service = EFI_STATUS(EFIAPI *)();
  return std::array<Service, sizeof...(Slots)>{&UnknownService<Runtime, Slots>...};
}

// Fills every slot of the table after its header that is still NULL.
template <bool Runtime, unsigned Count, typename Table>
void ReportUnknownServices(Table &Services) {
  // Static, one array for each instantiation, so it is built once and shared by all Firmware
  // objects.
  static constexpr auto Reporters = UnknownServices<Runtime>(std::make_integer_sequence<unsigned, Count>{});
  auto *Slots = reinterpret_cast<unsigned char *>(&Services) + sizeof(EFI_TABLE_HEADER);
  // Slots are read and written as raw bytes because each has its own function type. Slot 3, for
  // example, lies 24 bytes after the header. A slot that already holds a service is left alone, so
  // this must run after the services are set.
  for (unsigned Slot = 0; Slot < Count; ++Slot) {
    VOID *Present = nullptr;
    std::memcpy(&Present, Slots + 8 * Slot, 8);
    if (Present == nullptr) std::memcpy(Slots + 8 * Slot, &Reporters[Slot], 8);
  }
}

// The GUID's raw bytes as a map key. The length is passed explicitly, so zero bytes inside the
// GUID do not cut the key short.
std::string GuidKey(const EFI_GUID &Guid) { return std::string(reinterpret_cast<const char *>(&Guid), sizeof Guid); }

// Copies up to, and without, the terminating NUL. The name must be non-NULL and terminated;
// callers check for NULL first.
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
// Takes the argument list apart from the member's type, so that Run gets exactly the service's
// signature without the object. Run is static and fits in a table slot; the object comes from
// Current instead.
template <Call Which, typename... Arguments, EFI_STATUS (Firmware::*Service)(Arguments...)>
struct Thunk<Which, Service> {
  static EFI_STATUS EFIAPI Run(Arguments... Values) {
    Firmware &F = *Firmware::Current;
    // The call is counted even when a fault then keeps the service from running.
    const Firmware::Injection Planned = F.Enter(Which);
    if (Planned.Active && !Planned.AfterWork) return Planned.Status;
    const EFI_STATUS Status = (F.*Service)(Values...);
    // A planned warning replaces success only. If the service itself failed, its own error goes
    // back to the caller, so a warning can never hide a real failure.
    return Planned.Active && Status == EFI_SUCCESS ? Planned.Status : Status;
  }
};

// SetMem returns nothing, so it is counted but cannot fail.
VOID EFIAPI SimSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  Firmware::Current->Enter(Call::SetMem);
  std::memset(Buffer, Value, Size);
}

// RaiseTPL and RestoreTPL return no status: counted, never failed.
EFI_TPL EFIAPI SimRaiseTpl(EFI_TPL New) {
  Firmware::Current->Enter(Call::RaiseTPL);
  return Firmware::Current->RaiseTpl(New);
}
VOID EFIAPI SimRestoreTpl(EFI_TPL Old) {
  Firmware::Current->Enter(Call::RestoreTPL);
  Firmware::Current->RestoreTpl(Old);
}

// The variadic services read their pairs of protocol and interface, up to
// the NULL protocol, with the Microsoft x64 convention's argument list.
Firmware::ProtocolList ReadPairs(__builtin_ms_va_list &Arguments) {
  // The list ends at the first NULL protocol, and no interface is read after it. A caller that
  // leaves out the terminator makes this read past its arguments. The pairs keep their order,
  // which the rollback in InstallMultiple and UninstallMultiple depends on.
  Firmware::ProtocolList Pairs;
  for (;;) {
    auto *Protocol = __builtin_va_arg(Arguments, EFI_GUID *);
    if (Protocol == nullptr) break;
    Pairs.emplace_back(Protocol, __builtin_va_arg(Arguments, VOID *));
  }
  return Pairs;
}

// Applied like every other thunk's fault: a failure before the work, a
// warning after it.
template <Call Which, typename Work>
EFI_STATUS Injected(Work &&Perform) {
  // Does for a callable what Thunk does for a member function. The variadic services need it
  // because their arguments must be gathered into a list before a member can take them.
  Firmware &F = *Firmware::Current;
  const Firmware::Injection Planned = F.Enter(Which);
  if (Planned.Active && !Planned.AfterWork) return Planned.Status;
  const EFI_STATUS Status = Perform(F);
  return Planned.Active && Status == EFI_SUCCESS ? Planned.Status : Status;
}

EFI_STATUS EFIAPI SimInstallMultiple(EFI_HANDLE *Handle, ...) {
  __builtin_ms_va_list Arguments;
  __builtin_ms_va_start(Arguments, Handle);
  // The arguments are read before the call is counted or failed, so a planned failure still
  // consumes the list but installs nothing.
  const Firmware::ProtocolList Pairs = ReadPairs(Arguments);
  __builtin_ms_va_end(Arguments);
  return Injected<Call::InstallMultipleProtocolInterfaces>(
      [&](Firmware &F) { return F.InstallMultiple(Handle, Pairs); });
}

EFI_STATUS EFIAPI SimUninstallMultiple(EFI_HANDLE Handle, ...) {
  __builtin_ms_va_list Arguments;
  __builtin_ms_va_start(Arguments, Handle);
  const Firmware::ProtocolList Pairs = ReadPairs(Arguments);
  __builtin_ms_va_end(Arguments);
  return Injected<Call::UninstallMultipleProtocolInterfaces>(
      [&](Firmware &F) { return F.UninstallMultiple(Handle, Pairs); });
}

// ConvertPointer records each conversion with the status it gave, so it
// applies its own fault.
EFI_STATUS EFIAPI SimConvertPointer(UINTN Disposition, VOID **Address) {
  return Firmware::Current->ConvertPointer(Disposition, Address);
}

}  // namespace

// Can be replaced while running, for example by a handler that records the slot instead of
// aborting. The reporters look it up at each call, so a change also affects tables that are
// already filled.
UnknownServiceHandler OnUnknownService = AbortOnUnknownService;

// No range check: Which must be a real service, not Call::Count. The two functions below take a
// bare slot number instead and answer NULL when it is past the end.
const char *CallName(Call Which) { return Names[static_cast<unsigned>(Which)]; }
const char *BootServiceName(unsigned Slot) { return Slot < BootServiceSlots ? BootNames[Slot] : nullptr; }
const char *RuntimeServiceName(unsigned Slot) { return Slot < RuntimeServiceSlots ? RuntimeNames[Slot] : nullptr; }
// The three services whose entry functions ignore the result of Enter. A fault planned for one of
// them would have no effect, so code that walks through all services to fail each in turn should
// skip them.
bool CanFail(Call Which) { return Which != Call::SetMem && Which != Call::RaiseTPL && Which != Call::RestoreTPL; }

// Compares all 16 bytes. The structure has no padding, so equal bytes and equal GUIDs are the same
// thing.
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

// Builds the tables in an order that matters: services first, then reporters in the remaining
// slots, then the configuration table, and last the protocols. The tables hold pointers into this
// object, so it must stay at its address for as long as they are in use. The newest object becomes
// Current and takes over all thunks, those of older tables included.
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
  // Without this option the slots stay NULL here and are given reporters below, so a driver that
  // uses one of these services is reported by name.
  if (Settings.DriverModel) {
    Boot.OpenProtocol = Thunk<Call::OpenProtocol, &Firmware::OpenProtocol>::Run;
    Boot.CloseProtocol = Thunk<Call::CloseProtocol, &Firmware::CloseProtocol>::Run;
    Boot.OpenProtocolInformation = Thunk<Call::OpenProtocolInformation, &Firmware::OpenProtocolInformation>::Run;
    Boot.LocateDevicePath = Thunk<Call::LocateDevicePath, &Firmware::LocateDevicePath>::Run;
    Boot.LocateHandleBuffer = Thunk<Call::LocateHandleBuffer, &Firmware::LocateHandleBuffer>::Run;
    Boot.InstallMultipleProtocolInterfaces = SimInstallMultiple;
    Boot.UninstallMultipleProtocolInterfaces = SimUninstallMultiple;
    Boot.SignalEvent = Thunk<Call::SignalEvent, &Firmware::SignalEvent>::Run;
    Boot.AllocatePool = Thunk<Call::AllocatePool, &Firmware::AllocatePool>::Run;
    Boot.FreePool = Thunk<Call::FreePool, &Firmware::FreePool>::Run;
    Boot.ConnectController = Thunk<Call::ConnectController, &Firmware::ConnectController>::Run;
    Boot.DisconnectController = Thunk<Call::DisconnectController, &Firmware::DisconnectController>::Run;
    Boot.RaiseTPL = SimRaiseTpl;
    Boot.RestoreTPL = SimRestoreTpl;
  }
  Runtime.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  Runtime.Hdr.HeaderSize = sizeof Runtime;
  Runtime.GetVariable = Thunk<Call::GetVariable, &Firmware::GetVariable>::Run;
  Runtime.SetVariable = Thunk<Call::SetVariable, &Firmware::SetVariable>::Run;
  Runtime.ConvertPointer = SimConvertPointer;
  // Only after the assignments above: the call fills whatever is still NULL, and would otherwise
  // put reporters where services belong.
  ReportUnknownServices<false, BootServiceSlots>(Boot);
  ReportUnknownServices<true, RuntimeServiceSlots>(Runtime);

  // Other entries come first, so the driver must really search the table.
  const EFI_GUID Acpi = {0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
  const EFI_GUID NearMiss = {0x05ad34ba, 0x6f02, 0x4214, {0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb8}};
  Configuration.push_back({Acpi, nullptr});
  Configuration.push_back({NearMiss, nullptr});
  // The two options are independent. With both set, the table holds two entries with the same
  // GUID, DxeServices before DxeServicesLater, so a search from the front meets DxeServices first.
  if (Settings.DxeServicesTable) Configuration.push_back({gEfiDxeServicesTableGuid, DxeServices});
  if (Settings.SecondDxeServicesTable) Configuration.push_back({gEfiDxeServicesTableGuid, DxeServicesLater});

  System.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  System.Hdr.HeaderSize = sizeof System;
  System.BootServices = &Boot;
  System.RuntimeServices = &Runtime;
  // Count and address are taken after the last push_back, since adding an entry can move the array
  // and leave the system table with a stale pointer.
  System.NumberOfTableEntries = Configuration.size();
  System.ConfigurationTable = Configuration.data();

  // Only its address matters, as a non-NULL interface for the image handle. Being static, it
  // outlives each object that refers to it.
  static UINT8 ImageTag;
  Image = AddProtocol({0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}, &ImageTag);
  StatusCode.ReportStatusCode = reinterpret_cast<EFI_REPORT_STATUS_CODE>(0x5000);
  if (Settings.StatusCodeProtocol) AddProtocol(gEfiStatusCodeRuntimeProtocolGuid, &StatusCode);
  if (Settings.CpuIoProtocol) AddProtocol(gEfiCpuIoProtocolGuid, CpuIo);
  // The allocator's and the TCG2 protocol's entries are set whether or not the protocol is
  // installed, so InstallTcg2 can publish the latter at a later time with nothing more to prepare.
  Allocator.AllocateTagged = Thunk<Call::AllocateTagged, &Firmware::AllocateTagged>::Run;
  if (Settings.TaggedAllocator) AddProtocol(gTaggedAllocatorProtocolGuid, &Allocator);
  Tcg2.HashLogExtendEvent = Thunk<Call::HashLogExtendEvent, &Firmware::HashLogExtendEvent>::Run;
  if (Settings.Tcg2) AddProtocol(gEfiTcg2ProtocolGuid, &Tcg2);
}

// For a protocol that appears only after the driver has started: the installation goes through
// NotifyInstalled and so wakes the events registered for it. It goes on a handle of its own unless
// AddProtocol is told otherwise.
void Firmware::InstallTcg2() { AddProtocol(gEfiTcg2ProtocolGuid, &Tcg2); }

// Frees what the code under test never gave back. Pool blocks released through FreePool have
// already left the list, so none is freed twice.
Firmware::~Firmware() {
  for (const Allocation &Block : AllocationList) std::free(Block.Buffer);
  for (VOID *Block : Pool) std::free(Block);
  // Another object may have become Current in the meantime; that one must stay in place.
  if (Current == this) Current = nullptr;
}

// Called once at the start of a service call. Counting starts at 1, and Nth equal to 0 matches
// each call. With a fault planned for Nth 2, the first call passes, the second gets the planned
// status and the third passes again. The first matching entry wins, so an earlier plan takes
// precedence over a later one for the same call. Plans are not used up when they apply.
Firmware::Injection Firmware::Enter(Call Which) {
  const unsigned Number = ++Counts[static_cast<unsigned>(Which)];
  Log.emplace_back(Which, Number);
  for (const auto &[Service, Planned] : Faults) {
    if (Service == Which && (Planned.Nth == 0 || Planned.Nth == Number))
      return {true, Planned.AfterWork, Planned.Status};
  }
  return {false, false, EFI_SUCCESS};
}

// The false marks a fault that strikes before the work, so the service changes nothing when it
// applies.
void Firmware::Fail(Call Which, EFI_STATUS Status, unsigned Nth) { Faults.push_back({Which, {Status, Nth, false}}); }

// The true lets the service run first. Anything other than a warning status is a mistake in the
// test itself, hence the abort.
void Firmware::Warn(Call Which, EFI_STATUS Warning, unsigned Nth) {
  if (Warning == EFI_SUCCESS || EFI_ERROR(Warning)) std::abort();  // a warning has bit 63 clear and is not 0
  Faults.push_back({Which, {Warning, Nth, true}});
}

// Compares addresses and never dereferences the handle, so a stale or invented handle is harmless
// here and yields NULL. The other members rely on this to validate the handles they are given.
Firmware::HandleEntry *Firmware::Find(EFI_HANDLE Handle) const {
  if (Handle == nullptr) return nullptr;
  for (const auto &Entry : Handles) {
    if (Entry.get() == Handle) return Entry.get();
  }
  return nullptr;
}

// The result points into the handle's protocol list. Installing or removing a protocol on that
// handle can invalidate it, so callers look it up again after running driver code. An unknown
// handle and a missing protocol both give NULL.
Firmware::ProtocolEntry *Firmware::FindProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  if (HandleEntry *Entry = Find(Handle)) {
    for (ProtocolEntry &Installed : Entry->Protocols) {
      if (SameGuid(Installed.Guid, Protocol)) return &Installed;
    }
  }
  return nullptr;
}

// For setting up a scene. It calls the member rather than the table entry, so it is not counted
// and no planned fault can hit it; a failure is a mistake in the setup and aborts. Registered
// events are still notified.
EFI_HANDLE Firmware::AddProtocol(const EFI_GUID &Protocol, VOID *Interface, EFI_HANDLE Handle) {
  EFI_GUID Copy = Protocol;
  EFI_STATUS Status = InstallProtocolInterface(&Handle, &Copy, EFI_NATIVE_INTERFACE, Interface);
  if (Status != EFI_SUCCESS) std::abort();
  return Handle;
}

// Looks up the interface itself, since an uninstallation must name the one that is installed. The
// full rules apply: drivers are asked to stop, and EFI_ACCESS_DENIED comes back if an open
// remains.
EFI_STATUS Firmware::RemoveProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  EFI_GUID Copy = Protocol;
  return UninstallProtocolInterface(Handle, &Copy, InterfaceOn(Handle, Protocol));
}

// In the order in which the handles were created. A handle appears at most once, because
// installing the same GUID twice on it is refused.
std::vector<EFI_HANDLE> Firmware::HandlesWith(const EFI_GUID &Protocol) const {
  std::vector<EFI_HANDLE> Result;
  for (const auto &Entry : Handles) {
    for (const ProtocolEntry &Installed : Entry->Protocols) {
      if (SameGuid(Installed.Guid, Protocol)) Result.push_back(Entry.get());
    }
  }
  return Result;
}

// NULL means either that the protocol is not there or that it was installed with a NULL interface.
// Where the difference counts, use FindProtocol.
VOID *Firmware::InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  const ProtocolEntry *Installed = FindProtocol(Handle, Protocol);
  return Installed != nullptr ? Installed->Interface : nullptr;
}

// Returns copies across all the handle's protocols, so the caller can loop over them while drivers
// open and close protocols.
std::vector<Open> Firmware::OpensOn(EFI_HANDLE Handle) const {
  std::vector<Open> Result;
  if (const HandleEntry *Entry = Find(Handle)) {
    for (const ProtocolEntry &Installed : Entry->Protocols)
      Result.insert(Result.end(), Installed.Opens.begin(), Installed.Opens.end());
  }
  return Result;
}

// A handle is gone with its last protocol, as the UEFI specification has it.
void Firmware::DeleteIfEmpty(EFI_HANDLE Handle) {
  for (auto It = Handles.begin(); It != Handles.end(); ++It) {
    if (It->get() == Handle && (*It)->Protocols.empty()) {
      Handles.erase(It);
      return;
    }
  }
}

// Writes straight into the store: no size limit, no check of attributes, and an existing variable
// is overwritten whatever attributes it had.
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

// Closed events stay in the list with Open cleared, so the list's length is not the answer.
unsigned Firmware::OpenEvents() const {
  unsigned Open = 0;
  for (const Event &Entry : EventList) Open += Entry.Open ? 1 : 0;
  return Open;
}

// Calls the notifications at once, in order of creation, without looking at or changing the
// priority level. Pending signals set through SignalEvent are a separate path.
void Firmware::Signal(UINT32 Type) {
  for (Event &Entry : EventList) {
    if (Entry.Open && Entry.Type == Type) Entry.Notify(&Entry, Entry.Context);
  }
}

void Firmware::SignalExitBootServices() { Signal(EVT_SIGNAL_EXIT_BOOT_SERVICES); }

// Reaches only events made by CreateEventEx with this group. Like Signal, it calls them directly,
// in order of creation.
void Firmware::SignalGroup(const EFI_GUID &Group) {
  for (Event &Entry : EventList) {
    if (Entry.Open && Entry.InGroup && SameGuid(Entry.Group, Group)) Entry.Notify(&Entry, Entry.Context);
  }
}

void Firmware::SignalVirtualAddressChange() { Signal(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE); }

// ---- Task priority levels and notifications ----

EFI_TPL Firmware::RaiseTpl(EFI_TPL New) {
  const EFI_TPL Old = CurrentTpl;
  // A lower New leaves the level as it is. Either way the old level is returned for the matching
  // RestoreTpl.
  if (New > CurrentTpl) CurrentTpl = New;
  return Old;
}

void Firmware::RestoreTpl(EFI_TPL Old) {
  // The level must drop before Dispatch runs, because notifications held back by the raised level
  // qualify only once it is lower.
  CurrentTpl = Old;
  Dispatch();
}

// Runs every pending notification whose level is above the current one,
// highest level first, at its own level.
void Firmware::Dispatch() {
  // The list is searched afresh after each notification, since the one that ran may have signaled,
  // created or closed events. With the level at 4 and events pending at 8 and 16, the one at 16
  // runs first, then the one at 8. Among equal levels the strict comparison picks the one created
  // first. An event at exactly the current level has to wait.
  for (;;) {
    Event *Next = nullptr;
    for (Event &Entry : EventList) {
      if (Entry.Open && Entry.Signaled && Entry.NotifyTpl > CurrentTpl &&
          (Next == nullptr || Entry.NotifyTpl > Next->NotifyTpl)) {
        Next = &Entry;
      }
    }
    if (Next == nullptr) return;
    // Cleared before the call, so that a notification which signals its own event again is run
    // once more instead of losing the signal.
    Next->Signaled = false;
    const EFI_TPL Old = CurrentTpl;
    // While the notification runs, only events of a higher level can interrupt it. The level is
    // put back afterwards even if the notification left it changed.
    CurrentTpl = Next->NotifyTpl;
    Next->Notify(Next, Next->Context);
    CurrentTpl = Old;
  }
}

// The handle is checked by looking for its address in the list, so an unknown one is refused
// without being read. Signaling an event that is already pending changes nothing: it is a flag,
// not a count, so two signals before a dispatch give one notification.
EFI_STATUS Firmware::SignalEvent(EFI_EVENT Handle) {
  for (Event &Entry : EventList) {
    if (&Entry != Handle) continue;
    if (!Entry.Open) return EFI_INVALID_PARAMETER;
    // An event without this bit has no notification to queue, so signaling it succeeds without
    // effect.
    if ((Entry.Type & EVT_NOTIFY_SIGNAL) != 0) {
      Entry.Signaled = true;
      Dispatch();
    }
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS Firmware::RegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Handle, VOID **Out) {
  if (Protocol == nullptr || Out == nullptr) return EFI_INVALID_PARAMETER;
  for (const Event &Entry : EventList) {
    if (&Entry == Handle && Entry.Open) {
      // The token given to the caller is the address of this entry, so entries must keep their
      // place as more are added. The list of installed handles starts empty: handles that already
      // carry the protocol are not reported, and a caller has to look for those itself.
      Registrations.push_back({*Protocol, Handle, {}});
      *Out = &Registrations.back();
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// An installation signals every event registered for the protocol.
void Firmware::NotifyInstalled(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  // Two passes, because signaling can run a notification at once, and that may register further
  // events or install protocols while the registrations are being walked. It also means that all
  // registrations have the new handle on record before the first notification runs.
  std::vector<EFI_EVENT> Signaled;
  for (NotifyRegistration &Entry : Registrations) {
    // A registration whose event was closed has a NULL event and collects no more handles.
    if (Entry.Event == nullptr || !SameGuid(Entry.Protocol, Protocol)) continue;
    Entry.Installed.push_back(Handle);
    Signaled.push_back(Entry.Event);
  }
  for (EFI_EVENT Handle2 : Signaled) SignalEvent(Handle2);
}

EFI_STATUS Firmware::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                                 EFI_EVENT *Out) {
  if (Out == nullptr) return EFI_INVALID_PARAMETER;
  const bool Notifies = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  // An event that notifies needs a function and a level above TPL_APPLICATION, up to and including
  // TPL_HIGH_LEVEL. At application level it could never run, as Dispatch requires a level above
  // the current one.
  if (Notifies && (Notify == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl > TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  // Whole values are compared, not bits, so a combination such as EVT_TIMER with EVT_NOTIFY_SIGNAL
  // is refused.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE || Type == EVT_NOTIFY_SIGNAL ||
      Type == EVT_NOTIFY_WAIT || Type == EVT_TIMER || Type == 0) {
    // The event handle is the address of this entry, so the list must keep its elements in place
    // as it grows.
    EventList.push_back({Type, NotifyTpl, Notify, Context, true});
    *Out = &EventList.back();
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

// Closing an event also ends its protocol registrations.
EFI_STATUS Firmware::CloseEvent(EFI_EVENT Handle) {
  // The entry is marked and kept, not erased: Dispatch, Signal and SignalGroup may be inside this
  // very event's notification, and its address must stay valid.
  for (Event &Entry : EventList) {
    if (&Entry == Handle && Entry.Open) {
      // Closing an event also ends its protocol notifications.
      Entry.Open = false;
      // Drops a signal that is still pending, so the notification does not run after the event is
      // closed.
      Entry.Signaled = false;
      for (NotifyRegistration &Registered : Registrations) {
        if (Registered.Event == Handle) Registered.Event = nullptr;
      }
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// ---- The protocol database ----

EFI_STATUS Firmware::InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                              VOID *Interface) {
  // Checked before a new handle is made, so a refused call leaves no empty handle behind.
  if (Handle == nullptr || Protocol == nullptr || Type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  HandleEntry *Entry = nullptr;
  if (*Handle == nullptr) {
    // Each entry is allocated on its own, so its address, which serves as the handle, stays the
    // same when the list of handles grows.
    Handles.push_back(std::make_unique<HandleEntry>());
    Entry = Handles.back().get();
  } else {
    Entry = Find(*Handle);
    if (Entry == nullptr) return EFI_INVALID_PARAMETER;
    for (const ProtocolEntry &Installed : Entry->Protocols) {
      // One interface for each GUID on a handle. FindProtocol, which returns the first match,
      // depends on this.
      if (SameGuid(Installed.Guid, *Protocol)) return EFI_INVALID_PARAMETER;
    }
  }
  Entry->Protocols.push_back({*Protocol, Interface, {}});
  *Handle = Entry;
  // Last, when the handle and the protocol are both in the database: a notification may run inside
  // this call and look them up.
  NotifyInstalled(Entry, *Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Old, VOID *New) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleEntry *Entry = Find(Handle);
  if (Entry == nullptr) return EFI_INVALID_PARAMETER;
  for (ProtocolEntry &Installed : Entry->Protocols) {
    // Old must be the interface installed now, otherwise the result is EFI_NOT_FOUND. The entry is
    // changed in place, so the records of who has it open stay, and registered events are signaled
    // as for a new installation.
    if (SameGuid(Installed.Guid, *Protocol) && Installed.Interface == Old) {
      Installed.Interface = New;
      NotifyInstalled(Handle, *Protocol);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// As the UEFI specification has it: every driver that holds the protocol
// BY_DRIVER is asked to stop; the opens that are no use (GET_PROTOCOL,
// BY_HANDLE_PROTOCOL, TEST_PROTOCOL) go with the protocol; and if any other
// open remains, the drivers are connected again and nothing is removed.
EFI_STATUS Firmware::UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  if (Find(Handle) == nullptr) return EFI_INVALID_PARAMETER;
  ProtocolEntry *Installed = FindProtocol(Handle, *Protocol);
  if (Installed == nullptr || Installed->Interface != Interface) return EFI_NOT_FOUND;
  // Copied because drivers run below, and the caller's GUID might lie in memory that they release.
  const EFI_GUID Guid = *Protocol;
  // Stops one driver in each round and then looks everything up again, since stopping a driver
  // changes the list of opens and can remove the protocol or the whole handle. It ends when no
  // BY_DRIVER open is left, when a driver refuses, or when one reports success but keeps its open;
  // without that last test the loop might never end.
  for (bool Stopped = true; Stopped;) {
    Stopped = false;
    Installed = FindProtocol(Handle, Guid);
    if (Installed == nullptr) return EFI_NOT_FOUND;
    for (const Open &Held : Installed->Opens) {
      if ((Held.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) == 0) continue;
      // Held refers into a list that the disconnection may change, so the agent is copied out
      // first and Held is not used after the call.
      const EFI_HANDLE Agent = Held.Agent;
      Stopped = DisconnectController(Handle, Agent, nullptr) == EFI_SUCCESS;
      // A driver that reports success but keeps its open ends the attempts.
      const ProtocolEntry *After = FindProtocol(Handle, Guid);
      if (Stopped && After != nullptr) {
        Stopped = std::none_of(After->Opens.begin(), After->Opens.end(), [&](const Open &Still) {
          return Still.Agent == Agent && (Still.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
        });
      }
      break;
    }
  }
  Installed = FindProtocol(Handle, Guid);
  if (Installed == nullptr) return EFI_NOT_FOUND;
  std::erase_if(Installed->Opens, [](const Open &Held) {
    return (Held.Attributes & (EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL |
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL)) != 0 &&
           (Held.Attributes &
            (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) == 0;
  });
  // What remains is a BY_DRIVER, BY_CHILD_CONTROLLER or EXCLUSIVE open. The protocol stays, and
  // the drivers stopped above get a chance to start again, which is why the handle is connected
  // before the refusal is returned.
  if (!Installed->Opens.empty()) {
    ConnectController(Handle, nullptr, nullptr, TRUE);
    return EFI_ACCESS_DENIED;
  }
  // Looked up again because drivers have run since the handle was first checked.
  HandleEntry *Entry = Find(Handle);
  for (auto It = Entry->Protocols.begin(); It != Entry->Protocols.end(); ++It) {
    if (SameGuid(It->Guid, Guid)) {
      Entry->Protocols.erase(It);
      break;
    }
  }
  // After this the handle may be gone, so callers that go on using it must check with Find, as
  // UninstallMultiple does.
  DeleteIfEmpty(Handle);
  return EFI_SUCCESS;
}

// All or nothing: a pair that fails takes back the ones before it, and a
// handle made for them goes too. The notifications run once all are in.
EFI_STATUS Firmware::InstallMultiple(EFI_HANDLE *Handle, const ProtocolList &Protocols) {
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  // Keeps notifications at TPL_NOTIFY and below pending until RestoreTpl, so they find the
  // complete set of protocols and not half of it.
  const EFI_TPL Old = RaiseTpl(TPL_NOTIFY);
  // Remembered before the loop, because the first installation stores the new handle in *Handle.
  const bool Fresh = *Handle == nullptr;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Installed = 0;
  for (; Installed < Protocols.size(); ++Installed) {
    Status =
        InstallProtocolInterface(Handle, Protocols[Installed].first, EFI_NATIVE_INTERFACE, Protocols[Installed].second);
    if (Status != EFI_SUCCESS) break;
  }
  if (Status != EFI_SUCCESS) {
    // Installed is the index of the pair that failed, so the decrement starts at the one before
    // it. If pair 2 fails, pairs 1 and 0 are taken back, in that order.
    while (Installed-- > 0) {
      UninstallProtocolInterface(*Handle, Protocols[Installed].first, Protocols[Installed].second);
    }
    if (Fresh) *Handle = nullptr;
    // The registrations must not hand out what was taken back.
    for (NotifyRegistration &Entry : Registrations) std::erase(Entry.Installed, *Handle);
  }
  RestoreTpl(Old);
  return Status;
}

EFI_STATUS Firmware::UninstallMultiple(EFI_HANDLE Handle, const ProtocolList &Protocols) {
  UINTN Removed = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  // Removal is final only when all pairs are gone. Removed counts those that succeeded, and it
  // marks where the restoration below starts.
  for (; Removed < Protocols.size(); ++Removed) {
    Status = UninstallProtocolInterface(Handle, Protocols[Removed].first, Protocols[Removed].second);
    if (Status != EFI_SUCCESS) break;
  }
  if (Status == EFI_SUCCESS) return EFI_SUCCESS;
  // The handle may be gone with its last protocol: put them back on it, or
  // on a new handle that takes its place.
  EFI_HANDLE Again = Find(Handle) != nullptr ? Handle : nullptr;
  // Puts back in reverse the pairs that were removed. When pair 2 fails, pairs 1 and 0 are
  // installed again. If the handle is gone, the first installation makes a new one and stores it
  // in Again, and the rest join it. These are ordinary installations, so registered events are
  // signaled for them too. The caller gets EFI_INVALID_PARAMETER whatever the first failure was.
  while (Removed-- > 0) {
    InstallProtocolInterface(&Again, Protocols[Removed].first, EFI_NATIVE_INTERFACE, Protocols[Removed].second);
  }
  return EFI_INVALID_PARAMETER;
}

// An unknown handle gives EFI_INVALID_PARAMETER, a known one without the protocol EFI_UNSUPPORTED.
// No open is recorded, so a later uninstallation is not held up by this use.
EFI_STATUS Firmware::HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  if (Find(Handle) == nullptr) return EFI_INVALID_PARAMETER;
  const ProtocolEntry *Installed = FindProtocol(Handle, *Protocol);
  if (Installed == nullptr) return EFI_UNSUPPORTED;
  *Interface = Installed->Interface;
  return EFI_SUCCESS;
}

// The shared search behind LocateHandle and LocateHandleBuffer, which have checked the arguments:
// Protocol is non-NULL for ByProtocol, Key for ByRegisterNotify. A search by registration takes
// handles off the registration's queue, so it changes state where the other two only read.
std::vector<EFI_HANDLE> Firmware::Found(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key) {
  std::vector<EFI_HANDLE> Result;
  if (Type == ByProtocol) {
    Result = HandlesWith(*Protocol);
  } else if (Type == AllHandles) {
    for (const auto &Entry : Handles) Result.push_back(Entry.get());
  } else {
    // One handle a call, as the registration's installations come.
    auto *Registered = static_cast<NotifyRegistration *>(Key);
    while (!Registered->Installed.empty() && Result.empty()) {
      EFI_HANDLE Next = Registered->Installed.front();
      Registered->Installed.pop_front();
      // A handle whose protocol has been removed since is dropped, and the search goes on to the
      // next one in the queue.
      if (FindProtocol(Next, Registered->Protocol) != nullptr) Result.push_back(Next);
    }
  }
  return Result;
}

EFI_STATUS Firmware::LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Size,
                                  EFI_HANDLE *Buffer) {
  if (Size == nullptr || (Type == ByProtocol && Protocol == nullptr) || (Type == ByRegisterNotify && Key == nullptr) ||
      (Type != ByProtocol && Type != AllHandles && Type != ByRegisterNotify)) {
    return EFI_INVALID_PARAMETER;
  }
  const std::vector<EFI_HANDLE> Matching = Found(Type, Protocol, Key);
  if (Matching.empty()) return EFI_NOT_FOUND;
  const UINTN Needed = Matching.size() * sizeof(EFI_HANDLE);
  // The size is tested before the buffer, so a caller can pass a NULL buffer with size 0 to learn
  // the size it needs. For three handles that is 3 * 8 = 24 bytes. A NULL buffer is an error only
  // when the stated size would have been enough.
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(Buffer, Matching.data(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Count,
                                        EFI_HANDLE **Buffer) {
  if (Count == nullptr || Buffer == nullptr || (Type == ByProtocol && Protocol == nullptr) ||
      (Type == ByRegisterNotify && Key == nullptr) ||
      (Type != ByProtocol && Type != AllHandles && Type != ByRegisterNotify)) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  *Buffer = nullptr;
  const std::vector<EFI_HANDLE> Matching = Found(Type, Protocol, Key);
  if (Matching.empty()) return EFI_NOT_FOUND;
  // The block belongs to the caller, who releases it with FreePool. It is taken from PoolBlock
  // directly, so it does not appear among the AllocatePool calls and a fault planned for those
  // does not reach it.
  auto *Block = static_cast<EFI_HANDLE *>(PoolBlock(Matching.size() * sizeof(EFI_HANDLE)));
  std::copy(Matching.begin(), Matching.end(), Block);
  *Buffer = Block;
  *Count = Matching.size();
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) return EFI_INVALID_PARAMETER;
  if (Registration != nullptr) {
    // The next handle installed since the registration, each handed out once.
    for (NotifyRegistration &Registered : Registrations) {
      if (&Registered != Registration) continue;
      while (!Registered.Installed.empty()) {
        EFI_HANDLE Next = Registered.Installed.front();
        Registered.Installed.pop_front();
        // The handle may have vanished between its installation and this call.
        if (Find(Next) == nullptr) continue;
        *Interface = InterfaceOn(Next, *Protocol);
        return EFI_SUCCESS;
      }
      *Interface = nullptr;
      return EFI_NOT_FOUND;
    }
    return EFI_INVALID_PARAMETER;
  }
  // Without a registration, the oldest handle that carries the protocol wins.
  const std::vector<EFI_HANDLE> Carrying = HandlesWith(*Protocol);
  if (Carrying.empty()) {
    *Interface = nullptr;
    return EFI_NOT_FOUND;
  }
  *Interface = InterfaceOn(Carrying.front(), *Protocol);
  return EFI_SUCCESS;
}

// ---- The driver model ----

EFI_STATUS Firmware::OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                                  EFI_HANDLE Controller, UINT32 Attributes) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && Interface == nullptr) return EFI_INVALID_PARAMETER;
  if (Find(Handle) == nullptr) return EFI_INVALID_PARAMETER;
  const bool Exclusive = (Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0;
  // The attributes must be exactly one of these combinations. The modes that record responsibility
  // need real handles for the agent, and BY_DRIVER and BY_CHILD_CONTROLLER for the controller as
  // well; a child cannot be its own parent. The three plain modes accept any agent and controller.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      if (Find(Agent) == nullptr || Find(Controller) == nullptr || Controller == Handle) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (Find(Agent) == nullptr || Find(Controller) == nullptr) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (Find(Agent) == nullptr) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: break;
    default: return EFI_INVALID_PARAMETER;
  }
  const EFI_GUID Guid = *Protocol;
  ProtocolEntry *Installed = FindProtocol(Handle, Guid);
  if (Installed == nullptr) {
    if (Interface != nullptr) *Interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  // Written before the conflict checks, so a caller refused below with EFI_ALREADY_STARTED or
  // EFI_ACCESS_DENIED still gets the interface. A test open never writes it when the protocol is
  // present.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) *Interface = Installed->Interface;
  if ((Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
    bool ByDriver = false, Held = false;
    for (const Open &Other : Installed->Opens) {
      // The same agent asking again for the same controller and mode is told apart from a conflict
      // with somebody else.
      if (Other.Agent == Agent && Other.Controller == Controller && Other.Attributes == Attributes) {
        return EFI_ALREADY_STARTED;
      }
      ByDriver |= (Other.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
      Held |= (Other.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0;
    }
    // An exclusive holder keeps out both BY_DRIVER and EXCLUSIVE requests. A driver's open keeps
    // out another plain BY_DRIVER request, while an exclusive one may go on and try to displace
    // the driver.
    if (Held) return EFI_ACCESS_DENIED;
    if (ByDriver && !Exclusive) return EFI_ACCESS_DENIED;
    if (ByDriver) {
      // An exclusive open asks the drivers that hold it to stop first.
      std::vector<EFI_HANDLE> Agents;
      // The agents are gathered first because disconnecting alters the list being read. For the
      // same reason the protocol is looked up again afterwards, and a driver that did not let go
      // makes the open fail.
      for (const Open &Other : Installed->Opens) {
        if ((Other.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) Agents.push_back(Other.Agent);
      }
      for (EFI_HANDLE Other : Agents) DisconnectController(Handle, Other, nullptr);
      Installed = FindProtocol(Handle, Guid);
      if (Installed == nullptr) return EFI_UNSUPPORTED;
      for (const Open &Other : Installed->Opens) {
        if ((Other.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) return EFI_ACCESS_DENIED;
      }
    }
  }
  if (Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_SUCCESS;
  for (Open &Same : Installed->Opens) {
    if (Same.Agent == Agent && Same.Controller == Controller && Same.Attributes == Attributes) {
      // Reached only by the modes that can be repeated, such as GET_PROTOCOL; an equal BY_DRIVER
      // or EXCLUSIVE open has already returned above. Two identical opens give one record with a
      // count of 2.
      ++Same.Count;
      return EFI_SUCCESS;
    }
  }
  Installed->Opens.push_back({Guid, Agent, Controller, Attributes, 1});
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller) {
  if (Protocol == nullptr || Find(Handle) == nullptr || Find(Agent) == nullptr) return EFI_INVALID_PARAMETER;
  if (Controller != nullptr && Find(Controller) == nullptr) return EFI_INVALID_PARAMETER;
  ProtocolEntry *Installed = FindProtocol(Handle, *Protocol);
  if (Installed == nullptr) return EFI_NOT_FOUND;
  // Removes all records of this agent and controller, whatever their attributes or count, so a
  // single close undoes repeated opens. Both handles must match: closing with a NULL controller
  // leaves the records that name one.
  const auto Removed = std::erase_if(
      Installed->Opens, [&](const Open &Held) { return Held.Agent == Agent && Held.Controller == Controller; });
  return Removed != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS Firmware::OpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                             EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  if (Protocol == nullptr || Entries == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
  const ProtocolEntry *Installed = FindProtocol(Handle, *Protocol);
  if (Installed == nullptr) return EFI_NOT_FOUND;
  // At least one entry's room, so that the buffer is never empty.
  auto *Block = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      PoolBlock((Installed->Opens.size() + 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
  // A snapshot in memory that the caller owns and frees with FreePool. The extra entry's room is
  // not part of the count returned.
  for (UINTN Index = 0; Index < Installed->Opens.size(); ++Index) {
    const Open &Held = Installed->Opens[Index];
    Block[Index] = {Held.Agent, Held.Controller, Held.Attributes, Held.Count};
  }
  *Entries = Block;
  *Count = Installed->Opens.size();
  return EFI_SUCCESS;
}

// The handle carrying Protocol whose device path is the longest whole-node
// prefix of *Path; *Path then points past that prefix.
EFI_STATUS Firmware::LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device) {
  if (Protocol == nullptr || Path == nullptr || *Path == nullptr || Device == nullptr) return EFI_INVALID_PARAMETER;
  const auto *Wanted = reinterpret_cast<const UINT8 *>(*Path);
  // The node boundaries of the wanted path.
  std::vector<UINTN> Boundaries = {0};
  DevicePathNodes Nodes(*Path);
  DevicePathNodes::Step Step;
  while ((Step = Nodes.Next()) == DevicePathNodes::Step::Node) Boundaries.push_back(Nodes.Offset + Nodes.Length);
  // The path must run to a proper end node. One that breaks off or holds a malformed node is
  // refused instead of being matched in part.
  if (Step != DevicePathNodes::Step::End) return EFI_INVALID_PARAMETER;
  EFI_HANDLE Best = nullptr;
  UINTN BestSize = 0;
  for (const auto &Entry : Handles) {
    const auto *Candidate =
        static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(InterfaceOn(Entry.get(), gEfiDevicePathProtocolGuid));
    UINTN Size = 0;
    if (Candidate == nullptr || FindProtocol(Entry.get(), *Protocol) == nullptr || !DevicePathSize(Candidate, Size)) {
      continue;
    }
    // A candidate has to end on a node boundary of the wanted path and agree with it byte for
    // byte. With wanted nodes of 12 and 6 bytes the boundaries are 0, 12 and 18, so a candidate of
    // 12 bytes can match, while one of 14 cannot even if its bytes agree.
    if (std::find(Boundaries.begin(), Boundaries.end(), Size) == Boundaries.end() ||
        std::memcmp(Candidate, Wanted, Size) != 0) {
      continue;
    }
    // The first test lets a candidate of size 0 win when nothing better exists. Between two of
    // equal length the older handle stays.
    if (Best == nullptr || Size > BestSize) {
      Best = Entry.get();
      BestSize = Size;
    }
  }
  if (Best == nullptr) return EFI_NOT_FOUND;
  *Device = Best;
  *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Wanted) + BestSize);
  return EFI_SUCCESS;
}

// One pass of ConnectController's rule over one handle: the drivers named
// first, then every driver binding by falling Version; each whose Supported
// says yes is started, and the list is tried again after each, without it.
bool Firmware::ConnectOne(EFI_HANDLE Controller, EFI_HANDLE *Drivers) {
  // Each binding is read once, before drivers run. An entry's pointer is set to NULL when its
  // driver has had its turn.
  std::vector<std::pair<EFI_HANDLE, EFI_DRIVER_BINDING_PROTOCOL *>> Order;
  auto Binding = [&](EFI_HANDLE Driver) {
    return static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(InterfaceOn(Driver, gEfiDriverBindingProtocolGuid));
  };
  for (UINTN Index = 0; Drivers != nullptr && Drivers[Index] != nullptr; ++Index) {
    // A named handle without a driver binding is passed over. The named ones keep the caller's
    // order and come before the rest.
    if (EFI_DRIVER_BINDING_PROTOCOL *Named = Binding(Drivers[Index])) Order.emplace_back(Drivers[Index], Named);
  }
  std::vector<std::pair<EFI_HANDLE, EFI_DRIVER_BINDING_PROTOCOL *>> Rest;
  for (EFI_HANDLE Driver : HandlesWith(gEfiDriverBindingProtocolGuid)) {
    const bool Named =
        std::any_of(Order.begin(), Order.end(), [&](const auto &Entry) { return Entry.first == Driver; });
    if (!Named) Rest.emplace_back(Driver, Binding(Driver));
  }
  // Stable, so drivers with the same Version keep the order in which their handles were created.
  std::stable_sort(Rest.begin(), Rest.end(),
                   [](const auto &Left, const auto &Right) { return Left.second->Version > Right.second->Version; });
  Order.insert(Order.end(), Rest.begin(), Rest.end());
  bool Started = false;
  // Starting a driver can install protocols that others need, so the search begins again at the
  // top after each one. With A, B and C where at first only B supports the handle, B is started
  // and then A and C are asked again. Each turn takes one entry out, so the loop ends.
  for (bool Found = true; Found;) {
    Found = false;
    for (auto &Entry : Order) {
      EFI_DRIVER_BINDING_PROTOCOL *Driver = Entry.second;
      // A driver's Start may have removed the controller; nothing more is asked about it then.
      if (Driver == nullptr || Find(Controller) == nullptr) continue;
      if (Driver->Supported(Driver, Controller, nullptr) != EFI_SUCCESS) continue;
      // Cleared whether or not Start succeeds, so a driver that says yes but fails to start is not
      // tried forever.
      Entry.second = nullptr;
      Found = true;
      Started |= Driver->Start(Driver, Controller, nullptr) == EFI_SUCCESS;
      break;
    }
  }
  return Started;
}

EFI_STATUS Firmware::ConnectController(EFI_HANDLE Controller, EFI_HANDLE *Drivers, EFI_DEVICE_PATH_PROTOCOL *Remaining,
                                       BOOLEAN Recursive) {
  (void)Remaining;  // no bus driver here creates children on request
  if (Find(Controller) == nullptr) return EFI_INVALID_PARAMETER;
  const bool Started = ConnectOne(Controller, Drivers);
  // The handle is checked again because a driver may have removed it. The children are collected
  // after the drivers have run, so those just created are included.
  if (Recursive && Find(Controller) != nullptr) {
    // The children: handles opened BY_CHILD_CONTROLLER on this one's protocols.
    std::vector<EFI_HANDLE> Children;
    for (const Open &Held : OpensOn(Controller)) {
      if ((Held.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
          std::find(Children.begin(), Children.end(), Held.Controller) == Children.end()) {
        Children.push_back(Held.Controller);
      }
    }
    for (EFI_HANDLE Child : Children) ConnectController(Child, nullptr, nullptr, TRUE);
  }
  // Tells only about this controller: drivers started on its children do not turn EFI_NOT_FOUND
  // into success.
  return Started ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Stops every driver that holds a protocol of the handle BY_DRIVER (or the
// one named): its children first, when it has any, then the driver itself.
EFI_STATUS Firmware::DisconnectController(EFI_HANDLE Controller, EFI_HANDLE Driver, EFI_HANDLE Child) {
  if (Find(Controller) == nullptr) return EFI_INVALID_PARAMETER;
  if (Driver != nullptr && Find(Driver) == nullptr) return EFI_INVALID_PARAMETER;
  if (Child != nullptr && Find(Child) == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> Agents;
  // A driver that holds several protocols of the controller is listed once, so it is stopped once.
  // OpensOn returns copies, which keeps this valid while drivers close their opens.
  for (const Open &Held : OpensOn(Controller)) {
    if ((Held.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && (Driver == nullptr || Held.Agent == Driver) &&
        std::find(Agents.begin(), Agents.end(), Held.Agent) == Agents.end()) {
      Agents.push_back(Held.Agent);
    }
  }
  // Nothing to stop counts as success. UninstallProtocolInterface and OpenProtocol check the opens
  // for themselves afterwards.
  if (Agents.empty()) return EFI_SUCCESS;
  EFI_STATUS Failure = EFI_SUCCESS;
  unsigned Stopped = 0;
  for (EFI_HANDLE Agent : Agents) {
    auto *Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(InterfaceOn(Agent, gEfiDriverBindingProtocolGuid));
    // Stopping an earlier agent may have removed the controller or this agent's binding.
    if (Binding == nullptr || Find(Controller) == nullptr) return EFI_INVALID_PARAMETER;
    std::vector<EFI_HANDLE> Children;
    for (const Open &Held : OpensOn(Controller)) {
      if (Held.Agent == Agent && (Held.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
          std::find(Children.begin(), Children.end(), Held.Controller) == Children.end()) {
        Children.push_back(Held.Controller);
      }
    }
    // When one child is named, drivers that did not create it are left running.
    if (Child != nullptr && std::find(Children.begin(), Children.end(), Child) == Children.end()) continue;
    EFI_STATUS Status = EFI_SUCCESS;
    if (Child != nullptr) {
      Status = Binding->Stop(Binding, Controller, 1, &Child);
    } else if (!Children.empty()) {
      Status = Binding->Stop(Binding, Controller, Children.size(), Children.data());
    }
    // The call with no children stops the driver itself, and only after its children stopped
    // successfully. With one child named, the driver goes too if that was its only child; with
    // three children, one is stopped and the driver stays for the other two.
    if (Status == EFI_SUCCESS && (Child == nullptr || Children.size() == 1)) {
      Status = Binding->Stop(Binding, Controller, 0, nullptr);
    }
    if (Status == EFI_SUCCESS) {
      ++Stopped;
    } else {
      Failure = Status;
    }
  }
  // One driver stopped is enough for success, even when another refused. A failure is reported
  // only if none stopped, and then it is the last one seen.
  return Stopped != 0 || Failure == EFI_SUCCESS ? EFI_SUCCESS : Failure;
}

// ---- Pool memory ----

// Stale contents, as firmware hands out: the caller must fill what it uses.
VOID *Firmware::PoolBlock(UINTN Size) {
  // A request for 0 bytes still gets a real block with an address of its own, which FreePool can
  // find and release.
  VOID *Block = std::malloc(Size == 0 ? 1 : Size);
  if (Block == nullptr) std::abort();
  std::memset(Block, 0xCC, Size);
  Pool.push_back(Block);
  return Block;
}

EFI_STATUS Firmware::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  // The type is checked but not stored; all types come from the same heap.
  if (Buffer == nullptr || Type >= EfiMaxMemoryType || Type == EfiConventionalMemory) return EFI_INVALID_PARAMETER;
  *Buffer = PoolBlock(Size);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::FreePool(VOID *Buffer) {
  // Only an address that was handed out and is still in the list is freed. A second free of the
  // same block, or a pointer into the middle of one, gives EFI_INVALID_PARAMETER and does not
  // touch the heap.
  const auto Found = std::find(Pool.begin(), Pool.end(), Buffer);
  if (Buffer == nullptr || Found == Pool.end()) return EFI_INVALID_PARAMETER;
  Pool.erase(Found);
  std::free(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::GetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  auto Found = Variables.find({NameOf(Name), GuidKey(*Guid)});
  if (Found == Variables.end()) return EFI_NOT_FOUND;
  const std::vector<UINT8> &Value = Found->second.Data;
  // The size is tested before Data, so a NULL buffer with size 0 is the way to ask for the size.
  // On success *DataSize becomes the real length, which may be less than the buffer's.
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
  // Comes before the checks of the attributes, so a deletion need not repeat the ones the variable
  // was created with. Deleting a variable that does not exist gives EFI_NOT_FOUND.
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
  // The old version's bytes are taken off before the new ones are added. In a store limited to 100
  // bytes that holds 90, replacing a variable of 30 by one of 40 gives 90 - 30 + 40 = 100, which
  // still fits; 41 would be refused. A limit of 0 means no limit, here and for the single
  // variable.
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
  // A planned status is returned without converting, so *Address keeps its value. A NULL pointer
  // is accepted only if the caller marked it as optional.
  if (const Injection Planned = Enter(Call::ConvertPointer); Planned.Active) {
    Status = Planned.Status;
  } else if (Address == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (*Address == nullptr) {
    Status = (Disposition & EFI_OPTIONAL_PTR) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  } else {
    *Address = reinterpret_cast<VOID *>(reinterpret_cast<UINTN>(*Address) + VirtualOffset);
  }
  // Recorded for failures as well, with the value from before the conversion, so a test can tell
  // which pointers were tried, in what order and with what result.
  ConversionList.push_back({Disposition, Address, Before, Status});
  return Status;
}

EFI_STATUS Firmware::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, const VOID *Context,
                                   const EFI_GUID *Group, EFI_EVENT *Out) {
  // The two groups that have event types of their own must be asked for by
  // their group GUID alone.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) return EFI_INVALID_PARAMETER;
  // Calls the member directly, so this counts as one CreateEventEx and no CreateEvent. Creating an
  // event runs no notification, so the new one is certain to be the last in the list when the
  // group is set below.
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
  // Copied out instead of read in place, as the caller's event need not be aligned.
  std::memcpy(&Header, Event, sizeof Header);
  if (Header.Header.HeaderSize != sizeof(EFI_TCG2_EVENT_HEADER) ||
      Header.Header.HeaderVersion != EFI_TCG2_EVENT_HEADER_VERSION || Header.Size < sizeof Header ||
      Header.Header.PCRIndex > EFI_TCG2_MAX_PCR_INDEX) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Data = reinterpret_cast<const UINT8 *>(Event) + sizeof Header;
  const UINT8 *Hashed = reinterpret_cast<const UINT8 *>(DataToHash);
  // Event data and hashed data are copied, so the record stays as it was at the call even if the
  // driver reuses its buffers. Header.Size covers the header too: a Size of sizeof Header + 5
  // leaves 5 bytes of event data. No digest is computed; the bytes to be hashed are kept instead.
  MeasurementList.push_back({Flags, Header.Header.PCRIndex, Header.Header.EventType,
                             std::vector<UINT8>(Data, Data + (Header.Size - sizeof Header)),
                             std::vector<UINT8>(Hashed, Hashed + DataToHashLen)});
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::AllocateTagged(TAGGED_ALLOCATOR_PROTOCOL *This, ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size,
                                    VOID **Buffer) {
  (void)This;
  if (Tag == nullptr || Buffer == nullptr || Size == 0) return EFI_INVALID_PARAMETER;
  // Lets a test pick one call, by its number, that reports success yet hands out NULL. A
  // NullAllocation of 0 turns this off.
  if (NullAllocation != 0 && Calls(Call::AllocateTagged) == NullAllocation) {
    *Buffer = nullptr;
    return EFI_SUCCESS;
  }
  VOID *Block = std::malloc(Size);
  if (Block == nullptr) return EFI_OUT_OF_RESOURCES;
  std::memset(Block, 0xCC, Size);  // stale contents: the driver must zero them
  // Keeps the tag's fields, the flag and the size beside the block, so that a test can check how
  // the memory was asked for. The blocks live until the Firmware object is destroyed.
  AllocationList.push_back({Tag->Owner, Tag->Block, Flag, Size, Block});
  *Buffer = Block;
  return EFI_SUCCESS;
}

}  // namespace Sim
