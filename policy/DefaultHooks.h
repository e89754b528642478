// SPDX-License-Identifier: BSD-2-Clause-Patent
// The default hooks file: it overrides no hook, so every hook is the
// declining default of PolicyHooks.h and the tables answer every query. A
// platform's hooks file defines, in namespace UsbPolicyHooks, only the hooks
// it overrides (see examples/platform/BoardHooks.h).
#include "policy/PolicyHooks.h"
