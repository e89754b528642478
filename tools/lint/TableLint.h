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

// One table's entries, as many as the configuration counts.
template <typename Entry>
struct TableView {
  const Entry *Entries;
  UINTN Count;
};

struct Tables {
  TableView<CONTROLLER_POLICY_ENTRY> Controllers;
  TableView<PORT_POLICY_ENTRY> Ports;
  TableView<DEVICE_POLICY_ENTRY> Devices;
  TableView<DEVICE_SETTING_ENTRY> Class0;
  TableView<INTERFACE_SETTING_ENTRY> Class1;
  TableView<DEVICE_SETTING_ENTRY> Class2;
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
