// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy-board: the host program for authoring a board (see --help and
// docs/integrating.md). A program of its own rather than commands of the
// inspector: the build runs it before anything else exists, and it reads
// text files only, so it needs none of the inspector's confinement or image
// reading.
#ifndef USB_POLICY_TOOLS_BOARD_BOARD_TOOL_H_
#define USB_POLICY_TOOLS_BOARD_BOARD_TOOL_H_

#include <functional>
#include <string>
#include <vector>

namespace UsbPolicySource {

struct ToolOutput {
  std::function<void(const std::string &)> Out, Err;  // one line each, without its newline
};

// Exit statuses.
enum ToolStatus : int {
  ToolSucceeded = 0,
  ToolFindings = 1,  // the source has errors (or warnings, with --werror)
  ToolUsage = 2,     // a refused command line
  ToolNoInput = 64,  // an input that cannot be read, an output that cannot be written
};

int RunBoardTool(const std::vector<std::string> &Arguments, const ToolOutput &Output);

}  // namespace UsbPolicySource

#endif  // USB_POLICY_TOOLS_BOARD_BOARD_TOOL_H_
