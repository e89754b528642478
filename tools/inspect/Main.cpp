// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy-inspect: see Inspector.h and --help. Started with --confined-run
// alone, it is the helper that runs one image confined (ConfinedRun.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/inspect/ConfinedRun.h"
#include "tools/inspect/Inspector.h"

int main(int Argc, char **Argv) {
  if (Argc == 2 && std::strcmp(Argv[1], UsbPolicyInspect::HelperMode) == 0) return UsbPolicyInspect::ServeConfinedRun();
  const std::vector<std::string> Arguments(Argv + 1, Argv + Argc);
  const UsbPolicyInspect::InspectorOutput Output = {
      [](const std::string &Line) { std::printf("%s\n", Line.c_str()); },
      [](const std::string &Line) { std::fprintf(stderr, "%s\n", Line.c_str()); },
      "/proc/self/exe",
  };
  const int Status = UsbPolicyInspect::Inspect(Arguments, Output);
  std::fflush(stdout);
  return Status;
}
