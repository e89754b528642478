// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test board: controller entries that GetControllerByIndex refuses (flag not
// 1, address 0), ahead of a usable one and the catch-all; otherwise the
// default tables.
#pragma once

#include "DefaultBoard.h"

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
struct UsbPolicyBoard : DefaultBoard {
  static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
      {.Address = 0xFED10000, .Reserved = 0, .ControllerId = 0x00A0, .Reserved1 = {}, .Scope = 3, .Flag = 0,
       .Reserved2 = {}, .Value = 1},
      {.Address = 0, .Reserved = 0, .ControllerId = 0x00B0, .Reserved1 = {}, .Scope = 3, .Flag = 1,
       .Reserved2 = {}, .Value = 2},
      {.Address = 0xFED30000, .Reserved = 0, .ControllerId = 0x00C0, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
       .Reserved2 = {}, .Value = 3},
      {.Address = 0xFED40000, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 3, .Flag = 1,
       .Reserved2 = {}, .Value = 4},
  };
};
// clang-format on
