// SPDX-License-Identifier: BSD-2-Clause-Patent
// The matching rules of the policy tables and the one first-match scan that
// every table search uses. Header-only and firmware-free, so the shell tool
// can explain an answer with exactly the code that produced it.
//
// Wildcards live only in table entries: a query argument of 0xFF or 0xFFFF is
// compared like any other value.
#ifndef USB_POLICY_MATCHING_H_
#define USB_POLICY_MATCHING_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace UsbPolicy {

// Linear scan from entry 0 up to Count; the first entry that matches wins, so
// specific entries must precede catch-alls. NULL when none matches. A NULL
// table (a record taken over from a producer that has no such table) is an
// empty one: nothing matches, and the operation gives its no-match answer.
// Always inlined: clang -Os otherwise calls it, on the image up to 23
// instructions more a call and 288 bytes over the 4 KiB.
template <typename Entry, typename Predicate>
[[gnu::always_inline]] constexpr const Entry *FindFirst(const Entry *Table, UINTN Count, Predicate Matches) {
  if (Table == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Matches(Table[Index])) {
      return &Table[Index];
    }
  }
  return nullptr;
}

// An entry's key matches when it holds its field's wildcard or equals the
// argument. (The wildcard is a template argument: passed as a value, clang
// tests the argument first and every wildcard key costs a second compare; on
// the image, 5 instructions on the controller catch-all, 10 on the device's.)
template <auto Wildcard, typename Field, typename Argument>
constexpr bool MatchesOrWildcard(Field EntryField, Argument Value) {
  return EntryField == Wildcard || EntryField == Value;
}

constexpr const CONTROLLER_POLICY_ENTRY *FindControllerEntry(const CONTROLLER_POLICY_ENTRY *Table, UINTN Count,
                                                             UINT32 Scope, UINT16 ControllerId) {
  return FindFirst(Table, Count, [=](const CONTROLLER_POLICY_ENTRY &Entry) {
    return MatchesOrWildcard<UINT16{USB_POLICY_ANY_CONTROLLER}>(Entry.ControllerId, ControllerId) &&
           MatchesOrWildcard<UINT32{USB_POLICY_ANY_SCOPE}>(Entry.Scope, Scope);
  });
}

// All six bytes, in order; the first that differs ends the comparison.
// (Unrolled and inlined: on the image a port scan then costs 6.7 instructions
// an entry, 10.0 without the unroll, 10.4 and the image over 4 KiB without
// the inlining.)
[[gnu::always_inline]] constexpr bool PortPathEquals(const UINT8 (&EntryPath)[USB_POLICY_PORT_PATH_LENGTH],
                                                     const UINT8 *PortPath) {
#if defined(__clang__)
#pragma clang loop unroll(full)
#endif
  for (UINTN Index = 0; Index < USB_POLICY_PORT_PATH_LENGTH; ++Index) {
    if (EntryPath[Index] != PortPath[Index]) {
      return false;
    }
  }
  return true;
}

// The controller identifier and every path byte are exact; only the scope
// has a wildcard. (The path is compared before the scope, which is mostly the
// wildcard: 6.7 instructions an entry on the image, 8.3 in the rules' order.
// Inlined: otherwise 16 instructions more a call and the image over 4 KiB.)
[[gnu::always_inline]] constexpr const PORT_POLICY_ENTRY *FindPortEntry(const PORT_POLICY_ENTRY *Table, UINTN Count,
                                                                        UINT32 Scope, UINT16 ControllerId,
                                                                        const UINT8 *PortPath) {
  return FindFirst(Table, Count, [=](const PORT_POLICY_ENTRY &Entry) {
    return Entry.ControllerId == ControllerId && PortPathEquals(Entry.PortPath, PortPath) &&
           MatchesOrWildcard<UINT32{USB_POLICY_ANY_SCOPE}>(Entry.Scope, Scope);
  });
}

// The answer for a port that no entry lists; GetPortPolicy writes it before
// it scans.
inline constexpr UINT8 UnlistedPortPolicy = 1;

// Only the full 32-bit value 0xFF is the scope wildcard; otherwise the
// entry's low 16 bits are compared with the 16-bit argument.
constexpr bool DeviceScopeMatches(UINT32 EntryScope, UINT16 Scope) {
  return EntryScope == USB_POLICY_ANY_SCOPE || static_cast<UINT16>(EntryScope) == Scope;
}

// The flag for a device that no entry lists; GetDevicePolicy writes it before
// it scans.
inline constexpr UINT8 UnlistedDeviceFlag = 1;

// All six keys must match. (Vendor and product are compared before the
// scope, which is mostly the wildcard: 11.0 instructions an entry on the
// image, 13.7 in the rules' order. Inlined: otherwise 23 instructions more a
// call and the image over 4 KiB.)
[[gnu::always_inline]] constexpr const DEVICE_POLICY_ENTRY *FindDeviceEntry(const DEVICE_POLICY_ENTRY *Table,
                                                                            UINTN Count, UINT16 Scope, UINT16 VendorId,
                                                                            UINT16 ProductId, UINT8 Class,
                                                                            UINT8 SubClass, UINT8 Protocol) {
  return FindFirst(Table, Count, [=](const DEVICE_POLICY_ENTRY &Entry) {
    return MatchesOrWildcard<UINT16{USB_POLICY_ANY_ID}>(Entry.VendorId, VendorId) &&
           MatchesOrWildcard<UINT16{USB_POLICY_ANY_ID}>(Entry.ProductId, ProductId) &&
           DeviceScopeMatches(Entry.Scope, Scope) &&
           MatchesOrWildcard<UINT8{USB_POLICY_ANY_CLASS}>(Entry.Class, Class) &&
           MatchesOrWildcard<UINT8{USB_POLICY_ANY_CLASS}>(Entry.SubClass, SubClass) &&
           MatchesOrWildcard<UINT8{USB_POLICY_ANY_CLASS}>(Entry.Protocol, Protocol);
  });
}

// How GetDeviceSetting treats a setting identifier.
enum class SettingKind : UINT8 {
  DeviceSetting,     // class 0, per-device: vendor, product, identifier
  GlobalSetting,     // class 0, global: entry vendor and product 0
  InterfaceSetting,  // class 1: vendor, product, interface, identifier
  Class2Setting,     // class 2: vendor, product, identifier
  NoLookup,          // any other class: answered without a lookup
};

constexpr SettingKind SettingKindOf(UINT32 SettingId) {
  switch (SettingId & USB_POLICY_SETTING_CLASS_MASK) {
    case USB_POLICY_SETTING_CLASS0:
      // Compared as a signed number: identifiers with bit 31 set are per-device.
      return static_cast<INT32>(SettingId) <= USB_POLICY_LAST_DEVICE_SETTING_ID ? SettingKind::DeviceSetting
                                                                                : SettingKind::GlobalSetting;
    case USB_POLICY_SETTING_CLASS1:
      return SettingKind::InterfaceSetting;
    case USB_POLICY_SETTING_CLASS2:
      return SettingKind::Class2Setting;
    default:
      return SettingKind::NoLookup;
  }
}

// The 16-bit identifiers are zero-extended, so an entry key above 0xFFFF
// never matches.
constexpr const DEVICE_SETTING_ENTRY *FindDeviceSettingEntry(const DEVICE_SETTING_ENTRY *Table, UINTN Count,
                                                             UINT32 VendorId, UINT32 ProductId, UINT32 SettingId) {
  return FindFirst(Table, Count, [=](const DEVICE_SETTING_ENTRY &Entry) {
    return Entry.VendorId == VendorId && Entry.ProductId == ProductId && Entry.SettingId == SettingId;
  });
}

// Class 0 (Kind is SettingKindOf(SettingId), which the caller has already
// taken): a global setting ignores the caller's device and lives in entries
// whose vendor and product are 0.
constexpr const DEVICE_SETTING_ENTRY *FindClass0SettingEntry(const DEVICE_SETTING_ENTRY *Table, UINTN Count,
                                                             SettingKind Kind, UINT32 VendorId, UINT32 ProductId,
                                                             UINT32 SettingId) {
  const bool Global = Kind == SettingKind::GlobalSetting;
  return FindDeviceSettingEntry(Table, Count, Global ? 0u : VendorId, Global ? 0u : ProductId, SettingId);
}

// Class 1: an interface number must be below 256, or the query is refused
// with EFI_INVALID_PARAMETER before any lookup.
constexpr bool InterfaceAccepted(UINT16 Interface) {
  return Interface < USB_POLICY_INTERFACE_LIMIT;
}

constexpr const INTERFACE_SETTING_ENTRY *FindInterfaceSettingEntry(const INTERFACE_SETTING_ENTRY *Table, UINTN Count,
                                                                   UINT32 VendorId, UINT32 ProductId, UINT16 Interface,
                                                                   UINT32 SettingId) {
  return FindFirst(Table, Count, [=](const INTERFACE_SETTING_ENTRY &Entry) {
    return Entry.VendorId == VendorId && Entry.ProductId == ProductId && Entry.Interface == Interface &&
           Entry.SettingId == SettingId;
  });
}

// ---- GetControllerByIndex: no search, one entry by position ----

// The flag an entry needs to be handed out by index.
inline constexpr UINT8 UsableControllerFlag = 1;

// The positions handed out by index run from 0 to Count - 2: the table's
// last entry (its catch-all) is never handed out.
constexpr bool IndexHandedOut(UINTN Count, UINTN Index) {
  return Count != 0 && Index < Count - 1;
}

// Why the entry at a handed-out position answers or not, in the order the
// conditions are tested. There are no wildcards here: a Scope of 0xFF in the
// entry is an ordinary value, compared exactly.
enum class IndexedEntry : UINT8 {
  Usable,
  FlagNotUsable,  // its Flag is not UsableControllerFlag
  OtherScope,     // its Scope is not the argument
  NoAddress,      // its Address is 0
};

constexpr IndexedEntry CheckIndexedEntry(const CONTROLLER_POLICY_ENTRY &Entry, UINT32 Scope) {
  if (Entry.Flag != UsableControllerFlag) {
    return IndexedEntry::FlagNotUsable;
  }
  if (Entry.Scope != Scope) {
    return IndexedEntry::OtherScope;
  }
  return Entry.Address == 0 ? IndexedEntry::NoAddress : IndexedEntry::Usable;
}

// ---- GetSetupOption ----

// The sub-option counts only while SetupEnable holds exactly this value.
inline constexpr UINT8 SetupEnabled = 1;

// Which of the record's setup bytes answers a selector.
enum class SetupAnswer : UINT8 {
  SetupEnable,     // selectors 1 and 255, and 3 unless the next rule applies
  SetupSubOption,  // selector 2 while SetupEnable is 1; selector 3 too, in a build with CombineSubOption 1
  Zero,            // selector 2 while SetupEnable is anything but 1
  NoSuchSelector,  // EFI_INVALID_PARAMETER
};

constexpr SetupAnswer SetupAnswerFor(UINT32 Selector, UINT8 SetupEnable, UINT32 Combine) {
  const bool SubOptionCounts = SetupEnable == SetupEnabled;
  switch (Selector) {
    case USB_POLICY_SETUP_ENABLE:
    case USB_POLICY_SETUP_ENABLE_ALIAS:
      return SetupAnswer::SetupEnable;
    case USB_POLICY_SETUP_SUB_OPTION:
      return SubOptionCounts ? SetupAnswer::SetupSubOption : SetupAnswer::Zero;
    case USB_POLICY_SETUP_EFFECTIVE:
      return SubOptionCounts && Combine == 1 ? SetupAnswer::SetupSubOption : SetupAnswer::SetupEnable;
    default:
      return SetupAnswer::NoSuchSelector;
  }
}

}  // namespace UsbPolicy

#endif  // USB_POLICY_MATCHING_H_
