// SPDX-License-Identifier: BSD-2-Clause-Patent
// policy_lint: lints the tables this build is configured with.
//   policy_lint [--werror]
// Prints one line per finding; with --werror any finding fails the run.
#include <cstdio>
#include <cstring>

#include "policy/BuiltinTables.h"
#include "tools/lint/TableLint.h"

int main(int Argc, char **Argv) {
  const bool AsErrors = Argc > 1 && std::strcmp(Argv[1], "--werror") == 0;
  using namespace UsbPolicyTables;
  const UsbPolicyLint::Tables Configured = {.Controllers = {ControllerTable, ControllerCount},
                                            .Ports = {PortTable, PortCount},
                                            .Devices = {DeviceTable, DeviceCount},
                                            .Class0 = {Class0SettingTable, Class0SettingCount},
                                            .Class1 = {Class1SettingTable, Class1SettingCount},
                                            .Class2 = {Class2SettingTable, Class2SettingCount}};
  const std::vector<UsbPolicyLint::Finding> Findings = UsbPolicyLint::Lint(Configured);
  for (const UsbPolicyLint::Finding &One : Findings) {
    std::printf("%s: %s\n", AsErrors ? "error" : "warning", UsbPolicyLint::Describe(One).c_str());
  }
  std::printf("policy tables (%s): %zu finding%s\n", USB_POLICY_TABLES_NAME, Findings.size(),
              Findings.size() == 1 ? "" : "s");
  return AsErrors && !Findings.empty() ? 1 : 0;
}
