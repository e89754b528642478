#include "tools/usbpolicy/PolicyTool.h"

#include "policy/Matching.h"

using namespace UsbPolicy;

namespace {

constexpr UINT32 Untouched32 = 0xA5A5A5A5;
constexpr UINT16 Untouched16 = 0xA5A5;
constexpr UINT8 Untouched8 = 0xA5;

// A key with wildcard meaning prints as '*' when it holds the wildcard.
TextOut &Key(TextOut &Out, const char *Name, UINT64 Value, bool IsWildcard, unsigned Digits) {
  Out.Text(Name).Char(' ');
  return IsWildcard ? Out.Text("*") : Out.Hex(Value, Digits);
}

void PortPath(TextOut &Out, const UINT8 *Path) {
  for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
    if (Byte != 0) Out.Char(' ');
    Out.Byte(Path[Byte]);
  }
}

void Row(TextOut &Out, UINTN Index) { Out.Text("  #").Decimal(Index).Text(Index < 10 ? "   " : "  "); }

void ControllerRow(TextOut &Out, const CONTROLLER_POLICY_ENTRY &E) {
  Key(Out, "ControllerId", E.ControllerId, E.ControllerId == USB_POLICY_ANY_CONTROLLER, 4).Text("  ");
  Key(Out, "Scope", E.Scope, E.Scope == USB_POLICY_ANY_SCOPE, 2).Text("  Flag ").Decimal(E.Flag);
  Out.Text("  Value ").Hex(E.Value).Text("  Address ").Hex(E.Address);
}

void PortRow(TextOut &Out, const PORT_POLICY_ENTRY &E) {
  Out.Text("ControllerId ").Hex(E.ControllerId, 4).Text("  ");
  Key(Out, "Scope", E.Scope, E.Scope == USB_POLICY_ANY_SCOPE, 2).Text("  PortPath ");
  PortPath(Out, E.PortPath);
  Out.Text("  Value ").Decimal(E.Value);
}

void DeviceRow(TextOut &Out, const DEVICE_POLICY_ENTRY &E) {
  Key(Out, "Scope", E.Scope, E.Scope == USB_POLICY_ANY_SCOPE, 2).Text("  ");
  Key(Out, "Vendor", E.VendorId, E.VendorId == USB_POLICY_ANY_ID, 4).Text("  ");
  Key(Out, "Product", E.ProductId, E.ProductId == USB_POLICY_ANY_ID, 4).Text("  ");
  Key(Out, "Class", E.Class, E.Class == USB_POLICY_ANY_CLASS, 2).Text("  ");
  Key(Out, "SubClass", E.SubClass, E.SubClass == USB_POLICY_ANY_CLASS, 2).Text("  ");
  Key(Out, "Protocol", E.Protocol, E.Protocol == USB_POLICY_ANY_CLASS, 2);
  Out.Text("  Flag ").Decimal(E.Flag).Text("  Value ").Hex(E.Value);
}

void SettingRow(TextOut &Out, const DEVICE_SETTING_ENTRY &E) {
  Out.Text("Vendor ").Hex(E.VendorId, 4).Text("  Product ").Hex(E.ProductId, 4);
  Out.Text("  SettingId ").Hex(E.SettingId).Text("  Value ").Decimal(E.Value);
}

void InterfaceRow(TextOut &Out, const INTERFACE_SETTING_ENTRY &E) {
  Out.Text("Vendor ").Hex(E.VendorId, 4).Text("  Product ").Hex(E.ProductId, 4);
  Out.Text("  Interface ").Decimal(E.Interface).Text("  SettingId ").Hex(E.SettingId);
  Out.Text("  Value ").Decimal(E.Value);
}

template <typename Entry, typename Printer>
void Table(TextOut &Out, const char *Name, const Entry *Entries, UINTN Count, Printer PrintRow) {
  Out.Text(Name).Text(" (").Decimal(Count).Text(" entries scanned)");
  if (Entries == nullptr) {
    Out.Text(": NULL").Line();
    return;
  }
  Out.Text(" at ").Hex(reinterpret_cast<UINTN>(Entries)).Line();
  for (UINTN Index = 0; Index < Count; ++Index) {
    Row(Out, Index);
    PrintRow(Out, Entries[Index]);
    Out.Line();
  }
}

template <typename Entry, typename Printer>
void Matched(TextOut &Out, const char *Name, const Entry *Table, const Entry *Found, Printer PrintRow) {
  Out.Text("  explain: ").Text(Name).Text(" entry #").Decimal(static_cast<UINTN>(Found - Table)).Text(" matched first:");
  Out.Line();
  Out.Text("    ");
  PrintRow(Out, *Found);
  Out.Line();
}

void Explain(TextOut &Out, const char *Text) { Out.Text("  explain: ").Text(Text).Line(); }

// A hook answered when the operation's result is not the tables' answer.
void CompareWithTables(TextOut &Out, bool SameAsTables) {
  if (!SameAsTables) Explain(Out, "the answer is not the tables' answer: the driver's override hook answered");
}

// Ends the line that names the call with the status it returned.
void Returned(TextOut &Out, EFI_STATUS Status) { Out.Text(" -> ").Status(Status).Line(); }

bool TablesPresent(TextOut &Out, const void *Table, const char *Name) {
  if (Table != nullptr) return true;
  Out.Text("  explain: the record's ").Text(Name).Text(" is NULL").Line();
  return false;
}

EFI_STATUS Setup(const Command &Q, USB_POLICY_PROTOCOL *P, TextOut &Out) {
  UINT8 Value = Untouched8;
  const EFI_STATUS Status = P->GetSetupOption(P, Q.Selector, &Value);
  Out.Text("GetSetupOption(Selector ").Hex(Q.Selector).Text(")");
  Returned(Out, Status);
  if (Status == EFI_SUCCESS) Out.Text("  Value ").Hex(Value).Line();
  if (!Q.Explain) return EFI_SUCCESS;
  Out.Text("  explain: record SetupEnable ").Hex(P->SetupEnable).Text(", SetupSubOption ").Hex(P->SetupSubOption);
  Out.Line();
  switch (Q.Selector) {
    case USB_POLICY_SETUP_ENABLE:
    case USB_POLICY_SETUP_ENABLE_ALIAS: Explain(Out, "selectors 1 and 255 report SetupEnable"); break;
    case USB_POLICY_SETUP_SUB_OPTION:
      Explain(Out, P->SetupEnable == 1 ? "selector 2 reports SetupSubOption, since SetupEnable is 1"
                                       : "selector 2 reports 0: SetupSubOption counts only while SetupEnable is 1");
      break;
    case USB_POLICY_SETUP_EFFECTIVE:
      Explain(Out, "selector 3 reports SetupEnable, or SetupSubOption while SetupEnable is 1 in a build with "
                   "CombineSubOption 1");
      break;
    default: Explain(Out, "only selectors 1, 2, 3 and 255 exist: EFI_INVALID_PARAMETER"); break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Controller(const Command &Q, USB_POLICY_PROTOCOL *P, TextOut &Out) {
  CONTROLLER_POLICY Policy = {Untouched8, {0, 0, 0}, Untouched32};
  const EFI_STATUS Status = P->GetControllerPolicy(P, Q.Scope, Q.ControllerId, &Policy);
  Out.Text("GetControllerPolicy(Scope ").Hex(Q.Scope).Text(", ControllerId ").Hex(Q.ControllerId, 4).Text(")");
  Returned(Out, Status);
  if (Status == EFI_SUCCESS) Out.Text("  Flag ").Decimal(Policy.Flag).Text("  Value ").Hex(Policy.Value).Line();
  if (!Q.Explain || !TablesPresent(Out, P->ControllerTable, "ControllerTable")) return EFI_SUCCESS;
  const CONTROLLER_POLICY_ENTRY *Found =
      FindControllerEntry(P->ControllerTable, USB_POLICY_CONTROLLER_COUNT, Q.Scope, Q.ControllerId);
  if (Found != nullptr) {
    Matched(Out, "ControllerTable", P->ControllerTable, Found, ControllerRow);
    CompareWithTables(Out, Status == EFI_SUCCESS && Policy.Flag == Found->Flag && Policy.Value == Found->Value);
  } else {
    Explain(Out, "no ControllerTable entry matched: EFI_NOT_FOUND, the result is left untouched");
    CompareWithTables(Out, Status == EFI_NOT_FOUND);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Port(const Command &Q, USB_POLICY_PROTOCOL *P, TextOut &Out) {
  UINT8 Path[USB_POLICY_PORT_PATH_LENGTH];
  for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) Path[Byte] = Q.PortPath[Byte];
  UINT8 Value = Untouched8;
  const EFI_STATUS Status = P->GetPortPolicy(P, Q.Scope, Q.ControllerId, Path, &Value);
  Out.Text("GetPortPolicy(Scope ").Hex(Q.Scope).Text(", ControllerId ").Hex(Q.ControllerId, 4).Text(", PortPath ");
  PortPath(Out, Q.PortPath);
  Out.Text(")");
  Returned(Out, Status);
  if (Status == EFI_SUCCESS || Status == EFI_NOT_FOUND) Out.Text("  Value ").Decimal(Value).Line();
  if (!Q.Explain || !TablesPresent(Out, P->PortTable, "PortTable")) return EFI_SUCCESS;
  const PORT_POLICY_ENTRY *Found = FindPortEntry(P->PortTable, USB_POLICY_PORT_COUNT, Q.Scope, Q.ControllerId, Path);
  if (Found != nullptr) {
    Matched(Out, "PortTable", P->PortTable, Found, PortRow);
    CompareWithTables(Out, Status == EFI_SUCCESS && Value == Found->Value);
  } else {
    Explain(Out, "no PortTable entry matched (controller and all six path bytes compare exactly):");
    Explain(Out, "EFI_NOT_FOUND with the default 1 for an unlisted port");
    CompareWithTables(Out, Status == EFI_NOT_FOUND && Value == 1);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Device(const Command &Q, USB_POLICY_PROTOCOL *P, TextOut &Out) {
  const UINT16 Scope = static_cast<UINT16>(Q.Scope);
  UINT8 Flag = Untouched8;
  UINT16 Value = Untouched16;
  const EFI_STATUS Status =
      P->GetDevicePolicy(P, Scope, Q.VendorId, Q.ProductId, Q.Class, Q.SubClass, Q.Protocol, &Flag, &Value);
  Out.Text("GetDevicePolicy(Scope ").Hex(Scope).Text(", Vendor ").Hex(Q.VendorId, 4).Text(", Product ");
  Out.Hex(Q.ProductId, 4).Text(", Class ").Hex(Q.Class, 2).Text(", SubClass ").Hex(Q.SubClass, 2);
  Out.Text(", Protocol ").Hex(Q.Protocol, 2).Text(")");
  Returned(Out, Status);
  if (Status == EFI_SUCCESS || Status == EFI_NOT_FOUND) {
    Out.Text("  Flag ").Decimal(Flag);
    if (Status == EFI_SUCCESS) Out.Text("  Value ").Hex(Value);
    Out.Line();
  }
  if (!Q.Explain || !TablesPresent(Out, P->DeviceTable, "DeviceTable")) return EFI_SUCCESS;
  const DEVICE_POLICY_ENTRY *Found = FindDeviceEntry(P->DeviceTable, USB_POLICY_DEVICE_COUNT, Scope, Q.VendorId,
                                                     Q.ProductId, Q.Class, Q.SubClass, Q.Protocol);
  if (Found != nullptr) {
    Matched(Out, "DeviceTable", P->DeviceTable, Found, DeviceRow);
    CompareWithTables(Out, Status == EFI_SUCCESS && Flag == Found->Flag && Value == Found->Value);
  } else {
    Explain(Out, "no DeviceTable entry matched: EFI_NOT_FOUND with the default flag 1");
    CompareWithTables(Out, Status == EFI_NOT_FOUND && Flag == 1);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Setting(const Command &Q, USB_POLICY_PROTOCOL *P, TextOut &Out) {
  UINT32 Value = 0;
  const EFI_STATUS Status =
      P->GetDeviceSetting(P, 0, Q.VendorId, Q.ProductId, Q.Interface, 0, Q.SettingId, &Value);
  Out.Text("GetDeviceSetting(Vendor ").Hex(Q.VendorId, 4).Text(", Product ").Hex(Q.ProductId, 4);
  Out.Text(", Interface ").Decimal(Q.Interface).Text(", SettingId ").Hex(Q.SettingId).Text(")");
  Returned(Out, Status);
  Out.Text("  Value ").Decimal(Value).Text(" (").Hex(Value).Text(")").Line();
  if (!Q.Explain) return EFI_SUCCESS;

  const DEVICE_SETTING_ENTRY *Device = nullptr;
  const INTERFACE_SETTING_ENTRY *Interface = nullptr;
  bool Looked = true;
  const SettingKind Kind = SettingKindOf(Q.SettingId);
  switch (Kind) {
    case SettingKind::DeviceSetting:
    case SettingKind::GlobalSetting:
      Explain(Out, Kind == SettingKind::GlobalSetting
                       ? "class 0, identifier > 31: a global setting (entries with vendor and product 0)"
                       : "class 0, identifier <= 31: a per-device setting of Class0SettingTable");
      if (!TablesPresent(Out, P->Class0SettingTable, "Class0SettingTable")) return EFI_SUCCESS;
      Device = FindClass0SettingEntry(P->Class0SettingTable, USB_POLICY_CLASS0_SETTING_COUNT, Kind, Q.VendorId,
                                      Q.ProductId, Q.SettingId);
      if (Device != nullptr) Matched(Out, "Class0SettingTable", P->Class0SettingTable, Device, SettingRow);
      break;
    case SettingKind::InterfaceSetting:
      if (Q.Interface >= USB_POLICY_INTERFACE_LIMIT) {
        Explain(Out, "class 1 needs an interface below 256: EFI_INVALID_PARAMETER");
        return EFI_SUCCESS;
      }
      Explain(Out, "class 1: a per-interface setting of Class1SettingTable");
      if (!TablesPresent(Out, P->Class1SettingTable, "Class1SettingTable")) return EFI_SUCCESS;
      Interface = FindInterfaceSettingEntry(P->Class1SettingTable, USB_POLICY_CLASS1_SETTING_COUNT, Q.VendorId,
                                            Q.ProductId, Q.Interface, Q.SettingId);
      if (Interface != nullptr) Matched(Out, "Class1SettingTable", P->Class1SettingTable, Interface, InterfaceRow);
      break;
    case SettingKind::Class2Setting:
      Explain(Out, "class 2: a setting of Class2SettingTable");
      if (!TablesPresent(Out, P->Class2SettingTable, "Class2SettingTable")) return EFI_SUCCESS;
      Device = FindDeviceSettingEntry(P->Class2SettingTable, USB_POLICY_CLASS2_SETTING_COUNT, Q.VendorId,
                                      Q.ProductId, Q.SettingId);
      if (Device != nullptr) Matched(Out, "Class2SettingTable", P->Class2SettingTable, Device, SettingRow);
      break;
    case SettingKind::NoLookup:
      Looked = false;
      Explain(Out, "bits 8-15 of the identifier select no table: EFI_SUCCESS without a lookup, value untouched");
      break;
  }
  if (!Looked) return EFI_SUCCESS;
  const UINT32 *Found = Device != nullptr ? &Device->Value : Interface != nullptr ? &Interface->Value : nullptr;
  if (Found == nullptr) {
    Explain(Out, "no entry matched (every key compares exactly): EFI_NOT_FOUND, value untouched");
    CompareWithTables(Out, Status == EFI_NOT_FOUND);
  } else {
    CompareWithTables(Out, Status == EFI_SUCCESS && Value == *Found);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Index(const Command &Q, USB_POLICY_PROTOCOL *P, TextOut &Out) {
  CONTROLLER_ADDRESS Result = {Untouched32, Untouched32};
  const EFI_STATUS Status = P->GetControllerByIndex(P, Q.Index, Q.Scope, &Result);
  Out.Text("GetControllerByIndex(Index ").Decimal(Q.Index).Text(", Scope ").Hex(Q.Scope).Text(")");
  Returned(Out, Status);
  if (Status == EFI_SUCCESS) Out.Text("  Address ").Hex(Result.Address).Text("  Value ").Hex(Result.Value).Line();
  if (Q.Explain) {
    Explain(Out, "answered from the driver's own built-in controller table, not the record's ControllerTable;");
    Explain(Out, "the table's last entry is never handed out, and an entry needs Flag 1, this exact Scope and a");
    Explain(Out, "non-zero Address (EFI_UNSUPPORTED otherwise)");
  }
  return EFI_SUCCESS;
}

bool SlotPresent(const Command &Q, const USB_POLICY_PROTOCOL &P) {
  switch (Q.Which) {
    case Subcommand::Setup: return P.GetSetupOption != nullptr;
    case Subcommand::Controller: return P.GetControllerPolicy != nullptr;
    case Subcommand::Port: return P.GetPortPolicy != nullptr;
    case Subcommand::Device: return P.GetDevicePolicy != nullptr;
    case Subcommand::Setting: return P.GetDeviceSetting != nullptr;
    case Subcommand::Index: return P.GetControllerByIndex != nullptr;
    default: return false;
  }
}

}  // namespace

void PrintUsage(TextOut &Out) {
  for (const char *const *Line = UsageText; *Line != nullptr; ++Line) Out.Text(*Line).Line();
}

void DumpRecord(USB_POLICY_PROTOCOL *P, UINTN HandleCount, TextOut &Out) {
  Out.Text("USB_POLICY_PROTOCOL: ").Decimal(HandleCount).Text(HandleCount == 1 ? " handle carries" : " handles carry");
  Out.Text(" the protocol; record at ").Hex(reinterpret_cast<UINTN>(P)).Line();
  Out.Text("  SetupEnable ").Hex(P->SetupEnable, 2).Text("  SetupSubOption ").Hex(P->SetupSubOption, 2).Line();
  const void *const Slots[] = {reinterpret_cast<const void *>(P->GetSetupOption),
                               reinterpret_cast<const void *>(P->GetControllerPolicy),
                               reinterpret_cast<const void *>(P->GetPortPolicy),
                               reinterpret_cast<const void *>(P->GetDevicePolicy),
                               reinterpret_cast<const void *>(P->GetDeviceSetting),
                               reinterpret_cast<const void *>(P->GetControllerByIndex)};
  unsigned Missing = 0;
  for (UINTN Slot = 0; Slot < 6; ++Slot) {
    if (Slots[Slot] == nullptr) {
      Out.Text("  operation slot ").Decimal(Slot).Text(" is NULL").Line();
      ++Missing;
    }
  }
  if (Missing == 0) Out.Text("  all six operations present").Line();
  Table(Out, "ControllerTable", P->ControllerTable, USB_POLICY_CONTROLLER_COUNT, ControllerRow);
  Table(Out, "PortTable", P->PortTable, USB_POLICY_PORT_COUNT, PortRow);
  Table(Out, "DeviceTable", P->DeviceTable, USB_POLICY_DEVICE_COUNT, DeviceRow);
  Table(Out, "Class0SettingTable", P->Class0SettingTable, USB_POLICY_CLASS0_SETTING_COUNT, SettingRow);
  Table(Out, "Class1SettingTable", P->Class1SettingTable, USB_POLICY_CLASS1_SETTING_COUNT, InterfaceRow);
  Table(Out, "Class2SettingTable", P->Class2SettingTable, USB_POLICY_CLASS2_SETTING_COUNT, SettingRow);
}

EFI_STATUS RunQuery(const Command &Q, USB_POLICY_PROTOCOL *P, TextOut &Out) {
  if (!SlotPresent(Q, *P)) {
    Out.Text("usbpolicy: the record's slot for this operation is NULL").Line();
    return EFI_UNSUPPORTED;
  }
  switch (Q.Which) {
    case Subcommand::Setup: return Setup(Q, P, Out);
    case Subcommand::Controller: return Controller(Q, P, Out);
    case Subcommand::Port: return Port(Q, P, Out);
    case Subcommand::Device: return Device(Q, P, Out);
    case Subcommand::Setting: return Setting(Q, P, Out);
    case Subcommand::Index: return Index(Q, P, Out);
    default: return EFI_INVALID_PARAMETER;
  }
}
