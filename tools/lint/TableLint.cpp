// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/lint/TableLint.h"

#include <cstdio>
#include <cstring>

#include "policy/Matching.h"
#include "tools/TableKeys.h"

namespace UsbPolicyLint {
namespace {

using namespace UsbPolicy;

// Finds table entries that queries cannot reach and keys that only look like wildcards. Lint goes
// through the tables one after another: Shadowed compares pairs of entries with Covers, then
// EveryEntry hands single entries to the checks that suit the table. EntryKeys describes the keys
// of each entry type, so one template serves several tables. The checks append to one shared list,
// so findings are grouped by table with the shadowed entries first, and one entry can have
// several.
std::string Hex(UINT64 Value, int Digits = 0) {
  char Text[24];
  // Digits is a minimum width filled with zeros, not a limit: Hex(0x2A, 4) gives 0x002A and
  // Hex(0x2A) gives 0x2A.
  std::snprintf(Text, sizeof Text, "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

template <typename Entry>
UINT64 KeyValue(const Entry &One, const KeyField &Key) {
  return FieldValue(One, Key.Offset, Key.Size);
}

// An earlier entry shadows a later one when, key by key, every argument the
// later entry's key meets is met by the earlier entry's key too: the
// earlier key is a wildcard, or neither is and they compare alike.
template <typename Entry>
bool Covers(const Entry &Earlier, const Entry &Later) {
  for (const KeyField &Key : EntryKeys<Entry>::Keys) {
    const UINT64 EarlierValue = KeyValue(Earlier, Key), LaterValue = KeyValue(Later, Key);
    // Tested before the later key, so that a wildcard meeting a wildcard counts as covered.
    if (IsWildcard(Key, EarlierValue)) continue;
    // An exact earlier key cannot cover a later wildcard, which meets other arguments too. With
    // two keys, (any, 5) covers (3, 5) but not (3, any). Bits outside EntryMask do not count.
    if (IsWildcard(Key, LaterValue) || (EarlierValue & Key.EntryMask) != (LaterValue & Key.EntryMask)) return false;
  }
  return true;
}

template <typename Entry>
void Shadowed(std::vector<Finding> &Out, const char *Table, TableView<Entry> View, const char *Operation) {
  const Entry *Entries = View.Entries;
  const UINTN Count = View.Count;
  // Entry 0 has nothing before it, so the search starts at 1. The break below reports an entry
  // once, for the first entry that covers it. An entry covered only by several earlier ones
  // together is not found, as the comparison is pair by pair.
  for (UINTN Later = 1; Later < Count; ++Later) {
    for (UINTN Earlier = 0; Earlier < Later; ++Earlier) {
      if (!Covers(Entries[Earlier], Entries[Later])) continue;
      // Compares whole entries, not just keys, so an entry with the same keys but a different
      // answer is reported as matched and not as a duplicate.
      const bool Same = std::memcmp(&Entries[Earlier], &Entries[Later], sizeof(Entry)) == 0;
      Out.push_back({Table, Later,
                     std::string("unreachable") + Operation + ": " +
                         (Same ? "an exact duplicate of entry " + std::to_string(Earlier)
                               : "entry " + std::to_string(Earlier) + " matches every query it matches")});
      break;
    }
  }
}

// Key values that look like a wildcard but are none: an exact key holding
// the value other tables use as their wildcard, or a key whose compared bits
// hold the wildcard while the whole value is not it.
template <typename Entry>
void Lookalikes(std::vector<Finding> &Out, const char *Table, const char *TableProse, UINTN Index, const Entry &One) {
  for (const KeyField &Key : EntryKeys<Entry>::Keys) {
    const UINT64 Value = KeyValue(One, Key);
    // NoValue in Lookalike or Wildcard means the key has no such value and switches that test off.
    // For a key with Wildcard 0xFFFFFFFF and EntryMask 0xFFFF, the value 0x0000FFFF lands in the
    // second branch: its compared bits agree, but the whole value differs.
    if (Key.Lookalike != NoValue && Value == Key.Lookalike) {
      Out.push_back({Table, Index,
                     std::string(Key.Name) + " " + Hex(Value) + " is no wildcard in " + TableProse +
                         ": the entry matches only " + Key.Argument + " " + Hex(Value)});
    } else if (Key.Wildcard != NoValue && !IsWildcard(Key, Value) &&
               (Value & Key.EntryMask) == (Key.Wildcard & Key.EntryMask)) {
      Out.push_back({Table, Index,
                     std::string(Key.Name) + " " + Hex(Value) + " is no wildcard (only the whole value " +
                         Hex(Key.Wildcard) + " is): it matches only " + Key.Argument + " " +
                         Hex(Value & Key.EntryMask, 2 * sizeof(UINT16))});
    }
  }
}

// Keys wider than the arguments they meet: a value past what a query
// carries is met by none.
template <typename Entry>
void BeyondArguments(std::vector<Finding> &Out, const char *Table, UINTN Index, const Entry &One) {
  std::string Keys;
  bool Beyond = false;
  UINT64 Limit = 0;
  for (const KeyField &Key : EntryKeys<Entry>::Keys) {
    // Where the argument can take every value the mask lets through, no key value is out of reach.
    if (Key.ArgumentMax >= Key.EntryMask) continue;
    const UINT64 Value = KeyValue(One, Key) & Key.EntryMask;
    // Each wide key goes into the text, also one that is within range, so the message shows the
    // entry's full identity. Only one limit is kept for it, so the wide keys of an entry type need
    // the same ArgumentMax.
    Keys += (Keys.empty() ? "" : " or ") + std::string(Key.Name) + " " + Hex(Value);
    Beyond |= Value > Key.ArgumentMax;
    Limit = Key.ArgumentMax;
  }
  if (Beyond) {
    Out.push_back({Table, Index,
                   "unreachable: " + Keys + " is above " + Hex(Limit) + ", and queries carry " +
                       std::to_string(8 * sizeof(UINT16)) + "-bit identifiers"});
  }
}

const char *TableOfClass(UINT32 SettingId) {
  switch (SettingKindOf(SettingId)) {
    case SettingKind::DeviceSetting:
    case SettingKind::GlobalSetting: return PolicyTables[PolicyTable::Class0Setting].Name;
    case SettingKind::InterfaceSetting: return PolicyTables[PolicyTable::Class1Setting].Name;
    case SettingKind::Class2Setting: return PolicyTables[PolicyTable::Class2Setting].Name;
    case SettingKind::NoLookup: break;
  }
  return "no table";
}

// A setting identifier whose bits 8-15 choose another table.
template <typename Entry>
void SettingOfAnotherTable(std::vector<Finding> &Out, const char *Table, UINTN Index, const Entry &One) {
  if (std::strcmp(TableOfClass(One.SettingId), Table) != 0) {
    Out.push_back({Table, Index,
                   "unreachable: bits 8-15 of SettingId " + Hex(One.SettingId) + " select " +
                       TableOfClass(One.SettingId) + ", not this table"});
  }
}

// A table's name as the findings give it.
const char *Named(PolicyTable::Id Table) { return PolicyTables[Table].Name; }

// Runs all checks on one entry before going to the next, which keeps an entry's findings together.
// An empty view calls Check not at all.
template <typename Entry>
void EveryEntry(TableView<Entry> View, auto Check) {
  for (UINTN Index = 0; Index < View.Count; ++Index) Check(Index, View.Entries[Index]);
}

}  // namespace

std::vector<Finding> Lint(const Tables &Configured) {
  std::vector<Finding> Out;

  Shadowed(Out, Named(PolicyTable::Controller), Configured.ControllerTable, " by GetControllerPolicy");
  // GetControllerByIndex compares the scope exactly, wildcard or not.
  for (UINTN Index = 0; IndexHandedOut(Configured.ControllerTable.Count, Index); ++Index) {
    const UINT32 Scope = Configured.ControllerTable.Entries[Index].Scope;
    if (Scope == USB_POLICY_ANY_SCOPE) {
      Out.push_back({Named(PolicyTable::Controller), Index,
                     "Scope " + Hex(Scope) +
                         " is no wildcard for GetControllerByIndex, which compares it exactly: the entry is handed "
                         "out by index only for a scope argument of " +
                         Hex(Scope)});
    }
  }

  Shadowed(Out, Named(PolicyTable::Port), Configured.PortTable, "");
  EveryEntry(Configured.PortTable, [&](UINTN Index, const PORT_POLICY_ENTRY &One) {
    Lookalikes(Out, Named(PolicyTable::Port), "the port table", Index, One);
  });

  Shadowed(Out, Named(PolicyTable::Device), Configured.DeviceTable, "");
  EveryEntry(Configured.DeviceTable, [&](UINTN Index, const DEVICE_POLICY_ENTRY &One) {
    Lookalikes(Out, Named(PolicyTable::Device), "the device table", Index, One);
  });

  Shadowed(Out, Named(PolicyTable::Class0Setting), Configured.Class0SettingTable, "");
  EveryEntry(Configured.Class0SettingTable, [&](UINTN Index, const DEVICE_SETTING_ENTRY &One) {
    BeyondArguments(Out, Named(PolicyTable::Class0Setting), Index, One);
    SettingOfAnotherTable(Out, Named(PolicyTable::Class0Setting), Index, One);
    // A global setting is looked up with vendor and product 0, whatever
    // the query's device.
    const SettingKind Kind = SettingKindOf(One.SettingId);
    if (Kind == SettingKind::GlobalSetting &&
        FindClass0SettingEntry(&One, 1, Kind, One.VendorId, One.ProductId, One.SettingId) == nullptr) {
      Out.push_back({Named(PolicyTable::Class0Setting), Index,
                     "unreachable: SettingId " + Hex(One.SettingId) +
                         " is a global setting (above 31), which is looked up with vendor and product 0"});
    }
  });

  Shadowed(Out, Named(PolicyTable::Class1Setting), Configured.Class1SettingTable, "");
  EveryEntry(Configured.Class1SettingTable, [&](UINTN Index, const INTERFACE_SETTING_ENTRY &One) {
    BeyondArguments(Out, Named(PolicyTable::Class1Setting), Index, One);
    SettingOfAnotherTable(Out, Named(PolicyTable::Class1Setting), Index, One);
    if (!InterfaceAccepted(One.Interface)) {
      Out.push_back({Named(PolicyTable::Class1Setting), Index,
                     "unreachable: Interface " + std::to_string(One.Interface) + " is refused (it must be below " +
                         std::to_string(USB_POLICY_INTERFACE_LIMIT) + ")"});
    }
  });

  Shadowed(Out, Named(PolicyTable::Class2Setting), Configured.Class2SettingTable, "");
  EveryEntry(Configured.Class2SettingTable, [&](UINTN Index, const DEVICE_SETTING_ENTRY &One) {
    BeyondArguments(Out, Named(PolicyTable::Class2Setting), Index, One);
    SettingOfAnotherTable(Out, Named(PolicyTable::Class2Setting), Index, One);
  });
  return Out;
}

std::string Describe(const Finding &One) { return One.Table + "[" + std::to_string(One.Index) + "]: " + One.Why; }

}  // namespace UsbPolicyLint
