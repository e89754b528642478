// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/board/SourceExport.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace UsbPolicySource {

namespace {

// Compares two entries byte for byte, so reserved bytes count as much as named fields: an entry
// that differs from a filler in a reserved byte alone is not taken for the filler. Entry has to be
// a plain record for memcmp to be valid on it.
template <typename Entry>
bool Same(const Entry &A, const Entry &B) {
  return std::memcmp(&A, &B, sizeof(Entry)) == 0;
}

// Tells a table its source left empty from one it filled. A filler that stands beside other
// entries is an entry like them and is written out, because dropping it would change the compiled
// table.
template <typename Entry>
bool OnlyFiller(const std::vector<Entry> &Table, const Entry &Filler) {
  return Table.size() == 1 && Same(Table[0], Filler);
}

// The array is taken by reference so that Size is deduced: a reserved field can change its length
// without a change here.
template <size_t Size>
bool Zero(const UINT8 (&Bytes)[Size]) {
  for (UINT8 Byte : Bytes) {
    if (Byte != 0) return false;
  }
  return true;
}

// Digits is the least number of digits after 0x, filled with zeros, and does not cut a longer
// value: Hex(0x1A, 4) gives 0x001A and Hex(0x1A) gives 0x1A. Sixteen digits, the most a UINT64
// needs, still fit in Text.
std::string Hex(UINT64 Value, int Digits = 0) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string Hex4(unsigned Value) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "%04x", Value);
  return Text;
}

// The separators become dashes because the name goes unquoted into a [controllers.NAME] heading,
// where a dot would start a nested table, and in front of the colon that begins the path in port =
// "NAME:PATH".
std::string ControllerName(UINT16 Id) {
  std::string Name = "pci-" + PciText(Id);
  for (char &C : Name) {
    if (C == ':' || C == '.') C = '-';
  }
  return Name;
}

// The path a port refusal names: one to six port numbers (0 to 254), then
// 0xFF padding to the end.
bool PathOf(const PORT_POLICY_ENTRY &Entry, std::string &Text) {
  size_t Length = 0;
  while (Length < USB_POLICY_PORT_PATH_LENGTH && Entry.PortPath[Length] != 0xFF) ++Length;
  if (Length == 0) return false;
  // A port number after the first 0xFF is no path a rule can say: 01 04 FF FF FF FF gives 1.4,
  // while 01 FF 04 FF FF FF returns false and leaves Text as it was.
  for (size_t Byte = Length; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
    if (Entry.PortPath[Byte] != 0xFF) return false;
  }
  Text.clear();
  for (size_t Byte = 0; Byte < Length; ++Byte) Text += (Byte == 0 ? "" : ".") + std::to_string(Entry.PortPath[Byte]);
  return true;
}

// The test covers each field a refusal fixes, because the rule's text carries the controller and
// nothing more. An entry with another scope, value or address would lose it in a rule, so it goes
// out as [[controller-entry]].
bool IsControllerRefusal(const CONTROLLER_POLICY_ENTRY &E) {
  return E.Address == 0 && E.ControllerId != USB_POLICY_ANY_CONTROLLER && E.Scope == USB_POLICY_ANY_SCOPE &&
         E.Flag == 0 && E.Value == 0;
}

// PathOf runs last, so when this returns true Path holds the text of this entry's path and the
// writer can use it straight after the call.
bool IsPortRefusal(const PORT_POLICY_ENTRY &E, std::string &Path) {
  return E.Scope == USB_POLICY_ANY_SCOPE && E.Value == 0 && PathOf(E, Path);
}

// A rule's text has no room for a Value or a scope. So an entry tagged with the scope of a place
// comes back as a [[device-entry]] with that number, not as a rule scoped to a controller or
// connector.
bool IsDeviceRule(const DEVICE_POLICY_ENTRY &E) {
  return E.Scope == USB_POLICY_ANY_SCOPE && E.Value == 0 && (E.Flag == 0 || E.Flag == 1);
}

// Expects an entry that passed IsDeviceRule, since Scope and Value are not looked at here.
// Wildcard fields are left out of the braces, apart from the device key handled first.
std::string DeviceRule(const DEVICE_POLICY_ENTRY &E) {
  std::string Keys;
  // The device key is also written when no class is given, so that an entry of wildcards alone
  // still has a key between its braces.
  if (E.VendorId != USB_POLICY_ANY_ID || E.ProductId != USB_POLICY_ANY_ID || E.Class == USB_POLICY_ANY_CLASS) {
    // Vendor 0x1234 with any product gives "1234:*", any vendor with product 0x5678 gives
    // "*:5678", and two wildcards give a bare "*".
    Keys = "device = \"" + (E.VendorId == USB_POLICY_ANY_ID ? std::string("*") : Hex4(E.VendorId)) +
           (E.VendorId == USB_POLICY_ANY_ID && E.ProductId == USB_POLICY_ANY_ID
                ? ""
                : ":" + (E.ProductId == USB_POLICY_ANY_ID ? std::string("*") : Hex4(E.ProductId))) +
           "\"";
    // A bare "*" narrows nothing once another key is there, so it is dropped: an entry whose one
    // set field is SubClass 1 becomes { subclass = 1 }.
    if (Keys == "device = \"*\"" &&
        (E.Class != USB_POLICY_ANY_CLASS || E.SubClass != USB_POLICY_ANY_CLASS || E.Protocol != USB_POLICY_ANY_CLASS)) {
      Keys.clear();
    }
  }
  auto Add = [&](const char *Key, UINT8 Value, bool Named) {
    if (Value == USB_POLICY_ANY_CLASS) return;
    const char *Name = Named ? ClassNameOf(Value) : nullptr;
    Keys += (Keys.empty() ? "" : ", ") + std::string(Key) + " = " +
            (Name != nullptr ? "\"" + std::string(Name) + "\"" : std::to_string(Value));
  };
  Add("class", E.Class, true);
  Add("subclass", E.SubClass, false);
  Add("protocol", E.Protocol, false);
  return std::string(E.Flag == 0 ? "refuse" : "allow") + " = { " + Keys + " }";
}

}  // namespace

// Works in three steps: it turns down tables a source cannot express, collects the controllers
// that refusal rules will name, then writes table by table in entry order, since the order of
// entries decides which one matches first. An entry becomes a rule when its predicate accepts it
// and is spelled out field by field otherwise. Error is left untouched on success, so a caller
// should test the returned text.
std::string SourceFromTables(const CompiledTables &Tables, const std::string &Board, const std::string &Origin,
                             std::string &Error) {
  // Besides rejecting the input, this keeps Devices.back() below from being called on an empty
  // vector.
  if (Tables.Controllers.empty() || Tables.Ports.empty() || Tables.Devices.empty() || Tables.Class0.empty() ||
      Tables.Class1.empty() || Tables.Class2.empty()) {
    Error = "a table has no entries: a board cannot give an empty table";
    return "";
  }
  // Address is not tested here because [[controller-entry]] has a key for it. Reserved bytes have
  // none, so without these loops they would vanish from the text unnoticed.
  for (const auto &E : Tables.Controllers) {
    if (E.Reserved != 0 || !Zero(E.Reserved1) || !Zero(E.Reserved2)) {
      Error = "a ControllerTable entry has reserved bytes that are not zero, which a source cannot give";
      return "";
    }
  }
  for (const auto &E : Tables.Ports) {
    if (!Zero(E.Reserved) || E.Reserved1 != 0) {
      Error = "a PortTable entry has reserved bytes that are not zero, which a source cannot give";
      return "";
    }
  }
  for (const auto &E : Tables.Devices) {
    if (!Zero(E.Reserved)) {
      Error = "a DeviceTable entry has reserved bytes that are not zero, which a source cannot give";
      return "";
    }
  }
  for (const auto &E : Tables.Class1) {
    if (!Zero(E.Reserved)) {
      Error = "a Class1SettingTable entry has reserved bytes that are not zero, which a source cannot give";
      return "";
    }
  }
  if (Tables.CombineSubOption > 1) {
    Error = "CombineSubOption is " + std::to_string(Tables.CombineSubOption) + ": a board has 0 or 1";
    return "";
  }

  // The controllers the rules name.
  std::map<UINT16, std::string> Named;
  std::string Path;
  // A lone filler is not written: the compiler adds it again by itself when the source gives the
  // table no entry.
  const bool ControllerRules = !OnlyFiller(Tables.Controllers, Fillers::Controller);
  const bool PortRules = !OnlyFiller(Tables.Ports, Fillers::Port);
  if (ControllerRules) {
    // Collected before any output because the declarations precede the rules that use them. Both
    // tables feed one map, so a controller refused as a whole and also by port is declared once.
    for (const auto &E : Tables.Controllers) {
      if (IsControllerRefusal(E)) Named[E.ControllerId] = ControllerName(E.ControllerId);
    }
  }
  if (PortRules) {
    for (const auto &E : Tables.Ports) {
      if (IsPortRefusal(E, Path)) Named[E.ControllerId] = ControllerName(E.ControllerId);
    }
  }
  // A copy, because the closing catch-all is taken off it and said by the default line instead.
  std::vector<DEVICE_POLICY_ENTRY> Devices = Tables.Devices;
  bool DefaultRefuse = false;
  DEVICE_POLICY_ENTRY Closing = Fillers::Device;
  Closing.Flag = 0;
  // Tests just the last entry; an equal catch-all further up is written where it stands. The
  // filler test is skipped after the pop, so an allow-everything entry followed by the closing
  // refusal is kept as an entry of its own.
  if (Same(Devices.back(), Closing)) {
    DefaultRefuse = true;
    Devices.pop_back();
  } else if (OnlyFiller(Devices, Fillers::Device)) {
    Devices.clear();
  }

  std::string Out;
  auto Line = [&](const std::string &Text = "") { Out += Text + "\n"; };
  Line("# Board " + Board + ": the tables read out of " + Origin + ", written as a policy source.");
  Line("# Compiled, it gives the same tables. Names are invented (an image holds none); entries that");
  Line("# no rule says exactly are written as they are. Override hooks are code, which no source gives.");
  Line("board = \"" + Board + "\"");
  Line(std::string("default = \"") + (DefaultRefuse ? "refuse" : "allow") + "\"");
  if (Tables.CombineSubOption == 1) Line("combine-sub-option = true");
  for (const auto &[Id, Name] : Named) {
    Line();
    Line("[controllers." + Name + "]");
    Line("pci = \"" + PciText(Id) + "\"");
  }
  if (ControllerRules) {
    for (const auto &E : Tables.Controllers) {
      Line();
      if (IsControllerRefusal(E)) {
        Line("[[rule]]");
        // The lookup finds a name made in the collecting pass, because both passes ask the same
        // predicate. If the two tests came to differ, operator[] would quietly add an empty name
        // here.
        Line("refuse = { controller = \"" + Named[E.ControllerId] + "\" }");
        continue;
      }
      Line("[[controller-entry]]");
      Line("controller-id = " + Hex(E.ControllerId, 4));
      Line("scope = " + Hex(E.Scope));
      Line("flag = " + std::to_string(E.Flag));
      Line("value = " + Hex(E.Value));
      if (E.Address != 0) Line("address = " + Hex(E.Address));
    }
  }
  if (PortRules) {
    for (const auto &E : Tables.Ports) {
      Line();
      if (IsPortRefusal(E, Path)) {
        Line("[[rule]]");
        Line("refuse = { port = \"" + Named[E.ControllerId] + ":" + Path + "\" }");
        continue;
      }
      std::string Bytes;
      for (size_t Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
        char Two[4];
        std::snprintf(Two, sizeof Two, "%02X", E.PortPath[Byte]);
        Bytes += (Byte == 0 ? "" : " ") + std::string(Two);
      }
      Line("[[port-entry]]");
      Line("controller-id = " + Hex(E.ControllerId, 4));
      Line("scope = " + Hex(E.Scope));
      Line("path = \"" + Bytes + "\"");
      Line("value = " + std::to_string(E.Value));
    }
  }
  for (const auto &E : Devices) {
    Line();
    if (IsDeviceRule(E)) {
      Line("[[rule]]");
      Line(DeviceRule(E));
      continue;
    }
    Line("[[device-entry]]");
    Line("scope = " + Hex(E.Scope));
    Line("vendor-id = " + Hex(E.VendorId, 4));
    Line("product-id = " + Hex(E.ProductId, 4));
    Line("class = " + Hex(E.Class, 2));
    Line("subclass = " + Hex(E.SubClass, 2));
    Line("protocol = " + Hex(E.Protocol, 2));
    Line("flag = " + std::to_string(E.Flag));
    Line("value = " + Hex(E.Value));
  }
  auto Setting = [&](UINT32 Vendor, UINT32 Product, UINT32 Id, UINT32 Value, unsigned Table, const UINT16 *Interface) {
    Line();
    Line("[[setting]]");
    Line("id = " + Hex(Id));
    Line("value = " + std::to_string(Value));
    // A zero vendor or product is left out, so a missing key has to compile to 0 for the tables to
    // come back the same.
    if (Vendor != 0) Line("vendor-id = " + Hex(Vendor, 4));
    if (Product != 0) Line("product-id = " + Hex(Product, 4));
    if (Interface != nullptr) Line("interface = " + std::to_string(*Interface));
    // Bits 8-15 of the identifier normally pick the table. The key is needed when the entry sits
    // elsewhere: an Id with 2 in those bits, found in table 0, gets table = 0.
    if ((Id & USB_POLICY_SETTING_CLASS_MASK) >> 8 != Table) Line("table = " + std::to_string(Table));
  };
  if (!OnlyFiller(Tables.Class0, Fillers::Class0)) {
    for (const auto &E : Tables.Class0) Setting(E.VendorId, E.ProductId, E.SettingId, E.Value, 0, nullptr);
  }
  if (!OnlyFiller(Tables.Class1, Fillers::Class1)) {
    for (const auto &E : Tables.Class1) Setting(E.VendorId, E.ProductId, E.SettingId, E.Value, 1, &E.Interface);
  }
  if (!OnlyFiller(Tables.Class2, Fillers::Class2)) {
    for (const auto &E : Tables.Class2) Setting(E.VendorId, E.ProductId, E.SettingId, E.Value, 2, nullptr);
  }
  return Out;
}

namespace {

template <typename Entry>
bool EntriesOf(const std::vector<uint8_t> &Bytes, std::vector<Entry> &Out, const char *Table, std::string &Error) {
  // Must come before the resize, whose division rounds down: 25 bytes of 8-byte entries would make
  // room for 24 bytes and memcpy would write one past them.
  if (Bytes.size() % sizeof(Entry) != 0) {
    Error = std::string(Table) + " holds " + std::to_string(Bytes.size()) + " bytes, no whole number of " +
            std::to_string(sizeof(Entry)) + "-byte entries";
    return false;
  }
  Out.resize(Bytes.size() / sizeof(Entry));
  // An empty vector may give a null data(), which memcpy does not accept even for a length of
  // zero.
  if (!Bytes.empty()) std::memcpy(Out.data(), Bytes.data(), Bytes.size());
  return true;
}

}  // namespace

// Stops at the first table that fails, which leaves the later ones empty, so Out is of use only on
// true. Lines stays empty as well: bytes carry no source lines, and AnswerAt reads Lines as soon
// as an entry refuses.
bool TablesFromBytes(const std::array<std::vector<uint8_t>, 6> &Bytes, UINT32 CombineSubOption, CompiledTables &Out,
                     std::string &Error) {
  Out = {};
  Out.CombineSubOption = CombineSubOption;
  return EntriesOf(Bytes[0], Out.Controllers, "ControllerTable", Error) &&
         EntriesOf(Bytes[1], Out.Ports, "PortTable", Error) && EntriesOf(Bytes[2], Out.Devices, "DeviceTable", Error) &&
         EntriesOf(Bytes[3], Out.Class0, "Class0SettingTable", Error) &&
         EntriesOf(Bytes[4], Out.Class1, "Class1SettingTable", Error) &&
         EntriesOf(Bytes[5], Out.Class2, "Class2SettingTable", Error);
}

}  // namespace UsbPolicySource
