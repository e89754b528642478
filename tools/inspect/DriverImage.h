// SPDX-License-Identifier: BSD-2-Clause-Patent
// The policy driver as the inspector finds it in an input file: the firmware
// file picked, its PE image and the board descriptor the image carries.
// Reading the input never executes it (ConfinedRun.h runs it).
#ifndef USB_POLICY_TOOLS_INSPECT_DRIVER_IMAGE_H_
#define USB_POLICY_TOOLS_INSPECT_DRIVER_IMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"
#include "policy/BoardDescriptor.h"
#include "tools/inspect/FirmwareFiles.h"
#include "tools/inspect/PeImage.h"

namespace UsbPolicyInspect {

// The FILE_GUID of edk2/UsbPolicyPkg/UsbPolicyDxe/UsbPolicyDxe.inf.
const EFI_GUID &PolicyDriverFileGuid();

// The largest input the inspector reads.
constexpr size_t MaximumInput = size_t{1} << 30;

struct DriverImage {
  std::string Source;  // the input's name, escaped (Escaped): fit for any message
  InputKind Kind = InputKind::Flash;
  unsigned Volumes = 0;
  size_t Files = 0;
  FirmwareFile File;      // the one picked
  unsigned SameName = 0;  // files with its name (the first is picked)
  Pe::Image Pe;
  USB_POLICY_BOARD_DESCRIPTOR Descriptor = {};
  std::string Board;  // the descriptor's board name, one that a build accepts

  // The descriptor's count of the table at position Table (policy/Tables.h).
  unsigned Count(unsigned Table) const { return DescriptorCount(Descriptor, Table); }
  // One line saying which file was picked and where.
  std::string Picked() const;
};

// Reads a regular file of at most MaximumInput bytes (opened without
// blocking and checked with fstat before anything is read). On false,
// Error says why in the system's words: "a directory", "a FIFO", "No such
// file or directory", ...
bool ReadInput(const std::string &Path, std::vector<uint8_t> &Bytes, std::string &Error);

// Reads the input file and finds the driver: the firmware file named Wanted
// (a PE image stands for itself), its PE32 section, a loadable PE32+ image
// and its board descriptor. On false, Error names what is wrong, starting
// with the input's escaped name.
bool FindDriver(const std::string &Path, const EFI_GUID &Wanted, DriverImage &Driver, std::string &Error);
// The same over bytes already read (Limits: what the walk may spend).
bool FindDriverIn(const std::vector<uint8_t> &Input, const std::string &Name, const EFI_GUID &Wanted,
                  DriverImage &Driver, std::string &Error, const WalkLimits &Limits = {});

// Whether a build accepts Name as a board's name: a letter, then letters,
// digits, '_' or '-', at most 31 characters in all.
bool BoardNameAccepted(const std::string &Name);

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_DRIVER_IMAGE_H_
