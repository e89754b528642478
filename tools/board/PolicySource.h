// SPDX-License-Identifier: BSD-2-Clause-Patent
// A policy source: a board described by its controllers, connectors and
// rules, in TOML (docs/integrating.md lists every key). ParseSource reads one
// into this model, checking every key and value and naming the line of each
// mistake; SourceCompiler.h turns the model into the six tables and
// SourceLint.h reasons about it. Host code only.
#ifndef USB_POLICY_TOOLS_BOARD_POLICY_SOURCE_H_
#define USB_POLICY_TOOLS_BOARD_POLICY_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

namespace UsbPolicySource {

enum class Severity { Error, Warning };

struct Diagnostic {
  Severity Level;
  unsigned Line;  // 0: about the file as a whole
  std::string Text;
};

using Diagnostics = std::vector<Diagnostic>;

bool HasErrors(const Diagnostics &Found);
// "FrontPanel.toml:12: error: ..." as the tools print it.
std::string Describe(const std::string &File, const Diagnostic &One);

enum class HostKind { Unknown, Xhci, Ehci, Uhci, Ohci };
const char *HostKindName(HostKind Kind);  // "xhci", ...

struct PortRange {
  unsigned First = 0, Last = 0;
};

struct Controller {
  std::string Name;
  unsigned Line = 0;
  UINT16 Id = 0;  // (Bus << 8) | (Device << 3) | Function
  HostKind Kind = HostKind::Unknown;
  std::vector<PortRange> Usb2, Usb3;  // root port numbers, as scan prints them
  // A UHCI or OHCI companion: the EHCI it serves and the first of the EHCI
  // ports it serves (its own root port j is EHCI port CompanionFirst + j).
  std::optional<size_t> CompanionOf;
  PortRange CompanionPorts;
  unsigned CompanionLine = 0;
};

// A port: a controller and the port numbers from its root port down.
struct Port {
  size_t Controller = 0;
  std::vector<UINT8> Path;
  bool operator==(const Port &) const = default;
};

struct Connector {
  std::string Name;
  unsigned Line = 0;
  std::vector<Port> Ports;
};

enum class Verdict { Allow, Refuse };

// A [[rule]]. A place rule (controller, connector or port, no device keys)
// refuses that place; a device rule (device and class keys, optionally
// scoped to a controller or a connector) allows or refuses the devices it
// matches. Absent keys match anything.
struct Rule {
  unsigned Line = 0;
  Verdict What = Verdict::Refuse;
  bool DeviceRule = false;
  std::optional<size_t> Controller, Connector;
  std::optional<Port> Where;  // a place rule's port
  std::optional<UINT16> Vendor, Product;
  std::optional<UINT8> Class, SubClass, Protocol;
};

// Entries written as they are ([[controller-entry]], [[port-entry]],
// [[device-entry]], [[setting]]), for what rules do not say.
struct RawController {
  unsigned Line = 0;
  CONTROLLER_POLICY_ENTRY Entry{};
};
struct RawPort {
  unsigned Line = 0;
  PORT_POLICY_ENTRY Entry{};
};
struct RawDevice {
  unsigned Line = 0;
  DEVICE_POLICY_ENTRY Entry{};
};
struct Setting {
  unsigned Line = 0;
  unsigned Table = 0;  // 0, 1 or 2: Class0SettingTable ... Class2SettingTable
  UINT32 VendorId = 0, ProductId = 0, SettingId = 0, Value = 0;
  UINT16 Interface = 0;
};

// Everything that yields table entries, in source order.
struct Item {
  enum class Kind { Rule, Controller, Port, Device } What;
  size_t Index;  // into Rules, RawControllers, RawPorts or RawDevices
  unsigned Line;
};

struct Source {
  std::string Board;
  unsigned BoardLine = 0;
  Verdict Default = Verdict::Allow;
  bool LockoutIntended = false;
  UINT32 CombineSubOption = 0;
  std::vector<Controller> Controllers;
  std::vector<Connector> Connectors;
  std::vector<Rule> Rules;
  std::vector<RawController> RawControllers;
  std::vector<RawPort> RawPorts;
  std::vector<RawDevice> RawDevices;
  std::vector<Setting> Settings;  // in source order
  std::vector<Item> Items;        // in source order
};

// Parses Text (the file's contents). FallbackBoard names the board when the
// source has no board key (the file's name without its extension). Errors
// and warnings go to Found; with an error the model is incomplete.
Source ParseSource(const std::string &Text, const std::string &FallbackBoard, Diagnostics &Found);

// "xhci:5.1": a port as the source writes it.
std::string PortText(const Source &Board, const Port &One);
// "00:14.0".
std::string PciText(UINT16 ControllerId);

// The class names a rule's class key takes, with their USB base class codes.
struct ClassName {
  const char *Name;
  UINT8 Code;
};
extern const ClassName ClassNames[];
extern const size_t ClassNameCount;
const char *ClassNameOf(UINT8 Code);  // nullptr when it has none

}  // namespace UsbPolicySource

#endif  // USB_POLICY_TOOLS_BOARD_POLICY_SOURCE_H_
