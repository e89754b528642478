// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/board/SourceCompiler.h"

#include <algorithm>
#include <cstdio>

namespace UsbPolicySource {

// Compiles a parsed policy source into six tables and prints them as a C++ header. Device rules
// scoped to a controller or connector need a detour: PlaceRules gives each distinct set of such
// rules a small number, the tag, which the controller or port entry hands out as a scope and the
// device entries then ask for. Compile writes the entries in source order, then the tags, the
// default refusal and a filler for each table still empty. Beside each table runs a list of source
// lines of the same length, which BoardHeader reads by the same index.
const CONTROLLER_POLICY_ENTRY Fillers::Controller = {.Address = 0,
                                                     .Reserved = 0,
                                                     .ControllerId = USB_POLICY_ANY_CONTROLLER,
                                                     .Reserved1 = {},
                                                     .Scope = USB_POLICY_ANY_SCOPE,
                                                     .Flag = 1,
                                                     .Reserved2 = {},
                                                     .Value = 0};
// A path of nothing but 0xFF names no port, since PortEntryOf pads unused bytes with that value.
// Value 1 allows without giving a scope.
const PORT_POLICY_ENTRY Fillers::Port = {.ControllerId = 0,
                                         .Reserved = {},
                                         .Scope = USB_POLICY_ANY_SCOPE,
                                         .PortPath = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                         .Value = 1,
                                         .Reserved1 = 0};
// Matches any device in any scope and allows it. Compile also copies it with Flag 0 as the
// catch-all for default = "refuse", so a change to its keys changes that refusal too.
const DEVICE_POLICY_ENTRY Fillers::Device = {.Scope = USB_POLICY_ANY_SCOPE,
                                             .VendorId = USB_POLICY_ANY_ID,
                                             .ProductId = USB_POLICY_ANY_ID,
                                             .Class = USB_POLICY_ANY_CLASS,
                                             .SubClass = USB_POLICY_ANY_CLASS,
                                             .Protocol = USB_POLICY_ANY_CLASS,
                                             .Flag = 1,
                                             .Value = 0,
                                             .Reserved = {}};
// The setting fillers carry zero ids and a SettingId constant named for another class than their
// table: CLASS1 here, CLASS0 in tables 1 and 2.
const DEVICE_SETTING_ENTRY Fillers::Class0 = {
    .VendorId = 0, .ProductId = 0, .SettingId = USB_POLICY_SETTING_CLASS1, .Value = 0};
const INTERFACE_SETTING_ENTRY Fillers::Class1 = {
    .VendorId = 0, .ProductId = 0, .Interface = 0, .Reserved = {}, .SettingId = USB_POLICY_SETTING_CLASS0, .Value = 0};
const DEVICE_SETTING_ENTRY Fillers::Class2 = {
    .VendorId = 0, .ProductId = 0, .SettingId = USB_POLICY_SETTING_CLASS0, .Value = 0};

// True when Prefix is the same port or lies on the way to Path on the same controller. Port 5 is
// at or above 5 and 5.1, but 5.1 is not above 5. An empty prefix covers the whole controller. The
// length test must come before std::equal, which would otherwise read past the end of the shorter
// path.
bool IsAtOrAbove(const Port &Prefix, const Port &Path) {
  return Prefix.Controller == Path.Controller && Prefix.Path.size() <= Path.Path.size() &&
         std::equal(Prefix.Path.begin(), Prefix.Path.end(), Path.Path.begin());
}

UINT16 ScopeAt(const Placement &Places, const Port &Where) {
  // Walking up from the device's own port, the first tagged port gives the
  // scope; then the controller's tag; then the filter's own scope.
  for (size_t Depth = Where.Path.size(); Depth > 0; --Depth) {
    // Keeps the first Depth numbers of the path: a device at 5.1.2 is looked up as 5.1.2, then
    // 5.1, then 5. With tags on 5 and on 5.1 it gets that of 5.1. A port listed twice does no harm
    // to the first match, because its tag depends on the port alone.
    const Port Up{Where.Controller, std::vector<UINT8>(Where.Path.begin(), Where.Path.begin() + Depth)};
    for (const Placement::TaggedPort &Tagged : Places.PortTags) {
      if (Tagged.Where == Up) return Tagged.Tag;
    }
  }
  const auto Controller = Places.ControllerTag.find(Where.Controller);
  return Controller != Places.ControllerTag.end() ? Controller->second : Places.FilterScope;
}

namespace {

// Place rules can name a controller or connector too, but they refuse the place itself and need no
// tag. A device rule with neither applies everywhere and is written with the wildcard scope.
bool Scoped(const Rule &One) { return One.DeviceRule && (One.Controller || One.Connector); }

// The scoped rules that apply at a port: its controller's and those of every
// connector with a port at or above it.
std::set<size_t> RulesAt(const Source &Board, const Port &Where) {
  std::set<size_t> Result;
  for (size_t Index = 0; Index < Board.Rules.size(); ++Index) {
    const Rule &One = Board.Rules[Index];
    if (!Scoped(One)) continue;
    // ScopeAt stops at the nearest tag, so a port's tag hides that of its controller and those of
    // the ports above it. The set must therefore repeat the rules of all of them, or they would
    // stop applying below this port.
    if (One.Controller && *One.Controller == Where.Controller) Result.insert(Index);
    if (One.Connector) {
      for (const Port &Its : Board.Connectors[*One.Connector].Ports) {
        if (IsAtOrAbove(Its, Where)) Result.insert(Index);
      }
    }
  }
  return Result;
}

// Pads the path with 0xFF to its fixed length of six bytes: port 5.1 becomes 5, 1 and four times
// 0xFF. Value 0 refuses the port; a tag allows it and becomes the scope for the devices behind it.
PORT_POLICY_ENTRY PortEntryOf(const Source &Board, const Port &Where, UINT8 Value) {
  PORT_POLICY_ENTRY Entry{};
  Entry.ControllerId = Board.Controllers[Where.Controller].Id;
  Entry.Scope = USB_POLICY_ANY_SCOPE;
  for (size_t Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
    Entry.PortPath[Byte] = Byte < Where.Path.size() ? Where.Path[Byte] : 0xFF;
  }
  Entry.Value = Value;
  return Entry;
}

// Flag 0 is used for a refusal, Flag 1 with a tag in Value for a controller that is allowed and
// gives its devices that scope.
CONTROLLER_POLICY_ENTRY ControllerEntryOf(UINT16 Id, UINT8 Flag, UINT32 Value) {
  CONTROLLER_POLICY_ENTRY Entry{};
  Entry.ControllerId = Id;
  Entry.Scope = USB_POLICY_ANY_SCOPE;
  Entry.Flag = Flag;
  Entry.Value = Value;
  return Entry;
}

// A key the rule leaves out becomes the table's wildcard. Scope is either the wildcard or the tag
// of a place where the rule applies.
DEVICE_POLICY_ENTRY DeviceEntryOf(const Rule &One, UINT32 Scope) {
  return {.Scope = Scope,
          .VendorId = One.Vendor.value_or(USB_POLICY_ANY_ID),
          .ProductId = One.Product.value_or(USB_POLICY_ANY_ID),
          .Class = One.Class.value_or(USB_POLICY_ANY_CLASS),
          .SubClass = One.SubClass.value_or(USB_POLICY_ANY_CLASS),
          .Protocol = One.Protocol.value_or(USB_POLICY_ANY_CLASS),
          .Flag = One.What == Verdict::Allow ? UINT8{1} : UINT8{0},
          .Value = 0,
          .Reserved = {}};
}

}  // namespace

// Decides which places need a tag and which rules each tag stands for. FilterScope has to be the
// scope the filter itself asks with: it is kept out of the tags, since a tag of that value would
// make its rules apply at places without one.
Placement PlaceRules(const Source &Board, UINT16 FilterScope, Diagnostics &Found) {
  Placement Places;
  Places.FilterScope = FilterScope;
  // One tag per distinct set of rules: places where the same rules apply
  // share it.
  std::map<std::set<size_t>, UINT16> TagOfRules;
  // Counts up from 2 and steps over FilterScope: if that is 2, the first tag is 3.
  UINT16 Next = 2;
  bool Exhausted = false;
  auto TagFor = [&](const std::set<size_t> &Rules) -> UINT16 {
    const auto Known = TagOfRules.find(Rules);
    if (Known != TagOfRules.end()) return Known->second;
    // Port Values are bytes, 0 and 1 decide without a scope, and 0xFF is
    // the device table's scope wildcard; the filter's own scope is what
    // places without a tag are asked with.
    while (Next == FilterScope || Next == USB_POLICY_ANY_SCOPE) ++Next;
    if (Next > 0xFE) {
      Exhausted = true;
      return 0;
    }
    TagOfRules[Rules] = Next;
    Places.RulesOfTag[Next] = Rules;
    return Next++;
  };
  for (size_t Index = 0; Index < Board.Controllers.size(); ++Index) {
    std::set<size_t> Rules;
    for (size_t Rule = 0; Rule < Board.Rules.size(); ++Rule) {
      const auto &One = Board.Rules[Rule];
      if (Scoped(One) && One.Controller && *One.Controller == Index) Rules.insert(Rule);
    }
    // A controller without scoped rules gets no tag. Its devices then fall back to FilterScope,
    // unless a port on their way has a tag.
    if (!Rules.empty()) Places.ControllerTag[Index] = TagFor(Rules);
  }
  for (size_t Index = 0; Index < Board.Connectors.size(); ++Index) {
    // A connector that no scoped rule names needs no tag of its own; ScopeAt finds whatever
    // applies there by walking up.
    const bool HasRules = std::any_of(Board.Rules.begin(), Board.Rules.end(), [&](const Rule &One) {
      return Scoped(One) && One.Connector && *One.Connector == Index;
    });
    if (!HasRules) continue;
    for (const Port &Where : Board.Connectors[Index].Ports) {
      // Takes all rules that apply at the port, not just this connector's. With rule 0 scoped to
      // the controller and rule 1 to a connector on it, the controller has the set {0} and, say,
      // tag 2, while the connector's ports share the set {0, 1} and tag 3. The set cannot be
      // empty, as the connector's own rule is in it.
      Places.PortTags.push_back({Where, TagFor(RulesAt(Board, Where))});
    }
  }
  if (Exhausted) {
    Found.push_back({Severity::Error, 0, "more than 252 places with scoped rules: the tags run out (2 to 254)"});
  }
  return Places;
}

CompiledTables Compile(const Source &Board, UINT16 FilterScope, Diagnostics &Found) {
  CompiledTables Out;
  Out.CombineSubOption = Board.CombineSubOption;
  const Placement Places = PlaceRules(Board, FilterScope, Found);
  // This and the two helpers below add an entry and its line together. Pushing to a table without
  // its line list would shift the line comments in the printed header.
  auto Controller = [&](const CONTROLLER_POLICY_ENTRY &Entry, unsigned Line) {
    Out.Controllers.push_back(Entry);
    Out.Lines[0].push_back(Line);
  };
  auto PortEntry = [&](const PORT_POLICY_ENTRY &Entry, unsigned Line) {
    Out.Ports.push_back(Entry);
    Out.Lines[1].push_back(Line);
  };
  auto Device = [&](const DEVICE_POLICY_ENTRY &Entry, unsigned Line) {
    Out.Devices.push_back(Entry);
    Out.Lines[2].push_back(Line);
  };

  // Items mixes rules and raw entries as they stand in the source, so a raw entry written before a
  // rule also comes before it in the table.
  for (const Item &Next : Board.Items) {
    switch (Next.What) {
      case Item::Kind::Controller: Controller(Board.RawControllers[Next.Index].Entry, Next.Line); break;
      case Item::Kind::Port: PortEntry(Board.RawPorts[Next.Index].Entry, Next.Line); break;
      case Item::Kind::Device: Device(Board.RawDevices[Next.Index].Entry, Next.Line); break;
      case Item::Kind::Rule: {
        const Rule &One = Board.Rules[Next.Index];
        if (!One.DeviceRule) {
          if (One.Controller) Controller(ControllerEntryOf(Board.Controllers[*One.Controller].Id, 0, 0), One.Line);
          if (One.Where) PortEntry(PortEntryOf(Board, *One.Where, 0), One.Line);
          if (One.Connector) {
            // Refusing a connector takes one entry per port, because the port table knows no
            // connectors. All of them name the rule's line.
            for (const Port &Where : Board.Connectors[*One.Connector].Ports) {
              PortEntry(PortEntryOf(Board, Where, 0), One.Line);
            }
          }
          break;
        }
        if (!Scoped(One)) {
          Device(DeviceEntryOf(One, USB_POLICY_ANY_SCOPE), One.Line);
          break;
        }
        // The rule is repeated for each tag whose set holds it. In the example with tags 2 and 3,
        // rule 0 gives two device entries, with scopes 2 and 3, and rule 1 gives one with scope 3.
        // Since the items are walked in source order, the entries of one scope keep the order of
        // their rules.
        for (const auto &[Tag, Rules] : Places.RulesOfTag) {
          if (Rules.count(Next.Index) != 0) Device(DeviceEntryOf(One, Tag), One.Line);
        }
        break;
      }
    }
  }
  // The tags come after every refusal: a tag entry allows (with a scope),
  // so before a refusal of the same place it would answer in its stead.
  // Each names the line of its place's first scoped rule.
  auto FirstLine = [&](UINT16 Tag) { return Board.Rules[*Places.RulesOfTag.at(Tag).begin()].Line; };
  for (const auto &[Index, Tag] : Places.ControllerTag) {
    Controller(ControllerEntryOf(Board.Controllers[Index].Id, 1, Tag), FirstLine(Tag));
  }
  for (const Placement::TaggedPort &Tagged : Places.PortTags) {
    PortEntry(PortEntryOf(Board, Tagged.Where, static_cast<UINT8>(Tagged.Tag)), FirstLine(Tagged.Tag));
  }
  if (Board.Default == Verdict::Refuse) {
    DEVICE_POLICY_ENTRY Refuse = Fillers::Device;
    Refuse.Flag = 0;
    Device(Refuse, 0);
  }

  for (const Setting &One : Board.Settings) {
    const DEVICE_SETTING_ENTRY Entry = {
        .VendorId = One.VendorId, .ProductId = One.ProductId, .SettingId = One.SettingId, .Value = One.Value};
    // Only table 1 has an Interface member and so its own entry type. Tables 0 and 2 share the
    // entry built above, and their lines go to lists 3 and 5.
    if (One.Table == 1) {
      Out.Class1.push_back({.VendorId = One.VendorId,
                            .ProductId = One.ProductId,
                            .Interface = One.Interface,
                            .Reserved = {},
                            .SettingId = One.SettingId,
                            .Value = One.Value});
      Out.Lines[4].push_back(One.Line);
    } else {
      (One.Table == 0 ? Out.Class0 : Out.Class2).push_back(Entry);
      Out.Lines[One.Table == 0 ? 3 : 5].push_back(One.Line);
    }
  }

  // Runs after everything else, so that a filler goes only into a table that got no entry at all.
  // BoardHeader prints the tables as arrays without a size, and C++ does not accept such an array
  // with no elements.
  auto Fill = [&](auto &Table, const auto &Filler, size_t Which) {
    if (!Table.empty()) return;
    Table.push_back(Filler);
    Out.Lines[Which].push_back(0);
  };
  Fill(Out.Controllers, Fillers::Controller, 0);
  Fill(Out.Ports, Fillers::Port, 1);
  Fill(Out.Devices, Fillers::Device, 2);
  Fill(Out.Class0, Fillers::Class0, 3);
  Fill(Out.Class1, Fillers::Class1, 4);
  Fill(Out.Class2, Fillers::Class2, 5);
  for (const auto &Table : {Out.Controllers.size(), Out.Ports.size(), Out.Devices.size(), Out.Class0.size(),
                            Out.Class1.size(), Out.Class2.size()}) {
    if (Table > 0xFFFF) Found.push_back({Severity::Error, 0, "a table would hold more than 0xFFFF entries"});
  }
  return Out;
}

namespace {

// Prints without padding, so 5 becomes 0x5. The longest result, 0x and sixteen digits, fits the
// buffer with its closing zero.
std::string Hex(UINT64 Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// The text starts a line comment in the generated header, so it must be the last thing on its
// line.
std::string Comment(unsigned Line) {
  return Line == 0 ? "  // added: see the header" : "  // line " + std::to_string(Line);
}

}  // namespace

// Prints the tables as constants of one struct, reading Tables.Lines by the same index as the
// entries. It relies on Compile for lists of equal length and for at least one entry in each
// table. Board supplies only the name; the entries come from Tables.
std::string BoardHeader(const Source &Board, const CompiledTables &Tables, const std::string &SourceName) {
  std::string Out;
  auto Line = [&](const std::string &Text) { Out += Text + "\n"; };
  Line("// SPDX-License-Identifier: BSD-2-Clause-Patent");
  Line("// Board " + Board.Board + ", compiled by usbpolicy-board from " + SourceName + ": edit the source, not");
  Line("// this file. Each entry names the source line it comes from; an entry marked \"added\"");
  Line("// is the compiler's: a table the source leaves empty gets one entry whose answer is");
  Line("// the no-match answer, and default = \"refuse\" ends the device table with a catch-all.");
  Line("#pragma once");
  Line("#include \"policy/Board.h\"");
  Line("");
  Line("struct UsbPolicyBoard : UsbPolicy::BoardDefaults {");
  Line("  static constexpr CONTROLLER_POLICY_ENTRY ControllerTable[] = {");
  for (size_t Index = 0; Index < Tables.Controllers.size(); ++Index) {
    const auto &E = Tables.Controllers[Index];
    // C++ wants designated initializers in the order in which the struct declares its members, so
    // the order of the names in this text matters, here and in the tables below.
    Line("      {.Address = " + Hex(E.Address) + ", .Reserved = " + Hex(E.Reserved) + ", .ControllerId = " +
         Hex(E.ControllerId) + ", .Reserved1 = {}, .Scope = " + Hex(E.Scope) + ", .Flag = " + Hex(E.Flag) +
         ", .Reserved2 = {}, .Value = " + Hex(E.Value) + "}," + Comment(Tables.Lines[0][Index]));
  }
  Line("  };");
  Line("  static constexpr PORT_POLICY_ENTRY PortTable[] = {");
  for (size_t Index = 0; Index < Tables.Ports.size(); ++Index) {
    const auto &E = Tables.Ports[Index];
    std::string Path;
    // Writes the whole path with its padding: port 5.1 reads 0x5, 0x1, 0xFF, 0xFF, 0xFF, 0xFF.
    for (size_t Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
      Path += (Byte == 0 ? "" : ", ") + Hex(E.PortPath[Byte]);
    }
    Line("      {.ControllerId = " + Hex(E.ControllerId) + ", .Reserved = {}, .Scope = " + Hex(E.Scope) +
         ", .PortPath = {" + Path + "}, .Value = " + Hex(E.Value) + ", .Reserved1 = 0}," +
         Comment(Tables.Lines[1][Index]));
  }
  Line("  };");
  Line("  static constexpr DEVICE_POLICY_ENTRY DeviceTable[] = {");
  for (size_t Index = 0; Index < Tables.Devices.size(); ++Index) {
    const auto &E = Tables.Devices[Index];
    Line("      {.Scope = " + Hex(E.Scope) + ", .VendorId = " + Hex(E.VendorId) + ", .ProductId = " + Hex(E.ProductId) +
         ", .Class = " + Hex(E.Class) + ", .SubClass = " + Hex(E.SubClass) + ", .Protocol = " + Hex(E.Protocol) +
         ", .Flag = " + Hex(E.Flag) + ", .Value = " + Hex(E.Value) + ", .Reserved = {}}," +
         Comment(Tables.Lines[2][Index]));
  }
  Line("  };");
  // Serves the tables of class 0 and class 2, whose entries have the same type. Class 1 has the
  // extra Interface member and is written by its own loop between the two calls.
  auto Settings = [&](const char *Name, const std::vector<DEVICE_SETTING_ENTRY> &Entries,
                      const std::vector<unsigned> &Lines) {
    Line(std::string("  static constexpr DEVICE_SETTING_ENTRY ") + Name + "[] = {");
    for (size_t Index = 0; Index < Entries.size(); ++Index) {
      const auto &E = Entries[Index];
      Line("      {.VendorId = " + Hex(E.VendorId) + ", .ProductId = " + Hex(E.ProductId) +
           ", .SettingId = " + Hex(E.SettingId) + ", .Value = " + Hex(E.Value) + "}," + Comment(Lines[Index]));
    }
    Line("  };");
  };
  Settings("Class0SettingTable", Tables.Class0, Tables.Lines[3]);
  Line("  static constexpr INTERFACE_SETTING_ENTRY Class1SettingTable[] = {");
  for (size_t Index = 0; Index < Tables.Class1.size(); ++Index) {
    const auto &E = Tables.Class1[Index];
    Line("      {.VendorId = " + Hex(E.VendorId) + ", .ProductId = " + Hex(E.ProductId) +
         ", .Interface = " + Hex(E.Interface) + ", .Reserved = {}, .SettingId = " + Hex(E.SettingId) +
         ", .Value = " + Hex(E.Value) + "}," + Comment(Tables.Lines[4][Index]));
  }
  Line("  };");
  Settings("Class2SettingTable", Tables.Class2, Tables.Lines[5]);
  Line("  static constexpr UINT32 CombineSubOption = " + std::to_string(Tables.CombineSubOption) + ";");
  Line("};");
  return Out;
}

}  // namespace UsbPolicySource
