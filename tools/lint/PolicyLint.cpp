// SPDX-License-Identifier: BSD-2-Clause-Patent
// policy_lint: lints the tables this build is configured with.
//   policy_lint [--werror]
// Prints one line per finding; with --werror any finding fails the run.
#include <cstdio>
#include <cstring>

#include "policy/Board.h"
#include "tools/lint/TableLint.h"

int main(int Argc, char **Argv) {
  const bool AsErrors = Argc > 1 && std::strcmp(Argv[1], "--werror") == 0;
  using namespace UsbPolicy;
#define USB_POLICY_LINT_VIEW(Name, NAME, Entry) .Name##Table = {Board::Name##Table, Name##Count},
  const UsbPolicyLint::Tables Configured = {USB_POLICY_TABLE_LIST(USB_POLICY_LINT_VIEW)};
#undef USB_POLICY_LINT_VIEW
  const std::vector<UsbPolicyLint::Finding> Findings = UsbPolicyLint::Lint(Configured);
  for (const UsbPolicyLint::Finding &One : Findings) {
    std::printf("%s: %s\n", AsErrors ? "error" : "warning", UsbPolicyLint::Describe(One).c_str());
  }
  std::printf("board %s: %zu finding%s\n", USB_POLICY_BOARD_NAME, Findings.size(), Findings.size() == 1 ? "" : "s");
  return AsErrors && !Findings.empty() ? 1 : 0;
}
