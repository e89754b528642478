// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finds a driver's firmware file in what an integrator has at hand: a PE
// image as built, one FFS file, a firmware volume, or a whole flash image
// of volumes. Walks volumes (header, checksum, block map, extended header;
// FFS2 and FFS3), their files (header checksum, data checksum when the
// attributes ask for it, data alignment, large files, pad files) and the
// files' sections (large section headers, GUID-defined LZMA sections,
// uncompressed compression sections, volumes inside sections). Every size,
// offset and checksum is checked before what it describes is read; the
// first damaged structure ends the walk with a named error. The walk's cost
// is bounded by its input and by WalkLimits: decoded bytes, nesting and the
// number of sections.
#ifndef USB_POLICY_TOOLS_INSPECT_FIRMWARE_FILES_H_
#define USB_POLICY_TOOLS_INSPECT_FIRMWARE_FILES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "uefi/UefiBase.h"

namespace UsbPolicyInspect {

// "5F9F4A2F-A7D1-483D-83AA-6A66B4B0582E"
std::string GuidText(const EFI_GUID &Guid);
// The same form, either case; false for anything else.
bool ParseGuid(const std::string &Text, EFI_GUID &Guid);
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right);

// What the walk may spend: decoded bytes, nesting and sections.
struct WalkLimits {
  size_t MaximumStream = size_t{64} << 20;          // one decoded LZMA stream
  size_t MaximumDecoded = size_t{256} << 20;        // all decoded streams together
  size_t MaximumDecoderMemory = size_t{128} << 20;  // what liblzma may allocate for one stream
  unsigned MaximumDepth = 8;                        // volumes and encapsulations inside each other
  size_t MaximumSections = size_t{1} << 20;         // sections of all files together, encapsulated ones included
};

// One firmware file the walk found.
struct FirmwareFile {
  EFI_GUID Name = {};
  uint8_t Type = 0;
  std::string Where;          // the path to it: volumes, files and sections
  std::string UserInterface;  // the user-interface section's name, if any
  bool HasVersion = false;
  uint16_t BuildNumber = 0;
  std::string Version;  // the version section's string
  bool HasPe32 = false;
  std::vector<uint8_t> Pe32;  // the first PE32 section's data (only for the file asked for)
};

enum class InputKind { PeImage, FfsFile, Volume, Flash };
const char *InputKindName(InputKind Kind);

struct WalkResult {
  InputKind Kind = InputKind::Flash;
  std::string Error;  // "<where>: <what>: <details>", empty when everything read
  unsigned Volumes = 0;
  std::vector<FirmwareFile> Files;  // every file of the file systems, in order (Pe32 only of the wanted)
  std::vector<std::string> Unread;  // encapsulations the walk could not open (an unknown GUID, a compression)
};

// Walks Input. Files named Wanted keep their PE32 data. A PE image as input
// gives one file of type 0 named by Wanted, with its bytes as Pe32.
WalkResult WalkFirmware(std::span<const uint8_t> Input, const EFI_GUID &Wanted, const WalkLimits &Limits = {});

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_FIRMWARE_FILES_H_
