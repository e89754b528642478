// SPDX-License-Identifier: BSD-2-Clause-Patent
// Table lint: finds entries of a policy configuration that can never answer a
// query, and keys that look like wildcards but are none. First-match tables
// with wildcards are easy to get wrong silently; the lint says where.
#ifndef USB_POLICY_TOOLS_TABLE_LINT_H_
#define USB_POLICY_TOOLS_TABLE_LINT_H_

#include <string>
#include <vector>

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace UsbPolicyLint {

struct Tables {
  const CONTROLLER_POLICY_ENTRY *Controllers;
  UINTN ControllerCount;
  const PORT_POLICY_ENTRY *Ports;
  UINTN PortCount;
  const DEVICE_POLICY_ENTRY *Devices;
  UINTN DeviceCount;
  const DEVICE_SETTING_ENTRY *Class0;
  UINTN Class0Count;
  const INTERFACE_SETTING_ENTRY *Class1;
  UINTN Class1Count;
  const DEVICE_SETTING_ENTRY *Class2;
  UINTN Class2Count;
};

struct Finding {
  std::string Table;
  UINTN Index;
  std::string Why;
};

std::vector<Finding> Lint(const Tables &Configured);

// "PortTable[29]: ..." as the lint prints it.
std::string Describe(const Finding &One);

}  // namespace UsbPolicyLint

#endif
