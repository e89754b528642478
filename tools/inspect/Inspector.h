// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy-inspect: reads the policy out of a built driver image, an FFS
// file, a firmware volume or a flash image, without booting it. The driver
// is found by its firmware file's name, loaded and started over the
// simulated firmware in a confined child process, and the shell tool's own
// code answers over the record the driver published: dump, the six queries
// with --explain, a diff of two inputs and an export of the tables as a
// board configuration file.
#ifndef USB_POLICY_TOOLS_INSPECT_INSPECTOR_H_
#define USB_POLICY_TOOLS_INSPECT_INSPECTOR_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/inspect/Confinement.h"
#include "uefi/UefiBase.h"

namespace UsbPolicyInspect {

// Exit statuses besides a query's shell status (0, 2, 3, 0xE, ...).
constexpr int ExitDifferent = 1;     // diff: the inputs differ
constexpr int ExitUsage = 2;         // a refused command line (diff: any error)
constexpr int ExitOtherStatus = 63;  // a query's status above 62
constexpr int ExitInput = 64;        // the input cannot be read or holds no usable policy driver
constexpr int ExitImage = 65;        // the driver's confined run failed (fault, loop, service, system call ...)

struct InspectorOutput {
  std::function<void(const std::string &Line)> Out;  // standard output, one line at a time
  std::function<void(const std::string &Line)> Err;  // standard error
  // The program that runs images confined, in its helper mode
  // (ConfinedRun.h): the inspector's main names itself ("/proc/self/exe"),
  // a program that calls Inspect without being the inspector names the
  // inspector. Empty: no image can be run.
  std::string Helper;
};

// The options of a command line (--file, --setup, --time-limit,
// --memory-limit, --quiet), wherever they stood.
struct InspectorOptions {
  EFI_GUID File = {};  // the firmware file to take: the policy driver's unless --file
  bool HasSetup = false;
  uint8_t SetupEnable = 0, SetupSubOption = 0;
  ConfinementLimits Limits;
  bool Quiet = false;
  std::string Helper;  // InspectorOutput::Helper
};

// A command of the inspector's own, by its first word (diff, export, ...):
// it gets the words after its own and returns the exit status. Any other
// first word starts the shell tool's command line. Commands lists them.
struct InspectorCommand {
  const char *Word;
  int (*Run)(const std::vector<std::string> &Words, const InspectorOptions &Options, const InspectorOutput &Output);
};

// Runs one command line (Arguments without the program's name) and returns
// the exit status.
int Inspect(const std::vector<std::string> &Arguments, const InspectorOutput &Output);

// The usage text (--help), one line per element.
extern const char *const InspectorUsage[];

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_INSPECTOR_H_
