// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy-inspect log: a saved copy of the filter's decision log, as
// efivarfs gives the variable (4 attribute bytes, then the log), printed by
// the shell tool's own reader.
#include <cstdio>

#include "tools/inspect/Evidence.h"
#include "tools/inspect/Text.h"
#include "tools/usbpolicy/LogCommand.h"
#include "uefi/Shell.h"
#include "Guid/UsbPolicyDecisionLog.h"

namespace UsbPolicyInspect {

namespace {

const char *const Program = "usbpolicy-inspect";

void ToLine(void *Context, const char *Line) {
  (*static_cast<const std::function<void(const std::string &)> *>(Context))(Line);
}

}  // namespace

int RunLog(const std::vector<std::string> &Words, const InspectorOptions &Options, const InspectorOutput &Output) {
  (void)Options;  // a saved log runs no image: no option applies
  bool Sfo = false;
  std::vector<std::string> Files;
  for (const std::string &Word : Words) {
    if (Word == "-sfo") {
      Sfo = true;
    } else {
      Files.push_back(Word);
    }
  }
  if (Files.size() != 1) {
    Output.Err(std::string(Program) + ": log reads one file: log [-sfo] FILE (try --help)");
    return ExitUsage;
  }
  // Read as every input is: a regular file only, never blocking.
  const std::string Name = Escaped(Files[0]);
  std::vector<uint8_t> Bytes;
  std::string Error;
  if (!ReadInput(Files[0], Bytes, Error)) {
    Output.Err(std::string(Program) + ": " + Name + ": " + Error);
    return ExitInput;
  }
  // A copy larger than the filter ever writes is no copy of its log.
  if (Bytes.size() < 4 || Bytes.size() > 4 + USB_POLICY_DECISION_LOG_BUDGET) {
    Output.Err(std::string(Program) + ": " + Name + ": not a saved decision log (4 attribute bytes, then at most " +
               std::to_string(USB_POLICY_DECISION_LOG_BUDGET) + " bytes)");
    return ExitInput;
  }
  const uint32_t Attributes = Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
  if (Attributes != USB_POLICY_DECISION_LOG_ATTRIBUTES) {
    char Text[120];
    std::snprintf(Text, sizeof Text, ": attributes 0x%X, not the filter's volatile 0x%X: not its copy", Attributes,
                  USB_POLICY_DECISION_LOG_ATTRIBUTES);
    Output.Err(std::string(Program) + ": " + Name + Text);
    return ExitInput;
  }
  TextOut Out(ToLine, const_cast<std::function<void(const std::string &)> *>(&Output.Out));
  TextOut Err(ToLine, const_cast<std::function<void(const std::string &)> *>(&Output.Err));
  ToolOutput Tool = {Out, Err, Sfo};
  if (Sfo) Out.Text("ShellCommand,\"usbpolicy\"").Line();
  const UINTN Status = ShowDecisionLog(Bytes.data() + 4, Bytes.size() - 4, Tool);
  return Status == SHELL_SUCCESS ? 0 : ExitInput;
}

}  // namespace UsbPolicyInspect
