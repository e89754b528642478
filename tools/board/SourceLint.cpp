// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/board/SourceLint.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "policy/Matching.h"
#include "tools/lint/TableLint.h"

namespace UsbPolicySource {

namespace {

// Gives the first Depth ports of a path in the form a port entry holds: {1, 4, 2} at Depth 2
// becomes 01 04 FF FF FF FF. Depth must not exceed Path.size(), since Path is read without a
// check.
std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH> Padded(const std::vector<UINT8> &Path, size_t Depth) {
  std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH> Bytes;
  Bytes.fill(0xFF);
  for (size_t Byte = 0; Byte < Depth && Byte < Bytes.size(); ++Byte) Bytes[Byte] = Path[Byte];
  return Bytes;
}

}  // namespace

// Answers for one place in the order that matters: a controller refusal first, then the ports from
// the root down, then the scope. The scope starts as FilterScope, is replaced by a nonzero
// controller Value, and that in turn by the tag of a port on the way. An empty Path asks about the
// controller alone, because the loop over depths does not run.
PlaceAnswer AnswerAt(const CompiledTables &Tables, UINT16 FilterScope, UINT16 ControllerId,
                     const std::vector<UINT8> &Path) {
  using namespace UsbPolicy;
  PlaceAnswer Answer;
  Answer.Scope = FilterScope;
  const CONTROLLER_POLICY_ENTRY *Controller =
      FindControllerEntry(Tables.Controllers.data(), Tables.Controllers.size(), FilterScope, ControllerId);
  if (Controller != nullptr && Controller->Flag == 0) {
    Answer.Refused = true;
    // The entry found lies inside the table, so the pointer difference is its index. Lines[0]
    // needs one line for each controller entry, as Compile's record gives it.
    Answer.RefusedBy = Tables.Lines[0][Controller - Tables.Controllers.data()];
    return Answer;
  }
  bool PortTagged = false;
  // Walks the ports from the root to the place itself, so a refusal at a hub's port also covers
  // what is plugged in behind that hub. The walk goes on past a tagged port, because a deeper one
  // may still refuse or carry another tag.
  for (size_t Depth = 1; Depth <= Path.size(); ++Depth) {
    const auto Bytes = Padded(Path, Depth);
    const PORT_POLICY_ENTRY *Port =
        FindPortEntry(Tables.Ports.data(), Tables.Ports.size(), FilterScope, ControllerId, Bytes.data());
    if (Port == nullptr) continue;
    if (Port->Value == 0) {
      Answer.Refused = true;
      Answer.RefusedBy = Tables.Lines[1][Port - Tables.Ports.data()];
      return Answer;
    }
    // The deepest tagged port gives the scope.
    if (Port->Value >= 2) {
      // A later, deeper tag overwrites this one, while Value 1 neither refuses nor tags. With port
      // 1 tagged 3 and port 1.4 at Value 1, a device at 1.4.2 keeps scope 3.
      Answer.Scope = Port->Value;
      PortTagged = true;
    }
  }
  // Tested before the tag is considered, so a controller Value wider than 16 bits is a policy
  // error even below a tagged port. It also means the cast in the other branch drops no bits.
  if (Controller != nullptr && Controller->Value > 0xFFFF) {
    Answer.PolicyError = true;
  } else if (!PortTagged && Controller != nullptr && Controller->Value != 0) {
    Answer.Scope = static_cast<UINT16>(Controller->Value);
  }
  return Answer;
}

// Scope is the one AnswerAt gave for the place. A device that no entry matches is allowed, and so
// is one whose entry has a Flag other than 0.
bool DeviceAllowed(const CompiledTables &Tables, UINT16 Scope, UINT16 VendorId, UINT16 ProductId, UINT8 Class,
                   UINT8 SubClass, UINT8 Protocol) {
  const DEVICE_POLICY_ENTRY *Entry = UsbPolicy::FindDeviceEntry(Tables.Devices.data(), Tables.Devices.size(), Scope,
                                                                VendorId, ProductId, Class, SubClass, Protocol);
  return Entry == nullptr || Entry->Flag != 0;
}

namespace {

// Checks a source against its own compiled tables. The checks ask At what the tables answer at a
// place and Places which scoped rules apply there, and add to Findings under the source line to
// blame. Linted and Compiled are held by reference and must outlive the object. Findings is not
// cleared, so one object serves one Run.
class Linter {
 public:
  Linter(const Source &Linted, const CompiledTables &Compiled, UINT16 Scope)
      : Board(Linted), Tables(Compiled), FilterScope(Scope) {
    // PlaceRules reports into this list, which is dropped: its messages do not become part of the
    // lint's findings.
    Diagnostics Ignored;
    Places = PlaceRules(Board, FilterScope, Ignored);
    // The identifiers a device could carry that matter to the tables: every
    // one an entry names, and one that none does.
    for (const DEVICE_POLICY_ENTRY &Entry : Tables.Devices) {
      // A wildcard is no identifier a device carries, so it adds nothing to try.
      if (Entry.VendorId != USB_POLICY_ANY_ID) Vendors.insert(Entry.VendorId);
      if (Entry.ProductId != USB_POLICY_ANY_ID) Products.insert(Entry.ProductId);
    }
    // One unnamed value stands for the rest, since the tables treat the identifiers they do not
    // name alike. Trying each vendor with each product from these two sets then covers the cases
    // the device table can tell apart by identifier, without going through all 65536 squared
    // pairs.
    Vendors.insert(Unnamed(Vendors));
    Products.insert(Unnamed(Products));
  }

  Diagnostics Run() {
    Controllers();
    Twins();
    Companions();
    PlaceRefusals();
    DeviceRules();
    Ranges();
    Lockout();
    RawEntries();
    std::stable_sort(Findings.begin(), Findings.end(),
                     [](const Diagnostic &A, const Diagnostic &B) { return A.Line < B.Line; });
    return Findings;
  }

 private:
  // Gives the lowest value from 1 up that is not in the set: with 1, 2 and 5 named it is 3.
  static UINT16 Unnamed(const std::set<UINT16> &Named) {
    UINT16 Value = 1;
    while (Named.count(Value) != 0) ++Value;
    return Value;
  }
  void Error(unsigned Line, std::string Text) { Findings.push_back({Severity::Error, Line, std::move(Text)}); }
  void Warning(unsigned Line, std::string Text) { Findings.push_back({Severity::Warning, Line, std::move(Text)}); }
  std::string Name(const Port &One) const { return PortText(Board, One); }
  std::string LineText(unsigned Line) const {
    return Line == 0 ? "default = \"refuse\"" : "line " + std::to_string(Line);
  }

  PlaceAnswer At(const Port &Where) const {
    return AnswerAt(Tables, FilterScope, Board.Controllers[Where.Controller].Id, Where.Path);
  }
  // The connector that names exactly this port, if any.
  const Connector *ConnectorOf(const Port &Where) const {
    // Compares whole ports, so a port behind a hub is not found through the hub's own port. When
    // two connectors name the same port, the one declared first is returned.
    for (const Connector &One : Board.Connectors) {
      if (std::find(One.Ports.begin(), One.Ports.end(), Where) != One.Ports.end()) return &One;
    }
    return nullptr;
  }
  const std::set<size_t> &RulesOfScope(UINT16 Scope) const {
    // The result is a reference, so the empty answer needs an object that outlives the call. It is
    // what a place without scoped rules gets, FilterScope being no tag there.
    static const std::set<size_t> None;
    const auto Found = Places.RulesOfTag.find(Scope);
    return Found == Places.RulesOfTag.end() ? None : Found->second;
  }
  // What the scoped rules at a scope say, in order: two places whose rules
  // say the same decide alike, whichever rules they are.
  std::vector<std::tuple<Verdict, std::optional<UINT16>, std::optional<UINT16>, std::optional<UINT8>,
                         std::optional<UINT8>, std::optional<UINT8>>>
  Meaning(UINT16 Scope) const {
    std::vector<std::tuple<Verdict, std::optional<UINT16>, std::optional<UINT16>, std::optional<UINT8>,
                           std::optional<UINT8>, std::optional<UINT8>>>
        Said;
    // The set yields its indexes in ascending order, which is source order. That order is part of
    // the meaning, since the first match decides: an allow before a wider refusal differs from the
    // same two swapped. Unscoped rules are left out because they hold at both places being
    // compared.
    for (size_t Index : RulesOfScope(Scope)) {
      const Rule &One = Board.Rules[Index];
      Said.emplace_back(One.What, One.Vendor, One.Product, One.Class, One.SubClass, One.Protocol);
    }
    return Said;
  }
  // The tags where a scoped rule applies.
  std::set<UINT16> TagsOf(size_t Rule) const {
    // Empty for an unscoped rule, as RulesOfTag lists scoped ones. An empty result therefore does
    // not mean the rule applies nowhere, and DeviceRules asks Scoped as well before it draws a
    // conclusion.
    std::set<UINT16> Tags;
    for (const auto &[Tag, Rules] : Places.RulesOfTag) {
      if (Rules.count(Rule) != 0) Tags.insert(Tag);
    }
    return Tags;
  }
  static bool Scoped(const Rule &One) { return One.Controller || One.Connector; }

  void Controllers();
  void Twins();
  void Companions();
  void PlaceRefusals();
  void DeviceRules();
  void Ranges();
  void Lockout();
  void RawEntries();
  bool KeyboardAt(const Port &Where, std::string &Why) const;

  const Source &Board;
  const CompiledTables &Tables;
  const UINT16 FilterScope;
  Placement Places;
  std::set<UINT16> Vendors, Products;
  Diagnostics Findings;
};

// Last belongs to its range. The result is sorted because Twins pairs ports by position: ranges
// 5-6 and 1-2, in that order, give 1, 2, 5, 6.
std::vector<unsigned> PortsOf(const std::vector<PortRange> &Ranges) {
  std::vector<unsigned> Ports;
  for (const PortRange &Range : Ranges) {
    for (unsigned Port = Range.First; Port <= Range.Last; ++Port) Ports.push_back(Port);
  }
  std::sort(Ports.begin(), Ports.end());
  return Ports;
}

// Compares each controller with those declared before it and blames the later one. Three
// controllers at one location give three findings, one for each pair.
void Linter::Controllers() {
  for (size_t Later = 0; Later < Board.Controllers.size(); ++Later) {
    for (size_t Earlier = 0; Earlier < Later; ++Earlier) {
      if (Board.Controllers[Earlier].Id == Board.Controllers[Later].Id) {
        Error(Board.Controllers[Later].Line, "controller '" + Board.Controllers[Later].Name + "' is at " +
                                                 PciText(Board.Controllers[Later].Id) + ", as '" +
                                                 Board.Controllers[Earlier].Name + "' (line " +
                                                 std::to_string(Board.Controllers[Earlier].Line) + ") is");
      }
    }
  }
}

// Pairs the k-th USB 2 port with the k-th USB 3 port of a controller: with USB 2 ports 1-4 and USB
// 3 ports 5-8, port 1 pairs with 5 and port 4 with 8. A pair gets at most one finding, the gravest
// first: one side refused, then differing rules, then differing connectors.
void Linter::Twins() {
  for (size_t Index = 0; Index < Board.Controllers.size(); ++Index) {
    const Controller &One = Board.Controllers[Index];
    // Without both sets of ports there is nothing to pair.
    if (One.Usb2.empty() || One.Usb3.empty()) continue;
    const std::vector<unsigned> Usb3 = PortsOf(One.Usb3), Usb2 = PortsOf(One.Usb2);
    if (Usb3.size() != Usb2.size()) {
      Warning(One.Line, "controller '" + One.Name + "' has " + std::to_string(Usb3.size()) + " USB 3 and " +
                            std::to_string(Usb2.size()) +
                            " USB 2 ports: pairing twins by position leaves some ports without a twin");
    }
    // Stops at the shorter list, so ports beyond it are covered by the warning above and not
    // compared.
    for (size_t K = 0; K < std::min(Usb3.size(), Usb2.size()); ++K) {
      const Port Three{Index, {static_cast<UINT8>(Usb3[K])}}, Two{Index, {static_cast<UINT8>(Usb2[K])}};
      const PlaceAnswer A = At(Three), B = At(Two);
      const std::string Pair = Name(Three) + " (USB 3) and " + Name(Two) + " (USB 2)";
      const std::string Assumption = " (twins pair by position: the k-th USB 2 port with the k-th USB 3 port)";
      // The finding goes to the line that refuses, whichever side it is on, because that is the
      // rule to extend to the other port.
      if (A.Refused != B.Refused) {
        const Port &Kept = A.Refused ? Two : Three;
        Error(A.Refused ? A.RefusedBy : B.RefusedBy,
              Pair + " are one connector's two ports, but only " + Name(A.Refused ? Three : Two) +
                  " is refused: a device of the other speed on that connector comes up on " + Name(Kept) + Assumption +
                  "; refuse both, as a connector that names both");
        continue;
      }
      const Connector *OfThree = ConnectorOf(Three), *OfTwo = ConnectorOf(Two);
      // Both answers are refused or both are kept by now, so testing A is enough. Meaning is
      // compared rather than the scope itself, because two tags with the same rules in the same
      // order decide alike.
      if (!A.Refused && Meaning(A.Scope) != Meaning(B.Scope)) {
        const Connector *Named = OfThree != nullptr ? OfThree : OfTwo;
        Error(Named != nullptr ? Named->Line : One.Line,
              Pair + " are one connector's two ports, but other device rules apply to each" + Assumption +
                  ": put both in one connector");
        continue;
      }
      // True when exactly one of the two ports is in a connector. The branch after it then has
      // both or neither, and its null test on OfThree settles both.
      if ((OfThree == nullptr) != (OfTwo == nullptr)) {
        const Connector *Named = OfThree != nullptr ? OfThree : OfTwo;
        Warning(Named->Line, "connector '" + Named->Name + "' names " + Name(OfThree != nullptr ? Three : Two) +
                                 " but not its twin " + Name(OfThree != nullptr ? Two : Three) +
                                 ", which no connector names" + Assumption);
      } else if (OfThree != nullptr && OfThree != OfTwo) {
        Warning(OfTwo->Line, "twins " + Pair + " are in two connectors, '" + OfThree->Name + "' and '" + OfTwo->Name +
                                 "'" + Assumption);
      }
    }
  }
}

// Pairs each port of a companion controller, numbered from 0, with the EHCI port it shares a
// connector with, counted from CompanionPorts.First. If that range is 2-3, companion port 0 goes
// with EHCI port 2 and port 1 with 3.
void Linter::Companions() {
  for (size_t Index = 0; Index < Board.Controllers.size(); ++Index) {
    const Controller &Companion = Board.Controllers[Index];
    if (!Companion.CompanionOf) continue;
    const size_t Ehci = *Companion.CompanionOf;
    for (unsigned Own = 0; Own <= Companion.CompanionPorts.Last - Companion.CompanionPorts.First; ++Own) {
      const Port High{Ehci, {static_cast<UINT8>(Companion.CompanionPorts.First + Own)}};
      const Port Low{Index, {static_cast<UINT8>(Own)}};
      const PlaceAnswer A = At(High), B = At(Low);
      // A refused EHCI controller takes its companions with it (the filter
      // refuses them); its ports are what the source must pair.
      const PlaceAnswer Controller = AnswerAt(Tables, FilterScope, Board.Controllers[Ehci].Id, {});
      // The answer does not depend on Own, so the first round settles it for the whole companion.
      if (Controller.Refused) break;
      // This direction is an error because the refusal can be got round by a slower device. The
      // other one below costs only the use of slower devices, so it is a warning.
      if (A.Refused && !B.Refused) {
        Error(A.RefusedBy, Name(High) + " is refused but its companion port " + Name(Low) +
                               " is kept: a full- or low-speed device on that connector is handed to the companion "
                               "and comes up there; refuse both");
      } else if (!A.Refused && B.Refused) {
        Warning(B.RefusedBy, "companion port " + Name(Low) + " is refused but " + Name(High) +
                                 " is kept: only high-speed devices work on that connector");
      } else if (!A.Refused && Meaning(A.Scope) != Meaning(B.Scope)) {
        Warning(Companion.CompanionLine, Name(High) + " and its companion port " + Name(Low) +
                                             " are one connector, but other device rules apply to each (scope the "
                                             "rules to a connector that names both)");
      }
    }
  }
}

// Compares each controller, connector or port refusal with the others. One rule that covers it
// whole makes it an error and ends the search, so a rule is called ineffective once; a partial
// overlap is a warning and the search goes on. Device rules are skipped on both sides.
void Linter::PlaceRefusals() {
  // Which rule refuses what, in source order.
  for (size_t Later = 0; Later < Board.Rules.size(); ++Later) {
    const Rule &One = Board.Rules[Later];
    if (One.DeviceRule) continue;
    std::vector<Port> Refused;
    if (One.Where) Refused.push_back(*One.Where);
    if (One.Connector) Refused = Board.Connectors[*One.Connector].Ports;
    for (size_t Other = 0; Other < Board.Rules.size(); ++Other) {
      const Rule &By = Board.Rules[Other];
      if (Other == Later || By.DeviceRule) continue;
      // A controller refusal covers every port of its controller, before or
      // after; a port refusal covers what is at or below it, from before.
      if (By.Controller) {
        // The test on order keeps the first of two equal refusals clean and blames the repeat.
        // Without it each would be reported because of the other.
        if (One.Controller && *One.Controller == *By.Controller && Other < Later) {
          Error(One.Line, "refuses controller '" + Board.Controllers[*One.Controller].Name + "' again: line " +
                              std::to_string(By.Line) + " does; this rule has no effect");
          break;
        }
        // No test on order here: AnswerAt looks at the controller before the ports, so the port
        // entries are not reached even when the controller's refusal stands later in the source.
        if (!One.Controller && std::all_of(Refused.begin(), Refused.end(),
                                           [&](const Port &P) { return P.Controller == *By.Controller; })) {
          Error(One.Line, "has no effect: controller '" + Board.Controllers[*By.Controller].Name +
                              "' is refused (line " + std::to_string(By.Line) + "), and every port on it with it");
          break;
        }
        continue;
      }
      // Past this point both rules are about ports. A later rule is left out because it will be
      // blamed in its own turn, and a controller refusal does more than a port refusal can cover.
      if (Other > Later || One.Controller) continue;
      std::vector<Port> Covering;
      if (By.Where) Covering.push_back(*By.Where);
      if (By.Connector) Covering = Board.Connectors[*By.Connector].Ports;
      const auto Covered = [&](const Port &P) {
        return std::any_of(Covering.begin(), Covering.end(), [&](const Port &C) { return IsAtOrAbove(C, P); });
      };
      // Refused ports are counted, not covering ones. If an earlier line refuses port 1, a
      // connector with ports 1.2 and 3 has a count of 1 out of 2 and gets the warning below; with
      // 1.2 and 1.3 it would have no effect.
      const size_t Count = std::count_if(Refused.begin(), Refused.end(), Covered);
      if (Count == Refused.size()) {
        Error(One.Line, "has no effect: line " + std::to_string(By.Line) + " already refuses " +
                            (Refused.size() == 1 ? Name(Refused[0]) : "each of its ports"));
        break;
      }
      if (Count != 0) {
        Warning(One.Line, "refuses again " + std::to_string(Count) + " port" + (Count == 1 ? "" : "s") + " that line " +
                              std::to_string(By.Line) + " refuses");
      }
    }
  }
}

// Looks at each device rule for three things in turn: whether a place it is about is open, whether
// an earlier rule takes each device it could match, and whether an allow changes the answer at
// all. The first that applies ends the checks for that rule.
void Linter::DeviceRules() {
  // A covers B when each key A sets is set to the same value in B. A rule for vendor 1234 covers
  // one for 1234:5678 but not the reverse, and a rule for a class does not cover one that gives a
  // vendor alone.
  auto KeysCover = [](const Rule &A, const Rule &B) {
    auto One = [](const auto &Wide, const auto &Narrow) { return !Wide || (Narrow && *Narrow == *Wide); };
    return One(A.Vendor, B.Vendor) && One(A.Product, B.Product) && One(A.Class, B.Class) &&
           One(A.SubClass, B.SubClass) && One(A.Protocol, B.Protocol);
  };
  // Weaker than covering: the rules meet when no key is set to two different values, so that some
  // device could match both. Vendor 1234 and class 3 meet, though neither covers the other.
  auto KeysMeet = [](const Rule &A, const Rule &B) {
    auto One = [](const auto &X, const auto &Y) { return !X || !Y || *X == *Y; };
    return One(A.Vendor, B.Vendor) && One(A.Product, B.Product) && One(A.Class, B.Class) &&
           One(A.SubClass, B.SubClass) && One(A.Protocol, B.Protocol);
  };
  for (size_t Later = 0; Later < Board.Rules.size(); ++Later) {
    const Rule &One = Board.Rules[Later];
    if (!One.DeviceRule) continue;
    const std::set<UINT16> Tags = TagsOf(Later);
    // A scoped rule takes effect only where some place of it is open.
    if (Scoped(One)) {
      std::vector<Port> Where;
      if (One.Connector) Where = Board.Connectors[*One.Connector].Ports;
      // With an empty path At answers for the controller itself, so a rule scoped to a controller
      // is called ineffective when the whole controller is refused, not when some of its ports
      // are.
      if (One.Controller) Where.push_back(Port{*One.Controller, {}});
      const bool AllRefused = std::all_of(Where.begin(), Where.end(), [&](const Port &P) { return At(P).Refused; });
      if (AllRefused && !Where.empty()) {
        Error(One.Line, "has no effect: every place it is about is refused (line " +
                            std::to_string(At(Where[0]).RefusedBy) + "), so no device there is asked about");
        continue;
      }
    }
    bool Shadowed = false;
    for (size_t Earlier = 0; Earlier < Later && !Shadowed; ++Earlier) {
      const Rule &First = Board.Rules[Earlier];
      if (!First.DeviceRule) continue;
      const std::set<UINT16> FirstTags = TagsOf(Earlier);
      // An unscoped earlier rule applies wherever the later one does. A scoped one has to reach
      // each tag of the later rule, and it cannot shadow an unscoped rule, which also holds at
      // places without a tag. std::includes needs sorted ranges, which std::set gives.
      const bool PlacesCovered = !Scoped(First) || (Scoped(One) && std::includes(FirstTags.begin(), FirstTags.end(),
                                                                                 Tags.begin(), Tags.end()));
      if (PlacesCovered && KeysCover(First, One)) {
        Error(One.Line, "never decides: line " + std::to_string(First.Line) +
                            " matches every device it matches, where it applies, and comes first");
        Shadowed = true;
      }
    }
    // The rest is about an allow under default = "allow". Such a rule matters when it exempts
    // devices from a refusal further down, so a shadowed rule, a refusal or another default has
    // nothing to check here.
    if (Shadowed || One.What != Verdict::Allow || Board.Default != Verdict::Allow) continue;
    bool Overrides = false;
    for (size_t Next = Later + 1; Next < Board.Rules.size() && !Overrides; ++Next) {
      const Rule &Then = Board.Rules[Next];
      if (!Then.DeviceRule || Then.What != Verdict::Refuse || !KeysMeet(One, Then)) continue;
      const std::set<UINT16> ThenTags = TagsOf(Next);
      std::vector<UINT16> Common;
      std::set_intersection(Tags.begin(), Tags.end(), ThenTags.begin(), ThenTags.end(), std::back_inserter(Common));
      // Two scoped rules need a tag in common to act at the same place; one unscoped rule is
      // enough for them to meet at the other's places.
      Overrides = !Scoped(One) || !Scoped(Then) || !Common.empty();
    }
    // Raw device entries may refuse too: only a table without them is sure.
    if (!Overrides && Board.RawDevices.empty()) {
      Warning(One.Line,
              "changes nothing: with default = \"allow\" and no later refusal that meets it, these "
              "devices are allowed anyway");
    }
  }
}

// Checks the ports named by connectors and by rules against the ranges declared for their
// controller.
void Linter::Ranges() {
  auto Check = [&](const Port &Where, unsigned Line) {
    const Controller &Its = Board.Controllers[Where.Controller];
    // Without declared ranges there is nothing to measure a port against, so the check keeps
    // silent.
    if (Its.Usb2.empty() && Its.Usb3.empty()) return;
    // Just the root port is compared, because the ranges describe the controller's own ports and
    // not those of hubs behind it. Path must hold at least one port.
    const unsigned Root = Where.Path[0];
    const auto In = [&](const std::vector<PortRange> &Ranges) {
      return std::any_of(Ranges.begin(), Ranges.end(),
                         [&](const PortRange &R) { return R.First <= Root && Root <= R.Last; });
    };
    if (!In(Its.Usb2) && !In(Its.Usb3)) {
      Warning(Line, "port " + Name(Where) + ": root port " + std::to_string(Root) + " is in none of '" + Its.Name +
                        "''s declared port ranges");
    }
  };
  for (const Connector &One : Board.Connectors) {
    for (const Port &Where : One.Ports) Check(Where, One.Line);
  }
  for (const Rule &One : Board.Rules) {
    if (One.Where) Check(*One.Where, One.Line);
  }
}

// Tells whether some boot keyboard could come up at Where, trying the identifiers that Vendors and
// Products stand for. One allowed pair is enough. Why is set to the place's name on true and left
// as it was otherwise.
bool Linter::KeyboardAt(const Port &Where, std::string &Why) const {
  const PlaceAnswer Place = At(Where);
  if (Place.Refused || Place.PolicyError) return false;
  // The hubs on the way are asked about too, each with its own place's
  // scope.
  for (size_t Level = 1; Level < Where.Path.size(); ++Level) {
    // A keyboard at 1.4.2 needs the hubs at 1 and 1.4 to come up first, so Level stops short of
    // the full path.
    const Port Hub{Where.Controller, std::vector<UINT8>(Where.Path.begin(), Where.Path.begin() + Level)};
    // Only the scope is needed from the hub's answer: AnswerAt has already walked the same ports
    // for Where, so a refusal on the way would have returned above.
    const UINT16 Scope = At(Hub).Scope;
    bool HubAllowed = false;
    for (UINT16 Vendor : Vendors) {
      for (UINT16 Product : Products) {
        // Class 9 is the USB hub class. One allowed combination of identifiers and protocol is
        // enough for a hub to be usable at this level.
        for (UINT8 Protocol : {0, 1, 2}) HubAllowed |= DeviceAllowed(Tables, Scope, Vendor, Product, 9, 0, Protocol);
      }
    }
    if (!HubAllowed) return false;
  }
  for (UINT16 Vendor : Vendors) {
    for (UINT16 Product : Products) {
      if (DeviceAllowed(Tables, Place.Scope, Vendor, Product, 3, 1, 1)) {
        Why = Name(Where);
        return true;
      }
    }
  }
  return false;
}

// Gathers candidate places, stops at the first where KeyboardAt succeeds, and reports an error if
// there is none. The intent declared in the source turns this round: a lockout then passes in
// silence, and an open place gives a warning.
void Linter::Lockout() {
  // The places a keyboard could be plugged in: the declared controllers'
  // root ports (one port no entry names, when no range is declared) and
  // the ports of the connectors. With no controller declared, any
  // controller: one the tables do not name.
  std::vector<Port> Where;
  for (size_t Index = 0; Index < Board.Controllers.size(); ++Index) {
    const Controller &One = Board.Controllers[Index];
    std::vector<unsigned> Roots = PortsOf(One.Usb2);
    for (unsigned Root : PortsOf(One.Usb3)) Roots.push_back(Root);
    if (Roots.empty()) {
      std::set<unsigned> Named;
      for (const PORT_POLICY_ENTRY &Entry : Tables.Ports) {
        if (Entry.ControllerId == One.Id) Named.insert(Entry.PortPath[0]);
      }
      // Picks the lowest root port that no port entry of this controller starts with: with entries
      // at 0, 1 and 3 it is 2. That port shows how the controller answers where no port entry of
      // its own has a say.
      unsigned Free = 0;
      while (Named.count(Free) != 0) ++Free;
      Roots.push_back(Free);
    }
    for (unsigned Root : Roots) Where.push_back(Port{Index, {static_cast<UINT8>(Root)}});
  }
  for (const Connector &One : Board.Connectors) {
    for (const Port &P : One.Ports) Where.push_back(P);
  }
  std::string Open;
  bool Possible = false;
  if (Board.Controllers.empty()) {
    // No controller is declared: any controller the tables do not name.
    std::set<UINT16> Named;
    for (const auto &Entry : Tables.Controllers) Named.insert(Entry.ControllerId);
    for (const auto &Entry : Tables.Ports) Named.insert(Entry.ControllerId);
    // A controller entry for any controller can still match this identifier, so a refusal of
    // everything is seen here too.
    const UINT16 Anywhere = Unnamed(Named);
    const PlaceAnswer Place = AnswerAt(Tables, FilterScope, Anywhere, {0});
    for (UINT16 Vendor : Vendors) {
      for (UINT16 Product : Products) {
        Possible |=
            !Place.Refused && !Place.PolicyError && DeviceAllowed(Tables, Place.Scope, Vendor, Product, 3, 1, 1);
      }
    }
    Open = "a port of an undeclared controller";
  }
  // Keeps a result already found for an undeclared controller, so Open still names the place that
  // answered.
  for (const Port &P : Where) {
    if (Possible) break;
    Possible = KeyboardAt(P, Open);
  }
  if (Possible) {
    if (Board.LockoutIntended) {
      Warning(0, "lockout = \"intended\", but a boot keyboard is allowed at " + Open);
    }
    return;
  }
  if (Board.LockoutIntended) return;
  // Name what refuses: the rule that refuses a keyboard at the first open
  // place, or the refusal of the places.
  unsigned Line = 0;
  std::string Reason = "every port is refused";
  for (const Port &P : Where) {
    const PlaceAnswer Place = At(P);
    if (Place.Refused) {
      // Remembers the first refusal in case no place is open. The first open place overrides it
      // below, as the device rules then say more about why a keyboard fails.
      if (Line == 0) Line = Place.RefusedBy;
      continue;
    }
    const DEVICE_POLICY_ENTRY *Entry = UsbPolicy::FindDeviceEntry(
        Tables.Devices.data(), Tables.Devices.size(), Place.Scope, *Vendors.rbegin(), *Products.rbegin(), 3, 1, 1);
    Line = Entry != nullptr ? Tables.Lines[2][Entry - Tables.Devices.data()] : 0;
    Reason = "the device rules refuse boot keyboards at every open port (" + LineText(Line) + " at " + Name(P) + ")";
    break;
  }
  if (Board.Controllers.empty()) {
    Reason = "the device rules refuse boot keyboards everywhere";
  }
  Error(Line,
        "lockout: every place a boot keyboard (class 3, subclass 1, protocol 1) could be plugged in "
        "refuses it: " +
            Reason + "; if that is meant, say lockout = \"intended\"");
}

// Adds the general table checks, but reports them just for entries the source writes raw. Rules
// have their own checks above, which speak of rules and places rather than entries.
void Linter::RawEntries() {
  // A controller Value is the device scope of what is under it, which is
  // 16 bits: the filter refuses every interface under a larger one.
  for (const RawController &One : Board.RawControllers) {
    // An entry with Flag 0 refuses before its Value is looked at, so a wide Value there gets no
    // warning.
    if (One.Entry.Value > 0xFFFF && One.Entry.Flag != 0) {
      Warning(One.Line, "value " + std::to_string(One.Entry.Value) +
                            " is no 16-bit device scope: the filter refuses every interface under this controller "
                            "as a policy error");
    }
  }
  // Entries are recognised by their source line, the one link that Tables.Lines keeps between a
  // compiled entry and the source.
  std::set<unsigned> Raw;
  for (const auto &One : Board.RawControllers) Raw.insert(One.Line);
  for (const auto &One : Board.RawPorts) Raw.insert(One.Line);
  for (const auto &One : Board.RawDevices) Raw.insert(One.Line);
  for (const auto &One : Board.Settings) Raw.insert(One.Line);
  // The view points into Tables without copying, which is enough because it is used within this
  // call.
  const UsbPolicyLint::Tables View = {.ControllerTable = {Tables.Controllers.data(), Tables.Controllers.size()},
                                      .PortTable = {Tables.Ports.data(), Tables.Ports.size()},
                                      .DeviceTable = {Tables.Devices.data(), Tables.Devices.size()},
                                      .Class0SettingTable = {Tables.Class0.data(), Tables.Class0.size()},
                                      .Class1SettingTable = {Tables.Class1.data(), Tables.Class1.size()},
                                      .Class2SettingTable = {Tables.Class2.data(), Tables.Class2.size()}};
  // The order has to match that of Tables.Lines, since the position of a name here is used as the
  // index there.
  static const char *const Names[] = {"ControllerTable",    "PortTable",          "DeviceTable",
                                      "Class0SettingTable", "Class1SettingTable", "Class2SettingTable"};
  for (const UsbPolicyLint::Finding &One : UsbPolicyLint::Lint(View)) {
    for (size_t Table = 0; Table < 6; ++Table) {
      // The bound protects the lookup on the next line from an index that has no recorded source
      // line.
      if (One.Table != Names[Table] || One.Index >= Tables.Lines[Table].size()) continue;
      const unsigned Line = Tables.Lines[Table][One.Index];
      if (Raw.count(Line) != 0) Warning(Line, UsbPolicyLint::Describe(One));
    }
  }
}

}  // namespace

// Tables should be the compilation of this same Board with the same FilterScope, because the
// checks join the two by tag and by source line. A new Linter for each call keeps the findings of
// separate calls apart.
Diagnostics LintSource(const Source &Board, const CompiledTables &Tables, UINT16 FilterScope) {
  return Linter(Board, Tables, FilterScope).Run();
}

}  // namespace UsbPolicySource
