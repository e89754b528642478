// SPDX-License-Identifier: BSD-2-Clause-Patent
// A run of the policy driver's image over the simulated firmware, confined
// (Confinement.h): the parent writes what the run needs (the one image, its
// board descriptor, the job) into the request of a freshly executed helper,
// the inspector itself in its helper mode; the helper loads the image,
// confines itself, runs the image's entry point and then the job over the
// record it published, and answers on its pipe; the parent checks every
// answer before it uses it.
#ifndef USB_POLICY_TOOLS_INSPECT_CONFINED_RUN_H_
#define USB_POLICY_TOOLS_INSPECT_CONFINED_RUN_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "policy/Tables.h"
#include "tools/inspect/Confinement.h"
#include "tools/inspect/DriverImage.h"
#include "tools/usbpolicy/CommandLine.h"

namespace UsbPolicyInspect {

// The helper's one argument: the inspector started with it alone serves
// one request (ServeConfinedRun).
inline constexpr const char *HelperMode = "--confined-run";

// What a confined run does once the driver has published its record.
struct RunRequest {
  enum class Job : uint32_t { Command = 1, Facts, Answers } What = Job::Command;
  std::vector<std::u16string> Arguments;  // Command: the shell tool's command line, Arguments[0] its name
  std::vector<Command> Probes;            // Answers: queries to answer
  bool HasSetup = false;                  // a "System" variable with these two setup bytes
  uint8_t SetupEnable = 0, SetupSubOption = 0;
  ConfinementLimits Limits;
  std::string Helper;  // the program that serves the run (InspectorOutput::Helper)
};

// The record's contents, as the run read them.
struct RecordFacts {
  uint8_t SetupEnable = 0, SetupSubOption = 0;
  uint8_t Slots = 0;  // bit i: operation slot i holds a pointer
  // By position (policy/Tables.h); absent: the record's pointer is NULL.
  std::array<std::optional<std::vector<uint8_t>>, UsbPolicy::PolicyTable::Count> Tables;
};

struct RunResult {
  std::string Failure;                // empty when the run answered; else what went wrong, in one sentence
  std::vector<std::string> Out, Err;  // Command: the tool's standard output and error lines
  uint64_t ShellStatus = 0;           // Command: the tool's exit status
  RecordFacts Record;                 // Facts
  std::vector<std::string> Answers;   // Answers: per probe, the tool's lines joined by '\n'
};

// Loads the driver in a confined helper over a fresh simulated firmware,
// runs its entry point and then the request's job over the record it
// published.
RunResult RunDriver(const DriverImage &Driver, const RunRequest &Request);

// The helper's side: reads the request from standard input, runs it and
// answers on standard output; returns the process's exit status (it
// normally ends the process itself).
int ServeConfinedRun();

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_CONFINED_RUN_H_
