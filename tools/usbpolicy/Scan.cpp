// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/usbpolicy/Scan.h"

#include "filter/UsbDecision.h"
#include "uefi/ComponentName2.h"
#include "uefi/Shell.h"

using namespace UsbFilter;

// ---- Pieces of a line ----

// A device path as the shell prints the nodes the keys come from:
// PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0); any other node as
// Node(type,subtype). Walked with the same bounds as the keys' reader.
void ShowPath(TextOut &Out, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    Out.Text("(no device path)");
    return;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  for (UINTN Offset = 0, Nodes = 0; Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= 0xFFFF; ++Nodes) {
    const UINT8 *Node = Bytes + Offset;
    const UINTN Length = Node[2] | (static_cast<UINTN>(Node[3]) << 8);
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      if (Nodes == 0) Out.Text("(empty)");
      return;
    }
    if (Nodes != 0) Out.Char('/');
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      Out.Text("(malformed)");
      return;
    }
    if (Node[0] == ACPI_DEVICE_PATH && Node[1] == ACPI_DP && Length == sizeof(ACPI_HID_DEVICE_PATH)) {
      const UINT32 Hid = Node[4] | Node[5] << 8 | Node[6] << 16 | static_cast<UINT32>(Node[7]) << 24;
      const UINT32 Uid = Node[8] | Node[9] << 8 | Node[10] << 16 | static_cast<UINT32>(Node[11]) << 24;
      if (Hid == EFI_PCI_ROOT_HID || Hid == EFI_PCIE_ROOT_HID) {
        Out.Text(Hid == EFI_PCI_ROOT_HID ? "PciRoot(" : "PcieRoot(").Hex(Uid).Char(')');
      } else {
        Out.Text("Acpi(").Hex(Hid).Char(',').Hex(Uid).Char(')');
      }
    } else if (Node[0] == HARDWARE_DEVICE_PATH && Node[1] == HW_PCI_DP && Length == sizeof(PCI_DEVICE_PATH)) {
      Out.Text("Pci(").Hex(Node[5]).Char(',').Hex(Node[4]).Char(')');
    } else if (Node[0] == MESSAGING_DEVICE_PATH && Node[1] == MSG_USB_DP && Length == sizeof(USB_DEVICE_PATH)) {
      Out.Text("USB(").Hex(Node[4]).Char(',').Hex(Node[5]).Char(')');
    } else {
      Out.Text("Node(").Hex(Node[0]).Char(',').Hex(Node[1]).Char(')');
    }
    Offset += Length;
  }
  Out.Text("(no end)");
}

namespace {

void ShowPortPath(TextOut &Out, const UINT8 (&Path)[USB_POLICY_PORT_PATH_LENGTH]) {
  for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
    if (Byte != 0) Out.Char(' ');
    Out.Byte(Path[Byte]);
  }
}

const char *PathProblem(PathStatus Status) {
  switch (Status) {
    case PathStatus::NoPath: return "the handle has no device path";
    case PathStatus::NoUsbNode: return "its device path has no USB node";
    case PathStatus::TooDeep: return "its device path has more than six USB levels";
    case PathStatus::MalformedNode: return "its device path has a malformed node";
    case PathStatus::NodeAfterUsb: return "its device path has another node after a USB node";
    case PathStatus::TooLong: return "its device path does not end";
    case PathStatus::Found: break;
  }
  return "";
}

const char *ControllerProblemText(ControllerProblem Problem) {
  switch (Problem) {
    case ControllerProblem::ClassCodeUnreadable: return "its host controller's class code cannot be read";
    case ControllerProblem::NotUsbHost: return "the PCI function that owns it is no USB host controller";
    case ControllerProblem::LocationUnreadable: return "its host controller's PCI location cannot be read";
    case ControllerProblem::LocationInvalid: return "its host controller's PCI location is out of range";
    case ControllerProblem::None: break;
  }
  return "";
}

const char *DescriptorProblem(DescriptorStatus Status) {
  switch (Status) {
    case DescriptorStatus::DeviceDescriptorFailed: return "UsbGetDeviceDescriptor failed";
    case DescriptorStatus::DeviceDescriptorMalformed: return "the device descriptor is short or malformed";
    case DescriptorStatus::InterfaceDescriptorFailed: return "UsbGetInterfaceDescriptor failed";
    case DescriptorStatus::InterfaceDescriptorMalformed: return "the interface descriptor is short or malformed";
    case DescriptorStatus::Read: break;
  }
  return "";
}

// Why the keys could not be read (empty when they could), with the level
// of the hub concerned after "level" when there is one.
void ShowProblem(TextOut &Out, const InterfaceDecision &Decision) {
  switch (Decision.Problem) {
    case KeyProblem::None: return;
    case KeyProblem::PortPath: Out.Text(PathProblem(Decision.PathFault)); return;
    case KeyProblem::NoController: Out.Text("no PCI function owns its USB nodes"); return;
    case KeyProblem::Controller: Out.Text(ControllerProblemText(Decision.ControllerFault)); return;
    case KeyProblem::Descriptors: Out.Text(DescriptorProblem(Decision.DescriptorFault)); return;
    case KeyProblem::NoHubInterface:
      Out.Text("no interface of the hub at level ").Decimal(Decision.Level).Text(" carries that part of its path");
      return;
    case KeyProblem::HubDescriptors:
      Out.Text("the hub at level ")
          .Decimal(Decision.Level)
          .Text(": ")
          .Text(DescriptorProblem(Decision.DescriptorFault));
      return;
    case KeyProblem::NoMemory: Out.Text("the firmware could not list the USB interfaces"); return;
  }
}

// The name of the driver that holds Protocol on Handle BY_DRIVER (its
// component name in English), "none", or the agent's handle when it has no
// name. Double quotes in a name become single ones (standard format quotes
// its fields).
void ShowBoundBy(TextOut &Out, EFI_BOOT_SERVICES *Services, EFI_HANDLE Handle, EFI_GUID &Protocol) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  if (Services->OpenProtocolInformation(Handle, &Protocol, &Entries, &Count) != EFI_SUCCESS || Entries == nullptr) {
    Out.Text("unknown");
    return;
  }
  EFI_HANDLE Agent = nullptr;
  for (UINTN Index = 0; Index < Count && Agent == nullptr; ++Index) {
    if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) Agent = Entries[Index].AgentHandle;
  }
  Services->FreePool(Entries);
  if (Agent == nullptr) {
    Out.Text("none");
    return;
  }
  VOID *Interface = nullptr;
  CHAR16 *Name = nullptr;
  static CHAR8 English[] = "en";
  if (Services->HandleProtocol(Agent, &gEfiComponentName2ProtocolGuid, &Interface) == EFI_SUCCESS &&
      Interface != nullptr) {
    auto *Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
    if (Names->GetDriverName(Names, English, &Name) != EFI_SUCCESS) Name = nullptr;
  }
  if (Name == nullptr) {
    Out.Text("driver handle ").Hex(reinterpret_cast<UINTN>(Agent));
    return;
  }
  for (UINTN Index = 0; Name[Index] != 0 && Index < 80; ++Index) {
    const CHAR16 Character = Name[Index];
    Out.Char(Character == '"' ? '\'' : Character >= 0x20 && Character < 0x7F ? static_cast<char>(Character) : '?');
  }
}

// ---- Standard format: one record per line ----

class SfoRecord {
 public:
  SfoRecord(TextOut &Target, const char *Name) : Out(Target) { Out.Text(Name); }
  ~SfoRecord() { Out.Line(); }
  SfoRecord(const SfoRecord &) = delete;
  SfoRecord &operator=(const SfoRecord &) = delete;
  // Opens a field; the caller writes its value into Out, then Close().
  TextOut &Open() { return Out.Text(",\""); }
  void Close() { Out.Char('"'); }
  SfoRecord &Text(const char *Value) {
    Open().Text(Value);
    Close();
    return *this;
  }
  SfoRecord &Hex(UINT64 Value, unsigned Digits = 0) {
    Open().Hex(Value, Digits);
    Close();
    return *this;
  }
  SfoRecord &Status(EFI_STATUS Value) {
    Open().Status(Value);
    Close();
    return *this;
  }
  SfoRecord &Empty() { return Text(""); }
  // A status and its flag or value, or two empty fields when not asked.
  SfoRecord &Asked(const Answer &Given, unsigned Digits) {
    if (!Given.Asked) return Empty().Empty();
    Status(Given.Status);
    return Given.Status == EFI_SUCCESS ? Hex(Given.Flag, Digits) : Empty();
  }
  TextOut &Out;
};

// ---- Text: an answer line ----

void ShowAnswer(TextOut &Out, const Answer &Given, const char *FlagName, bool WithValue, unsigned ValueDigits) {
  if (!Given.Asked) {
    Out.Text(" not asked (no record, or its operation is NULL)").Line();
    return;
  }
  Out.Text(" -> ").Status(Given.Status);
  if (Given.Status == EFI_SUCCESS) {
    Out.Text("  ").Text(FlagName).Char(' ').Hex(Given.Flag, 2);
    if (WithValue) Out.Text("  Value ").Hex(Given.Value, ValueDigits);
  } else if (Given.Status == EFI_NOT_FOUND) {
    Out.Text(" (unlisted: allowed)");
  }
  Out.Line();
}

// As the device subcommand and a DeviceTable entry take them.
void ShowKeys(TextOut &Out, const InterfaceKeys &Keys) {
  Out.Text("VendorId ").Hex(Keys.VendorId, 4).Text("  ProductId ").Hex(Keys.ProductId, 4);
  Out.Text("  Class ").Hex(Keys.Class, 2).Text("  SubClass ").Hex(Keys.SubClass, 2);
  Out.Text("  Protocol ").Hex(Keys.Protocol, 2);
}

// ---- Controllers ----

void ScanController(const Firmware &Firmware, EFI_HANDLE Handle, EFI_PCI_IO_PROTOCOL *PciIo,
                    USB_POLICY_PROTOCOL *Record, ToolOutput &Output) {
  const ControllerDecision Decision = DecideController(PciIo, Record);
  VOID *Path = nullptr;
  Firmware.Services->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Path);
  TextOut &Out = Output.Out;
  const bool HaveId = Decision.Problem == ControllerProblem::None;
  if (Output.Sfo) {
    SfoRecord Line(Out, "UsbController");
    ShowPath(Line.Open(), static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path));
    Line.Close();
    if (HaveId) {
      Line.Hex(Decision.Keys.ControllerId, 4);
    } else {
      Line.Empty();
    }
    Line.Text(HostKindName(Decision.Keys.Kind));
    Line.Asked(Decision.Policy, 2);
    if (Decision.Policy.Asked && Decision.Policy.Status == EFI_SUCCESS) {
      Line.Hex(Decision.Policy.Value);
    } else {
      Line.Empty();
    }
    Line.Text(VerdictWord(Decision.Result));
    ShowBoundBy(Line.Open(), Firmware.Services, Handle, gEfiPciIoProtocolGuid);
    Line.Close();
    return;
  }
  Out.Text("  ");
  ShowPath(Out, static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path));
  Out.Text("  ").Text(HostKindName(Decision.Keys.Kind));
  if (HaveId) Out.Text("  ControllerId ").Hex(Decision.Keys.ControllerId, 4);
  Out.Line();
  if (!HaveId) {
    Out.Text("    keys: ").Text(ControllerProblemText(Decision.Problem)).Line();
  } else {
    Out.Text("    GetControllerPolicy");
    ShowAnswer(Out, Decision.Policy, "Flag", true, 0);
  }
  Out.Text("    decision: ").Text(VerdictText(Decision.Result)).Text("; driver: ");
  ShowBoundBy(Out, Firmware.Services, Handle, gEfiPciIoProtocolGuid);
  Out.Line();
}

// ---- Interfaces ----

void ScanInterface(const Firmware &Firmware, EFI_HANDLE Handle, EFI_USB_IO_PROTOCOL *UsbIo, USB_POLICY_PROTOCOL *Record,
                   ToolOutput &Output) {
  const InterfaceDecision Decision = DecideInterface(Firmware, Handle, UsbIo, Record);
  VOID *PathInterface = nullptr;
  Firmware.Services->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &PathInterface);
  const auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(PathInterface);
  const UINTN Depth = Decision.Path.Depth;
  // What is known depends on how far the keys could be read.
  const bool HavePath = Depth != 0;
  const bool HaveController =
      HavePath && Decision.Problem != KeyProblem::NoController && Decision.Problem != KeyProblem::Controller;
  const bool HaveKeys = HaveController && Decision.Problem != KeyProblem::Descriptors;
  TextOut &Out = Output.Out;

  if (Output.Sfo) {
    {
      SfoRecord Line(Out, "UsbInterface");
      ShowPath(Line.Open(), Path);
      Line.Close();
      if (HaveController) {
        Line.Hex(Decision.Controller.ControllerId, 4);
      } else {
        Line.Empty();
      }
      if (HavePath) {
        ShowPortPath(Line.Open(), Decision.Path.Bytes);
        Line.Close();
      } else {
        Line.Empty();
      }
      if (HaveKeys) {
        Line.Hex(Decision.Keys.InterfaceNumber, 2).Hex(Decision.Keys.VendorId, 4).Hex(Decision.Keys.ProductId, 4);
        Line.Hex(Decision.Keys.Class, 2).Hex(Decision.Keys.SubClass, 2).Hex(Decision.Keys.Protocol, 2);
      } else {
        for (int Field = 0; Field < 6; ++Field) Line.Empty();
      }
      Line.Asked(HavePath ? Decision.Ports[Depth - 1] : Answer{}, 2);
      Line.Asked(Decision.Device, 2);
      if (Decision.Device.Asked && Decision.Device.Status == EFI_SUCCESS) {
        Line.Hex(Decision.Device.Value, 4);
      } else {
        Line.Empty();
      }
      Line.Text(VerdictWord(Decision.Result));
      ShowProblem(Line.Open(), Decision);
      Line.Close();
      ShowBoundBy(Line.Open(), Firmware.Services, Handle, gEfiUsbIoProtocolGuid);
      Line.Close();
    }
    for (UINTN Level = 1; Level < Depth; ++Level) {
      SfoRecord Line(Out, "UsbUpstream");
      ShowPath(Line.Open(), Path);
      Line.Close();
      Line.Hex(Level);
      UINT8 Prefix[USB_POLICY_PORT_PATH_LENGTH];
      PathPrefix(Decision.Path, Level, Prefix);
      ShowPortPath(Line.Open(), Prefix);
      Line.Close();
      Line.Asked(Decision.Ports[Level - 1], 2);
      const InterfaceKeys &Hub = Decision.HubKeys[Level - 1];
      Line.Hex(Hub.VendorId, 4).Hex(Hub.ProductId, 4);
      Line.Asked(Decision.Hubs[Level - 1], 2);
    }
    return;
  }

  Out.Text("  ");
  ShowPath(Out, Path);
  Out.Line();
  if (HaveController) {
    Out.Text("    ControllerId ").Hex(Decision.Controller.ControllerId, 4).Text("  PortPath ");
    ShowPortPath(Out, Decision.Path.Bytes);
    if (HaveKeys) Out.Text("  Interface ").Hex(Decision.Keys.InterfaceNumber, 2);
    Out.Line();
  }
  if (HaveKeys) {
    Out.Text("    ");
    ShowKeys(Out, Decision.Keys);
    Out.Line();
  }
  if (Decision.Problem != KeyProblem::None) {
    Out.Text("    keys: ");
    ShowProblem(Out, Decision);
    Out.Line();
  } else {
    for (UINTN Level = 1; Level <= Depth; ++Level) {
      UINT8 Prefix[USB_POLICY_PORT_PATH_LENGTH];
      PathPrefix(Decision.Path, Level, Prefix);
      Out.Text("    GetPortPolicy(");
      ShowPortPath(Out, Prefix);
      Out.Char(')');
      ShowAnswer(Out, Decision.Ports[Level - 1], "Value", false, 0);
      if (Level < Depth) {
        const InterfaceKeys &Hub = Decision.HubKeys[Level - 1];
        Out.Text("    GetDevicePolicy(the hub there: ").Hex(Hub.VendorId, 4).Char(':').Hex(Hub.ProductId, 4);
        Out.Text(", class ").Hex(Hub.Class, 2).Char(')');
        ShowAnswer(Out, Decision.Hubs[Level - 1], "Flag", true, 4);
      }
    }
    Out.Text("    GetDevicePolicy");
    ShowAnswer(Out, Decision.Device, "Flag", true, 4);
  }
  Out.Text("    decision: ").Text(VerdictText(Decision.Result)).Text("; driver: ");
  ShowBoundBy(Out, Firmware.Services, Handle, gEfiUsbIoProtocolGuid);
  Out.Line();
}

// The handles that carry Protocol, or none.
struct HandleList {
  EFI_BOOT_SERVICES *Services;
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  HandleList(EFI_BOOT_SERVICES *Firmware, EFI_GUID &Protocol) : Services(Firmware) {
    if (Services->LocateHandleBuffer(ByProtocol, &Protocol, nullptr, &Count, &Handles) != EFI_SUCCESS ||
        Handles == nullptr) {
      Handles = nullptr;
      Count = 0;
    }
  }
  ~HandleList() {
    if (Handles != nullptr) Services->FreePool(Handles);
  }
  HandleList(const HandleList &) = delete;
  HandleList &operator=(const HandleList &) = delete;
};

}  // namespace

UINTN ScanUsb(EFI_BOOT_SERVICES *Services, EFI_HANDLE Agent, USB_POLICY_PROTOCOL *Record, ToolOutput &Output) {
  const Firmware Firmware = {Services, Agent};
  TextOut &Out = Output.Out;
  UINTN Controllers = 0;
  {
    HandleList Pci(Services, gEfiPciIoProtocolGuid);
    for (UINTN Index = 0; Index < Pci.Count; ++Index) {
      VOID *Interface = nullptr;
      if (Services->OpenProtocol(Pci.Handles[Index], &gEfiPciIoProtocolGuid, &Interface, Agent, Pci.Handles[Index],
                                 EFI_OPEN_PROTOCOL_GET_PROTOCOL) != EFI_SUCCESS) {
        continue;
      }
      auto *PciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
      ControllerKeys Keys;
      const ControllerProblem Problem = ReadControllerKeys(PciIo, Keys);
      if (Problem == ControllerProblem::NotUsbHost || Problem == ControllerProblem::ClassCodeUnreadable) continue;
      if (Controllers++ == 0 && !Output.Sfo) {
        Out.Text("USB host controllers (the filter asks every question with scope ").Hex(UsbFilter::Scope).Text("):");
        Out.Line();
      }
      ScanController(Firmware, Pci.Handles[Index], PciIo, Record, Output);
    }
  }
  if (Controllers == 0) {
    Output.Err.Text("usbpolicy: the firmware lists no USB host controller").Line();
    return SHELL_NOT_FOUND;
  }
  HandleList Usb(Services, gEfiUsbIoProtocolGuid);
  if (!Output.Sfo) Out.Text(Usb.Count == 0 ? "USB interfaces: none" : "USB interfaces:").Line();
  for (UINTN Index = 0; Index < Usb.Count; ++Index) {
    VOID *Interface = nullptr;
    if (Services->OpenProtocol(Usb.Handles[Index], &gEfiUsbIoProtocolGuid, &Interface, Agent, Usb.Handles[Index],
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL) == EFI_SUCCESS) {
      ScanInterface(Firmware, Usb.Handles[Index], static_cast<EFI_USB_IO_PROTOCOL *>(Interface), Record, Output);
    }
  }
  return SHELL_SUCCESS;
}
