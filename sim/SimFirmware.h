// SPDX-License-Identifier: BSD-2-Clause-Patent
// A simulated UEFI firmware, for the host tests and for the inspector, which
// runs built images over it: a real EFI_SYSTEM_TABLE whose
// boot and runtime services have real semantics (a protocol database with
// the driver model's opens, ConnectController and DisconnectController,
// protocol notifications, event groups, task priority levels, pool memory,
// variable storage, pointer conversion) and a tagged allocator.
//
// Failure injection is a property of the simulator: any call of any service
// that returns a status can be made to fail, the Nth call or every call.
//
// Every boot-service and runtime-service slot that the simulation does not
// implement holds a function of its own that reports the service by name
// (UnknownServiceHandler) rather than NULL.
#ifndef USB_POLICY_SIM_SIM_FIRMWARE_H_
#define USB_POLICY_SIM_SIM_FIRMWARE_H_

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "uefi/PiDxe.h"
#include "Protocol/TaggedAllocator.h"
#include "uefi/Tcg2.h"
#include "uefi/UefiSpec.h"

namespace Sim {

enum class Call : unsigned {
  CreateEvent,
  CloseEvent,
  InstallProtocolInterface,
  ReinstallProtocolInterface,
  UninstallProtocolInterface,
  HandleProtocol,
  LocateHandle,
  LocateProtocol,
  SetMem,
  GetVariable,
  SetVariable,
  ConvertPointer,
  AllocateTagged,
  RegisterProtocolNotify,
  HashLogExtendEvent,
  CreateEventEx,
  // The driver model, notifications, task priority levels and pool memory.
  OpenProtocol,
  CloseProtocol,
  OpenProtocolInformation,
  LocateDevicePath,
  LocateHandleBuffer,
  InstallMultipleProtocolInterfaces,
  UninstallMultipleProtocolInterfaces,
  SignalEvent,
  AllocatePool,
  FreePool,
  ConnectController,
  DisconnectController,
  RaiseTPL,
  RestoreTPL,
  Count
};

const char *CallName(Call Which);

// The services of the two tables, by slot (the pointers after the table
// header, in the order the UEFI specification lays them out).
constexpr unsigned BootServiceSlots = 44;
constexpr unsigned RuntimeServiceSlots = 14;
const char *BootServiceName(unsigned Slot);     // NULL past the last slot
const char *RuntimeServiceName(unsigned Slot);  // NULL past the last slot

// Called when the code under test calls a service the simulation does not
// implement: Runtime tells the table, Slot the service (see the names
// above). The default prints the service's name and aborts; a handler that
// returns makes the call return EFI_UNSUPPORTED.
using UnknownServiceHandler = void (*)(bool Runtime, unsigned Slot);
extern UnknownServiceHandler OnUnknownService;
// Services without a status (SetMem, RaiseTPL, RestoreTPL) are counted but
// cannot fail.
bool CanFail(Call Which);

struct Allocation {
  UINT8 Owner;
  UINT8 Block;
  UINT8 Flag;
  UINTN Size;
  VOID *Buffer;
};

struct Conversion {
  UINTN Disposition;
  VOID **Address;  // where the pointer lives
  VOID *Before;
  EFI_STATUS Status;
};

struct Event {
  UINT32 Type;
  EFI_TPL NotifyTpl;
  EFI_EVENT_NOTIFY Notify;
  VOID *Context;
  bool Open;
  bool InGroup = false;  // created by CreateEventEx with Group
  EFI_GUID Group = {};
  bool Signaled = false;  // an EVT_NOTIFY_SIGNAL event whose notification is pending
};

// One call of the TCG2 protocol's HashLogExtendEvent that succeeded: what
// the firmware hashed and what it logged.
struct Measurement {
  UINT64 Flags;
  UINT32 PcrIndex;
  UINT32 EventType;
  std::vector<UINT8> EventData;  // the event's data, after its header
  std::vector<UINT8> Hashed;     // DataToHash, DataToHashLen bytes
};

// A volatile or non-volatile variable as the store holds it.
struct Variable {
  UINT32 Attributes;
  std::vector<UINT8> Data;
};

// One agent's use of a protocol on a handle, as OpenProtocol records it.
struct Open {
  EFI_GUID Protocol;
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 Count;
};

struct Options {
  bool DxeServicesTable = true;
  // A second DXE Services Table entry after the first (DxeServicesLater);
  // the first one found is the one to keep.
  bool SecondDxeServicesTable = false;
  bool StatusCodeProtocol = true;
  bool CpuIoProtocol = true;
  bool TaggedAllocator = true;
  // A TPM: the TCG2 protocol from the start (InstallTcg2 adds it later).
  bool Tcg2 = false;
  // The driver model's services (OpenProtocol and CloseProtocol,
  // OpenProtocolInformation, LocateDevicePath, LocateHandleBuffer, the
  // multiple installations, ConnectController and DisconnectController),
  // SignalEvent, RaiseTPL and RestoreTPL, and pool memory: the USB filter's
  // world (protocol notifications are there in every world). Without them (the policy driver's
  // world, which must take its memory from the tagged allocator) a call of
  // any of them is an unknown service.
  bool DriverModel = false;
};

class Firmware {
 public:
  explicit Firmware(Options Settings = {});
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  EFI_SYSTEM_TABLE *SystemTable() { return &System; }
  EFI_HANDLE ImageHandle() const { return Image; }

  // Protocol database, for setting up a scenario (not counted, never fails;
  // RemoveProtocol asks the drivers that hold it to stop, as the firmware's
  // uninstallation does, and returns its status).
  EFI_HANDLE AddProtocol(const EFI_GUID &Protocol, VOID *Interface, EFI_HANDLE Handle = nullptr);
  EFI_STATUS RemoveProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol);
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Protocol) const;
  VOID *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const;
  bool HandleExists(EFI_HANDLE Handle) const { return Find(Handle) != nullptr; }
  // Every open of every protocol on the handle, in order.
  std::vector<Open> OpensOn(EFI_HANDLE Handle) const;

  // Pool memory handed out (AllocatePool, and the buffers of
  // LocateHandleBuffer and OpenProtocolInformation) and not yet freed.
  UINTN PoolBlocks() const { return Pool.size(); }
  // The task priority level the code under test runs at now.
  EFI_TPL Tpl() const { return CurrentTpl; }

  // Variable storage. PutVariable stores with boot-service and runtime
  // access and counts against no limit.
  void PutVariable(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> Data);
  const Variable *FindVariable(const std::u16string &Name, const EFI_GUID &Guid) const;
  // The store's limits, as a real variable driver has them: SetVariable
  // refuses a variable whose name and data together exceed MaximumSize
  // (EFI_INVALID_PARAMETER), and one that would take the names and data of
  // all variables together past StoreSize (EFI_OUT_OF_RESOURCES). 0: no
  // limit.
  void LimitVariables(UINTN MaximumSize, UINTN StoreSize) {
    MaximumVariableSize = MaximumSize;
    VariableStoreSize = StoreSize;
  }

  // The TPM. InstallTcg2 makes it appear (as a driver that starts later
  // would install it), which signals every protocol notification
  // registered for it. Every HashLogExtendEvent that succeeded, in order.
  void InstallTcg2();
  const std::vector<Measurement> &Measurements() const { return MeasurementList; }

  // Events: signalling a group calls the notify function of every open event
  // of that type, in creation order.
  unsigned OpenEvents() const;
  const std::deque<Event> &Events() const { return EventList; }
  void SignalExitBootServices();
  void SignalVirtualAddressChange();
  // Calls the notify function of every open event of the group
  // (gEfiEventReadyToBootGuid for ReadyToBoot), in creation order.
  void SignalGroup(const EFI_GUID &Group);

  // Fault injection. Nth counts from 1; 0 means every call. Fail makes the
  // call return Status without doing anything (an error, or a warning from
  // firmware that misbehaves); Warn lets it do its work and return Warning
  // (bit 63 clear) in place of EFI_SUCCESS.
  void Fail(Call Which, EFI_STATUS Status, unsigned Nth = 0);
  void Warn(Call Which, EFI_STATUS Warning, unsigned Nth = 0);
  // The Nth allocation reports EFI_SUCCESS but hands back no buffer.
  void AllocateNullOn(unsigned Nth) { NullAllocation = Nth; }
  unsigned Calls(Call Which) const { return Counts[static_cast<unsigned>(Which)]; }
  // Every call in order, with its number among calls of its service.
  const std::vector<std::pair<Call, unsigned>> &CallLog() const { return Log; }

  const std::vector<Allocation> &Allocations() const { return AllocationList; }
  const std::vector<Conversion> &Conversions() const { return ConversionList; }

  // How ConvertPointer moves a pointer to its "virtual" address.
  static constexpr UINTN VirtualOffset = 0x0000100000000000ULL;

  // Instances the firmware provides.
  EFI_STATUS_CODE_PROTOCOL StatusCode{};
  UINT8 CpuIo[32] = {};
  UINT8 DxeServices[32] = {};
  UINT8 DxeServicesLater[32] = {};
  TAGGED_ALLOCATOR_PROTOCOL Allocator{};
  EFI_TCG2_PROTOCOL Tcg2{};

  static Firmware *Current;

  // Counts a call and says whether a planned fault applies to it.
  struct Injection {
    bool Active;
    bool AfterWork;  // the service does its work first (Warn)
    EFI_STATUS Status;
  };
  Injection Enter(Call Which);

  // Service implementations, with exactly their services' parameters; the
  // EFIAPI thunks call them.
  EFI_STATUS CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_EVENT *Out);
  EFI_STATUS CloseEvent(EFI_EVENT Handle);
  EFI_STATUS InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type, VOID *Interface);
  EFI_STATUS ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Old, VOID *New);
  EFI_STATUS UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Size, EFI_HANDLE *Buffer);
  EFI_STATUS LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  EFI_STATUS GetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  EFI_STATUS SetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data);
  EFI_STATUS ConvertPointer(UINTN Disposition, VOID **Address);
  EFI_STATUS AllocateTagged(TAGGED_ALLOCATOR_PROTOCOL *This, ALLOCATION_TAG *Tag, UINT8 Flag, UINTN Size,
                            VOID **Buffer);
  EFI_STATUS RegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
  EFI_STATUS HashLogExtendEvent(EFI_TCG2_PROTOCOL *This, UINT64 Flags, EFI_PHYSICAL_ADDRESS DataToHash,
                                UINT64 DataToHashLen, EFI_TCG2_EVENT *Event);
  EFI_STATUS CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, const VOID *Context,
                           const EFI_GUID *Group, EFI_EVENT *Out);
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                          EFI_HANDLE Controller, UINT32 Attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller);
  EFI_STATUS OpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count);
  EFI_STATUS LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Count,
                                EFI_HANDLE **Buffer);
  EFI_STATUS SignalEvent(EFI_EVENT Event);
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  EFI_STATUS FreePool(VOID *Buffer);
  EFI_STATUS ConnectController(EFI_HANDLE Controller, EFI_HANDLE *Drivers, EFI_DEVICE_PATH_PROTOCOL *Remaining,
                               BOOLEAN Recursive);
  EFI_STATUS DisconnectController(EFI_HANDLE Controller, EFI_HANDLE Driver, EFI_HANDLE Child);
  // Pairs of protocol and interface, as the variadic services take them.
  using ProtocolList = std::vector<std::pair<EFI_GUID *, VOID *>>;
  EFI_STATUS InstallMultiple(EFI_HANDLE *Handle, const ProtocolList &Protocols);
  EFI_STATUS UninstallMultiple(EFI_HANDLE Handle, const ProtocolList &Protocols);
  EFI_TPL RaiseTpl(EFI_TPL New);
  void RestoreTpl(EFI_TPL Old);

 private:
  struct ProtocolEntry {
    EFI_GUID Guid;
    VOID *Interface;
    std::vector<Open> Opens;  // of this protocol (Open.Protocol is Guid)
  };
  struct HandleEntry {
    std::vector<ProtocolEntry> Protocols;
  };
  struct NotifyRegistration {
    EFI_GUID Protocol;
    EFI_EVENT Event;
    std::deque<EFI_HANDLE> Installed;  // not yet handed out by ByRegisterNotify
  };
  struct Fault {
    EFI_STATUS Status;
    unsigned Nth;
    bool AfterWork;
  };

  HandleEntry *Find(EFI_HANDLE Handle) const;
  ProtocolEntry *FindProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol) const;
  void Signal(UINT32 Type);
  UINTN VariableBytes() const;
  void Dispatch();
  void NotifyInstalled(EFI_HANDLE Handle, const EFI_GUID &Protocol);
  void DeleteIfEmpty(EFI_HANDLE Handle);
  bool ConnectOne(EFI_HANDLE Controller, EFI_HANDLE *Drivers);
  VOID *PoolBlock(UINTN Size);
  std::vector<EFI_HANDLE> Found(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key);

  EFI_SYSTEM_TABLE System{};
  EFI_BOOT_SERVICES Boot{};
  EFI_RUNTIME_SERVICES Runtime{};
  std::vector<EFI_CONFIGURATION_TABLE> Configuration;
  EFI_HANDLE Image = nullptr;

  std::vector<std::unique_ptr<HandleEntry>> Handles;
  std::deque<Event> EventList;
  std::map<std::pair<std::u16string, std::string>, Variable> Variables;
  UINTN MaximumVariableSize = 0, VariableStoreSize = 0;
  std::vector<Measurement> MeasurementList;
  std::vector<Allocation> AllocationList;
  std::vector<Conversion> ConversionList;

  std::deque<NotifyRegistration> Registrations;
  std::vector<VOID *> Pool;
  EFI_TPL CurrentTpl = TPL_APPLICATION;

  std::vector<std::pair<Call, Fault>> Faults;
  unsigned NullAllocation = 0;
  unsigned Counts[static_cast<unsigned>(Call::Count)] = {};
  std::vector<std::pair<Call, unsigned>> Log;
};

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right);

}  // namespace Sim

#endif  // USB_POLICY_SIM_SIM_FIRMWARE_H_
