// SPDX-License-Identifier: BSD-2-Clause-Patent
// The keys of each table entry type, as data for the tools that print and
// reason about entries (the shell tool's dump and explanations, the table
// lint): the fields a query is matched on, each field's wildcard (or none,
// when the key compares exactly), and how an entry's value meets a query's
// argument. Also the fields an entry answers with.
//
// The rules themselves are policy/Matching.h, the code the operations run;
// a host test proves that these descriptions say what it does, field by
// field. Header-only and firmware-free.
#ifndef USB_POLICY_TOOLS_TABLE_KEYS_H_
#define USB_POLICY_TOOLS_TABLE_KEYS_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace UsbPolicy {

// "No such value": a key without wildcard, a key without look-alike.
inline constexpr UINT64 NoValue = ~UINT64{0};

struct KeyField {
  const char *Name;      // the entry's field
  const char *Argument;  // the query argument it meets, as prose names it
  UINT8 Offset;
  UINT8 Size;          // in bytes; the port path's six bytes compare as one key
  UINT64 Wildcard;     // the entry value that matches every argument, or NoValue
  UINT64 EntryMask;    // the bits of the entry's value that meet the argument
  UINT64 ArgumentMax;  // the largest argument a query can carry
  UINT64 Lookalike;    // for an exact key, a value that is a wildcard in other tables, or NoValue
};

struct ResultField {
  const char *Name;
  UINT8 Offset;
  UINT8 Size;
};

template <typename Entry>
struct EntryKeys;

inline constexpr UINT64 Bits16 = 0xFFFF;
inline constexpr UINT64 Bits32 = 0xFFFFFFFF;
inline constexpr UINT64 PathBits = 0xFFFFFFFFFFFF;

#define USB_POLICY_KEY(Entry, Field, Argument, Wildcard, EntryMask, ArgumentMax, Lookalike)                          \
  KeyField {                                                                                                         \
#Field, Argument, EFI_OFFSET_OF(Entry, Field), sizeof(Entry::Field), Wildcard, EntryMask, ArgumentMax, Lookalike \
  }
#define USB_POLICY_RESULT(Entry, Field) \
  ResultField { #Field, EFI_OFFSET_OF(Entry, Field), sizeof(Entry::Field) }

template <>
struct EntryKeys<CONTROLLER_POLICY_ENTRY> {
  using E = CONTROLLER_POLICY_ENTRY;
  static constexpr KeyField Keys[] = {
      USB_POLICY_KEY(E, ControllerId, "controller", USB_POLICY_ANY_CONTROLLER, Bits16, Bits16, NoValue),
      USB_POLICY_KEY(E, Scope, "scope", USB_POLICY_ANY_SCOPE, Bits32, Bits32, NoValue),
  };
  static constexpr ResultField Results[] = {USB_POLICY_RESULT(E, Flag), USB_POLICY_RESULT(E, Value),
                                            USB_POLICY_RESULT(E, Address)};
};

template <>
struct EntryKeys<PORT_POLICY_ENTRY> {
  using E = PORT_POLICY_ENTRY;
  // The controller identifier and the path compare exactly: 0xFFFF, the
  // controller wildcard of the controller table, is an ordinary value here.
  static constexpr KeyField Keys[] = {
      USB_POLICY_KEY(E, ControllerId, "controller", NoValue, Bits16, Bits16, USB_POLICY_ANY_CONTROLLER),
      USB_POLICY_KEY(E, Scope, "scope", USB_POLICY_ANY_SCOPE, Bits32, Bits32, NoValue),
      USB_POLICY_KEY(E, PortPath, "path", NoValue, PathBits, PathBits, NoValue),
  };
  static constexpr ResultField Results[] = {USB_POLICY_RESULT(E, Value)};
};

template <>
struct EntryKeys<DEVICE_POLICY_ENTRY> {
  using E = DEVICE_POLICY_ENTRY;
  // Only the whole 32-bit value 0xFF is the scope wildcard; otherwise the
  // entry's low 16 bits meet the 16-bit argument.
  static constexpr KeyField Keys[] = {
      USB_POLICY_KEY(E, Scope, "scope", USB_POLICY_ANY_SCOPE, Bits16, Bits16, NoValue),
      USB_POLICY_KEY(E, VendorId, "vendor", USB_POLICY_ANY_ID, Bits16, Bits16, NoValue),
      USB_POLICY_KEY(E, ProductId, "product", USB_POLICY_ANY_ID, Bits16, Bits16, NoValue),
      USB_POLICY_KEY(E, Class, "class", USB_POLICY_ANY_CLASS, 0xFF, 0xFF, NoValue),
      USB_POLICY_KEY(E, SubClass, "subclass", USB_POLICY_ANY_CLASS, 0xFF, 0xFF, NoValue),
      USB_POLICY_KEY(E, Protocol, "protocol", USB_POLICY_ANY_CLASS, 0xFF, 0xFF, NoValue),
  };
  static constexpr ResultField Results[] = {USB_POLICY_RESULT(E, Flag), USB_POLICY_RESULT(E, Value)};
};

// Setting entries: every key exact. The 16-bit vendor and product
// arguments are zero-extended, so an entry key above 0xFFFF meets none.
template <>
struct EntryKeys<DEVICE_SETTING_ENTRY> {
  using E = DEVICE_SETTING_ENTRY;
  static constexpr KeyField Keys[] = {
      USB_POLICY_KEY(E, VendorId, "vendor", NoValue, Bits32, Bits16, NoValue),
      USB_POLICY_KEY(E, ProductId, "product", NoValue, Bits32, Bits16, NoValue),
      USB_POLICY_KEY(E, SettingId, "setting", NoValue, Bits32, Bits32, NoValue),
  };
  static constexpr ResultField Results[] = {USB_POLICY_RESULT(E, Value)};
};

template <>
struct EntryKeys<INTERFACE_SETTING_ENTRY> {
  using E = INTERFACE_SETTING_ENTRY;
  static constexpr KeyField Keys[] = {
      USB_POLICY_KEY(E, VendorId, "vendor", NoValue, Bits32, Bits16, NoValue),
      USB_POLICY_KEY(E, ProductId, "product", NoValue, Bits32, Bits16, NoValue),
      USB_POLICY_KEY(E, Interface, "interface", NoValue, Bits16, Bits16, NoValue),
      USB_POLICY_KEY(E, SettingId, "setting", NoValue, Bits32, Bits32, NoValue),
  };
  static constexpr ResultField Results[] = {USB_POLICY_RESULT(E, Value)};
};

#undef USB_POLICY_KEY
#undef USB_POLICY_RESULT

// A field's value, zero-extended (little-endian, as the entries are laid
// out; the port path's first byte is the lowest).
template <typename Entry>
inline UINT64 FieldValue(const Entry &One, UINT8 Offset, UINT8 Size) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&One) + Offset;
  UINT64 Value = 0;
  for (UINTN Byte = Size; Byte > 0; --Byte) {
    Value = Value << 8 | Bytes[Byte - 1];
  }
  return Value;
}

constexpr bool IsWildcard(const KeyField &Key, UINT64 EntryValue) {
  return Key.Wildcard != NoValue && EntryValue == Key.Wildcard;
}

// Whether an entry's key value meets a query's argument.
constexpr bool KeyMeets(const KeyField &Key, UINT64 EntryValue, UINT64 Argument) {
  return IsWildcard(Key, EntryValue) || (EntryValue & Key.EntryMask) == Argument;
}

}  // namespace UsbPolicy

#endif  // USB_POLICY_TOOLS_TABLE_KEYS_H_
