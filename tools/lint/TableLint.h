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
#include "policy/Tables.h"

namespace UsbPolicyLint {

// One table's entries, as many as the configuration counts.
template <typename Entry>
struct TableView {
  const Entry *Entries;
  UINTN Count;
};

// ControllerTable, PortTable, ... Class2SettingTable (policy/Tables.h).
struct Tables {
#define USB_POLICY_LINT_VIEW(Name, NAME, Entry) TableView<Entry> Name##Table;
  USB_POLICY_TABLE_LIST(USB_POLICY_LINT_VIEW)
#undef USB_POLICY_LINT_VIEW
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
