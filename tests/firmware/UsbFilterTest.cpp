// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target cases of the USB filter: real QEMU USB devices on real firmware,
// decided by UsbPolicyFilterDxe over the test board
// tests/boards/UsbFilterCases.h (its header says where each device sits).
// One table of cases; each boot runs the cases of its setting:
//   boot 1  System setup bytes 1, 2: the board's tables as they are
//   boot 2  System setup bytes 1, 3: the board's strict device entries too
// USB_FILTER_LOAD 1: on firmware without our drivers (Debian's OVMF), the
// program sets System, installs an allocator, loads the test board's policy
// driver (embedded) and the filter (UsbPolicyFilterDxe.efi from its disk,
// left out when the file is not there) and connects the USB host
// controllers afresh. USB_FILTER_LOAD 0: on the platform build, whose
// dispatcher started them all at boot and whose boot manager connected the
// controllers; boot 1 then writes System for boot 2 (run on the same
// variable store).
#include "DiskImages.h"
#include "TestSupport.h"
#include "Guid/SystemSetupVariable.h"
#include "uefi/BlockIo.h"
#include "uefi/ComponentName2.h"
#include "uefi/DevicePath.h"
#include "uefi/DriverBinding.h"
#include "uefi/PciIo.h"
#include "uefi/SimpleFileSystem.h"
#include "uefi/SimpleTextIn.h"
#include "uefi/UsbIo.h"

#if !defined(USB_FILTER_BOOT) || !defined(USB_FILTER_LOAD)
#error "USB_FILTER_BOOT (1 or 2) and USB_FILTER_LOAD (1 or 0) select the run"
#endif

// The test board's policy driver, embedded by the build.
extern "C" const UINT8 gUsbCasesDriverImage[];
extern "C" const UINTN gUsbCasesDriverImageSize;

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;

constexpr UINT8 SetupSubOptionOfBoot = USB_FILTER_BOOT == 1 ? 2 : 3;

// ---- The cases ----

enum class Expect {
  Reads,     // a stick that works: BlockIo, and its file reads back
  Keyboard,  // a keyboard that works: its driver's text input
  Free,      // an interface that no driver holds: free for a class driver
  Refused,   // held by the filter, with no BlockIo and no text input
  Hidden,    // a refused controller: held by the filter, no USB device below it
};

struct Case {
  const char *Name;
  UINT8 Boots;  // bit 0: boot 1, bit 1: boot 2
  UINT8 PciDevice, PciFunction;
  UINT8 Depth;  // USB nodes; 0 for the controller itself
  UINT8 Ports[3];
  UINT8 Interface;
  Expect What;
  const char *File;  // HELLO.TXT's first line, for Reads
};

constexpr UINT8 Boot1 = 1, Boot2 = 2;
constexpr UINT8 Xhci = 0x14, Ehci = 0x1D;

const Case Cases[] = {
    {"a stick on an allowed port is read", Boot1, Xhci, 0, 1, {0x00}, 0, Expect::Reads, "stick A"},
    {"the same stick refused by its device entry", Boot2, Xhci, 0, 1, {0x00}, 0, Expect::Refused, nullptr},
    {"the same stick on a refused port", Boot1, Xhci, 0, 1, {0x01}, 0, Expect::Refused, nullptr},
    {"the same stick on an allowed hub port is read", Boot1, Xhci, 0, 2, {0x06, 0x00}, 0, Expect::Reads, "stick C"},
    {"a device behind a hub, on a refused hub port", Boot1, Xhci, 0, 2, {0x06, 0x01}, 0, Expect::Refused, nullptr},
    {"a device behind a hub on a refused port", Boot1, Xhci, 0, 2, {0x07, 0x00}, 0, Expect::Refused, nullptr},
    {"a refused controller shows no device", Boot1 | Boot2, Ehci, 0, 0, {}, 0, Expect::Hidden, nullptr},
    {"two interfaces: the refused one is held", Boot1, Xhci, 0, 2, {0x06, 0x03}, 1, Expect::Refused, nullptr},
    {"two interfaces: the other one is free", Boot1, Xhci, 0, 2, {0x06, 0x03}, 0, Expect::Free, nullptr},
    {"the keyboard works", Boot1, Xhci, 0, 2, {0x06, 0x02}, 0, Expect::Keyboard, nullptr},
    {"the keyboard refused by its device entry", Boot2, Xhci, 0, 2, {0x06, 0x02}, 0, Expect::Refused, nullptr},
};

bool InThisBoot(const Case &C) { return (C.Boots & (USB_FILTER_BOOT == 1 ? Boot1 : Boot2)) != 0; }

// ---- Device paths, written out independently of the filter's reader ----

struct PathBuffer {
  UINT8 Bytes[64];
  UINTN Size = 0;  // without the end node
  void Node(UINT8 Type, UINT8 SubType, const UINT8 *Data, UINTN Length) {
    Bytes[Size] = Type;
    Bytes[Size + 1] = SubType;
    Bytes[Size + 2] = static_cast<UINT8>(4 + Length);
    Bytes[Size + 3] = 0;
    for (UINTN Index = 0; Index < Length; ++Index) Bytes[Size + 4 + Index] = Data[Index];
    Size += 4 + Length;
  }
};

// PciRoot(0x0)/Pci(Device,Function)[/USB(port,0).../USB(port,Interface)]
PathBuffer PathOf(const Case &C) {
  PathBuffer Path;
  const UINT8 Root[8] = {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0};  // PNP0A03, UID 0
  Path.Node(ACPI_DEVICE_PATH, ACPI_DP, Root, sizeof Root);
  const UINT8 Pci[2] = {C.PciFunction, C.PciDevice};
  Path.Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, Pci, sizeof Pci);
  for (UINTN Level = 0; Level < C.Depth; ++Level) {
    const UINT8 Usb[2] = {C.Ports[Level], static_cast<UINT8>(Level + 1 == C.Depth ? C.Interface : 0)};
    Path.Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, Usb, sizeof Usb);
  }
  return Path;
}

// The bytes of a handle's device path before its end node, or 0.
UINTN PathSize(const UINT8 *Path) {
  UINTN Size = 0;
  while (Path[Size] != END_DEVICE_PATH_TYPE) {
    const UINTN Length = Path[Size + 2] | (Path[Size + 3] << 8);
    if (Length < 4 || Size + Length > 0x1000) return 0;
    Size += Length;
  }
  return Size;
}

const UINT8 *DevicePathOf(EFI_HANDLE Handle) {
  VOID *Path = nullptr;
  if (gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Path) != EFI_SUCCESS) return nullptr;
  return static_cast<const UINT8 *>(Path);
}

// The handle carrying Protocol whose device path is Wanted, exactly (Prefix:
// or begins with it, and is longer).
EFI_HANDLE FindHandle(EFI_GUID &Protocol, const PathBuffer &Wanted, bool Prefix = false) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (gBS->LocateHandleBuffer(ByProtocol, &Protocol, nullptr, &Count, &Handles) != EFI_SUCCESS) return nullptr;
  EFI_HANDLE Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; ++Index) {
    const UINT8 *Path = DevicePathOf(Handles[Index]);
    if (Path == nullptr) continue;
    const UINTN Size = PathSize(Path);
    if ((Prefix ? Size > Wanted.Size : Size == Wanted.Size) && Same(Path, Wanted.Bytes, Wanted.Size)) {
      Found = Handles[Index];
    }
  }
  gBS->FreePool(Handles);
  return Found;
}

bool Carries(EFI_HANDLE Handle, EFI_GUID &Protocol) {
  VOID *Interface = nullptr;
  return gBS->HandleProtocol(Handle, &Protocol, &Interface) == EFI_SUCCESS;
}

// The agent holding Protocol on Handle BY_DRIVER, or nullptr.
EFI_HANDLE HolderOf(EFI_HANDLE Handle, EFI_GUID &Protocol) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  if (gBS->OpenProtocolInformation(Handle, &Protocol, &Entries, &Count) != EFI_SUCCESS) return nullptr;
  EFI_HANDLE Agent = nullptr;
  for (UINTN Index = 0; Index < Count && Agent == nullptr; ++Index) {
    if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) Agent = Entries[Index].AgentHandle;
  }
  gBS->FreePool(Entries);
  return Agent;
}

bool SameText(const CHAR16 *Left, const char *Right) {
  for (; *Right != 0; ++Left, ++Right) {
    if (*Left != static_cast<CHAR16>(*Right)) return false;
  }
  return *Left == 0;
}

// ---- The filter, as the shell sees it ----

EFI_HANDLE gFilter;  // its driver binding handle, once found

// The one driver binding named "USB Policy Filter", with the filter's version.
EFI_HANDLE FindFilter() {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverBindingProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
    return nullptr;
  }
  EFI_HANDLE Found = nullptr;
  UINTN Named = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Handles[Index], &gEfiComponentName2ProtocolGuid, &Interface) != EFI_SUCCESS) continue;
    auto *Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
    CHAR16 *Name = nullptr;
    static CHAR8 English[] = "en";
    if (Names->GetDriverName(Names, English, &Name) != EFI_SUCCESS || !SameText(Name, "USB Policy Filter")) continue;
    ++Named;
    gBS->HandleProtocol(Handles[Index], &gEfiDriverBindingProtocolGuid, &Interface);
    const auto *Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(Interface);
    Check(Binding->Version == 0xFFFFFFF0 && Binding->DriverBindingHandle == Handles[Index],
          "the filter's binding has version 0xFFFFFFF0 and lives on its own handle");
    Found = Handles[Index];
  }
  gBS->FreePool(Handles);
  Check(Named <= 1, "one driver named USB Policy Filter");
  return Found;
}

// What the filter calls a handle it holds, as dh shows it.
bool FilterNames(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (gFilter == nullptr || gBS->HandleProtocol(gFilter, &gEfiComponentName2ProtocolGuid, &Interface) != EFI_SUCCESS) {
    return false;
  }
  auto *Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
  CHAR16 *Name = nullptr;
  static CHAR8 English[] = "en";
  if (Names->GetControllerName(Names, Handle, nullptr, English, &Name) != EFI_SUCCESS || Name == nullptr) return false;
  // "USB interface refused ...", "USB host controller refused ...".
  return Name[0] == u'U' && Name[1] == u'S' && Name[2] == u'B' && Name[3] == u' ';
}

// ---- Checking a case ----

// Reads HELLO.TXT of the volume on Handle and compares its first line.
bool FileReads(EFI_HANDLE Handle, const char *Expected) {
  VOID *Interface = nullptr;
  if (gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, &Interface) != EFI_SUCCESS) return false;
  auto *Volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  EFI_FILE_PROTOCOL *Root = nullptr, *File = nullptr;
  if (Volume->OpenVolume(Volume, &Root) != EFI_SUCCESS) return false;
  static CHAR16 Name[] = u"HELLO.TXT";
  bool Read = false;
  if (Root->Open(Root, &File, Name, EFI_FILE_MODE_READ, 0) == EFI_SUCCESS) {
    char Text[32] = {};
    UINTN Size = sizeof Text - 1;
    if (File->Read(File, &Size, Text) == EFI_SUCCESS) {
      UINTN Length = 0;
      while (Expected[Length] != 0) ++Length;
      Read = Size > Length && Same(Text, Expected, Length) && Text[Length] == '\n';
    }
    File->Close(File);
  }
  Root->Close(Root);
  return Read;
}

// Checks one case; the first failed check is what the case line reports:
// what shows on the device first, then who holds it. A case that works
// fails too when the filter is not running: it shows that the filter lets
// the device through, which only a running filter can.
const char *Failure(const Case &C) {
  const PathBuffer Path = PathOf(C);
  if (C.What == Expect::Hidden) {
    const EFI_HANDLE Controller = FindHandle(gEfiPciIoProtocolGuid, Path);
    if (Controller == nullptr) return "no such controller";
    if (FindHandle(gEfiUsbIoProtocolGuid, Path, true) != nullptr) return "a USB device shows below it";
    if (gFilter == nullptr || HolderOf(Controller, gEfiPciIoProtocolGuid) != gFilter) {
      return "the filter does not hold the controller";
    }
    if (!FilterNames(Controller)) return "the filter gives the controller no name";
    return nullptr;
  }
  const EFI_HANDLE Interface = FindHandle(gEfiUsbIoProtocolGuid, Path);
  if (Interface == nullptr) return "no such USB interface";
  const EFI_HANDLE Holder = HolderOf(Interface, gEfiUsbIoProtocolGuid);
  const char *Works = nullptr;
  switch (C.What) {
    case Expect::Refused:
      if (Carries(Interface, gEfiBlockIoProtocolGuid)) return "it has BlockIo";
      if (Carries(Interface, gEfiSimpleTextInProtocolGuid)) return "it has a text input";
      if (gFilter == nullptr || Holder != gFilter) return "the filter does not hold it";
      if (!FilterNames(Interface)) return "the filter gives it no name";
      return nullptr;
    case Expect::Reads:
      if (!Carries(Interface, gEfiBlockIoProtocolGuid)) return "no BlockIo";
      if (!FileReads(Interface, C.File)) return "HELLO.TXT does not read back";
      if (Holder == nullptr || Holder == gFilter) return "no class driver holds it";
      break;
    case Expect::Keyboard:
      if (!Carries(Interface, gEfiSimpleTextInProtocolGuid)) return "no text input";
      if (Holder == nullptr || Holder == gFilter) return "no class driver holds it";
      break;
    case Expect::Free: {
      if (Holder != nullptr) return "a driver holds it";
      // Free for a class driver: this program can open it BY_DRIVER.
      VOID *UsbIo = nullptr;
      if (gBS->OpenProtocol(Interface, &gEfiUsbIoProtocolGuid, &UsbIo, gImage, Interface,
                            EFI_OPEN_PROTOCOL_BY_DRIVER) != EFI_SUCCESS) {
        return "it cannot be opened BY_DRIVER";
      }
      EFI_USB_INTERFACE_DESCRIPTOR Descriptor = {};
      auto *Io = static_cast<EFI_USB_IO_PROTOCOL *>(UsbIo);
      if (Io->UsbGetInterfaceDescriptor(Io, &Descriptor) != EFI_SUCCESS || Descriptor.InterfaceNumber != C.Interface) {
        Works = "its UsbIo does not answer";
      }
      gBS->CloseProtocol(Interface, &gEfiUsbIoProtocolGuid, gImage, Interface);
      if (Works != nullptr) return Works;
      break;
    }
    case Expect::Hidden: break;
  }
  return gFilter == nullptr ? "it works, but the filter is not running" : nullptr;
}

// ---- Bringing the devices up ----

// The USB host controllers among the PCI functions (class 0x0C, subclass 0x03).
UINTN UsbHostControllers(EFI_HANDLE (&Found)[8]) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0, Hosts = 0;
  if (gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) return 0;
  for (UINTN Index = 0; Index < Count && Hosts < 8; ++Index) {
    VOID *Interface = nullptr;
    if (gBS->HandleProtocol(Handles[Index], &gEfiPciIoProtocolGuid, &Interface) != EFI_SUCCESS) continue;
    auto *Pci = static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
    UINT8 ClassCode[3] = {};
    if (Pci->Pci.Read(Pci, EfiPciIoWidthUint8, PCI_CLASS_CODE_OFFSET, 3, ClassCode) == EFI_SUCCESS &&
        ClassCode[2] == PCI_CLASS_SERIAL && ClassCode[1] == PCI_CLASS_SERIAL_USB) {
      Found[Hosts++] = Handles[Index];
    }
  }
  gBS->FreePool(Handles);
  return Hosts;
}

void ConnectAll(bool Afresh) {
  EFI_HANDLE Hosts[8];
  const UINTN Count = UsbHostControllers(Hosts);
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Afresh) gBS->DisconnectController(Hosts[Index], nullptr, nullptr);
    // Recursively: the hubs' interfaces too, which the bus driver runs itself.
    gBS->ConnectController(Hosts[Index], nullptr, nullptr, TRUE);
  }
}

// Whether every device this boot's cases need has shown up and, where it is
// to work, has its driver.
bool AllThere() {
  for (const Case &C : Cases) {
    if (!InThisBoot(C) || C.What == Expect::Hidden) continue;
    const EFI_HANDLE Interface = FindHandle(gEfiUsbIoProtocolGuid, PathOf(C));
    if (Interface == nullptr) return false;
    if (C.What == Expect::Reads && !Carries(Interface, gEfiBlockIoProtocolGuid)) return false;
    if (C.What == Expect::Keyboard && !Carries(Interface, gEfiSimpleTextInProtocolGuid)) return false;
  }
  return true;
}

void WaitForDevices() {
  // The bus driver enumerates from timer events; TCG is slow. Then one more
  // recursive connect for the hub interfaces, and a second for the devices
  // that were still being enumerated, before the absent ones are checked.
  UINTN Waited = 0;
  for (; !AllThere() && Waited < 30000; Waited += 250) gBS->Stall(250 * 1000);
  ConnectAll(false);
  gBS->Stall(1000 * 1000);
  Report::Text("usb devices up after ");
  Report::Hex(Waited);
  Report::Text(" ms (hexadecimal)\n");
}

// ---- Setting up ----

void LoadByHand() {
  SetSystemVariable(1, SetupSubOptionOfBoot);
  InstallAllocator();
  const LoadedDriver Policy = LoadDriverImage(gUsbCasesDriverImage, gUsbCasesDriverImageSize);
  CheckStatus(EFI_SUCCESS, Policy.Status, "the test board's policy driver starts");
  EFI_HANDLE Filter = nullptr;
  const EFI_STATUS Loaded = LoadFromDisk(u"UsbPolicyFilterDxe.efi", &Filter);
  if (Loaded == EFI_NOT_FOUND) {
    Report::Line("filter: UsbPolicyFilterDxe.efi is not on the disk: left out");
  } else {
    CheckStatus(EFI_SUCCESS, Loaded, "LoadImage of the filter");
    if (Loaded == EFI_SUCCESS) CheckStatus(EFI_SUCCESS, StartDriver(Filter).Status, "the filter starts");
  }
  // Loaded by hand, the filter decides at the next connect.
  ConnectAll(true);
}

void CheckRecordSetting() {
  VOID *Interface = nullptr;
  CheckStatus(EFI_SUCCESS, gBS->LocateProtocol(&gUsbPolicyProtocolGuid, nullptr, &Interface), "the record");
  const auto *Record = static_cast<USB_POLICY_PROTOCOL *>(Interface);
  if (Record == nullptr) return;
  Check(Record->SetupEnable == 1 && Record->SetupSubOption == SetupSubOptionOfBoot,
        "the record's setup bytes are this boot's (1, 2 or 1, 3)");
}

// The platform's boot 1 prepares boot 2: System byte 27 becomes 3, in the
// non-volatile variable that the platform's QEMU support wrote.
void PrepareStrictBoot() {
  static CHAR16 Name[] = SYSTEM_SETUP_VARIABLE_NAME;
  UINT8 Data[SYSTEM_SETUP_DATA_SIZE];
  UINT32 Attributes = 0;
  UINTN Size = sizeof Data;
  CheckStatus(EFI_SUCCESS, gRT->GetVariable(Name, &gSystemSetupVariableGuid, &Attributes, &Size, Data),
              "GetVariable System");
  Data[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = 3;
  CheckStatus(EFI_SUCCESS, gRT->SetVariable(Name, &gSystemSetupVariableGuid, Attributes, Size, Data),
              "SetVariable System for the next boot");
}

void RunCases() {
  if (USB_FILTER_LOAD) LoadByHand();
  gFilter = FindFilter();
  Report::Line(gFilter != nullptr ? "filter: running" : "filter: not running");
  CheckRecordSetting();
  WaitForDevices();
  for (const Case &C : Cases) {
    if (!InThisBoot(C)) continue;
    const char *Why = Failure(C);
    Report::Text("case ");
    Report::Text(C.Name);
    Report::Text(Why == nullptr ? ": PASS" : ": FAIL (");
    if (Why != nullptr) {
      Report::Text(Why);
      Report::Text(")");
    }
    Report::Text("\n");
    Check(Why == nullptr, C.Name);
  }
  if (!USB_FILTER_LOAD && USB_FILTER_BOOT == 1) PrepareStrictBoot();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UsbFilterTestMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const char *Name = USB_FILTER_BOOT == 1 ? "usb-filter" : "usb-filter-strict";
  Start(ImageHandle, SystemTable, Name);
  RunCases();
  Report::Finish(Name);
}
