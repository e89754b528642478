// SPDX-License-Identifier: BSD-2-Clause-Patent
// Board configurations: what a board file may use, and what the build takes
// from the board it is configured with.
//
// A board is one header. It includes this one and defines
//
//   struct UsbPolicyBoard : UsbPolicy::BoardDefaults {
//     static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {...};
//     static constexpr PORT_POLICY_ENTRY PortTable[] = {...};
//     static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {...};
//     static constexpr DEVICE_SETTING_ENTRY Class0SettingTable[] = {...};
//     static constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {...};
//     static constexpr DEVICE_SETTING_ENTRY Class2SettingTable[] = {...};
//   };
//
// with, where the board wants them, CombineSubOption (1: setup selector 3
// reports SetupSubOption while SetupEnable is 1) and any of the five hooks
// as static member functions with exactly their operation's signature
// (GetSetupOptionHook, GetControllerPolicyHook, GetPortPolicyHook,
// GetDevicePolicyHook, GetDeviceSettingHook: the build checks each
// signature, and that no other member's name ends in Hook or is a hook's
// name misspelt). What the board leaves out,
// BoardDefaults gives: CombineSubOption 0 and hooks that decline, so that
// the tables answer. Each table's count is its number of entries.
//
// The build names the board file in USB_POLICY_BOARD_FILE; this header then
// includes it once, after its own first part, and derives the counts. Code
// reaches the configured board only through this header.
#ifndef USB_POLICY_BOARD_H_
#define USB_POLICY_BOARD_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"
#include "policy/Tables.h"

namespace UsbPolicy {

// The one declining routine behind every default hook: it writes nothing and
// leaves the query to the tables. A board's hook may end in it too.
template <typename... Arguments>
constexpr EFI_STATUS DeclineQuery(Arguments...) {
  return USB_POLICY_NOT_HANDLED;
}

// What a board does not define. Each hook receives its operation's
// arguments unchanged; what an operation does with a result other than
// USB_POLICY_NOT_HANDLED is part of that operation's contract.
struct BoardDefaults {
  static constexpr UINT32 CombineSubOption = 0;

  static EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value) {
    return DeclineQuery(This, Selector, Value);
  }
  static EFI_STATUS EFIAPI GetControllerPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                                   CONTROLLER_POLICY *Policy) {
    return DeclineQuery(This, Scope, ControllerId, Policy);
  }
  static EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId,
                                             UINT8 *PortPath, UINT8 *Value) {
    return DeclineQuery(This, Scope, ControllerId, PortPath, Value);
  }
  static EFI_STATUS EFIAPI GetDevicePolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId,
                                               UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol,
                                               UINT8 *Flag, UINT16 *Value) {
    return DeclineQuery(This, Scope, VendorId, ProductId, Class, SubClass, Protocol, Flag, Value);
  }
  static EFI_STATUS EFIAPI GetDeviceSettingHook(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId,
                                                UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId,
                                                UINT32 *Value) {
    return DeclineQuery(This, Context, VendorId, ProductId, Interface, Extra, SettingId, Value);
  }
};

// A port entry whose path is given by its used bytes; positions past the
// path's end are padded with 0xFF, so callers pad their paths the same way.
template <UINTN Length>
constexpr PORT_POLICY_ENTRY PortEntry(UINT16 ControllerId, const UINT8 (&Path)[Length],
                                      UINT32 Scope = USB_POLICY_ANY_SCOPE, UINT8 Value = 0) {
  static_assert(Length >= 1 && Length <= USB_POLICY_PORT_PATH_LENGTH, "a port path has 1 to 6 bytes");
  PORT_POLICY_ENTRY Entry{};
  Entry.ControllerId = ControllerId;
  Entry.Scope = Scope;
  for (UINTN Index = 0; Index < USB_POLICY_PORT_PATH_LENGTH; ++Index) {
    Entry.PortPath[Index] = Index < Length ? Path[Index] : 0xFF;
  }
  Entry.Value = Value;
  return Entry;
}

// A table's number of entries. (A table cannot be empty: C++ has no array
// of no elements, and the build refuses one.)
template <typename Entry, UINTN Length>
constexpr UINTN EntriesIn(const Entry (&)[Length]) {
  return Length;
}

}  // namespace UsbPolicy

#endif  // USB_POLICY_BOARD_H_

// The configured board, and what follows from it.
#if defined(USB_POLICY_BOARD_FILE) && !defined(USB_POLICY_CONFIGURED_BOARD_H_)
#define USB_POLICY_CONFIGURED_BOARD_H_
#include USB_POLICY_BOARD_FILE

namespace UsbPolicy {

using Board = ::UsbPolicyBoard;

// The counts are 16-bit constants of the driver, one per table of the list
// (policy/Tables.h), and the same by position.
#define USB_POLICY_BOARD_COUNT(Name, NAME, Entry)                                                       \
  static_assert(EntriesIn(Board::Name##Table) <= 0xFFFF, #Name "Table holds more than 0xFFFF entries"); \
  inline constexpr UINT16 Name##Count = EntriesIn(Board::Name##Table);
USB_POLICY_TABLE_LIST(USB_POLICY_BOARD_COUNT)
#undef USB_POLICY_BOARD_COUNT
#define USB_POLICY_BOARD_COUNT(Name, NAME, Entry) Name##Count,
inline constexpr UINT16 TableCounts[PolicyTable::Count] = {USB_POLICY_TABLE_LIST(USB_POLICY_BOARD_COUNT)};
#undef USB_POLICY_BOARD_COUNT

// Selector 3 reports the sub-option only while CombineSubOption is exactly
// 1; any other value would read as 0 and is surely a mistake.
inline constexpr UINT32 CombineSubOption = Board::CombineSubOption;
static_assert(CombineSubOption == 0 || CombineSubOption == 1, "CombineSubOption must be 0 or 1");

// Each hook has exactly its operation's signature: a hook of another
// signature would hide the default all the same. (A misspelled hook is
// another matter: it hides nothing and is never called, which the build's
// hook check, cmake/CheckBoardHooks.cmake, finds from outside the language.)
template <typename A, typename B>
inline constexpr bool SameType = false;
template <typename A>
inline constexpr bool SameType<A, A> = true;
static_assert(SameType<decltype(&Board::GetSetupOptionHook), USB_POLICY_GET_SETUP_OPTION>,
              "GetSetupOptionHook has the wrong signature; a board declares it as "
              "static EFI_STATUS EFIAPI GetSetupOptionHook(USB_POLICY_PROTOCOL *This, UINT32 Selector, UINT8 *Value)");
static_assert(SameType<decltype(&Board::GetControllerPolicyHook), USB_POLICY_GET_CONTROLLER_POLICY>,
              "GetControllerPolicyHook has the wrong signature; a board declares it as "
              "static EFI_STATUS EFIAPI GetControllerPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, "
              "UINT16 ControllerId, CONTROLLER_POLICY *Policy)");
static_assert(
    SameType<decltype(&Board::GetPortPolicyHook), USB_POLICY_GET_PORT_POLICY>,
    "GetPortPolicyHook has the wrong signature; a board declares it as "
    "static EFI_STATUS EFIAPI GetPortPolicyHook(USB_POLICY_PROTOCOL *This, UINT32 Scope, UINT16 ControllerId, "
    "UINT8 *PortPath, UINT8 *Value)");
static_assert(SameType<decltype(&Board::GetDevicePolicyHook), USB_POLICY_GET_DEVICE_POLICY>,
              "GetDevicePolicyHook has the wrong signature; a board declares it as "
              "static EFI_STATUS EFIAPI GetDevicePolicyHook(USB_POLICY_PROTOCOL *This, UINT16 Scope, UINT16 VendorId, "
              "UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 *Flag, UINT16 *Value)");
static_assert(
    SameType<decltype(&Board::GetDeviceSettingHook), USB_POLICY_GET_DEVICE_SETTING>,
    "GetDeviceSettingHook has the wrong signature; a board declares it as "
    "static EFI_STATUS EFIAPI GetDeviceSettingHook(USB_POLICY_PROTOCOL *This, UINTN Context, UINT16 VendorId, "
    "UINT16 ProductId, UINT16 Interface, UINT32 Extra, UINT32 SettingId, UINT32 *Value)");

}  // namespace UsbPolicy

#endif  // USB_POLICY_CONFIGURED_BOARD_H_
