// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs the inspector's command line in the test process (its confined runs
// are helpers of their own: the built inspector, started afresh) and
// collects what it prints.
#ifndef USB_POLICY_TESTS_INSPECT_INSPECTOR_RUN_H_
#define USB_POLICY_TESTS_INSPECT_INSPECTOR_RUN_H_

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the built inspector as a program of its own, with exactly the given
// environment, and collects its output lines.
inline Outcome InspectProgram(const std::vector<std::string> &Arguments, const std::vector<std::string> &Environment) {
  Outcome R;
  std::vector<std::string> Words{INSPECT_PROGRAM};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  std::vector<char *> Argv, Envp;
  for (std::string &Word : Words) Argv.push_back(Word.data());
  Argv.push_back(nullptr);
  std::vector<std::string> Settings = Environment;
  for (std::string &Setting : Settings) Envp.push_back(Setting.data());
  Envp.push_back(nullptr);
  int Out[2], Err[2];
  if (pipe(Out) != 0 || pipe(Err) != 0) return R;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
  pid_t Pid = -1;
  const int Started = posix_spawn(&Pid, INSPECT_PROGRAM, &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  close(Out[1]);
  close(Err[1]);
  auto Lines = [](int Descriptor) {
    std::string All;
    char Chunk[4096];
    for (ssize_t Length; (Length = read(Descriptor, Chunk, sizeof Chunk)) > 0;) All.append(Chunk, Length);
    close(Descriptor);
    std::vector<std::string> Split;
    for (size_t At = 0, End; At < All.size(); At = End + 1) {
      End = All.find('\n', At);
      if (End == std::string::npos) End = All.size();
      Split.push_back(All.substr(At, End - At));
    }
    return Split;
  };
  // Standard error is small; standard output is read first.
  R.Out = Lines(Out[0]);
  R.Err = Lines(Err[0]);
  int Status = 0;
  if (Started == 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status)) R.Status = WEXITSTATUS(Status);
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
