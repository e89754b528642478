// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs the shell tool's logic on the host over a record and collects what
// it writes to standard output and standard error.
#ifndef USB_POLICY_TESTS_TOOL_OUTPUT_FIXTURE_H_
#define USB_POLICY_TESTS_TOOL_OUTPUT_FIXTURE_H_

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/usbpolicy/PolicyTool.h"

namespace UsbPolicyTest {

struct ToolRun {
  std::vector<std::string> Out, Err;
  EFI_STATUS Status = EFI_SUCCESS;
};

inline void CollectLine(void *Context, const char *Line) {
  static_cast<std::vector<std::string> *>(Context)->push_back(Line);
}

inline ToolRun RunTool(const Command &Query, USB_POLICY_PROTOCOL *Record) {
  ToolRun Run;
  TextOut Out(CollectLine, &Run.Out), Err(CollectLine, &Run.Err);
  ToolOutput Output = {Out, Err, Query.Sfo};
  if (Query.Which == Subcommand::Dump) {
    DumpRecord(Record, 1, Output);
  } else {
    Run.Status = RunQuery(Query, Record, Output);
  }
  return Run;
}

inline bool Has(const std::vector<std::string> &Lines, const std::string &Wanted) {
  for (const std::string &Line : Lines) {
    if (Line.find(Wanted) != std::string::npos) return true;
  }
  return false;
}

// Whether one line holds every fact, in the order given: the facts an
// explanation must state, not the sentence it states them in.
inline bool HasLineWith(const std::vector<std::string> &Lines, std::initializer_list<std::string> Facts) {
  for (const std::string &Line : Lines) {
    size_t From = 0;
    bool All = true;
    for (const std::string &Fact : Facts) {
      const size_t At = Line.find(Fact, From);
      if (At == std::string::npos) {
        All = false;
        break;
      }
      From = At + Fact.size();
    }
    if (All) return true;
  }
  return false;
}

inline std::string Joined(const std::vector<std::string> &Lines) {
  std::string All;
  for (const std::string &Line : Lines) All += Line + "\n";
  return All;
}

}  // namespace UsbPolicyTest

#endif  // USB_POLICY_TESTS_TOOL_OUTPUT_FIXTURE_H_
