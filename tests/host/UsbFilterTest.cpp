// SPDX-License-Identifier: BSD-2-Clause-Patent
// The filter's decisions, over the small USB world of UsbFixture.h
// (UsbTopology): the walk down a path, the device scopes, companion
// controllers, keys that cannot be read. The policy record answers from a
// script. The driver binding's own tests are in UsbFilterDriverTest.cpp.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "UsbFixture.h"
#include "filter/UsbDecision.h"

namespace {

using namespace UsbFilter;
using UsbWorld::PolicyScript;
using Reply = PolicyScript::Reply;
using Path6 = std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>;

// Builds a scripted hook's answer for an entry that exists: EFI_SUCCESS with the given Flag and
// Value. Flag 0 refuses and a non-zero Flag allows. A port Flag of 2 or more also names a device
// scope, whereas a controller names its scope in Value.
constexpr Reply Listed(UINT8 Flag, UINT32 Value = 0) { return {EFI_SUCCESS, Flag, Value}; }
// EFI_NOT_FOUND is the one non-success status that lets the walk go on. The other failing statuses
// scripted below end in PolicyFailed although they carry the same Flag 1, so the status has to be
// judged before the Flag.
constexpr Reply Unlisted() { return {EFI_NOT_FOUND, 1, 0}; }
// Builds a full-length port path from its leading bytes, padding the rest with 0xFF: Port({0x02,
// 0x01}) is 02 01 FF FF FF FF. Comparisons cover all six bytes, so the hub's path 02 does not
// equal the path 02 01 behind it. Pass at most six bytes, since the loop does not check the index.
constexpr Path6 Port(std::initializer_list<UINT8> Bytes) {
  Path6 Path{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  UINTN Index = 0;
  for (UINT8 Byte : Bytes) Path[Index++] = Byte;
  return Path;
}
using DeviceScript = std::function<Reply(UINT16, UINT16, UINT16, UINT8, UINT8, UINT8)>;
// Scripts a device rule that looks at the interface class alone and leaves every other class
// unlisted. The lambda captures Class and Given by value because the script keeps it after this
// function has returned.
DeviceScript ByClass(UINT8 Class, Reply Given) {
  return [=](UINT16, UINT16, UINT16, UINT8 Asked, UINT8, UINT8) { return Asked == Class ? Given : Unlisted(); };
}

using UsbWorld::UsbTopology;

// Deriving from UsbTopology gives each TEST_F its own world and lets the bodies use World, the
// handles and Decide() as plain members.
class UsbDecisions : public testing::Test, public UsbTopology {};

// ---- The walk down a path ----

struct DecisionCase {
  // One row of the decision table. Name goes into the failure trace, and Script installs hooks on
  // a script that has just been reset, so a hook the row does not set keeps its default.
  const char *Name;
  std::function<void(PolicyScript &)> Script;
  // A pointer to member, because the table is built before any topology exists; the test binds it
  // to its own fixture's handle with this->*.
  EFI_HANDLE UsbTopology::*Interface;
  Verdict Result;
  // Where the walk stopped: 0 for an allowed interface or a verdict on the controller, 1 for the
  // root port and the device plugged into it, 2 for a hub port and the device behind it.
  UINT8 Level;
};

// The rows use a controller with identifier 0xA0, a stick on root port 0 (path 00), a hub on root
// port 2 (path 02) and a keyboard on that hub (path 02 01). The same refusal gets a different
// verdict depending on whether it meets the device itself or something on the way to it.
const DecisionCase DecisionCases[] = {
    {"nothing listed: allowed", [](PolicyScript &) {}, &UsbTopology::Keyboard, Verdict::Allowed, 0},
    {"listed with Flag and Value 1: allowed",
     [](PolicyScript &S) {
       S.Controller = [](UINT16) { return Listed(1); };
       S.Port = [](UINT16, const Path6 &) { return Listed(1); };
       S.Device = [](UINT16, UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(1); };
     },
     &UsbTopology::Keyboard, Verdict::Allowed, 0},
    {"any non-zero flag allows",
     [](PolicyScript &S) {
       // Flag 2 on a port is also a scope tag, so the device questions here are asked with scope
       // 2. The device hook ignores the scope, which leaves only the non-zero Flags to decide.
       S.Port = [](UINT16, const Path6 &) { return Listed(2); };
       S.Device = [](UINT16, UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(0x80); };
     },
     &UsbTopology::Keyboard, Verdict::Allowed, 0},
    {"controller Flag 0",
     [](PolicyScript &S) { S.Controller = [](UINT16 Id) { return Id == 0xA0 ? Listed(0) : Unlisted(); }; },
     &UsbTopology::Stick, Verdict::ControllerRefused, 0},
    {"own port 0",
     [](PolicyScript &S) {
       S.Port = [](UINT16 Id, const Path6 &P) { return Id == 0xA0 && P == Port({0x00}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Stick, Verdict::PortRefused, 1},
    {"another controller's port 0 is not this one's",
     [](PolicyScript &S) {
       // The path matches the stick's own, but the question carries 0xA0 and not 0xD0, so the hook
       // answers that nothing is listed. A port rule holds for one controller only.
       S.Port = [](UINT16 Id, const Path6 &P) { return Id == 0xD0 && P == Port({0x00}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Stick, Verdict::Allowed, 0},
    {"the hub's port 0: what is behind the hub is hidden",
     [](PolicyScript &S) {
       // The keyboard's walk asks about 02 before 02 01. The refusal comes at level 1, which is
       // not the keyboard's own port, hence UpstreamPortRefused and not PortRefused.
       S.Port = [](UINT16, const Path6 &P) { return P == Port({0x02}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Keyboard, Verdict::UpstreamPortRefused, 1},
    {"a hub port 0",
     [](PolicyScript &S) {
       // The question for 02 passes as unlisted, and the one for 02 01 is refused at level 2. That
       // is the last port on the path, so it counts as the keyboard's own.
       S.Port = [](UINT16, const Path6 &P) { return P == Port({0x02, 0x01}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Keyboard, Verdict::PortRefused, 2},
    {"another port of the hub is not this one",
     [](PolicyScript &S) {
       S.Port = [](UINT16, const Path6 &P) { return P == Port({0x02, 0x02}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Keyboard, Verdict::Allowed, 0},
    {"the hub refused by its device policy", [](PolicyScript &S) { S.Device = ByClass(USB_CLASS_HUB, Listed(0)); },
     &UsbTopology::Keyboard, Verdict::UpstreamHubRefused, 1},
    {"the hub itself refused by its device policy",
     [](PolicyScript &S) { S.Device = ByClass(USB_CLASS_HUB, Listed(0)); }, &UsbTopology::Hub, Verdict::DeviceRefused,
     1},
    {"own device Flag 0",
     [](PolicyScript &S) {
       // The hub on the way has vendor 0x0409, so its own device question does not match this
       // rule. The walk gets past level 1 and the refusal falls on the keyboard at level 2.
       S.Device = [](UINT16, UINT16 Vendor, UINT16 Product, UINT8, UINT8, UINT8) {
         return Vendor == 0x0627 && Product == 0x0001 ? Listed(0) : Unlisted();
       };
     },
     &UsbTopology::Keyboard, Verdict::DeviceRefused, 2},
    {"one interface of two refused: the refused one",
     [](PolicyScript &S) {
       // Device questions carry the class and subclass of the interface being decided, so a rule
       // can refuse one interface of a device and leave its sibling alone. The next row puts the
       // same rule to the other interface.
       S.Device = [](UINT16, UINT16, UINT16, UINT8 Class, UINT8 SubClass, UINT8) {
         return Class == 0x01 && SubClass == 0x02 ? Listed(0) : Unlisted();
       };
     },
     &UsbTopology::AudioStream, Verdict::DeviceRefused, 1},
    {"one interface of two refused: the other one",
     [](PolicyScript &S) {
       S.Device = [](UINT16, UINT16, UINT16, UINT8 Class, UINT8 SubClass, UINT8) {
         return Class == 0x01 && SubClass == 0x02 ? Listed(0) : Unlisted();
       };
     },
     &UsbTopology::AudioControl, Verdict::Allowed, 0},
    {"a hook's error for the controller",
     [](PolicyScript &S) { S.Controller = [](UINT16) {
                             // Flag 1 would allow if it were read. The row shows that an error
                             // status overrides the Flag and is not taken for an unlisted
                             // controller.
                             return Reply{EFI_DEVICE_ERROR, 1, 0};
                           }; }, &UsbTopology::Stick,
     Verdict::PolicyFailed, 0},
    {"a hook's EFI_INVALID_PARAMETER for a port",
     [](PolicyScript &S) { S.Port = [](UINT16, const Path6 &) {
                             return Reply{EFI_INVALID_PARAMETER, 1, 0};
                           }; },
     &UsbTopology::Stick, Verdict::PolicyFailed, 1},
    {"a hook's warning for the device",
     [](PolicyScript &S) {
       // A warning is not an error to EFI_ERROR(), so a check built on that macro alone would go
       // on to read Flag 1 and allow. Anything but EFI_SUCCESS or EFI_NOT_FOUND has to end in
       // PolicyFailed.
       S.Device = [](UINT16, UINT16, UINT16, UINT8, UINT8, UINT8) { return Reply{EFI_WARN_UNKNOWN_GLYPH, 1, 0}; };
     },
     &UsbTopology::Stick, Verdict::PolicyFailed, 1},
    {"a hook's error for the hub on the way",
     [](PolicyScript &S) {
       // The failure meets the hub's question at level 1. The verdict is PolicyFailed and not
       // UpstreamHubRefused, because the policy gave no usable answer about the hub.
       S.Device = ByClass(USB_CLASS_HUB, Reply{EFI_UNSUPPORTED, 1, 0});
     },
     &UsbTopology::Keyboard, Verdict::PolicyFailed, 1},
    // The walk goes down: a refusal nearer the root decides.
    {"controller before port before device",
     [](PolicyScript &S) {
       // All three hooks refuse, so the verdict shows which question came first. ControllerRefused
       // at level 0 means the walk ended before any port or device answer could count.
       S.Controller = [](UINT16) { return Listed(0); };
       S.Port = [](UINT16, const Path6 &) { return Listed(0); };
       S.Device = [](UINT16, UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(0); };
     },
     &UsbTopology::Keyboard, Verdict::ControllerRefused, 0},
    {"upstream port before the hub's device policy",
     [](PolicyScript &S) {
       // With the controller unlisted, port 02 and the hub plugged into it are both refused at
       // level 1. The port has to win; the other order would give UpstreamHubRefused.
       S.Port = [](UINT16, const Path6 &) { return Listed(0); };
       S.Device = [](UINT16, UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(0); };
     },
     &UsbTopology::Keyboard, Verdict::UpstreamPortRefused, 1},
};

// Runs every row against one topology. That works because the rows change the script only, never
// the devices.
TEST_F(UsbDecisions, DecideEachInterfaceAsTheRulesSay) {
  for (const DecisionCase &C : DecisionCases) {
    SCOPED_TRACE(C.Name);
    // Drops the hooks and the recorded questions of the row before, which would otherwise leak
    // into this one.
    World.Script = {};
    C.Script(World.Script);
    const Decision Made = Decide(this->*C.Interface);
    // The keys are readable in every row, so each refusal here must come from the policy and not
    // from a device that could not be identified.
    EXPECT_EQ(KeyProblem::None, Made.Interface.Problem);
    EXPECT_EQ(C.Result, Made.Result) << VerdictWord(Made.Result);
    EXPECT_EQ(C.Level, Made.Interface.Level);
    // Whatever the decision allocated must be freed on every way out, including a refusal halfway
    // down the path.
    EXPECT_EQ(0u, World.Firmware.PoolBlocks());
  }
}

// Every controller and port question carries the controller's identifier
// and the filter's scope; the ports are asked from the root hub down, one
// per level; the hub on the way is found by its device path, not by
// listing every USB interface.
TEST_F(UsbDecisions, AskEveryPortOnThePathAndTheHubsOnTheWay) {
  // No hook is set, so nothing refuses and the walk runs to its end. An early refusal would cut
  // short the list of questions checked below.
  const Decision Made = Decide(Keyboard);
  ASSERT_EQ(Verdict::Allowed, Made.Result);
  EXPECT_EQ((std::vector<Path6>{Port({0x02}), Port({0x02, 0x01})}), PortsAsked());
  std::vector<std::string> Order;
  for (const auto &Q : World.Script.Asked) {
    EXPECT_EQ(UsbFilter::Scope, Q.Scope);
    // Device questions are left out because their hook takes a scope and the device's own keys,
    // but no controller identifier.
    if (Q.Operation != 'D') {
      EXPECT_EQ(0x00A0, Q.ControllerId);
    }
    // Turns each question into a short word so that the whole order can be compared at once. A
    // device question that is not about a hub is taken to be the keyboard's, which holds as the
    // path has only these two devices.
    Order.push_back(Q.Operation == 'D' ? std::string("D") + (Q.Class == USB_CLASS_HUB ? "hub" : "keyboard")
                                       : std::string(1, Q.Operation));
  }
  // Ports and devices alternate: the hub is judged right after its own port and before the port
  // behind it. Asking both ports first would give the same set of questions but let a refused hub
  // port win over a refused hub.
  EXPECT_EQ((std::vector<std::string>{"C", "P", "Dhub", "P", "Dkeyboard"}), Order);
  EXPECT_EQ(0x0627, Made.Interface.Keys.VendorId);
  // HubKeys starts at the hub nearest the root, so index 0 belongs to the hub on root port 2.
  EXPECT_EQ(0x0409, Made.Interface.HubKeys[0].VendorId);
  // The search for a companion's EHCI lists handles too, but it does not run for this xHCI
  // controller, so the count must be zero.
  EXPECT_EQ(0u, World.Firmware.Calls(Sim::Call::LocateHandleBuffer));
  EXPECT_EQ(2u, World.Firmware.Calls(Sim::Call::LocateDevicePath));  // the controller, the hub
}

// Covers two ways for the policy to be absent: no record at all, for an interface as well as a
// controller, and a record that lacks one of its functions. Neither may be read as nothing being
// listed, which would allow.
TEST_F(UsbDecisions, WithoutAPolicyEverythingIsRefused) {
  World.WithdrawRecord();
  EXPECT_EQ(Verdict::NoPolicy, Decide(Stick).Result);
  EXPECT_EQ(Verdict::NoPolicy, Decide(Xhci).Result);
  // The record has to be found again before a function is taken out of it; otherwise the verdict
  // would still be NoPolicy and the null pointer would go untested.
  World.PublishRecord();
  World.Record.GetPortPolicy = nullptr;
  const Decision Made = Decide(Stick);
  EXPECT_EQ(Verdict::NoOperation, Made.Result);
  EXPECT_FALSE(Made.Interface.Ports[0].Asked());
}

// ---- Device scopes ----

// Which scope each device question was asked with, hub first, for the
// keyboard behind the hub on root port 2 (ports 02, then 02 01).
struct ScopeCase {
  const char *Name;
  // The rows script controller and port answers only. The device hook stays unset, and its default
  // answer allows, so the verdict depends on whether a usable scope was found.
  std::function<Reply(UINT16)> Controller;
  std::function<Reply(UINT16, const Path6 &)> Ports;
  // An empty list means that no device question may be asked at all.
  std::vector<UINT32> Scopes;  // of the hub's question, then the keyboard's
  Verdict Result;
};

// The rows share one order of choice: the nearest port Flag of 2 or more at or above the device,
// then the controller's Value if it is not 0, then the filter's Scope. A controller Value of
// 0x10000 does not fit the 16-bit scope, and cut down it would become 0, so it gives
// ScopeUnusable. It does no harm when a port tag is chosen before it.
const ScopeCase ScopeCases[] = {
    {"nothing tags: the filter's scope",
     [](UINT16) { return Unlisted(); },
     [](UINT16, const Path6 &) { return Unlisted(); },
     {Scope, Scope},
     Verdict::Allowed},
    {"Value 1 allows and tags nothing",
     [](UINT16) { return Unlisted(); },
     [](UINT16, const Path6 &) { return Listed(1); },
     {Scope, Scope},
     Verdict::Allowed},
    {"the root port tags everything behind it",
     [](UINT16) { return Unlisted(); },
     [](UINT16, const Path6 &P) { return P == Port({0x02}) ? Listed(2) : Unlisted(); },
     {2, 2},
     Verdict::Allowed},
    {"a hub port tags only its own place",
     [](UINT16) { return Unlisted(); },
     [](UINT16, const Path6 &P) {
       // The hub sits at 02, above the tagged port, so its question keeps the filter's scope. Only
       // the keyboard at 02 01 is asked about with 0x35.
       return P == Port({0x02, 0x01}) ? Listed(0x35) : Unlisted();
     },
     {Scope, 0x35},
     Verdict::Allowed},
    {"the nearest tag wins",
     [](UINT16) { return Unlisted(); },
     [](UINT16, const Path6 &P) {
       // The hub sees only the tag on its own port, 4. The keyboard has both tags on its path and
       // takes the one closest to it, 7.
       return P == Port({0x02}) ? Listed(4) : P == Port({0x02, 0x01}) ? Listed(7) : Unlisted();
     },
     {4, 7},
     Verdict::Allowed},
    {"the controller's Value where no port tags",
     [](UINT16) { return Listed(1, 0x1234); },
     [](UINT16, const Path6 &) { return Unlisted(); },
     {0x1234, 0x1234},
     Verdict::Allowed},
    {"a port tag before the controller's Value",
     [](UINT16) { return Listed(1, 9); },
     [](UINT16, const Path6 &P) {
       // Both sources apply at once: no tag lies on the hub's path, so it falls back to the
       // controller's 9, while the keyboard's own port gives 3.
       return P == Port({0x02, 0x01}) ? Listed(3) : Unlisted();
     },
     {9, 3},
     Verdict::Allowed},
    {"a controller's Value 0 is no scope",
     [](UINT16) { return Listed(1, 0); },
     [](UINT16, const Path6 &) { return Unlisted(); },
     {Scope, Scope},
     Verdict::Allowed},
    {"a controller's Value beyond 16 bits refuses, unasked",
     [](UINT16) { return Listed(1, 0x10000); },
     [](UINT16, const Path6 &) { return Unlisted(); },
     {},
     Verdict::ScopeUnusable},
    {"... unless a port gives the scope",
     [](UINT16) { return Listed(1, 0x10000); },
     [](UINT16, const Path6 &P) { return P == Port({0x02}) ? Listed(2) : Unlisted(); },
     {2, 2},
     Verdict::Allowed},
};

// Decides the keyboard once for each row and collects the scopes of the device questions in the
// order asked, which puts the hub's before the keyboard's.
TEST_F(UsbDecisions, AskDeviceQuestionsWithTheScopeOfTheirPlace) {
  for (const ScopeCase &C : ScopeCases) {
    SCOPED_TRACE(C.Name);
    World.Script = {};
    World.Script.Controller = C.Controller;
    World.Script.Port = C.Ports;
    const Decision Made = Decide(Keyboard);
    EXPECT_EQ(C.Result, Made.Result) << VerdictWord(Made.Result);
    std::vector<UINT32> Scopes;
    for (const auto &Q : World.Script.Asked) {
      if (Q.Operation == 'D') {
        Scopes.push_back(Q.Scope);
      } else {
        EXPECT_EQ(Scope, Q.Scope) << "controller and port questions keep the build's scope";
      }
    }
    EXPECT_EQ(C.Scopes, Scopes);
    // The decision records the scope of each device question it asked.
    if (Scopes.size() == 2) {
      EXPECT_EQ(Scopes[0], Made.Interface.Hubs[0].Scope);
      EXPECT_EQ(Scopes[1], Made.Interface.Device.Scope);
    }
  }
}

// A scoped device rule refuses at its place only: the same keyboard on a
// root port tagged 2 and on one left untagged, with a device rule for
// scope 2 alone.
TEST_F(UsbDecisions, AScopedDeviceRuleRefusesOnlyAtItsPlace) {
  // Same vendor, product and class as the fixture's keyboard, but directly on root port 5. Only
  // the place differs, so a different verdict can come from nothing else.
  EFI_HANDLE Elsewhere = World.AddInterface(Xhci, {0x05}, 0, 0x0627, 0x0001, 0x03, 0x01, 0x01);
  World.Script.Port = [](UINT16, const Path6 &P) { return P == Port({0x02}) ? Listed(2) : Unlisted(); };
  // The parameter hides the filter's Scope constant; here it is the scope the question was asked
  // with. The hub is asked about with scope 2 as well, but its class is not 0x03, so the walk
  // still reaches the keyboard.
  World.Script.Device = [](UINT16 Scope, UINT16, UINT16, UINT8 Class, UINT8, UINT8) {
    return Scope == 2 && Class == 0x03 ? Listed(0) : Unlisted();
  };
  EXPECT_EQ(Verdict::DeviceRefused, Decide(Keyboard).Result);
  // Port 05 is untagged, so the question goes out with the filter's own scope and the rule for
  // scope 2 does not match.
  EXPECT_EQ(Verdict::Allowed, Decide(Elsewhere).Result);
}

// ---- Companion controllers ----

// An EHCI at 00:1D.0 (0x00E8) with UHCI companions at 1D.1 and 1D.2, a
// keyboard on the first UHCI's root port 0, and an OHCI at 00:1A.0 (0x00D0)
// with no EHCI beside it.
struct CompanionWorld {
  // Publishes the record first, so that Decide() finds a policy, and then builds the controllers.
  // Their identifiers are the device number shifted left by three plus the function: 1D.0 gives
  // 0xE8, 1D.1 gives 0xE9, 1D.2 gives 0xEA and 1A.0 gives 0xD0.
  CompanionWorld() {
    World.PublishRecord();
    Ehci = World.AddController(0x1D, 0);
    // Class code bytes are stored as in PCI configuration space, lowest first: programming
    // interface, subclass, base class. The interface byte tells EHCI, UHCI and OHCI apart.
    World.PciOf(Ehci).ClassCode = {PCI_IF_EHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
    Uhci1 = World.AddController(0x1D, 1);
    World.PciOf(Uhci1).ClassCode = {PCI_IF_UHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
    Uhci2 = World.AddController(0x1D, 2);
    World.PciOf(Uhci2).ClassCode = {PCI_IF_UHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
    Ohci = World.AddController(0x1A, 0);
    World.PciOf(Ohci).ClassCode = {PCI_IF_OHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
    Keyboard = World.AddInterface(Uhci1, {0x00}, 0, 0x0627, 0x0001, 0x03, 0x01, 0x01);
  }
  // Calls the filter's Decide() for either kind of handle. Keyboard is the only USB interface in
  // this world, so every other handle is treated as a controller and passed with its PCI I/O
  // protocol. The record is located anew on each call.
  Decision Decide(EFI_HANDLE Handle) {
    const Firmware Firmware = {World.Services(), World.ImageHandle()};
    Decision Made;
    const bool Interface = Handle == Keyboard;
    UsbFilter::Decide(Firmware, Handle, Interface ? HandleKind::Interface : HandleKind::Controller,
                      World.InterfaceOn(Handle, Interface ? gEfiUsbIoProtocolGuid : gEfiPciIoProtocolGuid),
                      LocateRecord(Firmware), Made);
    return Made;
  }
  UsbWorld::World World;
  EFI_HANDLE Ehci, Uhci1, Uhci2, Ohci, Keyboard;
};

struct CompanionCase {
  const char *Name;
  // Spoils the fresh world before any decision is made, and does nothing in rows that only need a
  // policy answer.
  std::function<void(CompanionWorld &)> Prepare;
  std::function<Reply(UINT16)> Controllers;
  // The expected verdict for each handle. Keyboard hangs on Uhci1, so it is refused whenever Uhci1
  // is, and with the same verdict.
  Verdict Ehci, Uhci1, Uhci2, Ohci, Keyboard;
};

// A UHCI or OHCI controller is first tied to an EHCI with the same bus and device number, and then
// judged by its own entry. Ohci sits at another device number, so trouble with the EHCI leaves it
// alone. If the PCI functions cannot be listed, even Ohci gets NoMemory, since nothing shows that
// it has no EHCI. The EHCI makes no such search and stays allowed.
const CompanionCase CompanionCases[] = {
    {"nothing listed", [](CompanionWorld &) {}, [](UINT16) { return Unlisted(); }, Verdict::Allowed, Verdict::Allowed,
     Verdict::Allowed, Verdict::Allowed, Verdict::Allowed},
    {"a refused EHCI takes its companions with it", [](CompanionWorld &) {},
     [](UINT16 Id) { return Id == 0xE8 ? Listed(0) : Unlisted(); }, Verdict::ControllerRefused,
     Verdict::CompanionRefused, Verdict::CompanionRefused, Verdict::Allowed, Verdict::CompanionRefused},
    {"a companion of an allowed EHCI follows its own entry", [](CompanionWorld &) {},
     [](UINT16 Id) { return Id == 0xE9 ? Listed(0) : Unlisted(); }, Verdict::Allowed, Verdict::ControllerRefused,
     Verdict::Allowed, Verdict::Allowed, Verdict::ControllerRefused},
    {"the EHCI's policy answers with an error", [](CompanionWorld &) {},
     [](UINT16 Id) {
       // Flag 1 does not help: an EHCI whose policy fails is not allowed, so its companions are
       // refused just as if it had been listed with Flag 0.
       return Id == 0xE8 ? Reply{EFI_DEVICE_ERROR, 1, 0} : Unlisted();
     },
     Verdict::PolicyFailed, Verdict::CompanionRefused, Verdict::CompanionRefused, Verdict::Allowed,
     Verdict::CompanionRefused},
    // It may be the EHCI: what shares its bus and device is refused too.
    {"the EHCI's class code cannot be read",
     [](CompanionWorld &W) { W.World.PciOf(W.Ehci).ReadStatus = EFI_DEVICE_ERROR; }, [](UINT16) { return Unlisted(); },
     Verdict::NoKeys, Verdict::CompanionRefused, Verdict::CompanionRefused, Verdict::Allowed,
     Verdict::CompanionRefused},
    {"the PCI functions cannot be listed",
     [](CompanionWorld &W) { W.World.Firmware.Fail(Sim::Call::LocateHandleBuffer, EFI_OUT_OF_RESOURCES); },
     [](UINT16) { return Unlisted(); }, Verdict::Allowed, Verdict::NoMemory, Verdict::NoMemory, Verdict::NoMemory,
     Verdict::NoMemory},
};

TEST(Companions, ShareTheirEhcisRefusal) {
  for (const CompanionCase &C : CompanionCases) {
    SCOPED_TRACE(C.Name);
    // A new world for each row, because Prepare may break a controller or a firmware call, and
    // that must not carry over.
    CompanionWorld Fresh;
    Fresh.World.Script.Controller = C.Controllers;
    C.Prepare(Fresh);
    const struct {
      EFI_HANDLE Handle;
      Verdict Expected;
    } Checks[] = {{Fresh.Ehci, C.Ehci},
                  {Fresh.Uhci1, C.Uhci1},
                  {Fresh.Uhci2, C.Uhci2},
                  {Fresh.Ohci, C.Ohci},
                  {Fresh.Keyboard, C.Keyboard}};
    for (const auto &Check : Checks) {
      const Decision Made = Fresh.Decide(Check.Handle);
      EXPECT_EQ(Check.Expected, Made.Result) << VerdictWord(Made.Result) << " for handle " << Check.Handle;
    }
    // Checked after all five decisions, so it also covers the row in which listing the PCI
    // functions fails.
    EXPECT_EQ(0u, Fresh.World.Firmware.PoolBlocks());
  }
}

// The decision has to keep the EHCI's keys and policy answer beside the companion's own, so that a
// refusal can be traced to the controller that caused it.
TEST(Companions, RecordWhichEhciDecidedWithThem) {
  CompanionWorld W;
  UsbWorld::World &World = W.World;
  World.Script.Controller = [](UINT16 Id) { return Id == 0xE8 ? Listed(0) : Unlisted(); };
  const Decision Made = W.Decide(W.Uhci2);
  ASSERT_TRUE(Made.Controller.HasEhci);
  EXPECT_EQ(0x00E8, Made.Controller.Ehci.ControllerId);
  // The EHCI was refused by a proper answer with Flag 0. A success status here tells that apart
  // from a policy call that failed, which gives the companion the same verdict.
  EXPECT_EQ(EFI_SUCCESS, Made.Controller.EhciPolicy.Status);
  EXPECT_EQ(0x00EA, Made.Controller.Keys.ControllerId);
  EXPECT_FALSE(W.Decide(W.Ehci).Controller.HasEhci) << "an EHCI looks for no EHCI";
}

// ---- Keys that cannot be read ----

// Keys that cannot be read refuse, and no question is asked with what
// could not be read.
TEST_F(UsbDecisions, InterfacesWithoutKeysAreRefusedUnasked) {
  struct Case {
    const char *Name;
    // Breaks one thing in a fresh topology. Problem then names which key was lost, while Result is
    // the verdict that follows from it.
    std::function<void(UsbTopology &)> Spoil;
    EFI_HANDLE UsbTopology::*Interface;
    KeyProblem Problem;
    Verdict Result;
  } const Cases[] = {
      {"no device path", [](UsbTopology &W) { W.World.Uninstall(W.Stick, gEfiDevicePathProtocolGuid); },
       &UsbTopology::Stick, KeyProblem::PortPath, Verdict::NoKeys},
      {"a path without USB nodes",
       [](UsbTopology &W) {
         auto &Bytes = W.World.PathOf(W.Stick).Bytes;
         // The path ends with the stick's 6-byte USB node and the 4-byte end node. Erasing from 10
         // to 4 bytes before the end removes the USB node alone and leaves a well-formed path that
         // stops at the controller.
         Bytes.erase(Bytes.end() - 10, Bytes.end() - 4);
       },
       &UsbTopology::Stick, KeyProblem::PortPath, Verdict::NoKeys},
      {"the controller is no USB host",
       [](UsbTopology &W) {
         // Lowest byte first, so the last 0x01 is the base class, and it is not the serial bus
         // class. For a controller's own handle a foreign class is allowed, but a USB interface
         // whose path leads to such a function cannot be identified and is refused.
         W.World.PciOf(W.Xhci).ClassCode = {0x01, 0x06, 0x01};
       },
       &UsbTopology::Stick, KeyProblem::Controller, Verdict::NoKeys},
      {"the controller's class code unreadable",
       [](UsbTopology &W) { W.World.PciOf(W.Xhci).ReadStatus = EFI_DEVICE_ERROR; }, &UsbTopology::Stick,
       KeyProblem::Controller, Verdict::NoKeys},
      {"the controller's location unreadable",
       [](UsbTopology &W) { W.World.PciOf(W.Xhci).LocationStatus = EFI_DEVICE_ERROR; }, &UsbTopology::Stick,
       KeyProblem::Controller, Verdict::NoKeys},
      {"the controller on bus 256", [](UsbTopology &W) { W.World.PciOf(W.Xhci).Bus = 0x100; }, &UsbTopology::Stick,
       KeyProblem::Controller, Verdict::NoKeys},
      {"no PCI function on the path", [](UsbTopology &W) { W.World.Uninstall(W.Xhci, gEfiPciIoProtocolGuid); },
       &UsbTopology::Stick, KeyProblem::NoController, Verdict::NoKeys},
      {"a PCI function that does not own the USB nodes",
       [](UsbTopology &W) {
         // A node between the controller and the first USB node.
         auto &Bytes = W.World.PathOf(W.Stick).Bytes;
         // A vendor node of 20 bytes: type, subtype, the length as 20 and 0, then 16 bytes in
         // place of the GUID. The length must match the bytes given, or a walk over the path would
         // lose its place at the next node.
         const UINT8 Vendor[] = {
             HARDWARE_DEVICE_PATH, 0x04, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
         // Ten bytes before the end is the start of the USB node, so the vendor node lands between
         // it and the controller's PCI node.
         Bytes.insert(Bytes.end() - 10, std::begin(Vendor), std::end(Vendor));
       },
       &UsbTopology::Stick, KeyProblem::NoController, Verdict::NoKeys},
      {"the interface descriptor fails",
       [](UsbTopology &W) { W.World.UsbOf(W.Stick).InterfaceStatus = EFI_DEVICE_ERROR; }, &UsbTopology::Stick,
       KeyProblem::Descriptors, Verdict::NoKeys},
      {"a short device descriptor", [](UsbTopology &W) { W.World.UsbOf(W.Stick).Device[0] = 12; }, &UsbTopology::Stick,
       KeyProblem::Descriptors, Verdict::NoKeys},
      {"the hub's interface is gone", [](UsbTopology &W) { W.World.Uninstall(W.Hub, gEfiUsbIoProtocolGuid); },
       &UsbTopology::Keyboard, KeyProblem::NoHubInterface, Verdict::NoKeys},
      // The hub's handle is there, but its path ends one node early.
      {"the hub's handle is its parent's", [](UsbTopology &W) { W.World.Uninstall(W.Hub, gEfiDevicePathProtocolGuid); },
       &UsbTopology::Keyboard, KeyProblem::NoHubInterface, Verdict::NoKeys},
      // Only the hub on root port 2 is there: its path is a shorter prefix,
      // and no hub's handle for level 2.
      {"no hub between the root hub's and the device",
       [](UsbTopology &W) {
         // The device sits three levels down, so hubs are needed at 02 and at 02 05, and only the
         // first exists. LocateDevicePath returns the closest handle on a path, so the part left
         // over has to be checked, or the hub at 02 would pass for the one at 02 05.
         W.Extra = W.World.AddInterface(W.Xhci, {0x02, 0x05, 0x01}, 0, 0x46F4, 1, 8, 6, 0x50);
       },
       &UsbTopology::Extra, KeyProblem::NoHubInterface, Verdict::NoKeys},
      {"the hub's descriptor is malformed", [](UsbTopology &W) { W.World.UsbOf(W.Hub).Interface[1] = 0x05; },
       &UsbTopology::Keyboard, KeyProblem::HubDescriptors, Verdict::NoKeys},
      {"no memory for the hub's path",
       [](UsbTopology &W) { W.World.Firmware.Fail(Sim::Call::AllocatePool, EFI_OUT_OF_RESOURCES); },
       &UsbTopology::Keyboard, KeyProblem::NoMemory, Verdict::NoMemory},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Spoiling edits paths, descriptors and installed protocols, so each row works on its own
    // topology and not on the fixture's.
    UsbTopology Fresh;
    C.Spoil(Fresh);
    const Decision Made = Fresh.Decide(Fresh.*C.Interface);
    EXPECT_EQ(C.Problem, Made.Interface.Problem);
    EXPECT_EQ(C.Result, Made.Result) << VerdictWord(Made.Result);
    // Even the controller's question must not have been asked, also when the missing key belongs
    // to a hub further down. All keys are therefore read before the first question goes out.
    EXPECT_TRUE(Fresh.World.Script.Asked.empty());
    EXPECT_EQ(0u, Fresh.World.Firmware.PoolBlocks());
  }
}

// Follows controller handles through their four outcomes: refused by policy, allowed, left alone
// as no USB host, and refused because the class code cannot be read.
TEST_F(UsbDecisions, DecideControllersByTheirPolicy) {
  World.Script.Controller = [](UINT16 Id) { return Id == 0xA0 ? Listed(0) : Unlisted(); };
  const Decision Refused = Decide(Xhci);
  EXPECT_EQ(Verdict::ControllerRefused, Refused.Result);
  EXPECT_EQ(HostKind::Xhci, Refused.Controller.Keys.Kind);
  EXPECT_EQ(0x00A0, Refused.Controller.Keys.ControllerId);

  // Function 7 fills all three low bits of the identifier: 0x1D shifted left by three is 0xE8, and
  // adding 7 gives 0xEF. The rule for 0xA0 does not match it.
  EFI_HANDLE Ehci = World.AddController(0x1D, 7);
  World.PciOf(Ehci).ClassCode = {PCI_IF_EHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
  const Decision Allowed = Decide(Ehci);
  EXPECT_EQ(Verdict::Allowed, Allowed.Result);
  EXPECT_EQ(0x00EF, Allowed.Controller.Keys.ControllerId);

  // Forgets the questions asked for the two USB controllers, so that the checks for an empty list
  // below speak of Sata alone.
  World.Script.Asked.clear();
  // The class code is readable and names no USB host, so the function is allowed without a policy
  // question. Refusing it would cut off hardware that the USB policy does not cover.
  const Decision NotOurs = Decide(Sata);
  EXPECT_EQ(ControllerProblem::NotUsbHost, NotOurs.Controller.Problem);
  EXPECT_EQ(Verdict::Allowed, NotOurs.Result);
  EXPECT_TRUE(World.Script.Asked.empty());
  // A function whose class code cannot be read may be a USB host
  // controller: unreadable keys refuse, here as everywhere.
  World.PciOf(Sata).ReadStatus = EFI_DEVICE_ERROR;
  // The same handle as before; only the read status has changed. That alone turns Allowed into
  // NoKeys.
  const Decision Unreadable = Decide(Sata);
  EXPECT_EQ(ControllerProblem::ClassCodeUnreadable, Unreadable.Controller.Problem);
  EXPECT_EQ(Verdict::NoKeys, Unreadable.Result);
  EXPECT_TRUE(World.Script.Asked.empty());
}

}  // namespace
