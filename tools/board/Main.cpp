// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy-board: see BoardTool.h and --help.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/board/BoardTool.h"

// Passes the arguments after the program name to RunBoardTool, sends its lines to stdout or stderr
// with the newline added, and returns its status as the exit code.
int main(int Argc, char **Argv) {
  const std::vector<std::string> Arguments(Argv + 1, Argv + Argc);
  const UsbPolicySource::ToolOutput Output = {
      [](const std::string &Line) { std::printf("%s\n", Line.c_str()); },
      [](const std::string &Line) { std::fprintf(stderr, "%s\n", Line.c_str()); },
  };
  const int Status = UsbPolicySource::RunBoardTool(Arguments, Output);
  std::fflush(stdout);
  return Status;
}
