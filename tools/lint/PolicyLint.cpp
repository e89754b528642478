// SPDX-License-Identifier: BSD-2-Clause-Patent
// policy_lint: lints the tables this build is configured with.
//   policy_lint [--werror]
// Prints one line per finding; with --werror any finding fails the run.
#include <cstdio>
#include <cstring>

#include "policy/Board.h"
#include "tools/lint/TableLint.h"

// Lints the board's six tables and prints each finding, then a summary line with their number. The
// option is recognised only as the first argument; it changes both the word in front of a finding
// and the exit status, which stays 0 without it whatever Lint finds.
int main(int Argc, char **Argv) {
  const bool AsErrors = Argc > 1 && std::strcmp(Argv[1], "--werror") == 0;
  using namespace UsbPolicy;
  // Each view pairs a table with its count, which is how Lint knows where the table ends; a wrong
  // pairing would make it read past the entries or miss some.
  const UsbPolicyLint::Tables Configured = {.Controllers = {Board::ControllerTable, ControllerCount},
                                            .Ports = {Board::PortTable, PortCount},
                                            .Devices = {Board::DeviceTable, DeviceCount},
                                            .Class0 = {Board::Class0SettingTable, Class0SettingCount},
                                            .Class1 = {Board::Class1SettingTable, Class1SettingCount},
                                            .Class2 = {Board::Class2SettingTable, Class2SettingCount}};
  const std::vector<UsbPolicyLint::Finding> Findings = UsbPolicyLint::Lint(Configured);
  for (const UsbPolicyLint::Finding &One : Findings) {
    std::printf("%s: %s\n", AsErrors ? "error" : "warning", UsbPolicyLint::Describe(One).c_str());
  }
  std::printf("board %s: %zu finding%s\n", USB_POLICY_BOARD_NAME, Findings.size(), Findings.size() == 1 ? "" : "s");
  return AsErrors && !Findings.empty() ? 1 : 0;
}
