// SPDX-License-Identifier: BSD-2-Clause-Patent
// The record's six tables, listed once. Everything that needs one thing per
// table (a board's counts, the image's board descriptor, the tools' dumps,
// the lint, the inspector's dump, diff and export, the benchmarks and the
// tests, and the build's reading of the descriptor) is made from this list,
// so that no two places can disagree on the tables' order, names, entry
// types or counts.
//
// USB_POLICY_TABLE_LIST(X) calls X(Name, NAME, Entry) for each table in the
// record's order: the record's member Name##Table points to entries of type
// Entry; a board defines Name##Table; its count is Name##Count (policy/Board.h,
// the board descriptor, the tools' configuration); the public header's
// count is USB_POLICY_##NAME##_COUNT. cmake/BoardDescriptor.cmake reads the
// list from this file as it stands.
//
// Firmware-free, and freestanding: the driver's build includes it too.
#ifndef USB_POLICY_TABLES_H_
#define USB_POLICY_TABLES_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

// clang-format off
#define USB_POLICY_TABLE_LIST(X) \
  X(Controller, CONTROLLER, CONTROLLER_POLICY_ENTRY) \
  X(Port, PORT, PORT_POLICY_ENTRY) \
  X(Device, DEVICE, DEVICE_POLICY_ENTRY) \
  X(Class0Setting, CLASS0_SETTING, DEVICE_SETTING_ENTRY) \
  X(Class1Setting, CLASS1_SETTING, INTERFACE_SETTING_ENTRY) \
  X(Class2Setting, CLASS2_SETTING, DEVICE_SETTING_ENTRY)
// clang-format on

namespace UsbPolicy {

// The tables by their position in the record.
#define USB_POLICY_TABLE_ID(Name, NAME, Entry) Name,
struct PolicyTable {
  enum Id : unsigned { USB_POLICY_TABLE_LIST(USB_POLICY_TABLE_ID) Count };
};
#undef USB_POLICY_TABLE_ID

struct TableDescription {
  const char *Name;       // as the record names it: "PortTable"
  const char *EntryType;  // "PORT_POLICY_ENTRY"
  UINTN EntrySize;
};

inline constexpr TableDescription PolicyTables[PolicyTable::Count] = {
#define USB_POLICY_TABLE_DESCRIPTION(Name, NAME, Entry) {#Name "Table", #Entry, sizeof(Entry)},
    USB_POLICY_TABLE_LIST(USB_POLICY_TABLE_DESCRIPTION)
#undef USB_POLICY_TABLE_DESCRIPTION
};

// A table as a type: its position and its entries' type, for code that
// reads one table's entries whichever table it is.
template <unsigned Position, typename EntryType>
struct TableType {
  static constexpr unsigned Id = Position;
  using Entry = EntryType;
};

// Calls Visit(TableType<...>{}) for each table, in the record's order.
template <typename Visitor>
constexpr void ForEachTable(Visitor &&Visit) {
#define USB_POLICY_TABLE_VISIT(Name, NAME, Entry) Visit(TableType<PolicyTable::Name, Entry>{});
  USB_POLICY_TABLE_LIST(USB_POLICY_TABLE_VISIT)
#undef USB_POLICY_TABLE_VISIT
}

// Calls Visit(TableType<...>{}) for the table at position Which (nothing
// past the last).
template <typename Visitor>
constexpr void VisitTable(unsigned Which, Visitor &&Visit) {
  ForEachTable([&](auto Table) {
    if (decltype(Table)::Id == Which)
      Visit(Table);
  });
}

// The record's pointer to the table at position Which (NULL past the last).
inline const void *RecordTable(const USB_POLICY_PROTOCOL &Record, unsigned Which) {
  switch (Which) {
#define USB_POLICY_TABLE_POINTER(Name, NAME, Entry) \
  case PolicyTable::Name:                           \
    return Record.Name##Table;
    USB_POLICY_TABLE_LIST(USB_POLICY_TABLE_POINTER)
#undef USB_POLICY_TABLE_POINTER
  }
  return nullptr;
}

}  // namespace UsbPolicy

#endif  // USB_POLICY_TABLES_H_
