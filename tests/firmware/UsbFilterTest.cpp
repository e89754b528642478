// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target cases of the USB filter: real QEMU USB devices on real firmware,
// decided by UsbPolicyFilterDxe over the test board
// tests/boards/UsbFilterCases.h (its header says where each device sits).
// One table of cases; each boot runs the cases of its setting:
//   boot 1  System setup bytes 1, 2: the board's tables as they are; then
//           the same cases again after the shell's reconnect -r
//   boot 2  System setup bytes 1, 3: the board's strict device entries too
//   boot 3  the platform's own board (boards/Default.h), which allows the
//           EHCI: its UHCI companion follows its own entry
//   boot 4  a platform whose policy driver fails to start: no record
//   boot 5  the policy source tests/board/sources/QemuFrontPanel.toml: a
//           USB 3 stick on its front connector (port=1) and one on port=2;
//           a stick, a keyboard and a full-speed tablet on the EHCI's ports
//   boot 6  the same source: a USB 2 hub with a keyboard behind it on the
//           front connector, and another on port=2
//   boot 7  a source generated from a scan of this machine without the
//           mouse (an allow-list): the scanned devices, and the mouse
// A case may act first, as a user at the shell or the machine would: a
// forced bind (disconnect, then connect naming a driver), an unplug and
// re-plug of its device (QEMU's monitor, asked through the request port),
// or a PCI function of the program's own whose class code cannot be read.
// USB_FILTER_LOAD 1: on firmware without our drivers (Debian's OVMF), the
// program sets System, installs an allocator, loads the filter
// (UsbPolicyFilterDxe.efi from its disk, left out when the file is not
// there) and connects the USB host controllers afresh, with no record yet;
// then it loads the test board's policy driver (embedded; for boots 5 to 7
// the source's, UsbPolicyDxe.efi from its disk). USB_FILTER_LOAD 0: on the
// platform build, whose dispatcher started them all at boot and whose boot
// manager connected the controllers; boot 1 then writes System for boot 2
// (run on the same variable store).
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
#error "USB_FILTER_BOOT (1 to 7) and USB_FILTER_LOAD (1 or 0) select the run"
#endif

#if USB_FILTER_BOOT <= 4
// The test board's policy driver, embedded by the build.
extern "C" const UINT8 gUsbCasesDriverImage[];
extern "C" const UINTN gUsbCasesDriverImageSize;
#endif

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;

constexpr UINT8 SetupSubOptionOfBoot = USB_FILTER_BOOT == 2 ? 3 : 2;

// ---- The cases ----

enum class Expect {
  Reads,     // a stick that works: BlockIo, and its file reads back
  Keyboard,  // a keyboard that works: its driver's text input
  Free,      // an interface that no driver holds: free for a class driver
  Refused,   // held by the filter, with no BlockIo and no text input
  Hidden,    // a refused controller: held by the filter, no USB device below it
  Working,   // an allowed controller: its host controller driver holds it
  Absent,    // no USB interface at that path
};

enum class Action {
  None,
  ForcedBind,  // the shell's "disconnect <handle>", then "connect <handle> <driver>"
  Replug,      // QEMU's device_del and device_add of the case's device
  Unreadable,  // a PCI function of the program's own, its class code unreadable
};

// The keys of a device, for the cases the configured board decides.
struct DeviceKeys {
  UINT16 VendorId, ProductId;
  UINT8 Class, SubClass, Protocol;
};
constexpr DeviceKeys QemuStick = {0x46F4, 0x0001, 0x08, 0x06, 0x50};
constexpr DeviceKeys QemuKeyboard = {0x0627, 0x0001, 0x03, 0x01, 0x01};

struct Case {
  const char *Name;
  UINT16 When;  // the boots and phases it runs in
  UINT8 PciDevice, PciFunction;
  UINT8 Depth;  // USB nodes; 0 for the controller itself
  UINT8 Ports[3];
  UINT8 Interface;
  Expect What;  // for a case the configured board decides: what an allowed one does
  Action Do;
  const char *File;    // HELLO.TXT's first line, for Reads
  const char *Reason;  // what the filter's name for a held handle says, or NULL for any refusal
  // ForcedBind: part of the name of the driver named; Replug: device_add's
  // arguments, which end with the device's id.
  const char *Detail;
  const DeviceKeys *Keys;  // a device the configured board decides
};

constexpr UINT16 Boot1 = 1, Boot2 = 2, Boot3 = 4, Boot4 = 8;
constexpr UINT16 NoRecord = 16;        // stock boot 1, before the record is published
constexpr UINT16 AfterReconnect = 32;  // boot 1 again, after reconnect -r
constexpr UINT16 Boot1Twice = Boot1 | AfterReconnect;
constexpr UINT16 Boot5 = 64, Boot6 = 128, Boot7 = 256;
constexpr UINT8 Xhci = 0x14, Ehci = 0x1D;
constexpr UINT8 Host = 0;  // the PCI function of the xHCI and the EHCI
constexpr UINT8 Uhci = 1;  // the EHCI's companion

constexpr const char *StickB = "usb-storage,bus=xhci.0,port=2,drive=stickB,id=usbstickB";
constexpr const char *StickA = "usb-storage,bus=xhci.0,port=1,drive=stickA,id=usbstickA";

// Laid out by hand, a case to a line or two.
// clang-format off
const Case Cases[] = {
    // Without a record the filter holds every USB host controller.
    {"without a record the xHCI is held", NoRecord, Xhci, Host, 0, {}, 0, Expect::Hidden, Action::None, nullptr,
     "no USB policy", nullptr, nullptr},
    {"without a record the EHCI is held", NoRecord, Ehci, Host, 0, {}, 0, Expect::Hidden, Action::None, nullptr,
     "no USB policy", nullptr, nullptr},
    {"without a record the UHCI is held", NoRecord, Ehci, Uhci, 0, {}, 0, Expect::Hidden, Action::None, nullptr,
     "no USB policy", nullptr, nullptr},
    {"a platform without a record holds the xHCI", Boot4, Xhci, Host, 0, {}, 0, Expect::Hidden, Action::None, nullptr,
     "no USB policy", nullptr, nullptr},
    {"a platform without a record holds the EHCI", Boot4, Ehci, Host, 0, {}, 0, Expect::Hidden, Action::None, nullptr,
     "no USB policy", nullptr, nullptr},
    {"a platform without a record holds the UHCI", Boot4, Ehci, Uhci, 0, {}, 0, Expect::Hidden, Action::None, nullptr,
     "no USB policy", nullptr, nullptr},
    {"a platform without a record shows no stick", Boot4, Xhci, Host, 1, {0x00}, 0, Expect::Absent, Action::None,
     nullptr, nullptr, nullptr, nullptr},

    {"a stick on an allowed port is read", Boot1Twice, Xhci, Host, 1, {0x00}, 0, Expect::Reads, Action::None,
     "stick A", nullptr, nullptr, nullptr},
    {"the same stick refused by its device entry", Boot2, Xhci, Host, 1, {0x00}, 0, Expect::Refused, Action::None,
     nullptr, nullptr, nullptr, nullptr},
    {"the same stick on a refused port", Boot1Twice, Xhci, Host, 1, {0x01}, 0, Expect::Refused, Action::None, nullptr,
     "its port's policy is 0", nullptr, nullptr},
    {"a stick behind a hub whose port tags scope 2, refused by a device entry of that scope", Boot1Twice, Xhci, Host,
     2, {0x06, 0x00}, 0, Expect::Refused, Action::None, nullptr, "its device policy has Flag 0", nullptr, nullptr},
    {"a device behind a hub, on a refused hub port", Boot1Twice, Xhci, Host, 2, {0x06, 0x01}, 0, Expect::Refused,
     Action::None, nullptr, nullptr, nullptr, nullptr},
    {"a device behind a hub on a refused port", Boot1Twice, Xhci, Host, 2, {0x07, 0x00}, 0, Expect::Refused,
     Action::None, nullptr, nullptr, nullptr, nullptr},
    {"a refused controller shows no device", Boot1Twice | Boot2, Ehci, Host, 0, {}, 0, Expect::Hidden, Action::None,
     nullptr, nullptr, nullptr, nullptr},
    {"the UHCI companion of the refused EHCI is held", Boot1Twice | Boot2, Ehci, Uhci, 0, {}, 0, Expect::Hidden,
     Action::None, nullptr, "companion of a refused EHCI", nullptr, nullptr},
    {"no stick on the refused EHCI's connector comes through its companion", Boot1Twice, Ehci, Uhci, 1, {0x00}, 0,
     Expect::Absent, Action::None, nullptr, nullptr, nullptr, nullptr},
    {"no keyboard on the refused EHCI's connector comes through its companion", Boot1Twice, Ehci, Uhci, 1, {0x01}, 0,
     Expect::Absent, Action::None, nullptr, nullptr, nullptr, nullptr},
    {"two interfaces: the refused one is held", Boot1Twice, Xhci, Host, 2, {0x06, 0x03}, 1, Expect::Refused,
     Action::None, nullptr, nullptr, nullptr, nullptr},
    {"two interfaces: the other one is free", Boot1Twice, Xhci, Host, 2, {0x06, 0x03}, 0, Expect::Free, Action::None,
     nullptr, nullptr, nullptr, nullptr},
    {"the keyboard works", Boot1Twice, Xhci, Host, 2, {0x06, 0x02}, 0, Expect::Keyboard, Action::None, nullptr,
     nullptr, nullptr, nullptr},
    {"the keyboard refused by its device entry", Boot2, Xhci, Host, 2, {0x06, 0x02}, 0, Expect::Refused, Action::None,
     nullptr, nullptr, nullptr, nullptr},

    // The ways around, each with its control.
    {"a forced bind of the mass-storage driver to a refused stick", Boot1, Xhci, Host, 1, {0x01}, 0, Expect::Refused,
     Action::ForcedBind, nullptr, nullptr, "Mass Storage", nullptr},
    {"a forced bind of the mass-storage driver to an allowed stick", Boot1, Xhci, Host, 1, {0x00}, 0, Expect::Reads,
     Action::ForcedBind, "stick A", nullptr, "Mass Storage", nullptr},
    {"a forced bind of the keyboard driver to a refused keyboard", Boot2, Xhci, Host, 2, {0x06, 0x02}, 0,
     Expect::Refused, Action::ForcedBind, nullptr, nullptr, "Usb Keyboard", nullptr},
    {"a forced bind of the keyboard driver to an allowed keyboard", Boot1, Xhci, Host, 2, {0x06, 0x02}, 0,
     Expect::Keyboard, Action::ForcedBind, nullptr, nullptr, "Usb Keyboard", nullptr},
    {"a forced bind of the EHCI driver to the refused EHCI", Boot1 | Boot2, Ehci, Host, 0, {}, 0, Expect::Hidden,
     Action::ForcedBind, nullptr, nullptr, "Ehci", nullptr},
    {"a forced bind of the UHCI driver to its companion", Boot1, Ehci, Uhci, 0, {}, 0, Expect::Hidden,
     Action::ForcedBind, nullptr, "companion of a refused EHCI", "Uhci", nullptr},
    {"a held stick unplugged and plugged in again is held again", Boot1, Xhci, Host, 1, {0x01}, 0, Expect::Refused,
     Action::Replug, nullptr, nullptr, StickB, nullptr},
    {"an allowed stick unplugged and plugged in again is read", Boot1, Xhci, Host, 1, {0x00}, 0, Expect::Reads,
     Action::Replug, "stick A", nullptr, StickA, nullptr},
    {"a PCI function whose class code cannot be read is held", Boot1, 0x1F, 7, 0, {}, 0, Expect::Hidden,
     Action::Unreadable, nullptr, "its keys could not be read", nullptr, nullptr},

    // The platform's own board (the configured one) decides these, and the
    // expected outcome is worked out from its answers: a companion of an
    // allowed EHCI follows its own entry.
    {"the EHCI, as the board decides", Boot3, Ehci, Host, 0, {}, 0, Expect::Working, Action::None, nullptr, nullptr,
     nullptr, nullptr},
    {"its UHCI companion, as the board decides", Boot3, Ehci, Uhci, 0, {}, 0, Expect::Working, Action::None, nullptr,
     nullptr, nullptr, nullptr},
    {"a stick on the EHCI's root port 0, as the board decides", Boot3, Ehci, Host, 1, {0x00}, 0, Expect::Reads,
     Action::None, "stick F", nullptr, nullptr, &QemuStick},
    {"a keyboard on the EHCI's root port 1, as the board decides", Boot3, Ehci, Host, 1, {0x01}, 0, Expect::Keyboard,
     Action::None, nullptr, nullptr, nullptr, &QemuKeyboard},

    // The policy source: the front connector is root ports 0 and 4 (QEMU's
    // port=1 at USB 3 and USB 2), refused; port=2 is the control. On the
    // EHCI mass storage and HID are refused, the keyboard 0627:0001 allowed
    // by a device rule before them; a tablet (056A:0000, full speed, so on
    // the UHCI companion's half of the connector) is the HID that rule does
    // not name.
    {"a USB 3 stick on the front connector is refused", Boot5, Xhci, Host, 1, {0x00}, 0, Expect::Refused,
     Action::None, nullptr, "its port's policy is 0", nullptr, nullptr},
    {"control: the same stick on port=2 is read", Boot5, Xhci, Host, 1, {0x01}, 0, Expect::Reads, Action::None,
     "stick B", nullptr, nullptr, nullptr},
    {"a stick on the EHCI is refused by the class rule there", Boot5, Ehci, Host, 1, {0x02}, 0, Expect::Refused,
     Action::None, nullptr, "its device policy has Flag 0", nullptr, nullptr},
    {"the keyboard on the EHCI is allowed by its device rule", Boot5, Ehci, Host, 1, {0x01}, 0, Expect::Keyboard,
     Action::None, nullptr, nullptr, nullptr, nullptr},
    {"control: a tablet on the EHCI's connector, at its companion, is refused by the class rule", Boot5, Ehci, Uhci,
     1, {0x00}, 0, Expect::Refused, Action::None, nullptr, "its device policy has Flag 0", nullptr, nullptr},
    {"a USB 2 hub on the front connector is refused", Boot6, Xhci, Host, 1, {0x04}, 0, Expect::Refused, Action::None,
     nullptr, "its port's policy is 0", nullptr, nullptr},
    {"the keyboard behind it is refused, device rule or not", Boot6, Xhci, Host, 2, {0x04, 0x00}, 0,
     Expect::Refused, Action::None, nullptr, "a hub port on its path has policy 0", nullptr, nullptr},
    {"control: a keyboard behind a hub on port=2 works", Boot6, Xhci, Host, 2, {0x05, 0x00}, 0, Expect::Keyboard,
     Action::None, nullptr, nullptr, nullptr, nullptr},

    // The allow-list generated from a scan of this machine without the
    // mouse: what was scanned works (the tablet has no driver, and is free
    // for one), the mouse behind the same hub, 0627:0001 as the keyboard
    // but another protocol, is refused by the closing catch-all.
    {"a scanned stick on port=1 is read", Boot7, Xhci, Host, 1, {0x00}, 0, Expect::Reads, Action::None, "stick A",
     nullptr, nullptr, nullptr},
    {"the scanned keyboard behind the hub works", Boot7, Xhci, Host, 2, {0x05, 0x00}, 0, Expect::Keyboard,
     Action::None, nullptr, nullptr, nullptr, nullptr},
    {"the scanned stick behind the hub is read", Boot7, Xhci, Host, 2, {0x05, 0x01}, 0, Expect::Reads, Action::None,
     "stick B", nullptr, nullptr, nullptr},
    {"the scanned stick on the EHCI is read", Boot7, Ehci, Host, 1, {0x02}, 0, Expect::Reads, Action::None,
     "stick F", nullptr, nullptr, nullptr},
    {"the scanned tablet at the EHCI's companion is free for a driver", Boot7, Ehci, Uhci, 1, {0x00}, 0,
     Expect::Free, Action::None, nullptr, nullptr, nullptr, nullptr},
    {"the mouse, which the scan did not see, is refused", Boot7, Xhci, Host, 2, {0x05, 0x02}, 0, Expect::Refused,
     Action::None, nullptr, "its device policy has Flag 0", nullptr, nullptr},
};
// clang-format on

constexpr UINT16 ThisBoot = USB_FILTER_BOOT == 1   ? Boot1
                            : USB_FILTER_BOOT == 2 ? Boot2
                            : USB_FILTER_BOOT == 3 ? Boot3
                            : USB_FILTER_BOOT == 4 ? Boot4
                            : USB_FILTER_BOOT == 5 ? Boot5
                            : USB_FILTER_BOOT == 6 ? Boot6
                                                   : Boot7;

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
  void End() {
    Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, nullptr, 0);
    Size -= 4;  // the end node is not counted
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

bool Contains(const CHAR16 *Text, const char *Part) {
  for (; *Text != 0; ++Text) {
    UINTN Index = 0;
    while (Part[Index] != 0 && Text[Index] == static_cast<CHAR16>(Part[Index])) ++Index;
    if (Part[Index] == 0) return true;
  }
  return Part[0] == 0;
}

// ---- Drivers, as the shell's drivers command lists them ----

const CHAR16 *DriverName(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (gBS->HandleProtocol(Handle, &gEfiComponentName2ProtocolGuid, &Interface) != EFI_SUCCESS) return nullptr;
  auto *Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
  CHAR16 *Name = nullptr;
  static CHAR8 English[] = "en";
  return Names->GetDriverName(Names, English, &Name) == EFI_SUCCESS ? Name : nullptr;
}

// The driver binding handle whose driver's name contains Part.
EFI_HANDLE FindDriver(const char *Part) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverBindingProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
    return nullptr;
  }
  EFI_HANDLE Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; ++Index) {
    const CHAR16 *Name = DriverName(Handles[Index]);
    if (Name != nullptr && Contains(Name, Part)) Found = Handles[Index];
  }
  gBS->FreePool(Handles);
  return Found;
}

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
    const CHAR16 *Name = DriverName(Handles[Index]);
    if (Name == nullptr || !SameText(Name, "USB Policy Filter")) continue;
    ++Named;
    VOID *Interface = nullptr;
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

// What the filter calls a handle it holds, as dh shows it: "USB interface
// refused: ...", "USB host controller refused: ...", with Reason in it.
EFI_STATUS FilterName(EFI_HANDLE Handle, const CHAR16 **Name) {
  VOID *Interface = nullptr;
  if (gFilter == nullptr || gBS->HandleProtocol(gFilter, &gEfiComponentName2ProtocolGuid, &Interface) != EFI_SUCCESS) {
    return EFI_NOT_FOUND;
  }
  auto *Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
  CHAR16 *Given = nullptr;
  static CHAR8 English[] = "en";
  const EFI_STATUS Status = Names->GetControllerName(Names, Handle, nullptr, English, &Given);
  *Name = Given;
  return Status;
}

bool FilterNames(EFI_HANDLE Handle, const char *Reason) {
  const CHAR16 *Name = nullptr;
  if (FilterName(Handle, &Name) != EFI_SUCCESS || Name == nullptr) return false;
  return Name[0] == u'U' && Name[1] == u'S' && Name[2] == u'B' && Name[3] == u' ' && Contains(Name, "refused") &&
         (Reason == nullptr || Contains(Name, Reason));
}

// ---- What the configured board decides ----

// Whether an answer refuses, as the filter judges answers.
bool Refuses(EFI_STATUS Status, UINT8 FlagOrValue) {
  return Status != EFI_NOT_FOUND && (Status != EFI_SUCCESS || FlagOrValue == 0);
}

// For the cases of the EHCI at 00:1D.0 that the configured board decides:
// the controller, its UHCI companion, or a device on one of its root ports,
// asked through the record by the filter's rules, written out here on their
// own.
bool BoardRefuses(const Case &C) {
  VOID *Interface = nullptr;
  if (gBS->LocateProtocol(&gUsbPolicyProtocolGuid, nullptr, &Interface) != EFI_SUCCESS) return true;
  auto *Record = static_cast<USB_POLICY_PROTOCOL *>(Interface);
  constexpr UINT16 EhciId = 0x00E8, UhciId = 0x00E9;
  CONTROLLER_POLICY EhciPolicy = {0, {}, 0}, Own = {0, {}, 0};
  const EFI_STATUS EhciStatus = Record->GetControllerPolicy(Record, USB_POLICY_FILTER_SCOPE, EhciId, &EhciPolicy);
  const bool EhciRefused = Refuses(EhciStatus, EhciPolicy.Flag);
  if (C.Depth == 0 && C.PciFunction == Host) return EhciRefused;
  if (C.Depth == 0) {
    const EFI_STATUS OwnStatus = Record->GetControllerPolicy(Record, USB_POLICY_FILTER_SCOPE, UhciId, &Own);
    return EhciRefused || Refuses(OwnStatus, Own.Flag);
  }
  if (EhciRefused) return true;
  UINT8 Path[USB_POLICY_PORT_PATH_LENGTH] = {C.Ports[0], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  UINT8 Value = 1;
  const EFI_STATUS PortStatus = Record->GetPortPolicy(Record, USB_POLICY_FILTER_SCOPE, EhciId, Path, &Value);
  if (Refuses(PortStatus, Value)) return true;
  UINT32 DeviceScope = USB_POLICY_FILTER_SCOPE;
  if (PortStatus == EFI_SUCCESS && Value >= 2) {
    DeviceScope = Value;
  } else if (EhciStatus == EFI_SUCCESS && EhciPolicy.Value != 0) {
    DeviceScope = EhciPolicy.Value;
  }
  if (DeviceScope > 0xFFFF) return true;
  UINT8 Flag = 1;
  const DeviceKeys &Keys = *C.Keys;
  const EFI_STATUS DeviceStatus =
      Record->GetDevicePolicy(Record, static_cast<UINT16>(DeviceScope), Keys.VendorId, Keys.ProductId, Keys.Class,
                              Keys.SubClass, Keys.Protocol, &Flag, nullptr);
  return Refuses(DeviceStatus, Flag);
}

// What the case must show: its own expectation, or for a case the
// configured board decides, a refusal where the board refuses.
Expect Expected(const Case &C) {
  if (C.When != Boot3 || !BoardRefuses(C)) return C.What;
  return C.Depth == 0 ? Expect::Hidden : Expect::Refused;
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

constexpr const char *NoSuchInterface = "no such USB interface";

// Checks one case; the first failed check is what the case line reports:
// what shows on the device first, then who holds it. A case that works
// fails too when the filter is not running: it shows that the filter lets
// the device through, which only a running filter can.
const char *Failure(const Case &C) {
  const PathBuffer Path = PathOf(C);
  const Expect What = Expected(C);
  if (What == Expect::Hidden || What == Expect::Working) {
    const EFI_HANDLE Controller = FindHandle(gEfiPciIoProtocolGuid, Path);
    if (Controller == nullptr) return "no such controller";
    const EFI_HANDLE Holder = HolderOf(Controller, gEfiPciIoProtocolGuid);
    if (What == Expect::Working) {
      if (Holder == nullptr || Holder == gFilter) return "no host controller driver holds it";
      return gFilter == nullptr ? "it works, but the filter is not running" : nullptr;
    }
    if (FindHandle(gEfiUsbIoProtocolGuid, Path, true) != nullptr) return "a USB device shows below it";
    if (gFilter == nullptr || Holder != gFilter) return "the filter does not hold the controller";
    if (!FilterNames(Controller, C.Reason)) return "the filter's name for it gives another reason";
    return nullptr;
  }
  const EFI_HANDLE Interface = FindHandle(gEfiUsbIoProtocolGuid, Path);
  if (What == Expect::Absent) {
    if (Interface != nullptr) return "a USB interface is there";
    return gFilter == nullptr ? "it is absent, but the filter is not running" : nullptr;
  }
  if (Interface == nullptr) return NoSuchInterface;
  const EFI_HANDLE Holder = HolderOf(Interface, gEfiUsbIoProtocolGuid);
  const char *Works = nullptr;
  switch (What) {
    case Expect::Refused:
      if (Carries(Interface, gEfiBlockIoProtocolGuid)) return "it has BlockIo";
      if (Carries(Interface, gEfiSimpleTextInProtocolGuid)) return "it has a text input";
      if (gFilter == nullptr || Holder != gFilter) return "the filter does not hold it";
      if (!FilterNames(Interface, C.Reason)) return "the filter's name for it gives another reason";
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
    case Expect::Hidden:
    case Expect::Working:
    case Expect::Absent: break;
  }
  return gFilter == nullptr ? "it works, but the filter is not running" : nullptr;
}

// ---- Bringing the devices up ----

void ConnectEvery(bool Afresh);

// Whether every device the cases of When need has shown up and, where it
// is to work, has its driver.
bool AllThere(UINT16 When) {
  for (const Case &C : Cases) {
    if ((C.When & When) == 0 || C.Depth == 0 || C.What == Expect::Absent) continue;
    const EFI_HANDLE Interface = FindHandle(gEfiUsbIoProtocolGuid, PathOf(C));
    if (Interface == nullptr) return false;
    const Expect What = Expected(C);
    if (What == Expect::Reads && !Carries(Interface, gEfiBlockIoProtocolGuid)) return false;
    if (What == Expect::Keyboard && !Carries(Interface, gEfiSimpleTextInProtocolGuid)) return false;
  }
  return true;
}

void WaitForDevices(UINT16 When) {
  // The bus driver enumerates from timer events; TCG is slow. Then one more
  // recursive connect for the hub interfaces, and a second for the devices
  // that were still being enumerated, before the absent ones are checked.
  UINTN Waited = 0;
  for (; !AllThere(When) && Waited < 30000; Waited += 250) gBS->Stall(250 * 1000);
  ConnectEvery(false);
  gBS->Stall(1000 * 1000);
  Report::Text("usb devices up after ");
  Report::Hex(Waited);
  Report::Text(" ms (hexadecimal)\n");
}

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

void ConnectEvery(bool Afresh) {
  EFI_HANDLE Hosts[8];
  const UINTN Count = UsbHostControllers(Hosts);
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Afresh) gBS->DisconnectController(Hosts[Index], nullptr, nullptr);
    // Recursively: the hubs' interfaces too, which the bus driver runs itself.
    gBS->ConnectController(Hosts[Index], nullptr, nullptr, TRUE);
  }
}

// The shell's reconnect -r: every handle disconnected, then every handle
// connected recursively.
void ReconnectEverything() {
  const bool Passes[] = {false, true};
  for (const bool Connect : Passes) {
    EFI_HANDLE *Handles = nullptr;
    UINTN Count = 0;
    if (gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles) != EFI_SUCCESS) return;
    for (UINTN Index = 0; Index < Count; ++Index) {
      if (Connect) {
        gBS->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
      } else {
        gBS->DisconnectController(Handles[Index], nullptr, nullptr);
      }
    }
    gBS->FreePool(Handles);
  }
}

// ---- What a case does first ----

// The shell's "disconnect <handle>", then "connect <handle> <driver>",
// naming the driver that would run the device.
const char *ForceBind(const Case &C) {
  const PathBuffer Path = PathOf(C);
  const bool Controller = C.Depth == 0;
  const EFI_HANDLE Handle = FindHandle(Controller ? gEfiPciIoProtocolGuid : gEfiUsbIoProtocolGuid, Path);
  if (Handle == nullptr) return "no such handle to bind";
  EFI_HANDLE Driver = FindDriver(C.Detail);
  if (Driver == nullptr) return "no driver to bind";
  const EFI_STATUS Disconnected = gBS->DisconnectController(Handle, nullptr, nullptr);
  Report::Text("usb devices: disconnect ");
  Report::Hex(Disconnected);
  EFI_HANDLE Drivers[] = {Driver, nullptr};
  const EFI_STATUS Connected = gBS->ConnectController(Handle, Drivers, nullptr, TRUE);
  Report::Text(", connect with the driver named: ");
  Report::Hex(Connected);
  Report::Text("\n");
  // The devices of a controller come back through the bus driver's timer.
  if (Controller || C.What == Expect::Reads) gBS->Stall(2000 * 1000);
  return nullptr;
}

// Asks the runner, through the request port, for a monitor command.
constexpr UINT16 RequestPort = 0x4F0;

void Request(const char *Command, const char *Arguments) {
  const char *const Parts[] = {Command, " ", Arguments, "\n"};
  for (const char *Part : Parts) {
    for (; *Part != 0; ++Part) __asm__ volatile("outb %0, %1" : : "a"(static_cast<UINT8>(*Part)), "Nd"(RequestPort));
  }
}

// The device's id: what follows "id=" in device_add's arguments.
const char *IdOf(const char *Plug) {
  for (const char *At = Plug; *At != 0; ++At) {
    if (At[0] == 'i' && At[1] == 'd' && At[2] == '=') return At + 3;
  }
  return Plug;
}

// The device unplugged, as QEMU's device_del does, and plugged in again:
// the filter lets the bus driver take the held handle away (the handle is
// gone, and the filter has no record of it left), and decides the new one.
const char *Replug(const Case &C) {
  const PathBuffer Path = PathOf(C);
  const EFI_HANDLE Before = FindHandle(gEfiUsbIoProtocolGuid, Path);
  if (Before == nullptr) return "no such USB interface to unplug";
  Request("device_del", IdOf(C.Detail));
  UINTN Waited = 0;
  for (; FindHandle(gEfiUsbIoProtocolGuid, Path) != nullptr && Waited < 20000; Waited += 250) gBS->Stall(250 * 1000);
  if (FindHandle(gEfiUsbIoProtocolGuid, Path) != nullptr) return "the interface stays after its device is unplugged";
  const CHAR16 *Name = nullptr;
  if (FilterName(Before, &Name) == EFI_SUCCESS) return "the filter still names the handle that is gone";
  Request("device_add", C.Detail);
  for (Waited = 0; !AllThere(ThisBoot) && Waited < 30000; Waited += 250) gBS->Stall(250 * 1000);
  gBS->Stall(1000 * 1000);
  return nullptr;
}

// A PCI function of this program's own at PciRoot(0)/Pci(Device,Function),
// whose configuration reads fail: the filter cannot tell that it is no USB
// host controller.
struct FakeFunction {
  EFI_PCI_IO_PROTOCOL PciIo{};
  PathBuffer Path;
  EFI_HANDLE Handle = nullptr;
};
FakeFunction gFake;

EFI_STATUS EFIAPI UnreadableConfiguration(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT32, UINTN, VOID *) {
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI FakeLocation(EFI_PCI_IO_PROTOCOL *, UINTN *Segment, UINTN *Bus, UINTN *Device, UINTN *Function) {
  *Segment = 0;
  *Bus = 0;
  *Device = gFake.Path.Bytes[12 + 5];
  *Function = gFake.Path.Bytes[12 + 4];
  return EFI_SUCCESS;
}

const char *InstallUnreadable(const Case &C) {
  gFake.PciIo.Pci.Read = UnreadableConfiguration;
  gFake.PciIo.GetLocation = FakeLocation;
  gFake.Path = PathOf(C);
  gFake.Path.End();
  gFake.Handle = nullptr;
  if (gBS->InstallMultipleProtocolInterfaces(&gFake.Handle, &gEfiDevicePathProtocolGuid, gFake.Path.Bytes,
                                             &gEfiPciIoProtocolGuid, &gFake.PciIo, nullptr) != EFI_SUCCESS) {
    return "the PCI function could not be installed";
  }
  gBS->ConnectController(gFake.Handle, nullptr, nullptr, FALSE);
  return nullptr;
}

// Taken away as a bus driver takes a function away: the filter lets go.
void RemoveUnreadable() {
  const EFI_STATUS Removed = gBS->UninstallMultipleProtocolInterfaces(
      gFake.Handle, &gEfiDevicePathProtocolGuid, gFake.Path.Bytes, &gEfiPciIoProtocolGuid, &gFake.PciIo, nullptr);
  CheckStatus(EFI_SUCCESS, Removed, "the unreadable PCI function is taken away, held or not");
}

const char *Act(const Case &C) {
  switch (C.Do) {
    case Action::None: return nullptr;
    case Action::ForcedBind: return ForceBind(C);
    case Action::Replug: return Replug(C);
    case Action::Unreadable: return InstallUnreadable(C);
  }
  return nullptr;
}

// When an interface is not where a case looks: every USB interface there
// is, by its path's PCI and USB nodes, for the log.
void ShowUsbInterfaces() {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (gBS->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
    Report::Line("usb devices: no USB interface");
    return;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    const UINT8 *Path = DevicePathOf(Handles[Index]);
    Report::Text("usb devices: an interface at");
    for (UINTN At = 0; Path != nullptr && Path[At] != END_DEVICE_PATH_TYPE && At < 0x100;) {
      const UINTN Length = Path[At + 2] | (Path[At + 3] << 8);
      if (Length < 4) break;
      if (Path[At] == HARDWARE_DEVICE_PATH || Path[At] == MESSAGING_DEVICE_PATH) {
        Report::Text(Path[At] == HARDWARE_DEVICE_PATH ? " Pci " : " USB ");
        Report::Hex(Path[At + 4]);
        Report::Text(",");
        Report::Hex(Path[At + 5]);
      }
      At += Length;
    }
    Report::Text("\n");
  }
  gBS->FreePool(Handles);
}

void RunCases(UINT16 When, const char *Prefix) {
  for (const Case &C : Cases) {
    if ((C.When & When) == 0) continue;
    // A case with an action runs once, in its own boot.
    if (C.Do != Action::None && When == AfterReconnect) continue;
    const char *Why = Act(C);
    if (Why == nullptr) Why = Failure(C);
    if (C.Do == Action::Unreadable && gFake.Handle != nullptr) RemoveUnreadable();
    if (Why == NoSuchInterface) ShowUsbInterfaces();
    Report::Text("case ");
    Report::Text(Prefix);
    Report::Text(C.Name);
    Report::Text(Why == nullptr ? ": PASS" : ": FAIL (");
    if (Why != nullptr) {
      Report::Text(Why);
      Report::Text(")");
    }
    Report::Text("\n");
    Check(Why == nullptr, C.Name);
  }
}

// ---- Setting up ----

// Loaded by hand: the filter first, with no record yet, and the test
// board's policy driver once its no-record cases have run.
void LoadByHand() {
  SetSystemVariable(1, SetupSubOptionOfBoot);
  InstallAllocator();
  EFI_HANDLE Filter = nullptr;
  const EFI_STATUS Loaded = LoadFromDisk(u"UsbPolicyFilterDxe.efi", &Filter);
  if (Loaded == EFI_NOT_FOUND) {
    Report::Line("filter: UsbPolicyFilterDxe.efi is not on the disk: left out");
  } else {
    CheckStatus(EFI_SUCCESS, Loaded, "LoadImage of the filter");
    if (Loaded == EFI_SUCCESS)
      CheckStatus(EFI_SUCCESS, StartDriver(Filter).Status, "the filter starts without a record");
  }
  gFilter = FindFilter();
  // Loaded by hand, the filter decides at the next connect.
  ConnectEvery(true);
  if (USB_FILTER_BOOT == 1) RunCases(NoRecord, "");
#if USB_FILTER_BOOT <= 4
  const LoadedDriver Policy = LoadDriverImage(gUsbCasesDriverImage, gUsbCasesDriverImageSize);
#else
  // A policy source's driver, which the runner puts on the disk.
  EFI_HANDLE Source = nullptr;
  const EFI_STATUS SourceLoaded = LoadFromDisk(u"UsbPolicyDxe.efi", &Source);
  CheckStatus(EFI_SUCCESS, SourceLoaded, "LoadImage of the source's policy driver");
  const LoadedDriver Policy = SourceLoaded == EFI_SUCCESS ? StartDriver(Source) : LoadedDriver{SourceLoaded, 0, 0};
#endif
  CheckStatus(EFI_SUCCESS, Policy.Status, "the test board's policy driver starts");
}

void CheckRecordSetting() {
  VOID *Interface = nullptr;
  const EFI_STATUS Located = gBS->LocateProtocol(&gUsbPolicyProtocolGuid, nullptr, &Interface);
  if (USB_FILTER_BOOT == 4) {
    CheckStatus(EFI_NOT_FOUND, Located, "no record: the policy driver failed to start");
    return;
  }
  CheckStatus(EFI_SUCCESS, Located, "the record");
  const auto *Record = static_cast<USB_POLICY_PROTOCOL *>(Interface);
  if (Record == nullptr || USB_FILTER_BOOT == 3) return;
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

void RunBoot() {
  if (USB_FILTER_LOAD) {
    LoadByHand();
  } else {
    gFilter = FindFilter();
  }
  Report::Line(gFilter != nullptr ? "filter: running" : "filter: not running");
  CheckRecordSetting();
  WaitForDevices(ThisBoot);
  RunCases(ThisBoot, "");
  if (USB_FILTER_BOOT == 1) {
    Report::Line("reconnect -r");
    ReconnectEverything();
    WaitForDevices(AfterReconnect);
    RunCases(AfterReconnect, "after reconnect -r: ");
  }
  if (!USB_FILTER_LOAD && USB_FILTER_BOOT == 1) PrepareStrictBoot();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UsbFilterTestMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const char *const Names[] = {"usb-filter",           "usb-filter-strict", "usb-filter-companion",
                               "usb-filter-no-record", "usb-front-panel",   "usb-front-panel-hubs",
                               "usb-allow-list"};
  const char *Name = Names[USB_FILTER_BOOT - 1];
  Start(ImageHandle, SystemTable, Name);
  RunBoot();
  Report::Finish(Name);
}
