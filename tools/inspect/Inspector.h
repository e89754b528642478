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

#include <functional>
#include <string>
#include <vector>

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
  // The program that runs images confined: this one, in its helper mode
  // (ConfinedRun.h); a program that calls Inspect without being the
  // inspector names the inspector here.
  std::string Helper = "/proc/self/exe";
};

// Runs one command line (Arguments without the program's name) and returns
// the exit status.
int Inspect(const std::vector<std::string> &Arguments, const InspectorOutput &Output);

// The usage text (--help), one line per element.
extern const char *const InspectorUsage[];

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_INSPECTOR_H_
