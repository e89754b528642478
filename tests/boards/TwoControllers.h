// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test board: the default tables with a two-entry controller table, and
// CombineSubOption 1.
#pragma once

#include "DefaultBoard.h"

// Tables are laid out by hand, an entry to a line where it fits.
// clang-format off
struct UsbPolicyBoard : DefaultBoard {
  static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {
      {.Address = 0xFED10000, .Reserved = 0, .ControllerId = 0x00A0, .Reserved1 = {}, .Scope = 3, .Flag = 1,
       .Reserved2 = {}, .Value = 0x1234},
      {.Address = 0xFED20000, .Reserved = 0, .ControllerId = 0xFFFF, .Reserved1 = {}, .Scope = 0xFF, .Flag = 1,
       .Reserved2 = {}, .Value = 0x5678},
  };
  static constexpr UINT32 CombineSubOption = 1;
};
// clang-format on
