// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test board with an empty device table. It must not build: every table
// holds at least one entry (a count of 0 would leave the operations nothing
// to scan and a setting table nothing to copy into its block).
#pragma once

#include "DefaultBoard.h"

struct UsbPolicyBoard : DefaultBoard {
  static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {};
};
