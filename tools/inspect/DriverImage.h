// SPDX-License-Identifier: BSD-2-Clause-Patent
// The policy driver as the inspector finds it in an input file, and what a
// confined run of it over the simulated firmware answers. Reading the input
// never executes it; running it happens only in a confined child
// (Confinement.h), whose answers are checked before anything is used.
#ifndef USB_POLICY_TOOLS_INSPECT_DRIVER_IMAGE_H_
#define USB_POLICY_TOOLS_INSPECT_DRIVER_IMAGE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"
#include "policy/BoardDescriptor.h"
#include "tools/inspect/Confinement.h"
#include "tools/inspect/FirmwareFiles.h"
#include "tools/inspect/PeImage.h"
#include "tools/usbpolicy/CommandLine.h"
#include "tools/usbpolicy/PolicyTool.h"

namespace UsbPolicyInspect {

// The FILE_GUID of edk2/UsbPolicyPkg/UsbPolicyDxe/UsbPolicyDxe.inf.
const EFI_GUID &PolicyDriverFileGuid();

// The largest table count a descriptor may give (the counts are 16-bit).
constexpr unsigned MaximumTableCount = 0xFFFF;

// The six tables, in the record's order.
enum TableIndex : unsigned { Controllers, Ports, Devices, Class0Settings, Class1Settings, Class2Settings, TableCount };
const char *TableName(unsigned Table);
size_t EntrySize(unsigned Table);

struct DriverImage {
  std::string Source;  // the input's name
  InputKind Kind = InputKind::Flash;
  unsigned Volumes = 0;
  size_t Files = 0;
  FirmwareFile File;      // the one picked
  unsigned SameName = 0;  // files with its name (the first is picked)
  Pe::Image Pe;
  USB_POLICY_BOARD_DESCRIPTOR Descriptor = {};
  std::string Board;  // the descriptor's board name, checked printable

  // The counts the descriptor gives, by TableIndex.
  unsigned Count(unsigned Table) const;
  // One line saying which file was picked and where.
  std::string Picked() const;
};

// Reads the input file and finds the driver: the firmware file named Wanted
// (a PE image stands for itself), its PE32 section, a loadable PE32+ image
// and its board descriptor. On false, Error names what is wrong.
bool FindDriver(const std::string &Path, const EFI_GUID &Wanted, DriverImage &Driver, std::string &Error);
// The same over bytes already read (Limits: what the walk may decode).
bool FindDriverIn(const std::vector<uint8_t> &Input, const std::string &Name, const EFI_GUID &Wanted,
                  DriverImage &Driver, std::string &Error, const WalkLimits &Limits = {});

// What a confined run does once the driver has published its record.
struct RunRequest {
  enum class Job { Command, Facts, Answers } What = Job::Command;
  std::vector<std::u16string> Arguments;  // Command: the shell tool's command line, Arguments[0] its name
  std::vector<Command> Probes;            // Answers: queries to answer
  bool HasSetup = false;                  // a "System" variable with these two setup bytes
  uint8_t SetupEnable = 0, SetupSubOption = 0;
  ConfinementLimits Limits;
};

// The record's contents, as the run read them.
struct RecordFacts {
  uint8_t SetupEnable = 0, SetupSubOption = 0;
  uint8_t Slots = 0;  // bit i: operation slot i holds a pointer
  uint32_t Handles = 0;
  std::array<std::optional<std::vector<uint8_t>>, TableCount> Tables;  // absent: the record's pointer is NULL
};

struct RunResult {
  std::string Failure;                // empty when the run answered; else what went wrong, in one sentence
  std::vector<std::string> Out, Err;  // Command: the tool's standard output and error lines
  uint64_t ShellStatus = 0;           // Command: the tool's exit status
  RecordFacts Record;                 // Facts
  std::vector<std::string> Answers;   // Answers: per probe, the tool's lines joined by '\n'
};

// Loads the driver in a confined child over a fresh simulated firmware,
// runs its entry point and then the request's job over the record it
// published.
RunResult RunDriver(const DriverImage &Driver, const RunRequest &Request);

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_DRIVER_IMAGE_H_
