// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "policy/BoardDescriptor.h"

#include "policy/Board.h"

#ifndef USB_POLICY_BOARD_NAME
#error "USB_POLICY_BOARD_NAME must name the board"
#endif

namespace {

// Counts the bytes before the terminating NUL, as a constant expression so that the assertion
// below can measure the name during the build.
constexpr UINTN NameLength(const char *Name) {
  UINTN Length = 0;
  while (Name[Length] != 0)
    ++Length;
  return Length;
}
// Strictly less, to leave room for the NUL: 31 characters fit the 32-byte Board field, 32 do not.
static_assert(NameLength(USB_POLICY_BOARD_NAME) < USB_POLICY_BOARD_NAME_LENGTH,
              "the board's name is too long for the image's descriptor");

}  // namespace

// One count per table of the list, in its order.
#define USB_POLICY_DESCRIPTOR_COUNT(Name, NAME, Entry) .Name##Count = UsbPolicy::Name##Count,
// clang-format off
extern "C" [[gnu::used]] alignas(8) const USB_POLICY_BOARD_DESCRIPTOR UsbPolicyBoardDescriptor = {
    .Signature = USB_POLICY_BOARD_SIGNATURE,
    .Size = sizeof(USB_POLICY_BOARD_DESCRIPTOR),
    .Revision = USB_POLICY_BOARD_REVISION,
    .CombineSubOption = UsbPolicy::CombineSubOption,
    USB_POLICY_TABLE_LIST(USB_POLICY_DESCRIPTOR_COUNT)
    .Reserved = {},
    .Board = USB_POLICY_BOARD_NAME,
};
// clang-format on
#undef USB_POLICY_DESCRIPTOR_COUNT
