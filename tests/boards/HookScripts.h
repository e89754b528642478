// SPDX-License-Identifier: BSD-2-Clause-Patent
// Scripted test hooks: each hook does what the running test scripts and
// records the arguments it was given (the hooks of the board ScriptedHooks.h).
#ifndef USB_POLICY_TESTS_SCRIPTED_HOOKS_H_
#define USB_POLICY_TESTS_SCRIPTED_HOOKS_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace ScriptedHooks {

enum Hook { SetupOption, ControllerPolicy, PortPolicy, DevicePolicy, DeviceSetting, HookCount };

struct Script {
  // What the hook returns; USB_POLICY_NOT_HANDLED declines.
  EFI_STATUS Status = USB_POLICY_NOT_HANDLED;
  // Whether it writes Output to every output pointer it has (truncated to
  // each output's width).
  bool Write = false;
  UINT64 Output = 0;

  // Filled by the hook.
  unsigned Calls = 0;
  UINT64 Arguments[9] = {};
};

inline Script Scripts[HookCount];

// Back to declining hooks with nothing recorded.
inline void Reset() {
  for (Script &Entry : Scripts) Entry = Script{};
}

}  // namespace ScriptedHooks

#endif
