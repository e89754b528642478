// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs the inspector's command line in the test process (its confined runs
// are helpers of their own: the built inspector, started afresh) and
// collects what it prints.
#ifndef USB_POLICY_TESTS_INSPECT_INSPECTOR_RUN_H_
#define USB_POLICY_TESTS_INSPECT_INSPECTOR_RUN_H_

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FirmwareBuilder.h"
#include "tools/inspect/Inspector.h"

namespace InspectTest {

struct Outcome {
  int Status = -1;
  std::vector<std::string> Out, Err;

  std::string AllOut() const { return Joined(Out); }
  std::string AllErr() const { return Joined(Err); }
  static std::string Joined(const std::vector<std::string> &Lines) {
    std::string All;
    for (const std::string &Line : Lines) All += Line + "\n";
    return All;
  }
};

inline Outcome Inspect(const std::vector<std::string> &Arguments) {
  Outcome R;
  const UsbPolicyInspect::InspectorOutput Output = {[&](const std::string &Line) { R.Out.push_back(Line); },
                                                    [&](const std::string &Line) { R.Err.push_back(Line); },
                                                    INSPECT_PROGRAM};
  R.Status = UsbPolicyInspect::Inspect(Arguments, Output);
  return R;
}

// Writes Data to a file of the test's temporary folder and returns its path.
inline std::string Written(const std::string &Name, const Bytes &Data) {
  const std::string Path = testing::TempDir() + "/" + Name;
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
  return Path;
}

// Addresses are the simulation's: "at 0x..." at a line's end, the record's
// and the tables' address fields of the standard format.
inline std::string WithoutAddresses(std::string Line) {
  const size_t At = Line.find(" at 0x");
  if (At != std::string::npos && Line.find(' ', At + 4) == std::string::npos)
    Line = Line.substr(0, At) + " at <address>";
  if (Line.rfind("UsbPolicyRecord,\"", 0) == 0) {
    const size_t End = Line.find('"', 17);
    Line = "UsbPolicyRecord,\"<address>" + Line.substr(End);
  }
  if (Line.rfind("Table,\"", 0) == 0) {
    const size_t Last = Line.rfind(",\"");
    if (Line.compare(Last, 4, ",\"0x") == 0) Line = Line.substr(0, Last) + ",\"<address>\"";
  }
  return Line;
}

inline std::vector<std::string> WithoutAddresses(const std::vector<std::string> &Lines) {
  std::vector<std::string> Masked;
  for (const std::string &Line : Lines) Masked.push_back(WithoutAddresses(Line));
  return Masked;
}

}  // namespace InspectTest

#endif  // USB_POLICY_TESTS_INSPECT_INSPECTOR_RUN_H_
