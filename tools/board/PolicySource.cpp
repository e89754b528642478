// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/board/PolicySource.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include <toml++/toml.h>

namespace UsbPolicySource {

// The USB base class codes that have a name (usb.org, Defined Class Codes).
// 0xFF (vendor-specific) has none here: in the device table 0xFF is the
// wildcard, so no rule can single it out.
const ClassName ClassNames[] = {
    {"audio", 0x01},
    {"communications", 0x02},
    {"hid", 0x03},
    {"physical", 0x05},
    {"image", 0x06},
    {"printer", 0x07},
    {"mass-storage", 0x08},
    {"hub", 0x09},
    {"cdc-data", 0x0A},
    {"smart-card", 0x0B},
    {"content-security", 0x0D},
    {"video", 0x0E},
    {"personal-healthcare", 0x0F},
    {"audio-video", 0x10},
    {"billboard", 0x11},
    {"type-c-bridge", 0x12},
    {"diagnostic", 0xDC},
    {"wireless", 0xE0},
    {"miscellaneous", 0xEF},
    {"application-specific", 0xFE},
};
// Computed beside the table, where the array's bound is known, so the count follows when a name is
// added or removed.
const size_t ClassNameCount = sizeof ClassNames / sizeof ClassNames[0];

// Walks the table and gives nullptr for a code without a name, such as 0x04 or 0xFF, so the result
// needs a null test before it is printed.
const char *ClassNameOf(UINT8 Code) {
  for (const ClassName &One : ClassNames) {
    if (One.Code == Code) return One.Name;
  }
  return nullptr;
}

// Warnings do not count, and an empty list has no errors.
bool HasErrors(const Diagnostics &Found) {
  return std::any_of(Found.begin(), Found.end(), [](const Diagnostic &One) { return One.Level == Severity::Error; });
}

std::string Describe(const std::string &File, const Diagnostic &One) {
  std::string Where = File;
  if (One.Line != 0) Where += ":" + std::to_string(One.Line);
  return Where + (One.Level == Severity::Error ? ": error: " : ": warning: ") + One.Text;
}

// These words are also the spellings ReadController accepts for the kind key, because it compares
// the source text with this function's result. Changing one changes what a source may say.
const char *HostKindName(HostKind Kind) {
  switch (Kind) {
    case HostKind::Xhci: return "xhci";
    case HostKind::Ehci: return "ehci";
    case HostKind::Uhci: return "uhci";
    case HostKind::Ohci: return "ohci";
    case HostKind::Unknown: break;
  }
  return "unknown";
}

// The inverse of Reader::Pci: the bus is the high byte, the device the next five bits, the
// function the low three. 0x00A0 has bus 0, device 0xA0 >> 3 = 0x14 and function 0, and prints as
// 00:14.0.
std::string PciText(UINT16 ControllerId) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02x:%02x.%x", ControllerId >> 8, (ControllerId >> 3) & 0x1F, ControllerId & 7);
  return Text;
}

// Writes a port in the form PortOf reads: path 5, 1 on a controller named xhci becomes xhci:5.1.
// One.Controller must be a valid index into Board.Controllers; it is not checked here.
std::string PortText(const Source &Board, const Port &One) {
  std::string Text = Board.Controllers[One.Controller].Name + ":";
  for (size_t Level = 0; Level < One.Path.size(); ++Level) {
    Text += (Level == 0 ? "" : ".") + std::to_string(One.Path[Level]);
  }
  return Text;
}

namespace {

// toml++ counts lines from 1 and has 0 for a node that came from no source text, which matches the
// meaning Describe gives to 0.
unsigned LineOf(const toml::node &Node) { return static_cast<unsigned>(Node.source().begin.line); }
unsigned LineOf(const toml::key &Key) { return static_cast<unsigned>(Key.source().begin.line); }

// A number as the source writes one inside a string: decimal, or hexadecimal
// with 0x.
std::optional<uint64_t> Number(std::string_view Text) {
  int Base = 10;
  // The size test asks for at least one digit after the prefix. A bare "0x" stays decimal, stops
  // at the x and is refused by the end check below. A leading zero does not mean octal: "010" is
  // ten.
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Text.remove_prefix(2);
    Base = 16;
  }
  uint64_t Value = 0;
  if (Text.empty()) return std::nullopt;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  // from_chars is content with a valid beginning, so the end is compared as well; otherwise "4a"
  // would read as 4. A value beyond 64 bits comes back as an error, and a sign is not accepted for
  // an unsigned type.
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

// For fields that are hexadecimal by definition, such as PCI locations and device identifiers:
// "14" is 20 here but 14 in Number. A 0x prefix is refused, because parsing stops at the x.
std::optional<uint64_t> HexNumber(std::string_view Text) {
  uint64_t Value = 0;
  if (Text.empty()) return std::nullopt;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, 16);
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

// Turns the TOML tree into a Source. A problem is appended to the report and reading goes on, so
// one run can show several. Names become indices on the way: controllers are read first and fill
// ControllerIndex, connectors look their ports up in it and fill ConnectorIndex, and rules use
// both. A method here that returns an empty optional has already reported why, so its caller need
// not.
class Reader {
 public:
  // Both arguments are kept as references, so the Source and the list must outlive the reader.
  Reader(Source &Into, Diagnostics &Problems) : Out(Into), Report(Problems) {}

  void Read(const toml::table &Root, const std::string &FallbackBoard);

 private:
  void Error(unsigned Line, std::string Text) { Report.push_back({Severity::Error, Line, std::move(Text)}); }
  void Warning(unsigned Line, std::string Text) { Report.push_back({Severity::Warning, Line, std::move(Text)}); }

  // Every key of Table must be one of Known.
  void OnlyKeys(const toml::table &Table, std::initializer_list<std::string_view> Known, const std::string &What) {
    for (auto &&[Key, Value] : Table) {
      // Without this test a misspelt optional key would be dropped in silence and its default used
      // instead.
      if (std::find(Known.begin(), Known.end(), Key.str()) == Known.end()) {
        std::string List;
        for (std::string_view One : Known) List += (List.empty() ? "" : ", ") + std::string(One);
        Error(LineOf(Key), "unknown key '" + std::string(Key.str()) + "' in " + What + " (known: " + List + ")");
      }
    }
  }

  const toml::node *Get(const toml::table &Table, std::string_view Key) { return Table.get(Key); }

  std::optional<std::string> String(const toml::node &Node, const std::string &What) {
    // Nothing is converted: a bare 4 where a string is expected is an error, not "4".
    if (const auto *Text = Node.as_string()) return Text->get();
    Error(LineOf(Node), What + " must be a string");
    return std::nullopt;
  }

  // An integer key, or a string holding a decimal or 0x number, up to Max.
  std::optional<uint64_t> Integer(const toml::node &Node, uint64_t Max, const std::string &What) {
    std::optional<uint64_t> Value;
    if (const auto *Number = Node.as_integer()) {
      // The sign is tested before the cast, which would turn -1 into 0xFFFFFFFFFFFFFFFF. A
      // negative number leaves Value empty and so gets the same range message as one that is too
      // large.
      if (Number->get() >= 0) Value = static_cast<uint64_t>(Number->get());
    } else if (const auto *Text = Node.as_string()) {
      // TOML integers are signed 64-bit, so a value above 0x7FFFFFFFFFFFFFFF, such as a high
      // address, has to be written as a string. The call is qualified because the pointer declared
      // in the if above hides the function's name.
      Value = UsbPolicySource::Number(Text->get());
    } else {
      Error(LineOf(Node), What + " must be a number");
      return std::nullopt;
    }
    if (!Value || *Value > Max) {
      // The widest limit, 0xFFFFFFFFFFFFFFFF, takes 18 characters and the terminator.
      char Limit[24];
      std::snprintf(Limit, sizeof Limit, "0x%llX", static_cast<unsigned long long>(Max));
      Error(LineOf(Node), What + " must be a number from 0 to " + Limit);
      return std::nullopt;
    }
    return Value;
  }

  std::optional<UINT16> Pci(const toml::node &Node, const std::string &What);
  std::optional<std::vector<PortRange>> Ranges(const toml::node &Node, const std::string &What);
  std::optional<PortRange> Range(std::string_view Text, unsigned Line, const std::string &What);
  std::optional<Port> PortOf(const toml::node &Node, const std::string &What);
  std::optional<size_t> ControllerNamed(const toml::node &Node, const std::string &What);
  std::optional<UINT8> ClassValue(const toml::node &Node, const std::string &Key);
  void DevicePattern(const toml::node &Node, Rule &Into);

  void ReadController(const std::string &Name, const toml::table &Table, unsigned Line);
  void ReadCompanions(const toml::table &Controllers);
  void ReadConnectors(const toml::table &Table);
  void ReadRule(const toml::table &Table);
  void ReadRawController(const toml::table &Table);
  void ReadRawPort(const toml::table &Table);
  void ReadRawDevice(const toml::table &Table);
  void ReadSetting(const toml::table &Table);

  // Each element of an array of tables; anything else is an error.
  template <typename Each>
  void Tables(const toml::table &Root, std::string_view Key, Each Read) {
    const toml::node *Node = Root.get(Key);
    // An absent key is no error; the sections read through here are optional.
    if (Node == nullptr) return;
    const toml::array *Array = Node->as_array();
    // Single brackets, as in [rule], make a table rather than an array and end up here.
    if (Array == nullptr) {
      Error(LineOf(*Node), "'" + std::string(Key) + "' must be an array of tables ([[" + std::string(Key) + "]])");
      return;
    }
    for (const toml::node &Element : *Array) {
      if (const toml::table *Table = Element.as_table()) {
        Read(*Table);
      } else {
        Error(LineOf(Element), "each '" + std::string(Key) + "' must be a table ([[" + std::string(Key) + "]])");
      }
    }
  }

  Source &Out;
  Diagnostics &Report;
  // Positions in Out.Controllers and Out.Connectors by name. Positions stay valid while the
  // vectors grow, where pointers would not, but they forbid reordering those two vectors
  // afterwards.
  std::map<std::string, size_t> ControllerIndex, ConnectorIndex;
};

std::optional<UINT16> Reader::Pci(const toml::node &Node, const std::string &What) {
  const auto Text = String(Node, What);
  if (!Text) return std::nullopt;
  // bus:device.function in hexadecimal, as lspci and the shell print them.
  const size_t Colon = Text->find(':'), Dot = Text->find('.');
  // The search for a second colon refuses the longer form with a domain in front, such as
  // 0000:00:14.0. A dot before the colon must be refused here too, since the length of the device
  // part is computed from their distance.
  if (Colon == std::string::npos || Dot == std::string::npos || Dot < Colon ||
      Text->find(':', Colon + 1) != std::string::npos) {
    Error(LineOf(Node),
          What + " '" + *Text + "' is no PCI location: write bus:device.function in hexadecimal, as 00:14.0");
    return std::nullopt;
  }
  // Padding is not required: 0:14.0 reads the same as 00:14.0. A second dot falls into the
  // function part and makes HexNumber refuse it.
  const auto Bus = HexNumber(std::string_view(*Text).substr(0, Colon));
  const auto Device = HexNumber(std::string_view(*Text).substr(Colon + 1, Dot - Colon - 1));
  const auto Function = HexNumber(std::string_view(*Text).substr(Dot + 1));
  if (!Bus || !Device || !Function) {
    Error(LineOf(Node),
          What + " '" + *Text + "' is no PCI location: write bus:device.function in hexadecimal, as 00:14.0");
    return std::nullopt;
  }
  // Checked before packing, because a device above 0x1F or a function above 7 would spill into the
  // neighbouring field.
  if (*Bus > 0xFF || *Device > 0x1F || *Function > 7) {
    Error(LineOf(Node),
          What + " '" + *Text + "' is out of range: the bus is 00 to ff, the device 00 to 1f, the function 0 to 7");
    return std::nullopt;
  }
  // 02:1c.3 becomes 0x0200 | 0x00E0 | 3 = 0x02E3. PciText takes the same layout apart.
  return static_cast<UINT16>(*Bus << 8 | *Device << 3 | *Function);
}

std::optional<PortRange> Reader::Range(std::string_view Text, unsigned Line, const std::string &What) {
  const size_t Dash = Text.find('-');
  const auto First = Number(Text.substr(0, Dash));
  // "0-3" gives First 0 and Last 3. Without a dash the first substr covers the whole text, so "4"
  // becomes the range 4 to 4.
  const auto Last = Dash == std::string_view::npos ? First : Number(Text.substr(Dash + 1));
  // The tests run on the 64-bit values, before the casts narrow them. 254 is the highest port
  // because 0xFF serves as padding in a port path; a reversed range such as 3-0 is refused.
  if (!First || !Last || *Last < *First || *Last > 254) {
    Error(Line,
          What + " '" + std::string(Text) + "' is no port range: write first-last (as 0-3) or one port, from 0 to 254");
    return std::nullopt;
  }
  return PortRange{static_cast<unsigned>(*First), static_cast<unsigned>(*Last)};
}

// Takes one string or an array of them, so "0-3" and ["0-3"] mean the same. An empty array gives
// an empty list, not an error.
std::optional<std::vector<PortRange>> Reader::Ranges(const toml::node &Node, const std::string &What) {
  std::vector<PortRange> Result;
  bool Good = true;
  auto One = [&](const toml::node &Element) {
    const auto Text = String(Element, What);
    const auto Parsed = Text ? Range(*Text, LineOf(Element), What) : std::nullopt;
    if (Parsed) {
      Result.push_back(*Parsed);
    } else {
      // A bad element does not end the walk, so the ones after it are still checked and reported.
      // The list is returned only if it was read in full.
      Good = false;
    }
  };
  if (const toml::array *Array = Node.as_array()) {
    for (const toml::node &Element : *Array) One(Element);
  } else {
    One(Node);
  }
  if (!Good) return std::nullopt;
  return Result;
}

// Resolves a name to its position in Out.Controllers. It needs ControllerIndex to be complete, or
// a controller declared further down would count as unknown.
std::optional<size_t> Reader::ControllerNamed(const toml::node &Node, const std::string &What) {
  const auto Name = String(Node, What);
  if (!Name) return std::nullopt;
  const auto Found = ControllerIndex.find(*Name);
  if (Found == ControllerIndex.end()) {
    Error(LineOf(Node), "unknown controller '" + *Name + "' (" + What + "): declare it under [controllers]");
    return std::nullopt;
  }
  return Found->second;
}

std::optional<Port> Reader::PortOf(const toml::node &Node, const std::string &What) {
  const auto Text = String(Node, What);
  if (!Text) return std::nullopt;
  const size_t Colon = Text->find(':');
  if (Colon == std::string::npos) {
    Error(LineOf(Node), What + " '" + *Text + "' is no port: write controller:port, as xhci:4 or xhci:5.1");
    return std::nullopt;
  }
  const std::string Name = Text->substr(0, Colon);
  const auto Found = ControllerIndex.find(Name);
  if (Found == ControllerIndex.end()) {
    Error(LineOf(Node), "unknown controller '" + Name + "' in " + What + " '" + *Text + "'");
    return std::nullopt;
  }
  Port Result{Found->second, {}};
  std::string_view Rest = std::string_view(*Text).substr(Colon + 1);
  // Takes one number per turn, up to the next dot: "5.1" gives 5, then 1. Without a further dot
  // the piece is the whole rest and the loop ends. An empty path or a trailing dot leaves an empty
  // piece, which Number refuses, so a returned path has at least one level.
  while (true) {
    const size_t Dot = Rest.find('.');
    const auto Number = UsbPolicySource::Number(Rest.substr(0, Dot));
    if (!Number || *Number > 254) {
      Error(LineOf(Node), What + " '" + *Text + "': each port number is 0 to 254 (0xFF pads a path)");
      return std::nullopt;
    }
    Result.Path.push_back(static_cast<UINT8>(*Number));
    if (Dot == std::string_view::npos) break;
    Rest.remove_prefix(Dot + 1);
  }
  // Checked after the loop so that the message can give the real depth.
  if (Result.Path.size() > USB_POLICY_PORT_PATH_LENGTH) {
    Error(LineOf(Node), What + " '" + *Text + "' is " + std::to_string(Result.Path.size()) +
                            " levels deep: a port path has at most six (the filter refuses deeper devices)");
    return std::nullopt;
  }
  return Result;
}

std::optional<UINT8> Reader::ClassValue(const toml::node &Node, const std::string &Key) {
  // Names are tried first, then numbers: "hid" returns 0x03 from the table, while "0x03" matches
  // no name, passes the Number test and is converted by Integer below.
  if (const auto *Text = Node.as_string()) {
    for (const ClassName &One : ClassNames) {
      if (Text->get() == One.Name) return One.Code;
    }
    // A string that is neither name nor number gets the list of names, which helps more than the
    // range message Integer would give.
    if (!Number(Text->get())) {
      std::string List;
      for (const ClassName &One : ClassNames) List += (List.empty() ? "" : ", ") + std::string(One.Name);
      Error(LineOf(Node), "unknown class '" + Text->get() + "' (known: " + List + ", or a number)");
      return std::nullopt;
    }
  }
  const auto Value = Integer(Node, 0xFF, Key);
  if (!Value) return std::nullopt;
  // The wildcard fits in a byte, so Integer lets it through and it has to be refused here. Stored
  // in a rule, it would match every value instead of one.
  if (*Value == USB_POLICY_ANY_CLASS) {
    Error(LineOf(Node), Key + " 0xFF cannot be singled out: the device table reads 0xFF as any " + Key +
                            " (leave the key out to match any)");
    return std::nullopt;
  }
  return static_cast<UINT8>(*Value);
}

// "0627:0001", "0627:*", "*:0001" or "*", in hexadecimal as descriptors and
// scan print them.
void Reader::DevicePattern(const toml::node &Node, Rule &Into) {
  const auto Text = String(Node, "device");
  if (!Text) return;
  // Vendor and Product stay unset, which means any. ReadRule sets DeviceRule for the key itself,
  // so the rule still counts as one about devices.
  if (*Text == "*") return;
  const size_t Colon = Text->find(':');
  // Reads one side of the colon. False means malformed text, which the shared message below
  // reports; true means there is nothing more to report. "0627:*" sets Vendor to 0x0627 and leaves
  // Product unset.
  auto Part = [&](std::string_view Piece, std::optional<UINT16> &Key) {
    if (Piece == "*") return true;
    // Exactly four digits are required, so "627:1" is refused rather than filled up with zeros.
    const auto Value = Piece.size() == 4 ? HexNumber(Piece) : std::nullopt;
    if (!Value) return false;
    if (*Value == USB_POLICY_ANY_ID) {
      Error(LineOf(Node), "device '" + *Text + "': 0xFFFF cannot be singled out, the device table reads it as any");
      // The error is already reported, so true keeps the caller from adding the message about
      // malformed text.
      return true;
    }
    Key = static_cast<UINT16>(*Value);
    return true;
  };
  if (Colon == std::string::npos || !Part(std::string_view(*Text).substr(0, Colon), Into.Vendor) ||
      !Part(std::string_view(*Text).substr(Colon + 1), Into.Product)) {
    Error(LineOf(Node),
          "device '" + *Text + "' is no vendor:product: write four hexadecimal digits each (0627:0001), * for any");
  }
}

// A controller with errors is stored all the same. Names that refer to it then still resolve, and
// one mistake does not bring a row of unknown-controller errors with it.
void Reader::ReadController(const std::string &Name, const toml::table &Table, unsigned Line) {
  Controller One;
  One.Name = Name;
  One.Line = Line;
  const std::string What = "controller '" + Name + "'";
  OnlyKeys(Table, {"pci", "kind", "usb2-ports", "usb3-ports", "companion-of", "companion-ports"}, What);
  const toml::node *Location = Get(Table, "pci");
  if (Location == nullptr) {
    Error(Line, What + " has no pci key (its PCI location, as 00:14.0)");
  } else if (const auto Id = Pci(*Location, "pci")) {
    One.Id = *Id;
  }
  if (const toml::node *Kind = Get(Table, "kind")) {
    const auto Text = String(*Kind, "kind");
    bool Known = false;
    // Unknown is not among the candidates, so "unknown" cannot be written as a kind even though
    // HostKindName has that word.
    for (HostKind Candidate : {HostKind::Xhci, HostKind::Ehci, HostKind::Uhci, HostKind::Ohci}) {
      if (Text && *Text == HostKindName(Candidate)) {
        One.Kind = Candidate;
        Known = true;
      }
    }
    if (Text && !Known) Error(LineOf(*Kind), "unknown kind '" + *Text + "' (known: xhci, ehci, uhci, ohci)");
  }
  // When the ranges have errors, value_or keeps the list the controller started with; Ranges has
  // reported them by then.
  if (const toml::node *Ports = Get(Table, "usb2-ports")) One.Usb2 = Ranges(*Ports, "usb2-ports").value_or(One.Usb2);
  if (const toml::node *Ports = Get(Table, "usb3-ports")) One.Usb3 = Ranges(*Ports, "usb3-ports").value_or(One.Usb3);
  // The kind is inferred before the check below, so a controller with usb3-ports and no kind
  // becomes an xhci and passes, while one declared as ehci is an error.
  if (One.Kind == HostKind::Unknown && !One.Usb3.empty()) One.Kind = HostKind::Xhci;
  if (!One.Usb3.empty() && One.Kind != HostKind::Xhci) {
    Error(Line, What + " has usb3-ports but is no xhci: only an xHCI has USB 3 ports");
  }
  // Compares the ranges of both lists with one another, because USB 2 and USB 3 ports share one
  // numbering. Two inclusive ranges overlap when neither begins after the other ends: 0-3 and 3-5
  // share port 3, since 0 <= 5 and 3 <= 3. The address test keeps a range from being compared with
  // itself.
  for (const std::vector<PortRange> *Ranges : {&One.Usb2, &One.Usb3}) {
    for (const PortRange &Range : *Ranges) {
      for (const std::vector<PortRange> *Others : {&One.Usb2, &One.Usb3}) {
        for (const PortRange &Other : *Others) {
          if (&Range < &Other && Range.First <= Other.Last && Other.First <= Range.Last) {
            Error(Line, What + ": its port ranges overlap");
          }
        }
      }
    }
  }
  if (ControllerIndex.count(Name) == 0) {
    // The size before the push is the position the controller is about to get.
    ControllerIndex[Name] = Out.Controllers.size();
    Out.Controllers.push_back(std::move(One));
  }
}

// A second pass over the controllers, run after ReadController has seen them all: a companion may
// name an EHCI that is declared below it, and the check needs that controller's kind.
void Reader::ReadCompanions(const toml::table &Controllers) {
  for (auto &&[Key, Value] : Controllers) {
    const toml::table *Table = Value.as_table();
    if (Table == nullptr) continue;
    const auto Self = ControllerIndex.find(std::string(Key.str()));
    // An entry that is no table was reported by Read and has no index, so it is passed over here.
    if (Self == ControllerIndex.end()) continue;
    Controller &One = Out.Controllers[Self->second];
    const toml::node *Of = Get(*Table, "companion-of");
    const toml::node *Ports = Get(*Table, "companion-ports");
    if (Of == nullptr && Ports == nullptr) continue;
    const std::string What = "controller '" + One.Name + "'";
    if (Of == nullptr || Ports == nullptr) {
      Error(One.Line, What + ": companion-of and companion-ports go together (the EHCI and the EHCI ports it serves)");
      continue;
    }
    One.CompanionLine = LineOf(*Of);
    const auto Ehci = ControllerNamed(*Of, "companion-of");
    const auto Text = String(*Ports, "companion-ports");
    // Both keys are parsed before either result is tested, so an error in each is shown in one
    // run.
    const auto Range = Text ? this->Range(*Text, LineOf(*Ports), "companion-ports") : std::nullopt;
    if (!Ehci || !Range) continue;
    if (Out.Controllers[*Ehci].Kind != HostKind::Ehci) {
      Error(LineOf(*Of), What + " is a companion of '" + Out.Controllers[*Ehci].Name +
                             "', which is no ehci (give it kind = \"ehci\")");
      continue;
    }
    if (One.Kind != HostKind::Uhci && One.Kind != HostKind::Ohci) {
      Error(One.Line, What + " is a companion, so its kind is uhci or ohci");
      continue;
    }
    // The two fields are set together, after the last check, so a rejected companion leaves both
    // as they were.
    One.CompanionOf = *Ehci;
    One.CompanionPorts = *Range;
  }
}

// Gives each connector its ports and sees that a port belongs to one connector. Ports are resolved
// through ControllerIndex, so the controllers must have been read.
void Reader::ReadConnectors(const toml::table &Table) {
  // Maps a controller and path to the connector that claimed it. The parsed numbers are compared,
  // not the text, so xhci:4 and xhci:0x4 collide, while xhci:5 and xhci:5.1 are different slots.
  std::map<std::pair<size_t, std::vector<UINT8>>, std::string> Owner;
  // In source order (a TOML table keeps its keys sorted).
  std::vector<std::pair<const toml::key *, const toml::node *>> InOrder;
  for (auto &&[Key, Value] : Table) InOrder.emplace_back(&Key, &Value);
  std::stable_sort(InOrder.begin(), InOrder.end(),
                   [](const auto &A, const auto &B) { return LineOf(*A.first) < LineOf(*B.first); });
  for (const auto &[Key, Value] : InOrder) {
    Connector One;
    One.Name = std::string(Key->str());
    One.Line = LineOf(*Key);
    const std::string What = "connector '" + One.Name + "'";
    const toml::array *Ports = Value->as_array();
    if (Ports == nullptr || Ports->empty()) {
      Error(One.Line, What + " must be an array of ports, as [\"xhci:0\", \"xhci:4\"]");
      continue;
    }
    for (const toml::node &Element : *Ports) {
      const auto Parsed = PortOf(Element, What + ": port");
      // A bad or already claimed port is left out but the connector is kept, so that rules naming
      // it do not fail as well.
      if (!Parsed) continue;
      const auto Slot = std::make_pair(Parsed->Controller, Parsed->Path);
      const auto Taken = Owner.find(Slot);
      if (Taken != Owner.end()) {
        Error(LineOf(Element), "port " + PortText(Out, *Parsed) + " is in " +
                                   (Taken->second == One.Name ? "connector '" + One.Name + "' twice"
                                                              : "two connectors, '" + Taken->second + "' and '" +
                                                                    One.Name + "': a port is one connector's"));
        continue;
      }
      Owner[Slot] = One.Name;
      One.Ports.push_back(*Parsed);
    }
    // As with controllers, the index is taken before the push and is what rules store in place of
    // the name.
    ConnectorIndex[One.Name] = Out.Connectors.size();
    Out.Connectors.push_back(std::move(One));
  }
}

// Checks one rule and stores it only if nothing was wrong with it. Names are turned into indices
// here, which is why rules are read after controllers and connectors.
void Reader::ReadRule(const toml::table &Table) {
  Rule One;
  One.Line = LineOf(Table);
  OnlyKeys(Table, {"allow", "refuse"}, "a rule");
  const toml::node *Allow = Get(Table, "allow"), *Refuse = Get(Table, "refuse");
  // The two sides are equal when both keys are present or both are missing, so one test covers
  // both mistakes.
  if ((Allow == nullptr) == (Refuse == nullptr)) {
    Error(One.Line, "a rule has exactly one of allow and refuse");
    return;
  }
  One.What = Allow != nullptr ? Verdict::Allow : Verdict::Refuse;
  const toml::node &Body = Allow != nullptr ? *Allow : *Refuse;
  const std::string Word = Allow != nullptr ? "allow" : "refuse";
  const toml::table *Keys = Body.as_table();
  if (Keys == nullptr) {
    Error(One.Line, Word + " must be a table, as { connector = \"front\" } or { device = \"0627:0001\" }");
    return;
  }
  // The inner table's line is closer to the keys that messages speak of. It replaces the rule's
  // line only when toml++ has a position for it.
  if (Keys->source().begin.line != 0) One.Line = LineOf(*Keys);
  OnlyKeys(*Keys, {"controller", "connector", "port", "device", "class", "subclass", "protocol"}, Word);
  // An empty body has to be refused outright: with no place and no device key it would pass as a
  // rule that says nothing.
  if (Keys->empty()) {
    Error(One.Line, Word + " names nothing: name a place or devices (device = \"*\" for every device)");
    return;
  }
  // Remembered so that the keys below are all read, and their errors all reported, before the rule
  // is given up. The checks on combinations then work on values that parsed.
  const size_t ErrorsBefore = Report.size();
  if (const toml::node *Node = Get(*Keys, "controller")) One.Controller = ControllerNamed(*Node, "controller");
  if (const toml::node *Node = Get(*Keys, "connector")) {
    if (const auto Name = String(*Node, "connector")) {
      const auto Found = ConnectorIndex.find(*Name);
      if (Found == ConnectorIndex.end()) {
        Error(LineOf(*Node), "unknown connector '" + *Name + "': declare it under [connectors]");
      } else {
        One.Connector = Found->second;
      }
    }
  }
  if (const toml::node *Node = Get(*Keys, "port")) One.Where = PortOf(*Node, "port");
  if (const toml::node *Node = Get(*Keys, "device")) {
    DevicePattern(*Node, One);
    One.DeviceRule = true;
  }
  if (const toml::node *Node = Get(*Keys, "class")) {
    One.Class = ClassValue(*Node, "class");
    One.DeviceRule = true;
  }
  if (const toml::node *Node = Get(*Keys, "subclass")) {
    One.SubClass = ClassValue(*Node, "subclass");
    One.DeviceRule = true;
  }
  if (const toml::node *Node = Get(*Keys, "protocol")) {
    One.Protocol = ClassValue(*Node, "protocol");
    One.DeviceRule = true;
  }
  // Stops before the checks on combinations, whose messages would only add to an error already
  // reported.
  if (Report.size() != ErrorsBefore) return;
  // Counts the keys that are present: controller with connector makes 2 and is refused, even if
  // the connector lies on that controller.
  const int Places =
      (Get(*Keys, "controller") != nullptr) + (Get(*Keys, "connector") != nullptr) + (Get(*Keys, "port") != nullptr);
  if (Places > 1) {
    Error(One.Line, Word + " names more than one place: a rule is about one controller, connector or port");
    return;
  }
  // A port may be refused as a place, but it cannot limit a device rule; a connector holding that
  // one port does the job.
  if (One.DeviceRule && One.Where) {
    Error(One.Line, "a device rule is scoped to a controller or a connector, not a port: declare a connector for it");
    return;
  }
  if (!One.DeviceRule && One.What == Verdict::Allow) {
    Error(One.Line,
          "allow names a place without devices: a place is open unless a rule refuses it, and allow "
          "applies to devices (add device or class keys)");
    return;
  }
  // Rules and raw entries live in separate vectors. An Item records the kind, the position in that
  // vector and the line, from which Read restores their common order.
  Out.Items.push_back({Item::Kind::Rule, Out.Rules.size(), One.Line});
  Out.Rules.push_back(One);
}

// Reads an entry given field by field, without names or the checks made for rules. Fields left out
// match any controller and any scope, and Flag is 1.
void Reader::ReadRawController(const toml::table &Table) {
  RawController One;
  One.Line = LineOf(Table);
  OnlyKeys(Table, {"controller-id", "scope", "flag", "value", "address"}, "a controller-entry");
  CONTROLLER_POLICY_ENTRY &E = One.Entry;
  E.ControllerId = USB_POLICY_ANY_CONTROLLER;
  E.Scope = USB_POLICY_ANY_SCOPE;
  E.Flag = 1;
  // Here and in the readers below, value_or(0) only fills the field after Integer has reported an
  // error; the entry is stored regardless.
  if (const auto *N = Get(Table, "controller-id"))
    E.ControllerId = static_cast<UINT16>(Integer(*N, 0xFFFF, "controller-id").value_or(0));
  if (const auto *N = Get(Table, "scope")) E.Scope = static_cast<UINT32>(Integer(*N, 0xFFFFFFFF, "scope").value_or(0));
  if (const auto *N = Get(Table, "flag")) E.Flag = static_cast<UINT8>(Integer(*N, 0xFF, "flag").value_or(0));
  if (const auto *N = Get(Table, "value")) E.Value = static_cast<UINT32>(Integer(*N, 0xFFFFFFFF, "value").value_or(0));
  // The full 64-bit range is allowed, though values from 0x8000000000000000 up have to be written
  // as strings.
  if (const auto *N = Get(Table, "address")) E.Address = Integer(*N, ~UINT64{0}, "address").value_or(0);
  Out.Items.push_back({Item::Kind::Controller, Out.RawControllers.size(), One.Line});
  Out.RawControllers.push_back(One);
}

// Unlike a controller-entry, this has no wildcard for the controller: controller-id must be given,
// and so must the path.
void Reader::ReadRawPort(const toml::table &Table) {
  RawPort One;
  One.Line = LineOf(Table);
  OnlyKeys(Table, {"controller-id", "scope", "path", "value"}, "a port-entry");
  PORT_POLICY_ENTRY &E = One.Entry;
  E.Scope = USB_POLICY_ANY_SCOPE;
  if (const auto *N = Get(Table, "controller-id")) {
    E.ControllerId = static_cast<UINT16>(Integer(*N, 0xFFFF, "controller-id").value_or(0));
  } else {
    Error(One.Line, "a port-entry has a controller-id");
  }
  if (const auto *N = Get(Table, "scope")) E.Scope = static_cast<UINT32>(Integer(*N, 0xFFFFFFFF, "scope").value_or(0));
  if (const auto *N = Get(Table, "value")) E.Value = static_cast<UINT8>(Integer(*N, 0xFF, "value").value_or(0));
  // Six bytes in hexadecimal, as scan prints a PortPath: "05 01 FF FF FF FF".
  const toml::node *Path = Get(Table, "path");
  const auto Text = Path != nullptr ? String(*Path, "path") : std::nullopt;
  // Six pairs of digits and five separators make 17 characters. A missing path leaves Text empty
  // and fails here as well.
  bool Good = Text && Text->size() == 17;
  for (size_t Byte = 0; Good && Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
    const auto Value = HexNumber(std::string_view(*Text).substr(Byte * 3, 2));
    // Each byte takes three characters: byte 1 is at 3 and 4, with its space at 5. The last byte
    // has no separator after it. Both 17 and 5 depend on a path length of six and must change with
    // it.
    Good = Value && (Byte == 5 || (*Text)[Byte * 3 + 2] == ' ');
    if (Good) E.PortPath[Byte] = static_cast<UINT8>(*Value);
  }
  if (!Good) Error(One.Line, "a port-entry's path is six hexadecimal bytes, as \"05 01 FF FF FF FF\"");
  Out.Items.push_back({Item::Kind::Port, Out.RawPorts.size(), One.Line});
  Out.RawPorts.push_back(One);
}

void Reader::ReadRawDevice(const toml::table &Table) {
  RawDevice One;
  One.Line = LineOf(Table);
  OnlyKeys(Table, {"scope", "vendor-id", "product-id", "class", "subclass", "protocol", "flag", "value"},
           "a device-entry");
  DEVICE_POLICY_ENTRY &E = One.Entry;
  // Starts from the wildcard in each matching field, so a key left out matches any value. Written
  // out here, 0xFF and 0xFFFF are accepted, which ClassValue and DevicePattern refuse in rules.
  E = {.Scope = USB_POLICY_ANY_SCOPE,
       .VendorId = USB_POLICY_ANY_ID,
       .ProductId = USB_POLICY_ANY_ID,
       .Class = USB_POLICY_ANY_CLASS,
       .SubClass = USB_POLICY_ANY_CLASS,
       .Protocol = USB_POLICY_ANY_CLASS,
       .Flag = 1,
       .Value = 0,
       .Reserved = {}};
  if (const auto *N = Get(Table, "scope")) E.Scope = static_cast<UINT32>(Integer(*N, 0xFFFFFFFF, "scope").value_or(0));
  if (const auto *N = Get(Table, "vendor-id"))
    E.VendorId = static_cast<UINT16>(Integer(*N, 0xFFFF, "vendor-id").value_or(0));
  if (const auto *N = Get(Table, "product-id"))
    E.ProductId = static_cast<UINT16>(Integer(*N, 0xFFFF, "product-id").value_or(0));
  if (const auto *N = Get(Table, "class")) E.Class = static_cast<UINT8>(Integer(*N, 0xFF, "class").value_or(0));
  if (const auto *N = Get(Table, "subclass"))
    E.SubClass = static_cast<UINT8>(Integer(*N, 0xFF, "subclass").value_or(0));
  if (const auto *N = Get(Table, "protocol"))
    E.Protocol = static_cast<UINT8>(Integer(*N, 0xFF, "protocol").value_or(0));
  if (const auto *N = Get(Table, "flag")) E.Flag = static_cast<UINT8>(Integer(*N, 0xFF, "flag").value_or(0));
  if (const auto *N = Get(Table, "value")) E.Value = static_cast<UINT16>(Integer(*N, 0xFFFF, "value").value_or(0));
  Out.Items.push_back({Item::Kind::Device, Out.RawDevices.size(), One.Line});
  Out.RawDevices.push_back(One);
}

// Reads one setting and finds the table it belongs to. Settings stay out of Items and keep an
// order of their own.
void Reader::ReadSetting(const toml::table &Table) {
  Setting One;
  One.Line = LineOf(Table);
  OnlyKeys(Table, {"id", "value", "vendor-id", "product-id", "interface", "table"}, "a setting");
  if (const auto *N = Get(Table, "id")) {
    One.SettingId = static_cast<UINT32>(Integer(*N, 0xFFFFFFFF, "id").value_or(0));
  } else {
    Error(One.Line, "a setting has an id (its SettingId)");
  }
  if (const auto *N = Get(Table, "value")) {
    One.Value = static_cast<UINT32>(Integer(*N, 0xFFFFFFFF, "value").value_or(0));
  } else {
    Error(One.Line, "a setting has a value");
  }
  if (const auto *N = Get(Table, "vendor-id"))
    One.VendorId = static_cast<UINT32>(Integer(*N, 0xFFFFFFFF, "vendor-id").value_or(0));
  if (const auto *N = Get(Table, "product-id"))
    One.ProductId = static_cast<UINT32>(Integer(*N, 0xFFFFFFFF, "product-id").value_or(0));
  // The table its identifier selects (bits 8-15), unless the source says.
  const UINT32 Class = (One.SettingId & USB_POLICY_SETTING_CLASS_MASK) >> 8;
  // Id 0x0102 gives class 1 and so table 1. Id 0x0305 gives class 3, which has no table; the 0
  // stored then is a placeholder until the table key or the error below settles it.
  One.Table = Class <= 2 ? Class : 0;
  // A table key wins over the identifier and also lifts the error for an identifier that selects
  // none.
  if (const auto *N = Get(Table, "table")) {
    One.Table = static_cast<unsigned>(Integer(*N, 2, "table").value_or(0));
  } else if (Class > 2) {
    Error(One.Line, "setting id " + std::to_string(One.SettingId) +
                        ": bits 8-15 select no table (0x00xx, 0x01xx and 0x02xx do); give table = 0, 1 or 2");
  }
  if (const auto *N = Get(Table, "interface")) {
    One.Interface = static_cast<UINT16>(Integer(*N, 0xFFFF, "interface").value_or(0));
    // Tests the table finally chosen, not the identifier, so it has to come after the table key is
    // read. An explicit table = 1 permits interface as well.
    if (One.Table != 1) Error(LineOf(*N), "interface is a key of class-1 settings (ids 0x01xx) only");
  }
  Out.Settings.push_back(One);
}

// Reads the top-level keys in an order that later steps depend on: controllers, their companions,
// connectors, then rules. The position of these sections in the source does not matter.
void Reader::Read(const toml::table &Root, const std::string &FallbackBoard) {
  OnlyKeys(Root,
           {"board", "default", "lockout", "combine-sub-option", "controllers", "connectors", "rule",
            "controller-entry", "port-entry", "device-entry", "setting"},
           "the source");
  Out.Board = FallbackBoard;
  if (const toml::node *Board = Get(Root, "board")) {
    Out.BoardLine = LineOf(*Board);
    if (const auto Name = String(*Board, "board")) Out.Board = *Name;
  }
  // Checks the fallback name too when the source gives none. The test for an empty name comes
  // before Board[0] is read, and the casts are needed because the character functions are
  // undefined for negative values.
  const bool NameGood =
      !Out.Board.empty() && Out.Board.size() <= 31 && std::isalpha(static_cast<unsigned char>(Out.Board[0])) &&
      std::all_of(Out.Board.begin(), Out.Board.end(),
                  [](char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '-'; });
  if (!NameGood) {
    Error(Out.BoardLine,
          "board name '" + Out.Board + "' must be a letter followed by letters, digits, _ or -, at most 31 characters");
  }
  if (const toml::node *Default = Get(Root, "default")) {
    const auto Word = String(*Default, "default");
    if (Word && (*Word == "allow" || *Word == "refuse")) {
      Out.Default = *Word == "allow" ? Verdict::Allow : Verdict::Refuse;
    } else if (Word) {
      Error(LineOf(*Default), "default is \"allow\" or \"refuse\", not \"" + *Word + "\"");
    }
  } else {
    // The default is required rather than assumed. A missing key has no line to point at, hence 0.
    Error(0, "the source has no default key: say what devices no rule names get, default = \"allow\" or \"refuse\"");
  }
  if (const toml::node *Lockout = Get(Root, "lockout")) {
    const auto Word = String(*Lockout, "lockout");
    if (Word && *Word == "intended") {
      // Only the one word switches this on; an absent key or another value leaves the field as it
      // was.
      Out.LockoutIntended = true;
    } else if (Word) {
      Error(LineOf(*Lockout), "lockout takes one value, \"intended\"");
    }
  }
  if (const toml::node *Combine = Get(Root, "combine-sub-option")) {
    if (const auto *Flag = Combine->as_boolean()) {
      Out.CombineSubOption = Flag->get() ? 1 : 0;
    } else {
      Error(LineOf(*Combine), "combine-sub-option is true or false");
    }
  }
  if (const toml::node *Node = Get(Root, "controllers")) {
    if (const toml::table *Controllers = Node->as_table()) {
      // In source order (a TOML table keeps its keys sorted).
      std::vector<std::pair<const toml::key *, const toml::node *>> InOrder;
      for (auto &&[Key, Value] : *Controllers) InOrder.emplace_back(&Key, &Value);
      std::stable_sort(InOrder.begin(), InOrder.end(),
                       [](const auto &A, const auto &B) { return LineOf(*A.first) < LineOf(*B.first); });
      for (const auto &[Key, Value] : InOrder) {
        if (const toml::table *Table = Value->as_table()) {
          ReadController(std::string(Key->str()), *Table, LineOf(*Key));
        } else {
          Error(LineOf(*Key), "controller '" + std::string(Key->str()) + "' must be a table ([controllers." +
                                  std::string(Key->str()) + "])");
        }
      }
      // Must follow the loop above, which fills ControllerIndex and settles the kinds that
      // companions are checked against.
      ReadCompanions(*Controllers);
    } else {
      Error(LineOf(*Node), "controllers must be a table of controllers ([controllers.NAME])");
    }
  }
  if (const toml::node *Node = Get(Root, "connectors")) {
    if (const toml::table *Connectors = Node->as_table()) {
      ReadConnectors(*Connectors);
    } else {
      Error(LineOf(*Node), "connectors must be a table ([connectors])");
    }
  }
  // Connectors and controllers are complete by now, so a rule may come before the sections it
  // refers to.
  Tables(Root, "rule", [&](const toml::table &Table) { ReadRule(Table); });
  Tables(Root, "controller-entry", [&](const toml::table &Table) { ReadRawController(Table); });
  Tables(Root, "port-entry", [&](const toml::table &Table) { ReadRawPort(Table); });
  Tables(Root, "device-entry", [&](const toml::table &Table) { ReadRawDevice(Table); });
  Tables(Root, "setting", [&](const toml::table &Table) { ReadSetting(Table); });
  std::stable_sort(Out.Items.begin(), Out.Items.end(), [](const Item &A, const Item &B) { return A.Line < B.Line; });
  std::stable_sort(Out.Settings.begin(), Out.Settings.end(),
                   [](const Setting &A, const Setting &B) { return A.Line < B.Line; });
}

}  // namespace

// Appends to Found without clearing it and returns a Source in either case. After an error the
// result may be partly filled, so HasErrors should be asked before it is used.
Source ParseSource(const std::string &Text, const std::string &FallbackBoard, Diagnostics &Found) {
  Source Result;
  try {
    // The parser throws at the first syntax error. The Reader then does not run, so such a source
    // yields a single diagnostic and a Source still in its initial state.
    const toml::table Root = toml::parse(Text);
    Reader(Result, Found).Read(Root, FallbackBoard);
  } catch (const toml::parse_error &Error) {
    Found.push_back(
        {Severity::Error, static_cast<unsigned>(Error.source().begin.line), std::string(Error.description())});
  }
  return Result;
}

}  // namespace UsbPolicySource
