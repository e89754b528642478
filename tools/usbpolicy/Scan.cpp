// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/usbpolicy/Scan.h"

#include "filter/HostPorts.h"
#include "filter/UsbDecision.h"
#include "uefi/ComponentName2.h"
#include "uefi/DevicePathNodes.h"
#include "uefi/Shell.h"

using namespace UsbFilter;

// ---- Pieces of a line ----

namespace {

// Builds the value byte by byte, low byte first, because a field in a packed device path node may
// lie at an address that is not aligned for a UINT32 read. The bytes D0 41 03 0A give 0x0A0341D0.
UINT32 Little32(const UINT8 *Bytes) {
  // The last byte is cast before its shift: as a plain int, a byte of 0x80 or more shifted by 24
  // would run into the sign bit.
  return Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<UINT32>(Bytes[3]) << 24;
}

}  // namespace

// A device path as the shell prints the nodes the keys come from:
// PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0); any other node as
// Node(type,subtype). Walked as the keys' reader walks it.
void ShowPath(TextOut &Out, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // A missing path and a path whose first node is the end node print different texts, so output
  // can tell the two apart.
  if (Path == nullptr) {
    Out.Text("(no device path)");
    return;
  }
  DevicePathNodes Nodes(Path);
  // The loop has no condition of its own: it stops at the End, Malformed or TooLong step. Count is
  // the number of nodes printed so far, which decides between "(empty)" and a separator. A path
  // that breaks off keeps what was read, as in PciRoot(0x0)/(malformed).
  for (UINTN Count = 0;; ++Count) {
    const DevicePathNodes::Step Step = Nodes.Next();
    if (Step == DevicePathNodes::Step::End) {
      if (Count == 0) Out.Text("(empty)");
      return;
    }
    if (Count != 0) Out.Char('/');
    if (Step == DevicePathNodes::Step::Malformed) {
      Out.Text("(malformed)");
      return;
    }
    if (Step == DevicePathNodes::Step::TooLong) {
      Out.Text("(no end)");
      return;
    }
    // Offsets into Node count from the node's 4-byte header (type, subtype, two length bytes), so
    // the node's own data starts at byte 4. Each Is() below is given the size of the structure
    // whose bytes are then read.
    const UINT8 *Node = Nodes.Node();
    if (Nodes.Is(ACPI_DEVICE_PATH, ACPI_DP, sizeof(ACPI_HID_DEVICE_PATH))) {
      const UINT32 Hid = Little32(Node + 4), Uid = Little32(Node + 8);
      if (Hid == EFI_PCI_ROOT_HID || Hid == EFI_PCIE_ROOT_HID) {
        Out.Text(Hid == EFI_PCI_ROOT_HID ? "PciRoot(" : "PcieRoot(").Hex(Uid).Char(')');
      } else {
        Out.Text("Acpi(").Hex(Hid).Char(',').Hex(Uid).Char(')');
      }
    } else if (Nodes.Is(HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof(PCI_DEVICE_PATH))) {
      // A PCI node stores the function at byte 4 and the device at byte 5, but the text form puts
      // the device first: data bytes 00 14 print as Pci(0x14,0x0).
      Out.Text("Pci(").Hex(Node[5]).Char(',').Hex(Node[4]).Char(')');
    } else if (Nodes.Is(MESSAGING_DEVICE_PATH, MSG_USB_DP, sizeof(USB_DEVICE_PATH))) {
      // Here the stored order is the printed order: parent port number at byte 4, interface number
      // at byte 5.
      Out.Text("USB(").Hex(Node[4]).Char(',').Hex(Node[5]).Char(')');
    } else {
      Out.Text("Node(").Hex(Nodes.Type).Char(',').Hex(Nodes.SubType).Char(')');
    }
  }
}

namespace {

// Prints the whole fixed-length array, including the bytes past the path's depth, so that the text
// has the same number of bytes for each path. The array reference makes a shorter buffer a compile
// error.
void ShowPortPath(TextOut &Out, const UINT8 (&Path)[USB_POLICY_PORT_PATH_LENGTH]) {
  for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
    if (Byte != 0) Out.Char(' ');
    Out.Byte(Path[Byte]);
  }
}

// There is no default case: Found, and any value the switch does not list, ends at the empty
// string. ShowProblem calls this for a PortPath problem, so a new status needs its text here or
// the reason prints blank.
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

// Serves both the interface's own descriptors and a hub's; ShowProblem puts the hub's level in
// front for the latter.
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
void ShowProblem(TextOut &Out, const Decision &Made) {
  // This local hides the type Decision for the rest of the function. The controller's fault is
  // still reached through Made, as the KeyProblem::Controller case does.
  const InterfaceDecision &Decision = Made.Interface;
  switch (Decision.Problem) {
    case KeyProblem::None: return;
    case KeyProblem::PortPath: Out.Text(PathProblem(Decision.PathFault)); return;
    case KeyProblem::NoController: Out.Text("no PCI function owns its USB nodes"); return;
    case KeyProblem::Controller: Out.Text(ControllerProblemText(Made.Controller.Problem)); return;
    case KeyProblem::Descriptors: Out.Text(DescriptorProblem(Decision.DescriptorFault)); return;
    // Level is read in the two hub cases alone, here and for HubDescriptors; the other problems
    // concern the interface or its controller and name no level.
    case KeyProblem::NoHubInterface:
      Out.Text("no interface of the hub at level ").Decimal(Decision.Level).Text(" carries that part of its path");
      return;
    case KeyProblem::HubDescriptors:
      Out.Text("the hub at level ")
          .Decimal(Decision.Level)
          .Text(": ")
          .Text(DescriptorProblem(Decision.DescriptorFault));
      return;
    case KeyProblem::NoMemory: Out.Text("the firmware gave no memory to read its keys"); return;
  }
}

// The name of the driver that holds Protocol on Handle BY_DRIVER (its
// component name in English), "none", or the agent's handle when it has no
// name. Double quotes in a name become single ones (standard format quotes
// its fields).
void ShowBoundBy(TextOut &Out, EFI_BOOT_SERVICES *Services, EFI_HANDLE Handle, EFI_GUID &Protocol) {
  // Entries and Count start out empty so that a call that succeeds without setting the buffer is
  // caught by the null check after it and reported as "unknown".
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  // A warning still handed out the buffer.
  if (EFI_ERROR(Services->OpenProtocolInformation(Handle, &Protocol, &Entries, &Count)) || Entries == nullptr) {
    Out.Text("unknown");
    return;
  }
  // Takes the first entry opened BY_DRIVER and stops. The attribute is tested as a bit because a
  // driver may open the protocol BY_DRIVER and EXCLUSIVE together, which an equality test would
  // miss.
  EFI_HANDLE Agent = nullptr;
  for (UINTN Index = 0; Index < Count && Agent == nullptr; ++Index) {
    if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) Agent = Entries[Index].AgentHandle;
  }
  // The buffer belongs to the caller once the call has handed it out. Agent was copied from it
  // before, so it stays usable, and freeing here covers every return below.
  Services->FreePool(Entries);
  // Openers with other attributes, such as a plain GET_PROTOCOL, do not count as the driver, so a
  // handle with just those prints "none".
  if (Agent == nullptr) {
    Out.Text("none");
    return;
  }
  VOID *Interface = nullptr;
  CHAR16 *Name = nullptr;
  // A writable array, not a string literal, because GetDriverName takes its language as a pointer
  // to non-const CHAR8.
  static CHAR8 English[] = "en";
  if (Services->HandleProtocol(Agent, &gEfiComponentName2ProtocolGuid, &Interface) == EFI_SUCCESS &&
      Interface != nullptr) {
    auto *Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
    // Any status but EFI_SUCCESS, warnings included, drops the pointer, whatever the driver may
    // have left in it; the handle is printed instead. The string stays the driver's own and is not
    // freed here.
    if (Names->GetDriverName(Names, English, &Name) != EFI_SUCCESS) Name = nullptr;
  }
  if (Name == nullptr) {
    Out.Text("driver handle ").Hex(reinterpret_cast<UINTN>(Agent));
    return;
  }
  // Stops at the terminator or after 80 characters, so an overlong or unterminated name cannot run
  // on through memory.
  for (UINTN Index = 0; Name[Index] != 0 && Index < 80; ++Index) {
    const CHAR16 Character = Name[Index];
    // Reads as three cases: a double quote becomes a single one, 0x20 to 0x7E passes unchanged,
    // and anything else becomes '?'. A tab (0x09) or an e with an acute accent (0xE9) therefore
    // prints as '?', which also keeps a line break in a name from splitting a record.
    Out.Char(Character == '"' ? '\'' : Character >= 0x20 && Character < 0x7F ? static_cast<char>(Character) : '?');
  }
}

// Any major revision other than 3 prints as USB2, so a range with major 1 would too.
const char *MajorName(UINT8 Major) { return Major == 3 ? "USB3" : "USB2"; }

// The kind of controller, or "unknown" when its class code cannot be read.
const char *KindName(const ControllerDecision &Decision) {
  // The other problems still show the kind from Keys, so a controller with an unreadable PCI
  // location is listed with its kind but without a ControllerId.
  return Decision.Problem == ControllerProblem::ClassCodeUnreadable ? "unknown" : HostKindName(Decision.Keys.Kind);
}

// ---- Standard format: one record per line ----

class SfoRecord {
 public:
  // The object is the output line: the constructor writes the unquoted record name, each field
  // method adds a comma and a quoted value, and the destructor ends the line. Two records alive at
  // once on one TextOut would mix their fields, which is why callers give each its own block or
  // loop pass.
  SfoRecord(TextOut &Target, const char *Name) : Out(Target) { Out.Text(Name); }
  ~SfoRecord() { Out.Line(); }
  // A copy would have a destructor of its own and end the line a second time.
  SfoRecord(const SfoRecord &) = delete;
  SfoRecord &operator=(const SfoRecord &) = delete;
  // Opens a field; the caller writes its value into Out, then Close().
  TextOut &Open() { return Out.Text(",\""); }
  void Close() { Out.Char('"'); }
  // Value goes out as it stands, without escaping, so it must hold no double quote; one would
  // close the field early.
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
  // Writes a quoted empty field rather than nothing, so the fields after it keep their position in
  // the record.
  SfoRecord &Empty() { return Text(""); }
  SfoRecord &Path(const EFI_DEVICE_PATH_PROTOCOL *Path) {
    ShowPath(Open(), Path);
    Close();
    return *this;
  }
  // A status and its flag or value, or two empty fields when not asked.
  SfoRecord &Asked(const Answer &Given, unsigned Digits) {
    // Both paths write exactly two fields. An answer of EFI_NOT_FOUND gives its status and an
    // empty field, which differs from two empty fields for a question that was not asked.
    if (!Given.Asked()) return Empty().Empty();
    Status(Given.Status);
    return Given.Status == EFI_SUCCESS ? Hex(Given.Flag, Digits) : Empty();
  }
  // The Value of an answer of EFI_SUCCESS, or an empty field.
  SfoRecord &AnsweredValue(const Answer &Given, unsigned Digits) {
    return Given.Asked() && Given.Status == EFI_SUCCESS ? Hex(Given.Value, Digits) : Empty();
  }
  // The scope a question was asked with, or an empty field.
  SfoRecord &AskedScope(const Answer &Given) { return Given.Asked() ? Hex(Given.Scope) : Empty(); }
  // A reference, so the TextOut must outlive the record: the destructor still writes to it.
  TextOut &Out;
};

// ---- Text: an answer line ----

void ShowAnswer(TextOut &Out, const Answer &Given, const char *FlagName, bool WithValue, unsigned ValueDigits) {
  // Continues a line the caller has begun with the question and ends it on every path. The cases
  // before Asked print why there is no status and return; in those Flag and Value are not shown.
  switch (Given.How) {
    case Asking::NoRecord: Out.Text(" not asked (no record)").Line(); return;
    case Asking::NoOperation: Out.Text(" not asked (the record's operation is NULL)").Line(); return;
    // For this outcome Scope holds the controller's Value that did not fit a 16-bit scope, not a
    // scope that was used.
    case Asking::NoScope:
      Out.Text(" not asked (the controller's Value ").Hex(Given.Scope).Text(" is no 16-bit scope)").Line();
      return;
    case Asking::NoKeys: Out.Text(" not asked (its keys could not be read)").Line(); return;
    case Asking::Asked: break;
  }
  Out.Text(" -> ").Status(Given.Status);
  // Flag and Value are printed for EFI_SUCCESS alone; with another status the outputs are left
  // out, so they cannot be mistaken for an answer.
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

// What a UHCI or OHCI serves of the EHCI beside it: companion number k
// (the UHCI and OHCI functions of its bus and device counted in function
// order from 0) serves the EHCI's ports k * N_PCC to k * N_PCC + N_PCC - 1.
struct CompanionPorts {
  bool Found = false;  // an EHCI shares its bus and device
  UINT16 EhciId = 0;
  bool Known = false;  // the EHCI's HCSPARAMS could be read
  // Both ends are inclusive and count the EHCI's ports from 0. They mean something only when Known
  // is true; the zeros here are not a range.
  UINTN First = 0, Last = 0;
};

// Worked case: UHCI functions 0, 1 and 2 beside an EHCI at function 7 with 2 ports per companion.
// For function 1 one companion has a lower function, so Number is 1, First is 1 * 2 = 2 and Last
// is 2 + 2 - 1 = 3.
CompanionPorts CompanionOf(const Firmware &Firmware, const ControllerKeys &Keys) {
  CompanionPorts Result;
  Siblings Beside;
  // Found stays false both for a kind that is no companion and when the siblings cannot be listed,
  // so callers print nothing about companions in either case.
  if (!IsCompanionKind(Keys.Kind) || !ListSiblings(Firmware, Keys, Beside)) return Result;
  UINTN Number = 0;
  const Sibling *Ehci = nullptr;
  for (UINTN Index = 0; Index < Beside.Count; ++Index) {
    const Sibling &Other = Beside.Of[Index];
    // A sibling with a problem has no keys to rely on, so it is neither counted as a companion nor
    // taken as the EHCI.
    if (Other.Problem != ControllerProblem::None) continue;
    if (Other.Keys.Kind == HostKind::Ehci && Ehci == nullptr) Ehci = &Other;
    // Comparing function numbers makes Number independent of the order in which siblings are
    // listed, and the strict comparison leaves out the controller itself.
    if (IsCompanionKind(Other.Keys.Kind) && Other.Keys.Function < Keys.Function) ++Number;
  }
  if (Ehci == nullptr) return Result;
  // Set before the ports are read, so the EHCI can still be named when its port count is
  // unavailable.
  Result.Found = true;
  Result.EhciId = Ehci->Keys.ControllerId;
  const HostPorts Ports = ReadHostPorts(Ehci->PciIo, HostKind::Ehci);
  // The zero check matters for Last: with 0 ports per companion, companion 0 would get 0 + 0 - 1,
  // which wraps to the largest UINTN.
  if (Ports.Status == PortsStatus::Read && Ports.PortsPerCompanion != 0) {
    Result.Known = true;
    Result.First = Number * Ports.PortsPerCompanion;
    Result.Last = Result.First + Ports.PortsPerCompanion - 1;
  }
  return Result;
}

void ControllerRecords(const Firmware &Firmware, EFI_HANDLE Handle, EFI_PCI_IO_PROTOCOL *PciIo, const Decision &Made,
                       TextOut &Out) {
  const ControllerDecision &Decision = Made.Controller;
  const bool HaveId = Decision.Problem == ControllerProblem::None;
  {
    // Writes eight fields whatever could be read: path, ControllerId, kind, status, flag, value,
    // verdict and driver. The enclosing block runs the destructor, and so ends this line, before
    // the UsbPorts records start.
    SfoRecord Line(Out, "UsbController");
    Line.Path(Made.Path);
    if (HaveId) {
      Line.Hex(Decision.Keys.ControllerId, 4);
    } else {
      Line.Empty();
    }
    Line.Text(KindName(Decision));
    Line.Asked(Decision.Policy, 2);
    Line.AnsweredValue(Decision.Policy, 0);
    Line.Text(VerdictWord(Made.Result));
    // ShowBoundBy writes into the stream between Open() and Close(); it replaces double quotes in
    // the name, which keeps the field intact.
    ShowBoundBy(Line.Open(), Firmware.Services, Handle, gEfiPciIoProtocolGuid);
    Line.Close();
  }
  // The records below carry the ControllerId as their first field to tie them to this controller,
  // so without one there is nothing to write.
  if (!HaveId) return;
  const HostPorts Ports = ReadHostPorts(PciIo, Decision.Keys.Kind);
  // The status is part of the loop condition: ports that could not be read give no UsbPorts
  // record, and the reason is not reported in this format.
  for (UINTN Index = 0; Ports.Status == PortsStatus::Read && Index < Ports.Ranges; ++Index) {
    SfoRecord Line(Out, "UsbPorts");
    Line.Hex(Decision.Keys.ControllerId, 4).Text(MajorName(Ports.Range[Index].Major));
    Line.Hex(Ports.Range[Index].First).Hex(Ports.Range[Index].Last);
  }
  const CompanionPorts Companion = CompanionOf(Firmware, Decision.Keys);
  if (Companion.Found) {
    SfoRecord Line(Out, "UsbCompanion");
    Line.Hex(Decision.Keys.ControllerId, 4).Text(HostKindName(Decision.Keys.Kind)).Hex(Companion.EhciId, 4);
    if (Companion.Known) {
      Line.Hex(Companion.First).Hex(Companion.Last);
    } else {
      Line.Empty().Empty();
    }
  }
}

void ShowPorts(TextOut &Out, const Firmware &Firmware, EFI_PCI_IO_PROTOCOL *PciIo, const ControllerKeys &Keys) {
  const HostPorts Ports = ReadHostPorts(PciIo, Keys.Kind);
  // For NotDescribed the ports line is left out altogether; other failures print their reason on
  // it.
  if (Ports.Status != PortsStatus::NotDescribed) {
    Out.Text("    ports: ");
    if (Ports.Status != PortsStatus::Read) {
      Out.Text(PortsProblem(Ports.Status));
    } else if (Ports.Ranges == 0) {
      Out.Text("none listed");
    }
    // The status is tested again because this loop also runs after the failure text above, where
    // the ranges must not be read.
    for (UINTN Index = 0; Ports.Status == PortsStatus::Read && Index < Ports.Ranges; ++Index) {
      if (Index != 0) Out.Text(", ");
      Out.Text(MajorName(Ports.Range[Index].Major)).Char(' ');
      Out.Hex(Ports.Range[Index].First).Char('-').Hex(Ports.Range[Index].Last);
    }
    if (Ports.Status == PortsStatus::Read && Ports.Companions != 0) {
      Out.Text("; companion controllers: ").Decimal(Ports.Companions).Text(", ").Decimal(Ports.PortsPerCompanion);
      Out.Text(" ports each");
    }
    Out.Line();
  }
  const CompanionPorts Companion = CompanionOf(Firmware, Keys);
  if (Companion.Found) {
    Out.Text("    companion of the EHCI ").Hex(Companion.EhciId, 4);
    if (Companion.Known) {
      Out.Text(": serves its ports ").Hex(Companion.First).Char('-').Hex(Companion.Last);
      // j counts from 0: with First at 2, root port 0 here is the EHCI's port 2 and root port 1
      // its port 3.
      Out.Text(" (root port j here is its port ").Hex(Companion.First).Text(" + j)");
    } else {
      Out.Text(": which of its ports it serves cannot be read");
    }
    Out.Line();
  }
}

void ShowController(const Firmware &Firmware, EFI_HANDLE Handle, EFI_PCI_IO_PROTOCOL *PciIo, const Decision &Made,
                    TextOut &Out) {
  const ControllerDecision &Decision = Made.Controller;
  const bool HaveId = Decision.Problem == ControllerProblem::None;
  Out.Text("  ");
  ShowPath(Out, Made.Path);
  Out.Text("  ").Text(KindName(Decision));
  if (HaveId) Out.Text("  ControllerId ").Hex(Decision.Keys.ControllerId, 4);
  Out.Line();
  if (!HaveId) {
    Out.Text("    keys: ").Text(ControllerProblemText(Decision.Problem)).Line();
  } else {
    ShowPorts(Out, Firmware, PciIo, Decision.Keys);
    Out.Text("    GetControllerPolicy");
    ShowAnswer(Out, Decision.Policy, "Flag", true, 0);
    // A second question exists when an EHCI sits beside this controller; it is shown with that
    // EHCI's ControllerId, since its answer is separate from the controller's own.
    if (Decision.HasEhci) {
      Out.Text("    GetControllerPolicy(the EHCI beside it: ").Hex(Decision.Ehci.ControllerId, 4).Char(')');
      ShowAnswer(Out, Decision.EhciPolicy, "Flag", true, 0);
    }
  }
  Out.Text("    decision: ").Text(VerdictText(Made.Result)).Text("; driver: ");
  ShowBoundBy(Out, Firmware.Services, Handle, gEfiPciIoProtocolGuid);
  Out.Line();
}

// ---- Interfaces ----

// How far the keys could be read, which says what can be shown.
struct Known {
  // Each flag implies the one before it: Keys needs Controller, and Controller needs Path. Callers
  // rely on this, for instance ShowInterface prints the port path after checking Controller alone.
  bool Path, Controller, Keys;
  explicit Known(const Decision &Made) {
    const KeyProblem Problem = Made.Interface.Problem;
    // Depth 0 means no port path was read. This flag therefore also guards the Depth - 1 index in
    // InterfaceRecords.
    Path = Made.Interface.Path.Depth != 0;
    Controller = Path && Problem != KeyProblem::NoController && Problem != KeyProblem::Controller;
    // Problems with a hub further up do not clear this: the interface's own keys are still shown,
    // with the hub's problem as the reason beside them.
    Keys = Controller && Problem != KeyProblem::Descriptors;
  }
};

void InterfaceRecords(const Firmware &Firmware, EFI_HANDLE Handle, const Decision &Made, TextOut &Out) {
  const InterfaceDecision &Decision = Made.Interface;
  const Known Have(Made);
  const UINTN Depth = Decision.Path.Depth;
  {
    // Always eighteen fields, with empty ones where something could not be read: six stand in for
    // the interface number, the two ids and the class triple. The scope is the last field, after
    // the driver.
    SfoRecord Line(Out, "UsbInterface");
    Line.Path(Made.Path);
    if (Have.Controller) {
      Line.Hex(Made.Controller.Keys.ControllerId, 4);
    } else {
      Line.Empty();
    }
    if (Have.Path) {
      ShowPortPath(Line.Open(), Decision.Path.Bytes);
      Line.Close();
    } else {
      Line.Empty();
    }
    if (Have.Keys) {
      Line.Hex(Decision.Keys.InterfaceNumber, 2).Hex(Decision.Keys.VendorId, 4).Hex(Decision.Keys.ProductId, 4);
      Line.Hex(Decision.Keys.Class, 2).Hex(Decision.Keys.SubClass, 2).Hex(Decision.Keys.Protocol, 2);
    } else {
      for (int Field = 0; Field < 6; ++Field) Line.Empty();
    }
    // Ports is indexed by level minus 1, so the last entry is the port the device itself sits on.
    // At Depth 0 the index would wrap, hence the default Answer in its place.
    Line.Asked(Have.Path ? Decision.Ports[Depth - 1] : Answer{}, 2);
    Line.Asked(Decision.Device, 2);
    Line.AnsweredValue(Decision.Device, 4);
    Line.Text(VerdictWord(Made.Result));
    ShowProblem(Line.Open(), Made);
    Line.Close();
    ShowBoundBy(Line.Open(), Firmware.Services, Handle, gEfiUsbIoProtocolGuid);
    Line.Close();
    Line.AskedScope(Decision.Device);
  }
  // One record for each hub above the device: Depth 3 gives levels 1 and 2, while Depth 1 or 0
  // gives none. The device's own level is already in the UsbInterface record.
  for (UINTN Level = 1; Level < Depth; ++Level) {
    SfoRecord Line(Out, "UsbUpstream");
    Line.Path(Made.Path);
    Line.Hex(Level);
    UINT8 Prefix[USB_POLICY_PORT_PATH_LENGTH];
    // Yields the port path of the hub at this level, which is the path its port question was asked
    // with.
    PathPrefix(Decision.Path, Level, Prefix);
    ShowPortPath(Line.Open(), Prefix);
    Line.Close();
    Line.Asked(Decision.Ports[Level - 1], 2);
    const InterfaceKeys &Hub = Decision.HubKeys[Level - 1];
    Line.Hex(Hub.VendorId, 4).Hex(Hub.ProductId, 4);
    Line.Asked(Decision.Hubs[Level - 1], 2);
    Line.AskedScope(Decision.Hubs[Level - 1]);
  }
}

// Every question on the way down, as the filter asked them.
void ShowQuestions(TextOut &Out, const Decision &Made) {
  const InterfaceDecision &Decision = Made.Interface;
  const UINTN Depth = Decision.Path.Depth;
  // Each level has a port question and then a device question. With Depth 2, level 1 shows the
  // hub's port and the hub, and level 2 the device's port and the interface itself.
  for (UINTN Level = 1; Level <= Depth; ++Level) {
    UINT8 Prefix[USB_POLICY_PORT_PATH_LENGTH];
    PathPrefix(Decision.Path, Level, Prefix);
    Out.Text("    GetPortPolicy(");
    ShowPortPath(Out, Prefix);
    Out.Char(')');
    ShowAnswer(Out, Decision.Ports[Level - 1], "Value", false, 0);
    // The last level takes the interface's own answer; the levels above take the hub's.
    const Answer &Device = Level < Depth ? Decision.Hubs[Level - 1] : Decision.Device;
    if (Level < Depth) {
      const InterfaceKeys &Hub = Decision.HubKeys[Level - 1];
      Out.Text("    GetDevicePolicy(the hub there: ").Hex(Hub.VendorId, 4).Char(':').Hex(Hub.ProductId, 4);
      Out.Text(", class ").Hex(Hub.Class, 2);
    } else {
      Out.Text("    GetDevicePolicy(");
    }
    // The scope is left out when the question was not asked. ShowAnswer then gives the reason, and
    // for NoScope also the controller's Value.
    if (Device.Asked()) Out.Text(Level < Depth ? ", scope " : "scope ").Hex(Device.Scope);
    Out.Char(')');
    ShowAnswer(Out, Device, "Flag", true, 4);
  }
}

void ShowInterface(const Firmware &Firmware, EFI_HANDLE Handle, const Decision &Made, TextOut &Out) {
  const InterfaceDecision &Decision = Made.Interface;
  const Known Have(Made);
  Out.Text("  ");
  ShowPath(Out, Made.Path);
  Out.Line();
  if (Have.Controller) {
    Out.Text("    ControllerId ").Hex(Made.Controller.Keys.ControllerId, 4).Text("  PortPath ");
    ShowPortPath(Out, Decision.Path.Bytes);
    if (Have.Keys) Out.Text("  Interface ").Hex(Decision.Keys.InterfaceNumber, 2);
    Out.Line();
  }
  if (Have.Keys) {
    Out.Text("    ");
    ShowKeys(Out, Decision.Keys);
    Out.Line();
  }
  // The questions are shown only when the keys were read in full; otherwise a single reason
  // replaces them, and the decision line below follows in both cases.
  if (Decision.Problem != KeyProblem::None) {
    Out.Text("    keys: ");
    ShowProblem(Out, Made);
    Out.Line();
  } else {
    ShowQuestions(Out, Made);
  }
  Out.Text("    decision: ").Text(VerdictText(Made.Result)).Text("; driver: ");
  ShowBoundBy(Out, Firmware.Services, Handle, gEfiUsbIoProtocolGuid);
  Out.Line();
}

// The handles that carry Protocol, or none.
struct HandleList {
  // Kept for the destructor, which needs the same boot services to free the buffer.
  EFI_BOOT_SERVICES *Services;
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  HandleList(EFI_BOOT_SERVICES *Firmware, EFI_GUID &Protocol) : Services(Firmware) {
    // A warning still handed out the buffer, which the destructor frees.
    if (EFI_ERROR(Services->LocateHandleBuffer(ByProtocol, &Protocol, nullptr, &Count, &Handles)) ||
        Handles == nullptr) {
      // Clears whatever a failed call left behind, so the destructor frees nothing and loops over
      // Count do not run. A failed call and a protocol no handle carries therefore look the same
      // to callers.
      Handles = nullptr;
      Count = 0;
    }
  }
  ~HandleList() {
    if (Handles != nullptr) Services->FreePool(Handles);
  }
  // A copy would free the same buffer twice.
  HandleList(const HandleList &) = delete;
  HandleList &operator=(const HandleList &) = delete;
};

// Interface must be the structure that belongs to Protocol, since the cast from VOID cannot check
// it. An open with GET_PROTOCOL needs no matching CloseProtocol, so callers have nothing to
// release. Warnings count as failure and give NULL.
template <typename Interface>
Interface *Get(EFI_BOOT_SERVICES *Services, EFI_HANDLE Agent, EFI_HANDLE Handle, EFI_GUID &Protocol) {
  VOID *Found = nullptr;
  if (Services->OpenProtocol(Handle, &Protocol, &Found, Agent, Handle, EFI_OPEN_PROTOCOL_GET_PROTOCOL) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<Interface *>(Found);
}

}  // namespace

UINTN ScanUsb(EFI_BOOT_SERVICES *Services, EFI_HANDLE Agent, USB_POLICY_PROTOCOL *Record, ToolOutput &Output) {
  // From here on the name Firmware means this variable, not the type. It bundles what Decide and
  // the printing functions need to call the boot services.
  const Firmware Firmware = {Services, Agent};
  TextOut &Out = Output.Out;
  UINTN Controllers = 0;
  {
    // The enclosing block frees the PCI handle list before the USB handles are looked up.
    HandleList Pci(Services, gEfiPciIoProtocolGuid);
    for (UINTN Index = 0; Index < Pci.Count; ++Index) {
      auto *PciIo = Get<EFI_PCI_IO_PROTOCOL>(Services, Agent, Pci.Handles[Index], gEfiPciIoProtocolGuid);
      if (PciIo == nullptr) continue;
      // A new Decision for each handle, so that no answer or problem from the previous controller
      // carries over.
      Decision Made;
      Decide(Firmware, Pci.Handles[Index], HandleKind::Controller, PciIo, Record, Made);
      const ControllerProblem Problem = Made.Controller.Problem;
      // One whose class code cannot be read may be a USB host controller,
      // and the filter refuses it: it is listed.
      if (Problem == ControllerProblem::NotUsbHost) continue;
      // Counts just the controllers that are listed, after the skips above, and prints the heading
      // before the first of them. Without any, no heading appears and the check after the loop
      // reports it.
      if (Controllers++ == 0 && !Output.Sfo) {
        Out.Text("USB host controllers (the filter asks controller and port questions with scope ");
        Out.Hex(UsbFilter::Scope).Text("):").Line();
      }
      if (Output.Sfo) {
        ControllerRecords(Firmware, Pci.Handles[Index], PciIo, Made, Out);
      } else {
        ShowController(Firmware, Pci.Handles[Index], PciIo, Made, Out);
      }
    }
  }
  // Ends the scan before the interfaces are looked at; the message goes to standard error, so
  // standard output gets nothing from the scan.
  if (Controllers == 0) {
    Output.Err.Text("usbpolicy: the firmware lists no USB host controller").Line();
    return SHELL_NOT_FOUND;
  }
  HandleList Usb(Services, gEfiUsbIoProtocolGuid);
  // The heading depends on how many handles carry the protocol, before any is opened; one that
  // cannot be opened is then skipped without a line.
  if (!Output.Sfo) Out.Text(Usb.Count == 0 ? "USB interfaces: none" : "USB interfaces:").Line();
  for (UINTN Index = 0; Index < Usb.Count; ++Index) {
    auto *UsbIo = Get<EFI_USB_IO_PROTOCOL>(Services, Agent, Usb.Handles[Index], gEfiUsbIoProtocolGuid);
    if (UsbIo == nullptr) continue;
    Decision Made;
    Decide(Firmware, Usb.Handles[Index], HandleKind::Interface, UsbIo, Record, Made);
    if (Output.Sfo) {
      InterfaceRecords(Firmware, Usb.Handles[Index], Made, Out);
    } else {
      ShowInterface(Firmware, Usb.Handles[Index], Made, Out);
    }
  }
  // Having no USB interfaces still counts as success, as does an interface whose keys could not be
  // read: that shows in its own lines, not in the status.
  return SHELL_SUCCESS;
}
