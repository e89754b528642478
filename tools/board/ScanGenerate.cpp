// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/board/ScanGenerate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "tools/board/PolicySource.h"

namespace UsbPolicySource {

// Turns a saved scan into the text of a TOML policy source. ScanLines reduces the bytes to plain
// lines, and GenerateSource reads those in one pass, collecting controllers, device keys and hubs,
// before it writes anything. The output follows in a fixed order: controllers, connectors, then
// allow rules. Port and companion records are attached to controllers already read, so they count
// only when they come after the UsbController records they refer to. Lines that do not parse as
// records, and records with unusable fields, are passed over without a message; only a scan with
// no usable controller is an error.
std::vector<std::string> ScanLines(const std::string &Bytes) {
  std::string Text;
  if (Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0xFF &&
      static_cast<unsigned char>(Bytes[1]) == 0xFE) {
    // Starts behind the two bytes of the byte-order mark and takes two bytes at a time, low byte
    // first. An odd byte at the end is left out.
    for (size_t At = 2; At + 1 < Bytes.size(); At += 2) {
      const unsigned Unit = static_cast<unsigned char>(Bytes[At]) | static_cast<unsigned char>(Bytes[At + 1]) << 8;
      // One unit gives one character, so text outside ASCII turns into question marks and cannot
      // add a comma or a quote that would upset RecordOf.
      Text += Unit < 0x80 ? static_cast<char>(Unit) : '?';
    }
  } else {
    Text = Bytes;
  }
  std::vector<std::string> Lines;
  size_t Start = 0;
  // A newline at the very end gives no extra empty line, and a last line without a newline is
  // still taken. Empty lines in between are kept; RecordOf turns them down later.
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(Line);
    Start = End + 1;
  }
  return Lines;
}

namespace {

// A standard-format record: its name and its quoted fields (the tool writes
// no quote inside a field).
struct Record {
  std::string Name;
  std::vector<std::string> Fields;
};

// Splits a line at its first comma into the name and the quoted fields. UsbPorts,"0x00A0","USB3"
// gives the name UsbPorts and two fields, the quotes removed. Anything that breaks the pattern,
// such as a space after a comma, an unquoted field or a missing closing quote, makes the whole
// line no record. A result therefore has at least one field, but callers must still check the
// count before they index.
std::optional<Record> RecordOf(const std::string &Line) {
  const size_t Comma = Line.find(',');
  if (Comma == std::string::npos) return std::nullopt;
  Record Result{Line.substr(0, Comma), {}};
  size_t At = Comma;
  while (At < Line.size()) {
    if (Line.compare(At, 2, ",\"") != 0) return std::nullopt;
    const size_t Close = Line.find('"', At + 2);
    if (Close == std::string::npos) return std::nullopt;
    Result.Fields.push_back(Line.substr(At + 2, Close - At - 2));
    // At now stands on the comma before the next field or at the end of the line, which ends the
    // loop. Any other character there fails the comparison above.
    At = Close + 1;
  }
  return Result;
}

// Takes a number only with a lower-case 0x and something after it. The conversion has to reach the
// end of the text: "0x1F" gives 31, while "0x1G" stops at the G and gives nothing.
std::optional<unsigned long> HexField(const std::string &Text) {
  if (Text.size() < 3 || Text.compare(0, 2, "0x") != 0) return std::nullopt;
  char *End = nullptr;
  const unsigned long Value = std::strtoul(Text.c_str() + 2, &End, 16);
  if (*End != 0) return std::nullopt;
  return Value;
}

// What the scan says of one controller, gathered from several records. Id, Kind, Path and Decision
// come from its UsbController record, the ranges and the companion fields from later ones. Name
// stays empty until all records are read, because it depends on how many controllers share a kind.
struct ScannedController {
  unsigned Id = 0;
  std::string Kind;  // xhci, ehci, uhci, ohci, or another word
  std::string Path;
  std::string Decision;  // the scan's word for what the filter decided: "allowed", "refused-controller", ...
  std::vector<std::pair<unsigned, unsigned>> Usb2, Usb3;
  std::optional<unsigned> Ehci;                            // the EHCI a UHCI or OHCI shares its bus and device with
  std::optional<std::pair<unsigned, unsigned>> EhciPorts;  // the EHCI ports it serves, when HCSPARAMS say
  std::string Name;
};

// A device's keys as a rule gives them: VendorId, ProductId, Class, SubClass,
// Protocol; a value the device table cannot single out (0xFFFF, 0xFF) stays
// out of the rule.
using Keys = std::tuple<unsigned, unsigned, int, int, int>;

std::string Hex4(unsigned Value) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "%04x", Value);
  return Text;
}

// "0x50", as the scan prints descriptor bytes.
std::string Hex2(int Value) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%02X", static_cast<unsigned>(Value));
  return Text;
}

// Writes the allow line for one set of keys. Vendor 0x1234, product 0x5678, class 3, subclass 1
// and protocol 1 give the device "1234:5678", the class, then subclass = 0x01 and protocol = 0x01.
// Subclass and protocol are written only with a class; -1 stands for a key that is absent.
// KeyCount in GenerateSource applies the same conditions, so the two must change together.
std::string RuleFor(const Keys &Device) {
  const auto [Vendor, Product, Class, SubClass, Protocol] = Device;
  std::string Text = "allow = { device = \"" + (Vendor == 0xFFFF ? std::string("*") : Hex4(Vendor)) + ":" +
                     (Product == 0xFFFF ? std::string("*") : Hex4(Product)) + "\"";
  if (Class >= 0 && Class != 0xFF) {
    const char *Name = ClassNameOf(static_cast<UINT8>(Class));
    // A class without a name is written as a bare decimal number, which TOML reads as an integer
    // and not as a string.
    Text += ", class = " + (Name != nullptr ? "\"" + std::string(Name) + "\"" : std::to_string(Class));
    if (SubClass >= 0 && SubClass != 0xFF) Text += ", subclass = " + Hex2(SubClass);
    if (Protocol >= 0 && Protocol != 0xFF) Text += ", protocol = " + Hex2(Protocol);
  }
  return Text + " }";
}

}  // namespace

std::string GenerateSource(const std::vector<std::string> &Lines, const std::string &Board, const std::string &ScanName,
                           std::string &Error) {
  // Keyed by PCI id for the lookups. Order keeps the sequence of the scan, which the output
  // follows.
  std::map<unsigned, ScannedController> Controllers;
  std::vector<unsigned> Order;
  std::vector<std::pair<Keys, std::string>> Devices;  // with where they were seen
  std::set<std::pair<unsigned, unsigned>> Hubs;
  std::vector<std::pair<unsigned, std::string>> HubPlaces;
  for (const std::string &Line : Lines) {
    const auto Parsed = RecordOf(Line);
    if (!Parsed) continue;
    const auto &F = Parsed->Fields;
    if (Parsed->Name == "UsbController" && F.size() >= 3) {
      const auto Id = HexField(F[1]);
      // The first record for an id wins. A second one is dropped, so an id appears once in Order
      // and its section is written once.
      if (!Id || *Id > 0xFFFF || Controllers.count(*Id) != 0) continue;
      ScannedController One;
      One.Id = static_cast<unsigned>(*Id);
      One.Path = F[0];
      if (F.size() >= 7) One.Decision = F[6];
      for (char C : F[2]) One.Kind += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      Controllers[One.Id] = One;
      Order.push_back(One.Id);
    } else if (Parsed->Name == "UsbPorts" && F.size() >= 4) {
      const auto Id = HexField(F[0]), First = HexField(F[2]), Last = HexField(F[3]);
      // Port 255 is out of range because 0xFF marks an unused byte of a port path in the tables.
      // The bound also keeps the lists that Expand builds short.
      if (!Id || !First || !Last || *Last < *First || *Last > 254 || Controllers.count(*Id) == 0) continue;
      auto &Ranges = F[1] == "USB3" ? Controllers[*Id].Usb3 : Controllers[*Id].Usb2;
      Ranges.emplace_back(*First, *Last);
    } else if (Parsed->Name == "UsbCompanion" && F.size() >= 5) {
      const auto Id = HexField(F[0]), Ehci = HexField(F[2]);
      if (!Id || !Ehci || Controllers.count(*Id) == 0 || Controllers.count(*Ehci) == 0) continue;
      // The link is kept even when the port range below is unusable. The controller section then
      // gets a remark about the shared PCI device instead of the companion keys.
      Controllers[*Id].Ehci = static_cast<unsigned>(*Ehci);
      const auto First = HexField(F[3]), Last = HexField(F[4]);
      if (First && Last && *First <= *Last && *Last <= 254) Controllers[*Id].EhciPorts = {*First, *Last};
    } else if (Parsed->Name == "UsbInterface" && F.size() >= 9) {
      const auto Vendor = HexField(F[4]), Product = HexField(F[5]);
      const auto Class = HexField(F[6]), SubClass = HexField(F[7]), Protocol = HexField(F[8]);
      if (!Vendor || !Product || !Class || !SubClass || !Protocol) continue;
      const Keys Device{*Vendor, *Product, static_cast<int>(*Class), static_cast<int>(*SubClass),
                        static_cast<int>(*Protocol)};
      // One entry per set of keys, named by the least of its places as
      // text, not by the first listed: the firmware enumerates in an order
      // of its own.
      const auto Seen =
          std::find_if(Devices.begin(), Devices.end(), [&](const auto &Known) { return Known.first == Device; });
      if (Seen == Devices.end()) {
        Devices.emplace_back(Device, F[0]);
      } else if (F[0] < Seen->second) {
        Seen->second = F[0];
      }
      // Class 9 is the USB hub class. These hubs get their rule as devices, so the UsbUpstream
      // pass further down leaves them out.
      if (*Class == 9) Hubs.insert({*Vendor, *Product});
    } else if (Parsed->Name == "UsbUpstream" && F.size() >= 7) {
      const auto Vendor = HexField(F[5]), Product = HexField(F[6]);
      // Both ids go into one number, vendor on top: 0x1234 and 0x5678 give 0x12345678. Sorting the
      // pairs then puts the places of one hub next to each other, the least first.
      if (Vendor && Product) HubPlaces.push_back({*Vendor << 16 | *Product, F[0]});
    }
  }
  if (Controllers.empty()) {
    Error = "the scan has no UsbController record (save it with usbpolicy -sfo scan)";
    return "";
  }

  // Names: the kind, with the PCI location when the kind is not unique.
  std::map<std::string, unsigned> KindCount;
  // The counts must be complete before the first name is given. A single xHCI is just "xhci"; two
  // EHCIs at 00:1a.0 and 00:1d.0 become "ehci-00-1a-0" and "ehci-00-1d-0". Since ids are unique,
  // so are the names.
  for (const auto &[Id, One] : Controllers) ++KindCount[One.Kind];
  for (auto &[Id, One] : Controllers) {
    const bool Plain = One.Kind == "xhci" || One.Kind == "ehci" || One.Kind == "uhci" || One.Kind == "ohci";
    One.Name = Plain ? One.Kind : "usb";
    if (!Plain || KindCount[One.Kind] > 1) {
      std::string Location = PciText(static_cast<UINT16>(Id));
      // A dot in the name would split the TOML key in [controllers.NAME], and a colon is what
      // parts the controller from the port in a port's text.
      std::replace(Location.begin(), Location.end(), ':', '-');
      std::replace(Location.begin(), Location.end(), '.', '-');
      One.Name += "-" + Location;
    }
  }

  std::string Out;
  auto Line = [&](const std::string &Text = "") { Out += Text + "\n"; };
  Line("# A starting policy source, generated by usbpolicy-board generate from " + ScanName + ".");
  Line("# It allows exactly the devices the scan found (default = \"refuse\": an allow-list). Check the");
  Line("# connectors against the board (rename them after its labels) before you build it.");
  Line("board = \"" + Board + "\"");
  Line("default = \"refuse\"");
  // One range is written as a plain string, "1-4" or "9", several as a list of such strings. The
  // callers skip empty lists.
  auto RangeText = [](const std::vector<std::pair<unsigned, unsigned>> &Ranges) {
    std::vector<std::string> Texts;
    for (const auto &[First, Last] : Ranges) {
      Texts.push_back("\"" + std::to_string(First) + (Last != First ? "-" + std::to_string(Last) : "") + "\"");
    }
    if (Texts.size() == 1) return Texts[0];
    std::string List = "[";
    for (size_t Index = 0; Index < Texts.size(); ++Index) List += (Index == 0 ? "" : ", ") + Texts[Index];
    return List + "]";
  };
  for (unsigned Id : Order) {
    const ScannedController &One = Controllers[Id];
    Line();
    // A controller the filter held during the scan was never started: none
    // of its devices are in the scan, and so none in the allow-list.
    if (One.Decision.rfind("refused", 0) == 0) {
      Line("# The scan's decision for it was " + One.Decision + ": its driver did not run, so the scan");
      Line("# shows none of its devices and this source allows none. Scan with it allowed to list them.");
    }
    Line("[controllers." + One.Name + "]  # " + One.Path);
    Line("pci = \"" + PciText(static_cast<UINT16>(Id)) + "\"");
    // Only a controller of some other kind has a name that starts with "usb", so this leaves out
    // the kind line for exactly those.
    if (One.Name.rfind("usb", 0) != 0) Line("kind = \"" + One.Kind + "\"");
    if (!One.Usb3.empty() && One.Kind == "xhci") Line("usb3-ports = " + RangeText(One.Usb3));
    if (!One.Usb2.empty()) Line("usb2-ports = " + RangeText(One.Usb2));
    if (One.Ehci && One.EhciPorts && (One.Kind == "uhci" || One.Kind == "ohci") &&
        Controllers[*One.Ehci].Kind == "ehci") {
      Line("companion-of = \"" + Controllers[*One.Ehci].Name + "\"");
      Line("companion-ports = \"" + std::to_string(One.EhciPorts->first) + "-" + std::to_string(One.EhciPorts->second) +
           "\"");
    } else if (One.Ehci && (One.Kind == "uhci" || One.Kind == "ohci") && Controllers[*One.Ehci].Kind == "ehci") {
      // An EHCI whose HCSPARAMS count no ports per companion has handed
      // none of its ports to this one as far as the scan can tell (QEMU's,
      // when this controller is not registered as its companion).
      Line("# It shares the PCI device of " + Controllers[*One.Ehci].Name + ", whose HCSPARAMS count no ports per");
      Line("# companion: if it is that EHCI's companion, add companion-of and companion-ports by hand.");
    }
  }

  // Flattens the ranges into one ascending list of port numbers, so that the connectors below can
  // pair ports by position even when the scan lists ranges out of order.
  auto Expand = [](const std::vector<std::pair<unsigned, unsigned>> &Ranges) {
    std::vector<unsigned> Ports;
    for (const auto &[First, Last] : Ranges) {
      for (unsigned Port = First; Port <= Last; ++Port) Ports.push_back(Port);
    }
    std::sort(Ports.begin(), Ports.end());
    return Ports;
  };
  std::vector<std::string> Connectors;
  for (unsigned Id : Order) {
    const ScannedController &One = Controllers[Id];
    const std::string Port = One.Name + ":";
    // Only xHCI and EHCI controllers get connectors of their own. A companion's ports appear in
    // the connectors of its EHCI, and a controller of another kind gets none.
    if (One.Kind == "xhci") {
      const std::vector<unsigned> Usb3 = Expand(One.Usb3), Usb2 = Expand(One.Usb2);
      if (Usb3.empty() && Usb2.empty()) {
        Connectors.push_back("# " + One.Name + ": the scan gives no port ranges; declare its connectors by hand");
        continue;
      }
      if (!Usb3.empty() && !Usb2.empty()) {
        Connectors.push_back("# " + One.Name + ": each connector pairs the k-th USB 3 port with the k-th USB 2 port");
        Connectors.push_back("# (paired by position: an assumption that the board's wiring must confirm).");
      }
      const size_t Count = std::max(Usb3.size(), Usb2.size());
      // With USB 3 ports 17 to 20 and USB 2 ports 1 to 8, connector 1 holds ports 17 and 1,
      // connector 4 holds 20 and 4, and connectors 5 to 8 hold a USB 2 port alone.
      for (size_t K = 0; K < Count; ++K) {
        std::string Ports;
        if (K < Usb3.size()) Ports += "\"" + Port + std::to_string(Usb3[K]) + "\"";
        if (K < Usb2.size()) Ports += (Ports.empty() ? "" : ", ") + ("\"" + Port + std::to_string(Usb2[K]) + "\"");
        Connectors.push_back(One.Name + "-" + std::to_string(K + 1) + " = [" + Ports + "]");
      }
    } else if (One.Kind == "ehci") {
      const std::vector<unsigned> Ports = Expand(One.Usb2);
      if (Ports.empty()) {
        Connectors.push_back("# " + One.Name + ": the scan gives no port count; declare its connectors by hand");
        continue;
      }
      Connectors.push_back("# " + One.Name + ": each connector is an EHCI port with its companion's port, if any");
      for (unsigned P : Ports) {
        std::string Text = "\"" + Port + std::to_string(P) + "\"";
        for (unsigned Other : Order) {
          const ScannedController &Companion = Controllers[Other];
          if (Companion.Ehci == Id && Companion.EhciPorts && Companion.EhciPorts->first <= P &&
              P <= Companion.EhciPorts->second) {
            // The companion counts its own ports from the first EHCI port it serves: if it serves
            // EHCI ports 2 to 3, EHCI port 3 is its port 1.
            Text += ", \"" + Companion.Name + ":" + std::to_string(P - Companion.EhciPorts->first) + "\"";
          }
        }
        // The number in the name is the port number plus one, so the connector of port 0 ends in
        // -1.
        Connectors.push_back(One.Name + "-" + std::to_string(P + 1) + " = [" + Text + "]");
      }
    }
  }
  if (!Connectors.empty()) {
    Line();
    Line("[connectors]");
    for (const std::string &One : Connectors) Line(One);
  }

  Line();
  Line("# The devices present: each interface's keys (vendor:product, class, subclass, protocol).");
  // The more keys a rule has, the earlier it goes, so that no rule is
  // answered by a broader one before it; rules that read alike are one.
  // Among as many keys, by the keys: they are all allows, whose order
  // decides nothing, and the source and the tables then do not change with
  // the order in which the firmware happened to enumerate the devices.
  auto KeyCount = [](const Keys &Device) {
    const auto [Vendor, Product, Class, SubClass, Protocol] = Device;
    const bool HasClass = Class >= 0 && Class != 0xFF;
    return (Vendor != 0xFFFF) + (Product != 0xFFFF) + HasClass + (HasClass && SubClass >= 0 && SubClass != 0xFF) +
           (HasClass && Protocol >= 0 && Protocol != 0xFF);
  };
  std::sort(Devices.begin(), Devices.end(), [&](const auto &A, const auto &B) {
    const int Left = KeyCount(A.first), Right = KeyCount(B.first);
    return Left != Right ? Left > Right : A.first < B.first;
  });
  bool Keyboard = false;
  std::set<std::string> Written;
  for (const auto &[Device, Where] : Devices) {
    // Class 3, subclass 1, protocol 1 is a HID boot keyboard. The test stands before the skip of
    // repeated rules, so it sees all devices.
    Keyboard |= std::get<2>(Device) == 3 && std::get<3>(Device) == 1 && std::get<4>(Device) == 1;
    // Different keys can read alike: two interfaces of one device with class 0xFF and different
    // protocols both give a rule with the device alone. The first in sorted order is written, with
    // its place in the comment.
    if (!Written.insert(RuleFor(Device)).second) continue;
    Line("[[rule]]  # " + Where);
    Line(RuleFor(Device));
  }
  std::sort(HubPlaces.begin(), HubPlaces.end());
  std::set<unsigned> HubsDone;
  for (const auto &[Packed, Where] : HubPlaces) {
    const unsigned Vendor = Packed >> 16, Product = Packed & 0xFFFF;
    // Skips a hub that was itself listed with an interface, and one already written for a lesser
    // place.
    if (Hubs.count({Vendor, Product}) != 0 || !HubsDone.insert(Packed).second) continue;
    Line("[[rule]]  # the hub on the way to " + Where);
    // The upstream record is read for vendor and product only, so the hub class is filled in here
    // and subclass and protocol stay out of the rule.
    Line(RuleFor(Keys{Vendor, Product, 9, -1, -1}));
  }
  if (!Keyboard) {
    Line();
    Line("# No boot keyboard was present: without this rule no keyboard could be used at the firmware's");
    Line("# prompts. Remove it and say lockout = \"intended\" if that is what the board wants.");
    Line("[[rule]]");
    Line("allow = { class = \"hid\", subclass = 1, protocol = 1 }");
  }
  return Out;
}

}  // namespace UsbPolicySource
