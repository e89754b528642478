/*
 * Plays the firmware for a driver under test, keeping service tables, protocols, events and
 * variables in ordinary memory. A call through a table slot lands in a free function, which finds
 * the live object through Firmware::Current, lets Enter count, log and perhaps fail the call, and
 * otherwise hands it to the matching method. Direct calls to the methods skip that bookkeeping,
 * except in ConvertPointer, which calls Enter itself. Handles and events are the addresses of the
 * object's own records, so they mean nothing to another Firmware. A Firmware must be alive
 * whenever a slot is called.
 */
#include "SimFirmware.h"

#include <cstdlib>
#include <cstring>

namespace Sim {

// The slots are plain function pointers with no room for an object, so this pointer is how they
// reach one; the last constructed Firmware receives the calls.
Firmware *Firmware::Current = nullptr;

namespace {

// Indexed by the numeric value of Call, so the strings must stand in the order of its enumerators.
const char *const Names[] = {"CreateEvent",    "CloseEvent",   "InstallProtocolInterface",
                             "ReinstallProtocolInterface", "UninstallProtocolInterface",
                             "HandleProtocol", "LocateHandle", "LocateProtocol",
                             "SetMem",         "GetVariable",  "SetVariable",
                             "ConvertPointer", "AllocateTagged"};
// Catches a service added to only one of the two lists; it compares the counts, not the order.
static_assert(sizeof Names / sizeof Names[0] == static_cast<unsigned>(Call::Count));

// The GUID's raw bytes serve as a map key. The length is passed explicitly, so zero bytes inside
// the GUID do not cut the key short.
std::string GuidKey(const EFI_GUID &Guid) {
  return std::string(reinterpret_cast<const char *>(&Guid), sizeof Guid);
}

// Copies up to the terminating zero, which is not part of the result. Name must be non-null and
// terminated; GetVariable and SetVariable check for null first.
std::u16string NameOf(const CHAR16 *Name) {
  std::u16string Result;
  while (*Name != 0) Result.push_back(*Name++);
  return Result;
}

// Holds a planned status only when Enter has just returned true; each thunk that can fail reads it
// in the same expression.
EFI_STATUS Injected;  // scratch for the thunks

// EFIAPI thunks: the table slots the driver calls.
EFI_STATUS EFIAPI SimCreateEvent(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_EVENT *Out) {
  Firmware &F = *Firmware::Current;
  // An injected failure returns before the real method runs, so no state changes and Out is not
  // written. The other thunks that can fail follow the same pattern.
  return F.Enter(Call::CreateEvent, Injected) ? Injected : F.CreateEvent(Type, Tpl, Notify, Context, Out);
}
EFI_STATUS EFIAPI SimCloseEvent(EFI_EVENT Event) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::CloseEvent, Injected) ? Injected : F.CloseEvent(Event);
}
EFI_STATUS EFIAPI SimInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                              VOID *Interface) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::InstallProtocolInterface, Injected) ? Injected
                                                            : F.InstallProtocolInterface(Handle, Protocol, Type, Interface);
}
EFI_STATUS EFIAPI SimReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Old, VOID *New) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::ReinstallProtocolInterface, Injected) ? Injected
                                                              : F.ReinstallProtocolInterface(Handle, Protocol, Old, New);
}
EFI_STATUS EFIAPI SimUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::UninstallProtocolInterface, Injected) ? Injected
                                                              : F.UninstallProtocolInterface(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI SimHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::HandleProtocol, Injected) ? Injected : F.HandleProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI SimLocateHandle(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Size,
                                  EFI_HANDLE *Buffer) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::LocateHandle, Injected) ? Injected : F.LocateHandle(Type, Protocol, Key, Size, Buffer);
}
EFI_STATUS EFIAPI SimLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::LocateProtocol, Injected) ? Injected : F.LocateProtocol(Protocol, Registration, Interface);
}
VOID EFIAPI SimSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  // SetMem has no status to return, so Enter's answer is dropped: the call is counted and logged,
  // and the memory is filled even if a fault was planned. CanFail reports this exception.
  Firmware::Current->Enter(Call::SetMem, Injected);
  std::memset(Buffer, Value, Size);
}
EFI_STATUS EFIAPI SimGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::GetVariable, Injected) ? Injected : F.GetVariable(Name, Guid, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI SimSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data) {
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::SetVariable, Injected) ? Injected : F.SetVariable(Name, Guid, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI SimConvertPointer(UINTN Disposition, VOID **Address) {
  Firmware &F = *Firmware::Current;
  // No Enter here: the method calls it, so that injected failures reach the conversion list too.
  // Entering here as well would count each call twice.
  return F.ConvertPointer(Disposition, Address);
}
EFI_STATUS EFIAPI SimAllocateTagged(TAGGED_ALLOCATOR_PROTOCOL *This, ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size,
                                    VOID **Buffer) {
  (void)This;
  Firmware &F = *Firmware::Current;
  return F.Enter(Call::AllocateTagged, Injected) ? Injected : F.AllocateTagged(Tag, Flag, Size, Buffer);
}

}  // namespace

const char *CallName(Call Which) { return Names[static_cast<unsigned>(Which)]; }
bool CanFail(Call Which) { return Which != Call::SetMem; }

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

Firmware::Firmware(Options Settings) {
  // Set first, since from here on the slots filled in below lead to this object.
  Current = this;
  Boot.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  Boot.Hdr.HeaderSize = sizeof Boot;
  Boot.CreateEvent = SimCreateEvent;
  Boot.CloseEvent = SimCloseEvent;
  Boot.InstallProtocolInterface = SimInstallProtocolInterface;
  Boot.ReinstallProtocolInterface = SimReinstallProtocolInterface;
  Boot.UninstallProtocolInterface = SimUninstallProtocolInterface;
  Boot.HandleProtocol = SimHandleProtocol;
  Boot.LocateHandle = SimLocateHandle;
  Boot.LocateProtocol = SimLocateProtocol;
  Boot.SetMem = SimSetMem;
  Runtime.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  Runtime.Hdr.HeaderSize = sizeof Runtime;
  Runtime.GetVariable = SimGetVariable;
  Runtime.SetVariable = SimSetVariable;
  Runtime.ConvertPointer = SimConvertPointer;

  // Other entries come first, so the driver must really search the table.
  const EFI_GUID Acpi = {0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
  const EFI_GUID NearMiss = {0x05ad34ba, 0x6f02, 0x4214, {0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb8}};
  Configuration.push_back({Acpi, nullptr});
  Configuration.push_back({NearMiss, nullptr});
  // With the option off, a search runs through the whole table without a match, which exercises
  // the driver's path for an absent table.
  if (Settings.DxeServicesTable) Configuration.push_back({gEfiDxeServicesTableGuid, DxeServices});

  System.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  System.Hdr.HeaderSize = sizeof System;
  System.BootServices = &Boot;
  System.RuntimeServices = &Runtime;
  // Count and address are taken after the last push_back, because growth may move the entries. An
  // entry added later would need both set again.
  System.NumberOfTableEntries = Configuration.size();
  System.ConfigurationTable = Configuration.data();

  // Only the address of ImageTag matters: it gives the image handle a non-null interface to carry.
  static UINT8 ImageTag;
  // AddProtocol calls the install method directly, so the setup done here leaves no trace in the
  // call counts or the log and cannot trip a planned fault.
  Image = AddProtocol({0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}, &ImageTag);
  // The pointer is made from an integer, with no function behind it: it can be copied and
  // compared, but not called.
  StatusCode.ReportStatusCode = reinterpret_cast<EFI_REPORT_STATUS_CODE>(0x5000);
  if (Settings.StatusCodeProtocol) AddProtocol(gEfiStatusCodeRuntimeProtocolGuid, &StatusCode);
  if (Settings.CpuIoProtocol) AddProtocol(gEfiCpuIoProtocolGuid, CpuIo);
  Allocator.AllocateTagged = SimAllocateTagged;
  if (Settings.TaggedAllocator) AddProtocol(gTaggedAllocatorProtocolGuid, &Allocator);
}

Firmware::~Firmware() {
  // The object owns every block handed out by AllocateTagged, so a driver's pointers to them end
  // with it.
  for (const Allocation &Block : AllocationList) std::free(Block.Buffer);
  // A Firmware constructed later may have taken over Current; clearing it then would cut off the
  // live one.
  if (Current == this) Current = nullptr;
}

// Returns true when the call must fail, with the status to return in Status; otherwise Status is
// left as it was. The call is counted before the faults are checked, so numbering starts at 1.
// After Fail(Call::SetVariable, S, 2), the first call passes, the second gets S and the third
// passes again; Nth 0 fails every call. Where several faults match, the one planned first wins.
bool Firmware::Enter(Call Which, EFI_STATUS &Status) {
  const unsigned Number = ++Counts[static_cast<unsigned>(Which)];
  Log.emplace_back(Which, Number);
  for (const auto &[Service, Planned] : Faults) {
    if (Service == Which && (Planned.Nth == 0 || Planned.Nth == Number)) {
      Status = Planned.Status;
      return true;
    }
  }
  return false;
}

void Firmware::Fail(Call Which, EFI_STATUS Status, unsigned Nth) { Faults.push_back({Which, {Status, Nth}}); }

Firmware::HandleEntry *Firmware::Find(EFI_HANDLE Handle) const {
  // Compares addresses and never follows the caller's handle, so a null or made-up handle simply
  // yields null.
  for (const auto &Entry : Handles) {
    if (Entry.get() == Handle) return Entry.get();
  }
  return nullptr;
}

EFI_HANDLE Firmware::AddProtocol(const EFI_GUID &Protocol, VOID *Interface, EFI_HANDLE Handle) {
  // The service takes a non-const GUID pointer, hence the copy.
  EFI_GUID Copy = Protocol;
  EFI_STATUS Status = InstallProtocolInterface(&Handle, &Copy, EFI_NATIVE_INTERFACE, Interface);
  // A refused setup, such as the same protocol twice on one handle, is a mistake in the test, so
  // it stops the program at once.
  if (Status != EFI_SUCCESS) std::abort();
  return Handle;
}

// Handles come in the order they were created, whatever the order in which the protocol was added
// to them. Installing refuses a repeated GUID, so no handle is listed twice.
std::vector<EFI_HANDLE> Firmware::HandlesWith(const EFI_GUID &Protocol) const {
  std::vector<EFI_HANDLE> Result;
  for (const auto &Entry : Handles) {
    for (const auto &[Guid, Interface] : Entry->Protocols) {
      if (SameGuid(Guid, Protocol)) Result.push_back(Entry.get());
    }
  }
  return Result;
}

// Null can mean an unknown handle, a missing protocol or a protocol installed with a null
// interface; HandleProtocol tells these apart by status.
VOID *Firmware::InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  if (HandleEntry *Entry = Find(Handle)) {
    for (const auto &[Guid, Interface] : Entry->Protocols) {
      if (SameGuid(Guid, Protocol)) return Interface;
    }
  }
  return nullptr;
}

// Replaces any earlier value. Empty Data stores a variable that exists with size 0, a state
// SetVariable cannot create because size 0 deletes there.
void Firmware::PutVariable(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> Data) {
  Variables[{Name, GuidKey(Guid)}] = std::move(Data);
}

unsigned Firmware::OpenEvents() const {
  unsigned Open = 0;
  for (const Event &Entry : EventList) Open += Entry.Open ? 1 : 0;
  return Open;
}

void Firmware::Signal(UINT32 Type) {
  for (Event &Entry : EventList) {
    // Open is read as each event is reached, so an event closed by an earlier notification is
    // skipped. The whole Type is compared, not single bits, so a plain EVT_NOTIFY_SIGNAL event is
    // not called for either signal.
    if (Entry.Open && Entry.Type == Type) Entry.Notify(&Entry, Entry.Context);
  }
}

void Firmware::SignalExitBootServices() { Signal(EVT_SIGNAL_EXIT_BOOT_SERVICES); }
void Firmware::SignalVirtualAddressChange() { Signal(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE); }

EFI_STATUS Firmware::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                                 EFI_EVENT *Out) {
  if (Out == nullptr) return EFI_INVALID_PARAMETER;
  const bool Notifies = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  // An event that notifies needs a function and a level above TPL_APPLICATION, up to and including
  // TPL_HIGH_LEVEL. Signal relies on this when it calls Notify unchecked.
  if (Notifies && (Notify == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl > TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  // Only these exact values are accepted: EVT_TIMER combined with EVT_NOTIFY_SIGNAL, for example,
  // is refused.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE ||
      Type == EVT_NOTIFY_SIGNAL || Type == EVT_NOTIFY_WAIT || Type == EVT_TIMER || Type == 0) {
    // The record's address becomes the event handle, so EventList must keep its elements in place
    // as it grows.
    EventList.push_back({Type, NotifyTpl, Notify, Context, true});
    *Out = &EventList.back();
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS Firmware::CloseEvent(EFI_EVENT Handle) {
  for (Event &Entry : EventList) {
    if (&Entry == Handle && Entry.Open) {
      // The record stays in the list, marked closed, so closing the same event again finds no open
      // match and returns EFI_INVALID_PARAMETER.
      Entry.Open = false;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS Firmware::InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                              VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || Type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  HandleEntry *Entry = nullptr;
  // A null *Handle asks for a new handle; otherwise the handle must be known and must not carry
  // this GUID yet. Both checks come before the protocol is added, so a refusal changes nothing.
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
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Old, VOID *New) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleEntry *Entry = Find(Handle);
  if (Entry == nullptr) return EFI_INVALID_PARAMETER;
  for (auto &Installed : Entry->Protocols) {
    // The old interface must match as well as the GUID; a stale Old gives EFI_NOT_FOUND and leaves
    // the entry alone.
    if (SameGuid(Installed.first, *Protocol) && Installed.second == Old) {
      Installed.second = New;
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
      // Erasing invalidates the iterator, so the loop must end here. The handle remains even when
      // its last protocol goes, and AllHandles still lists it.
      Entry->Protocols.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS Firmware::HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  // The output has been cleared by now, so an unknown handle or an absent protocol leaves the
  // caller with null rather than an old pointer.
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
  // Supports the usual two calls: with three matches and 8-byte handles, a *Size of 0 becomes 24
  // with EFI_BUFFER_TOO_SMALL, and a second call with 24 bytes gets the handles. Buffer is checked
  // only afterwards, so the first call may pass null.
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
  (void)Registration;
  if (Protocol == nullptr || Interface == nullptr) return EFI_INVALID_PARAMETER;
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
  const std::vector<UINT8> &Value = Found->second;
  if (*DataSize < Value.size()) {
    *DataSize = Value.size();  // the buffer is left untouched
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!Value.empty()) std::memcpy(Data, Value.data(), Value.size());
  *DataSize = Value.size();
  // Attributes are not stored by SetVariable, so every variable reports the same two.
  if (Attributes != nullptr) *Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::SetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data) {
  (void)Attributes;
  if (Name == nullptr || Guid == nullptr || (DataSize != 0 && Data == nullptr)) return EFI_INVALID_PARAMETER;
  if (DataSize == 0) {
    // Size 0 deletes; erase returns how many entries went, so deleting an absent variable gives
    // EFI_NOT_FOUND.
    return Variables.erase({NameOf(Name), GuidKey(*Guid)}) != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  PutVariable(NameOf(Name), *Guid, std::vector<UINT8>(Bytes, Bytes + DataSize));
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::ConvertPointer(UINTN Disposition, VOID **Address) {
  EFI_STATUS Status = EFI_SUCCESS;
  // Saved before the slot is changed, so the conversion list can show the old value beside the
  // outcome.
  VOID *Before = Address != nullptr ? *Address : nullptr;
  if (Enter(Call::ConvertPointer, Status)) {
    // injected
  } else if (Address == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (*Address == nullptr) {
    // A null pointer is accepted only if the caller marked it optional, and it stays null: the
    // offset is not added.
    Status = (Disposition & EFI_OPTIONAL_PTR) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  } else {
    *Address = reinterpret_cast<VOID *>(reinterpret_cast<UINTN>(*Address) + VirtualOffset);
  }
  // Reached on every path, so refused and injected conversions are recorded too. The record keeps
  // the address of the converted slot, not the new pointer.
  ConversionList.push_back({Disposition, Address, Before, Status});
  return Status;
}

EFI_STATUS Firmware::AllocateTagged(ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size, VOID **Buffer) {
  if (Tag == nullptr || Buffer == nullptr || Size == 0) return EFI_INVALID_PARAMETER;
  // Lets a test have one call report success yet deliver null, which a driver that checks only the
  // status would miss.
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
