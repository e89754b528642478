// SPDX-License-Identifier: BSD-2-Clause-Patent
// Compiles a policy source into the six tables, with the meaning the filter
// enforces:
//   - a controller refusal is a controller entry with Flag 0; a connector or
//     port refusal is a port entry with Value 0 for each of its ports;
//   - device rules become device entries in source order (the first match
//     decides, as the device table does), Flag 1 for allow and 0 for refuse;
//     default = "refuse" ends the table with a catch-all of Flag 0;
//   - device rules scoped to a controller or a connector are asked about with
//     the device scope of the interface's place: each place with scoped rules
//     gets a tag, 2 and up (the controller entry's Value, or the Value of the
//     connector's port entries, which follow every refusal in their tables,
//     so that a refusal of the same place wins), and each such rule becomes
//     one entry per tag
//     of the places where it applies (the place's own rules, its
//     controller's and those of every connector it is behind), with Scope =
//     the tag. Unscoped rules keep Scope 0xFF, which matches every scope.
//   - a table the source leaves empty gets one entry whose answer is the
//     no-match answer (C++ has no empty array): see FillerEntries.
#ifndef USB_POLICY_TOOLS_BOARD_SOURCE_COMPILER_H_
#define USB_POLICY_TOOLS_BOARD_SOURCE_COMPILER_H_

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/board/PolicySource.h"

namespace UsbPolicySource {

struct CompiledTables {
  std::vector<CONTROLLER_POLICY_ENTRY> Controllers;
  std::vector<PORT_POLICY_ENTRY> Ports;
  std::vector<DEVICE_POLICY_ENTRY> Devices;
  std::vector<DEVICE_SETTING_ENTRY> Class0;
  std::vector<INTERFACE_SETTING_ENTRY> Class1;
  std::vector<DEVICE_SETTING_ENTRY> Class2;
  UINT32 CombineSubOption = 0;
  // The source line that gave each entry, per table in the record's order
  // (0: an entry the compiler added).
  std::array<std::vector<unsigned>, 6> Lines;
};

// The entries the compiler puts in a table the source leaves empty. Each
// gives a query what no entry would: the controller catch-all answers Flag 1
// and Value 0 (allowed, no device scope, as an unlisted controller is); the
// port entry lists controller 0 at path FF FF FF FF FF FF, which the filter
// never asks (a root port number is at most 254), with the default Value 1;
// the device catch-all answers Flag 1 (allowed, as an unlisted device is);
// each setting entry carries an identifier whose bits 8-15 select another
// table, so no query of its table reaches it.
struct Fillers {
  static const CONTROLLER_POLICY_ENTRY Controller;
  static const PORT_POLICY_ENTRY Port;
  static const DEVICE_POLICY_ENTRY Device;
  static const DEVICE_SETTING_ENTRY Class0;
  static const INTERFACE_SETTING_ENTRY Class1;
  static const DEVICE_SETTING_ENTRY Class2;
};

// Where the device scope of an interface comes from, as the compiled tables
// give it: the tags of the places with scoped rules.
struct Placement {
  // The scoped rules (indexes into Source::Rules) that apply at a tag.
  std::map<UINT16, std::set<size_t>> RulesOfTag;
  std::map<size_t, UINT16> ControllerTag;  // controller index -> tag
  struct TaggedPort {
    Port Where;
    UINT16 Tag;
  };
  std::vector<TaggedPort> PortTags;
  UINT16 FilterScope = 0;
};

// Whether Prefix is Path or a port above it on the same controller.
bool IsAtOrAbove(const Port &Prefix, const Port &Path);

// The device scope the filter asks with for a device at Where.
UINT16 ScopeAt(const Placement &Places, const Port &Where);

Placement PlaceRules(const Source &Board, UINT16 FilterScope, Diagnostics &Found);

CompiledTables Compile(const Source &Board, UINT16 FilterScope, Diagnostics &Found);

// The board header the build includes: the tables as constexpr arrays and
// CombineSubOption. SourceName is the source's file name, for its comment.
std::string BoardHeader(const Source &Board, const CompiledTables &Tables, const std::string &SourceName);

}  // namespace UsbPolicySource

#endif  // USB_POLICY_TOOLS_BOARD_SOURCE_COMPILER_H_
