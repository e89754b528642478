// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "filter/FilterDriver.h"

#include "filter/DecisionLog.h"
#include "filter/UsbDecision.h"
#include "uefi/ComponentName2.h"
#include "uefi/DriverBinding.h"

namespace {

using namespace UsbFilter;

EFI_BOOT_SERVICES *gBootServices;

// What the filter keeps for each handle it holds, in boot-services pool
// memory: UEFI drivers keep their per-controller state so, and the number
// of USB interfaces is the machine's, not the filter's, to bound. Start
// allocates it and Stop frees it, each exactly once.
constexpr UINT64 HeldSignature = 0x444C4548'46505355ULL;  // "USPFHELD"
constexpr UINTN NameLength = 128;

struct Held {
  UINT64 Signature;
  Held *Next;
  EFI_HANDLE Handle;
  EFI_GUID *Protocol;  // the one protocol Start opened BY_DRIVER
  UINTN Generation;    // of the record notification that came before it
  Decision Record;
};

Held *gHeld;
UINTN gGeneration;
EFI_EVENT gRecordEvent;
VOID *gRecordRegistration;
// While the record notification connects again what it let go of.
bool gConnectingForRecord;

// The handle the filter's binding is on: the agent of every open it makes.
EFI_HANDLE gAgent;

Firmware FirmwareOf() { return {gBootServices, gAgent}; }

// The two kinds of handle the filter decides about.
enum class Kind { Other, Interface, Controller };

Kind KindOf(const Firmware &Firmware, EFI_HANDLE Handle) {
  // TEST_PROTOCOL opens nothing: it only says whether the handle carries it.
  if (Firmware.Services->OpenProtocol(Handle, &gEfiUsbIoProtocolGuid, nullptr, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL) == EFI_SUCCESS) {
    return Kind::Interface;
  }
  if (Firmware.Services->OpenProtocol(Handle, &gEfiPciIoProtocolGuid, nullptr, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL) == EFI_SUCCESS) {
    return Kind::Controller;
  }
  return Kind::Other;
}

EFI_GUID &ProtocolOf(Kind Which) { return Which == Kind::Interface ? gEfiUsbIoProtocolGuid : gEfiPciIoProtocolGuid; }

// ---- What the shell shows: the driver's name and each held handle's ----

CHAR8 gLanguages[] = "en";

// "en", or "en" with a region ("en-US"): the one language the names are in.
bool English(const CHAR8 *Language) {
  return Language[0] == 'e' && Language[1] == 'n' && (Language[2] == 0 || Language[2] == '-');
}

const CHAR16 DriverName[] = u"USB Policy Filter";

// "USB interface refused: its port's policy is 0": the names of held
// handles, by kind and verdict, composed at the entry from the verdicts'
// table. A name outlives the handle it was given for: the caller may read it
// after a bus driver has taken the handle away.
CHAR16 gHeldNames[2][static_cast<unsigned>(Verdict::Count)][NameLength];

void ComposeNames() {
  for (unsigned Verdicts = 0; Verdicts < static_cast<unsigned>(Verdict::Count); ++Verdicts) {
    for (unsigned Controller = 0; Controller < 2; ++Controller) {
      const char *Parts[] = {Controller != 0 ? "USB host controller " : "USB interface ",
                             VerdictText(static_cast<Verdict>(Verdicts))};
      CHAR16 *Name = gHeldNames[Controller][Verdicts];
      UINTN Length = 0;
      for (const char *Part : Parts) {
        for (; *Part != 0 && Length + 1 < NameLength; ++Part) Name[Length++] = static_cast<CHAR16>(*Part);
      }
      Name[Length] = 0;
    }
  }
}

CHAR16 *NameOf(Kind Which, Verdict Result) {
  const unsigned Index = static_cast<unsigned>(Result);
  return gHeldNames[Which == Kind::Controller ? 1 : 0]
                   [Index < static_cast<unsigned>(Verdict::Count) ? Index : static_cast<unsigned>(Verdict::NoMemory)];
}

// ---- Task priority ----

// Start, Stop and the component name run at TPL_CALLBACK at least, so that
// the bus driver's removal of a device, which comes from its notifications,
// cannot come between their steps: a handle that a Start has opened, or that
// a Stop is judging, is not taken away under it, and the list of held
// handles is never changed by two at once.
class AtCallbackLevel {
 public:
  AtCallbackLevel() {
    // RaiseTPL gives the level it raised from; TPL_HIGH_LEVEL is above all.
    Caller = gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
    gBootServices->RestoreTPL(Caller);
    if (Caller < TPL_CALLBACK) gBootServices->RaiseTPL(TPL_CALLBACK);
  }
  ~AtCallbackLevel() {
    if (Caller < TPL_CALLBACK) gBootServices->RestoreTPL(Caller);
  }
  AtCallbackLevel(const AtCallbackLevel &) = delete;
  AtCallbackLevel &operator=(const AtCallbackLevel &) = delete;
  // The level the caller runs at: an application's is TPL_APPLICATION.
  EFI_TPL Caller;
};

// ---- The handles held ----

// Whether the filter holds the handle's protocol BY_DRIVER: opening it so
// again says so (and an open that succeeds is closed again at once).
bool HeldByFilter(const Firmware &Firmware, EFI_HANDLE Handle, Kind Which) {
  VOID *Interface = nullptr;
  const EFI_STATUS Opened = Firmware.Services->OpenProtocol(Handle, &ProtocolOf(Which), &Interface, Firmware.Agent,
                                                            Handle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (Opened == EFI_SUCCESS) Firmware.Services->CloseProtocol(Handle, &ProtocolOf(Which), Firmware.Agent, Handle);
  return Opened == EFI_ALREADY_STARTED;
}

Held *Find(EFI_HANDLE Handle) {
  for (Held *Entry = gHeld; Entry != nullptr; Entry = Entry->Next) {
    if (Entry->Handle == Handle && Entry->Signature == HeldSignature) return Entry;
  }
  return nullptr;
}

// A warning still allocated: the block is the filter's to free.
Held *Allocate() {
  VOID *Block = nullptr;
  if (EFI_ERROR(gBootServices->AllocatePool(EfiBootServicesData, sizeof(Held), &Block))) return nullptr;
  return static_cast<Held *>(Block);
}

void Remember(Held *Entry, EFI_HANDLE Handle, Kind Which) {
  Entry->Signature = HeldSignature;
  Entry->Handle = Handle;
  Entry->Protocol = &ProtocolOf(Which);
  Entry->Generation = gGeneration;
  Entry->Next = gHeld;
  gHeld = Entry;
}

void Forget(Held *Entry) {
  for (Held **Link = &gHeld; *Link != nullptr; Link = &(*Link)->Next) {
    if (*Link == Entry) {
      *Link = Entry->Next;
      break;
    }
  }
  Entry->Signature = 0;
  gBootServices->FreePool(Entry);
}

// Decides about a handle whose protocol is open, into Entry's record.
void DecideHeld(const Firmware &Firmware, EFI_HANDLE Handle, Kind Which, VOID *Interface, Held &Entry) {
  Decide(Firmware, Handle, Which == Kind::Controller ? HandleKind::Controller : HandleKind::Interface, Interface,
         LocateRecord(Firmware), Entry.Record);
}

// ---- The decision log ----

// How a decision came about, from the level Start was asked at (before it
// raised it). The boot manager, the shell and every application connect at
// TPL_APPLICATION, and on EDK2's USB stack the devices present when a host
// controller starts reach Start there too (as measured on OVMF). Above it
// only notifications run: a bus driver's enumeration of a device attached
// later, from its timer or a hub's interrupt. The record notification's own
// connects are connects.
UINT8 TriggerOf(EFI_TPL Caller) {
  return Caller < TPL_CALLBACK || gConnectingForRecord ? USB_POLICY_DECISION_CONNECT : USB_POLICY_DECISION_HOT_PLUG;
}

const EFI_DEVICE_PATH_PROTOCOL *PathOf(const Firmware &Firmware, EFI_HANDLE Handle) {
  VOID *Path = nullptr;
  if (Firmware.Services->OpenProtocol(Handle, &gEfiDevicePathProtocolGuid, &Path, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path);
}

// ---- The driver binding ----

// Cheap and side-effect free: the protocol can be had (no other driver
// holds it), and a PCI function is, or may be, a USB host controller.
EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  (void)This;
  (void)RemainingDevicePath;  // the filter creates no children
  const Firmware Firmware = FirmwareOf();
  const Kind Which = KindOf(Firmware, Controller);
  if (Which == Kind::Other) return EFI_UNSUPPORTED;
  VOID *Interface = nullptr;
  const EFI_STATUS Opened = Firmware.Services->OpenProtocol(Controller, &ProtocolOf(Which), &Interface, Firmware.Agent,
                                                            Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Opened)) return Opened;
  bool Ours = true;
  if (Which == Kind::Controller) {
    auto *PciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
    UINT8 ClassCode[3] = {};
    Ours =
        PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASS_CODE_OFFSET, sizeof ClassCode, ClassCode) != EFI_SUCCESS ||
        HostKindOf(ClassCode) != HostKind::NotUsbHost;
  }
  Firmware.Services->CloseProtocol(Controller, &ProtocolOf(Which), Firmware.Agent, Controller);
  return Ours ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Decides once and holds what is refused, with its record. Without memory
// for the record the handle is held all the same: a filter that cannot
// decide refuses.
EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  (void)This;
  (void)RemainingDevicePath;
  const AtCallbackLevel Level;
  const Firmware Firmware = FirmwareOf();
  const Kind Which = KindOf(Firmware, Controller);
  if (Which == Kind::Other) return EFI_UNSUPPORTED;
  EFI_GUID &Protocol = ProtocolOf(Which);
  VOID *Interface = nullptr;
  // Fails when another driver holds it: an interface that a class driver
  // already runs, a controller its host controller driver runs.
  const EFI_STATUS Opened = Firmware.Services->OpenProtocol(Controller, &Protocol, &Interface, Firmware.Agent,
                                                            Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Opened)) return Opened;
  const UINT8 Trigger = TriggerOf(Level.Caller);
  Held *Entry = Allocate();
  if (Entry == nullptr) {
    LogUndecided(Which == Kind::Controller, PathOf(Firmware, Controller), Trigger);
    return EFI_SUCCESS;
  }
  DecideHeld(Firmware, Controller, Which, Interface, *Entry);
  LogDecision(Entry->Record, Trigger);
  if (!IsRefused(Entry->Record.Result)) {
    Firmware.Services->CloseProtocol(Controller, &Protocol, Firmware.Agent, Controller);
    Firmware.Services->FreePool(Entry);
    return EFI_UNSUPPORTED;
  }
  Remember(Entry, Controller, Which);
  return EFI_SUCCESS;
}

// Whether the device behind a held handle still answers: a USB device
// GET_STATUS (every configured device must), a PCI function its vendor ID
// (0xFFFF where no function answers).
bool Present(const Firmware &Firmware, EFI_HANDLE Handle, Kind Which) {
  VOID *Interface = nullptr;
  if (Firmware.Services->OpenProtocol(Handle, &ProtocolOf(Which), &Interface, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL) != EFI_SUCCESS) {
    return false;
  }
  if (Which == Kind::Controller) {
    auto *PciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
    UINT16 VendorId = 0xFFFF;
    return PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, PCI_VENDOR_ID_OFFSET, 1, &VendorId) == EFI_SUCCESS &&
           VendorId != 0xFFFF;
  }
  auto *UsbIo = static_cast<EFI_USB_IO_PROTOCOL *>(Interface);
  EFI_USB_DEVICE_REQUEST Request = {USB_REQ_TYPE_DEVICE_TO_HOST, USB_REQ_GET_STATUS, 0, 0, 2};
  UINT16 DeviceStatus = 0;
  UINT32 TransferStatus = 0;
  return UsbIo->UsbControlTransfer(UsbIo, &Request, EfiUsbDataIn, PresenceTimeout, &DeviceStatus, sizeof DeviceStatus,
                                   &TransferStatus) == EFI_SUCCESS;
}

// Whether Stop, asked at the level Caller, lets go of a held handle (see
// FilterDriver.h): each test is cheaper than the next.
bool LetGo(const Firmware &Firmware, EFI_HANDLE Handle, Kind Which, Held *Entry, EFI_TPL Caller) {
  // The bus driver is taking the handle away: its device path goes first.
  if (Firmware.Services->OpenProtocol(Handle, &gEfiDevicePathProtocolGuid, nullptr, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL) == EFI_UNSUPPORTED) {
    return true;
  }
  // No application runs above TPL_APPLICATION.
  if (Caller > TPL_APPLICATION) return true;
  if (!Present(Firmware, Handle, Which)) return true;
  if (Entry == nullptr) return false;
  VOID *Interface = nullptr;
  if (Firmware.Services->OpenProtocol(Handle, Entry->Protocol, &Interface, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL) != EFI_SUCCESS) {
    return false;
  }
  DecideHeld(Firmware, Handle, Which, Interface, *Entry);
  return !IsRefused(Entry->Record.Result);
}

// Closes the protocol Start opened and drops its record.
EFI_STATUS Release(const Firmware &Firmware, EFI_HANDLE Handle, EFI_GUID &Protocol, Held *Entry) {
  const EFI_STATUS Closed = Firmware.Services->CloseProtocol(Handle, &Protocol, Firmware.Agent, Handle);
  if (EFI_ERROR(Closed)) return Closed;
  if (Entry != nullptr) Forget(Entry);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                       EFI_HANDLE *ChildHandleBuffer) {
  (void)This;
  (void)NumberOfChildren;  // none: the filter creates no children
  (void)ChildHandleBuffer;
  const AtCallbackLevel Level;
  const Firmware Firmware = FirmwareOf();
  Held *Entry = Find(Controller);
  const Kind Which = Entry != nullptr ? (Entry->Protocol == &gEfiUsbIoProtocolGuid ? Kind::Interface : Kind::Controller)
                                      : KindOf(Firmware, Controller);
  if (Which == Kind::Other) return EFI_UNSUPPORTED;
  if (Entry == nullptr && !HeldByFilter(Firmware, Controller, Which)) return EFI_NOT_FOUND;
  if (!LetGo(Firmware, Controller, Which, Entry, Level.Caller)) return EFI_ACCESS_DENIED;
  return Release(Firmware, Controller, ProtocolOf(Which), Entry);
}

// ---- A record appears ----

// What was held for want of a record goes back to ConnectController, so
// that the policy decides: the host controller driver may start now. Only
// holds made before this notification are revisited, so that a record that
// still answers nothing cannot make it go round for ever.
VOID EFIAPI RecordInstalled(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  const Firmware Firmware = FirmwareOf();
  const UINTN Before = gGeneration++;
  for (;;) {
    if (LocateRecord(Firmware) == nullptr) return;
    Held *Entry = gHeld;
    while (Entry != nullptr && (Entry->Generation > Before || (Entry->Record.Result != Verdict::NoPolicy &&
                                                               Entry->Record.Result != Verdict::NoOperation))) {
      Entry = Entry->Next;
    }
    if (Entry == nullptr) return;
    const EFI_HANDLE Handle = Entry->Handle;
    if (EFI_ERROR(Release(Firmware, Handle, *Entry->Protocol, Entry))) {
      // Still held: keep it out of this round.
      Entry->Generation = gGeneration;
      continue;
    }
    gConnectingForRecord = true;
    Firmware.Services->ConnectController(Handle, nullptr, nullptr, TRUE);
    gConnectingForRecord = false;
  }
}

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  (void)This;
  if (Language == nullptr || Name == nullptr) return EFI_INVALID_PARAMETER;
  if (!English(Language)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(DriverName);
  return EFI_SUCCESS;
}

// The name of a handle the filter holds: why, as decided.
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **Name) {
  (void)This;
  if (Controller == nullptr || Language == nullptr || Name == nullptr) return EFI_INVALID_PARAMETER;
  if (Child != nullptr) return EFI_UNSUPPORTED;  // it has no children
  if (!English(Language)) return EFI_UNSUPPORTED;
  const AtCallbackLevel Level;
  if (const Held *Entry = Find(Controller)) {
    *Name =
        NameOf(Entry->Protocol == &gEfiPciIoProtocolGuid ? Kind::Controller : Kind::Interface, Entry->Record.Result);
    return EFI_SUCCESS;
  }
  // Held without a record of its own (Start had no memory for one).
  const Firmware Firmware = FirmwareOf();
  const Kind Which = KindOf(Firmware, Controller);
  if (Which == Kind::Other || !HeldByFilter(Firmware, Controller, Which)) return EFI_UNSUPPORTED;
  *Name = NameOf(Which, Verdict::NoMemory);
  return EFI_SUCCESS;
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, FilterVersion, nullptr, nullptr};
EFI_COMPONENT_NAME2_PROTOCOL gNames = {GetDriverName, GetControllerName, gLanguages};

}  // namespace

// The record notification first, so that nothing is installed that could
// hold a controller for want of a record with no way to let go of it; then
// both protocols at once. A warning still did the work: the image must stay
// loaded while they are there. On an error nothing stays behind that points
// into the image, which the firmware may then unload.
extern "C" EFI_STATUS EFIAPI UsbPolicyFilterEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gBootServices = SystemTable->BootServices;
  // As the image was loaded: nothing held yet (a host test enters again).
  gHeld = nullptr;
  gGeneration = 0;
  gConnectingForRecord = false;
  gAgent = ImageHandle;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  ComposeNames();
  // Without its ReadyToBoot notification the log is still published after
  // every decision: a filter that enforces without it beats none.
  DecisionLogStart(gBootServices, SystemTable->RuntimeServices);
  EFI_STATUS Status =
      gBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordInstalled, nullptr, &gRecordEvent);
  if (EFI_ERROR(Status)) {
    DecisionLogStop();
    return Status;
  }
  Status = gBootServices->RegisterProtocolNotify(&gUsbPolicyProtocolGuid, gRecordEvent, &gRecordRegistration);
  if (!EFI_ERROR(Status)) {
    EFI_HANDLE Handle = ImageHandle;
    Status = gBootServices->InstallMultipleProtocolInterfaces(&Handle, &gEfiDriverBindingProtocolGuid, &gBinding,
                                                              &gEfiComponentName2ProtocolGuid, &gNames, nullptr);
  }
  if (EFI_ERROR(Status)) {
    gBootServices->CloseEvent(gRecordEvent);
    DecisionLogStop();
    return Status;
  }
  return EFI_SUCCESS;
}
