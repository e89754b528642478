// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/BoardExport.h"

#include <cstddef>
#include <cstring>

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"
#include "tools/inspect/DriverImage.h"
#include "tools/inspect/Text.h"

namespace UsbPolicyInspect {
namespace {

// One field of an entry: its name, where it lies and how it is written (an
// array of Count elements of Size bytes, or one value when Count is 0).
struct EntryField {
  // The member's own spelling, which EntryText writes after a dot as a designator.
  const char *Name;
  // Size is that of one element, so an array of three bytes has Size 1 and Count 3, while a single
  // UINT32 has Size 4 and Count 0.
  size_t Offset, Size, Count;
};

#define USB_POLICY_FIELD(Type, Name) \
  { #Name, offsetof(Type, Name), sizeof(Type::Name), 0 }
#define USB_POLICY_ARRAY(Type, Name) \
  { #Name, offsetof(Type, Name), sizeof(Type::Name[0]), sizeof(Type::Name) / sizeof(Type::Name[0]) }

// Designators in C++ must follow the order in which the members are declared, so each list keeps
// the order of its struct. CoveredBytes adds up sizes and would not notice two fields swapped.
constexpr EntryField ControllerFields[] = {
    USB_POLICY_FIELD(CONTROLLER_POLICY_ENTRY, Address),      USB_POLICY_FIELD(CONTROLLER_POLICY_ENTRY, Reserved),
    USB_POLICY_FIELD(CONTROLLER_POLICY_ENTRY, ControllerId), USB_POLICY_ARRAY(CONTROLLER_POLICY_ENTRY, Reserved1),
    USB_POLICY_FIELD(CONTROLLER_POLICY_ENTRY, Scope),        USB_POLICY_FIELD(CONTROLLER_POLICY_ENTRY, Flag),
    USB_POLICY_ARRAY(CONTROLLER_POLICY_ENTRY, Reserved2),    USB_POLICY_FIELD(CONTROLLER_POLICY_ENTRY, Value),
};
constexpr EntryField PortFields[] = {
    USB_POLICY_FIELD(PORT_POLICY_ENTRY, ControllerId), USB_POLICY_ARRAY(PORT_POLICY_ENTRY, Reserved),
    USB_POLICY_FIELD(PORT_POLICY_ENTRY, Scope),        USB_POLICY_ARRAY(PORT_POLICY_ENTRY, PortPath),
    USB_POLICY_FIELD(PORT_POLICY_ENTRY, Value),        USB_POLICY_FIELD(PORT_POLICY_ENTRY, Reserved1),
};
constexpr EntryField DeviceFields[] = {
    USB_POLICY_FIELD(DEVICE_POLICY_ENTRY, Scope),     USB_POLICY_FIELD(DEVICE_POLICY_ENTRY, VendorId),
    USB_POLICY_FIELD(DEVICE_POLICY_ENTRY, ProductId), USB_POLICY_FIELD(DEVICE_POLICY_ENTRY, Class),
    USB_POLICY_FIELD(DEVICE_POLICY_ENTRY, SubClass),  USB_POLICY_FIELD(DEVICE_POLICY_ENTRY, Protocol),
    USB_POLICY_FIELD(DEVICE_POLICY_ENTRY, Flag),      USB_POLICY_FIELD(DEVICE_POLICY_ENTRY, Value),
    USB_POLICY_ARRAY(DEVICE_POLICY_ENTRY, Reserved),
};
constexpr EntryField DeviceSettingFields[] = {
    USB_POLICY_FIELD(DEVICE_SETTING_ENTRY, VendorId),
    USB_POLICY_FIELD(DEVICE_SETTING_ENTRY, ProductId),
    USB_POLICY_FIELD(DEVICE_SETTING_ENTRY, SettingId),
    USB_POLICY_FIELD(DEVICE_SETTING_ENTRY, Value),
};
constexpr EntryField InterfaceSettingFields[] = {
    USB_POLICY_FIELD(INTERFACE_SETTING_ENTRY, VendorId),  USB_POLICY_FIELD(INTERFACE_SETTING_ENTRY, ProductId),
    USB_POLICY_FIELD(INTERFACE_SETTING_ENTRY, Interface), USB_POLICY_ARRAY(INTERFACE_SETTING_ENTRY, Reserved),
    USB_POLICY_FIELD(INTERFACE_SETTING_ENTRY, SettingId), USB_POLICY_FIELD(INTERFACE_SETTING_ENTRY, Value),
};

#undef USB_POLICY_FIELD
#undef USB_POLICY_ARRAY

// Adds up the bytes the fields span: a single value of 8 bytes counts 8, an array of three bytes
// counts 1 * 3. Shape compares the sum with the entry's size at compile time, so a member added to
// an entry but not to its list, or padding between members, stops the build.
template <size_t Count>
constexpr size_t CoveredBytes(const EntryField (&Fields)[Count]) {
  size_t Bytes = 0;
  for (const EntryField &Field : Fields) Bytes += Field.Size * (Field.Count == 0 ? 1 : Field.Count);
  return Bytes;
}

// The fields of each kind of entry, in its order. Every byte of an entry is
// some field's: the file then fixes them all.
template <typename Entry>
struct Shape;
// Ties an entry type to its list, so that EntryText finds the fields from the type alone. A type
// without a line below has a Shape that is declared but not defined, and using it does not
// compile.
#define USB_POLICY_SHAPE(Entry, List)                                  \
  template <>                                                          \
  struct Shape<Entry> {                                                \
    static constexpr const EntryField *Fields = List;                  \
    static constexpr size_t FieldCount = sizeof List / sizeof List[0]; \
    static_assert(CoveredBytes(List) == sizeof(Entry), #Entry);        \
  };
USB_POLICY_SHAPE(CONTROLLER_POLICY_ENTRY, ControllerFields)
USB_POLICY_SHAPE(PORT_POLICY_ENTRY, PortFields)
USB_POLICY_SHAPE(DEVICE_POLICY_ENTRY, DeviceFields)
USB_POLICY_SHAPE(DEVICE_SETTING_ENTRY, DeviceSettingFields)
USB_POLICY_SHAPE(INTERFACE_SETTING_ENTRY, InterfaceSettingFields)
#undef USB_POLICY_SHAPE

uint64_t Value(const uint8_t *Bytes, size_t Size) {
  // The bytes go to the front of a zeroed 64-bit value, so on a little-endian host 34 12 with Size
  // 2 gives 0x1234. Size must not exceed 8.
  uint64_t V = 0;
  std::memcpy(&V, Bytes, Size);
  return V;
}

// "{.Address = 0x0, ..., .Reserved2 = {0x0, 0x0, 0x0}, .Value = 0x0}"
template <typename Entry>
std::string EntryText(const uint8_t *One) {
  std::string Text = "{";
  for (size_t Index = 0; Index < Shape<Entry>::FieldCount; ++Index) {
    const EntryField &Field = Shape<Entry>::Fields[Index];
    Text += std::string(Index == 0 ? "" : ", ") + "." + Field.Name + " = ";
    if (Field.Count == 0) {
      Text += Hex(Value(One + Field.Offset, Field.Size));
      continue;
    }
    Text += "{";
    for (size_t Element = 0; Element < Field.Count; ++Element) {
      // Offset is where the array starts: element 2 of a UINT16 array at offset 4 is read at 4 + 2
      // * 2 = 8.
      Text += (Element == 0 ? "" : ", ") + Hex(Value(One + Field.Offset + Element * Field.Size, Field.Size));
    }
    Text += "}";
  }
  return Text + "}";
}

}  // namespace

std::vector<std::string> BoardFile(const BoardTables &Tables, std::string &Error) {
  // The name goes into a comment line of the generated source, so it is checked before a line is
  // built. Error quotes it escaped, since a refused name may hold odd characters.
  if (!BoardNameAccepted(Tables.Board)) {
    Error = "the board name '" + Escaped(Tables.Board) + "' is not one a build accepts";
    return {};
  }
  std::vector<std::string> Lines = {
      "// SPDX-License-Identifier: BSD-2-Clause-Patent",
      "// Board " + Tables.Board + ": the tables and CombineSubOption read out of a driver image",
      "// by usbpolicy-inspect export. Built as a board configuration, it gives the same table bytes.",
      "// The image's override hooks are code, which an image does not give back: this file keeps",
      "// the declining defaults of UsbPolicy::BoardDefaults, whatever hooks the image was built with.",
      "#pragma once",
      "#include \"policy/Board.h\"",
      "",
      "// Tables are laid out by the exporter, one entry to a line.",
      "// clang-format off",
      "struct UsbPolicyBoard : UsbPolicy::BoardDefaults {",
  };
  // The lambda gets a tag whose Entry type picks the Shape and whose Id picks the description and
  // the bytes. Its return leaves one table, not BoardFile, so a failure is carried out through
  // Error.
  UsbPolicy::ForEachTable([&](auto Type) {
    using Entry = typename decltype(Type)::Entry;
    const UsbPolicy::TableDescription &Table = UsbPolicy::PolicyTables[Type.Id];
    const std::vector<uint8_t> &Bytes = Tables.Bytes[Type.Id];
    // C++ has no arrays of length zero, and a size that is no multiple of the entry would make the
    // loop below read past the end of the bytes.
    if (Bytes.empty() || Bytes.size() % sizeof(Entry) != 0) {
      if (Error.empty()) Error = std::string(Table.Name) + " has no entries: a board file cannot give an empty table";
      return;
    }
    Lines.push_back("  static constexpr " + std::string(Table.EntryType) + " " + Table.Name + "[] = {");
    for (size_t At = 0; At < Bytes.size(); At += sizeof(Entry)) {
      Lines.push_back("      " + EntryText<Entry>(Bytes.data() + At) + ",");
    }
    Lines.push_back("  };");
  });
  // Lines may already hold some tables, so they are dropped and the caller gets an empty vector.
  // Error is not cleared in this function: a caller must pass it empty, or a good export is thrown
  // away too.
  if (!Error.empty()) return {};
  Lines.push_back("  static constexpr UINT32 CombineSubOption = " + std::to_string(Tables.CombineSubOption) + ";");
  Lines.push_back("};");
  Lines.push_back("// clang-format on");
  return Lines;
}

}  // namespace UsbPolicyInspect
