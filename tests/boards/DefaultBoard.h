// SPDX-License-Identifier: BSD-2-Clause-Patent
// The default board under the name DefaultBoard, for test boards that change
// only a part of it: such a board derives from DefaultBoard and redefines
// what it changes.
#pragma once

#define UsbPolicyBoard DefaultBoard
#include "boards/Default.h"
#undef UsbPolicyBoard
