// SPDX-License-Identifier: BSD-2-Clause-Patent
// The filter's decisions and its driver binding, over the small USB world of
// UsbFixture.h (UsbTopology). The policy record answers from a script.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "UsbFixture.h"
#include "filter/FilterDriver.h"
#include "filter/UsbDecision.h"
#include "uefi/ComponentName2.h"
#include "uefi/DriverBinding.h"

namespace {

using namespace UsbFilter;
using UsbWorld::PolicyScript;
using Reply = PolicyScript::Reply;
using Path6 = std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>;

// The answer for a matching entry: EFI_SUCCESS, with the entry's flag to be passed on.
constexpr Reply Listed(UINT8 Flag) { return {EFI_SUCCESS, Flag}; }
// The answer when no entry matches. The 1 has no effect, because the scripted operations use a
// reply's flag on EFI_SUCCESS alone.
constexpr Reply Unlisted() { return {EFI_NOT_FOUND, 1}; }
// Builds a full port path from its leading bytes. Unused levels stay 0xFF, so Port({0x02, 0x01})
// is 02 01 FF FF FF FF. At most six bytes fit.
constexpr Path6 Port(std::initializer_list<UINT8> Bytes) {
  Path6 Path{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  UINTN Index = 0;
  for (UINT8 Byte : Bytes) Path[Index++] = Byte;
  return Path;
}

using UsbWorld::UsbTopology;

// Each test gets a new topology, so scripts, opens and the log of questions do not carry over
// between tests.
class UsbFilterWorld : public testing::Test, public UsbTopology {};

// ---- Decisions ----

struct DecisionCase {
  // Shown by SCOPED_TRACE when a row fails, since the rows share the same expectations.
  const char *Name;
  // Sets the answers this row needs on a freshly reset script. Operations it leaves alone keep
  // their default answers, which allow.
  std::function<void(PolicyScript &)> Script;
  // A pointer to member, because the table exists before any fixture does. The test applies it to
  // its own object to get the real handle.
  EFI_HANDLE UsbTopology::*Interface;
  Verdict Result;
  // The level at which the decision fell: 1 is a root hub port, 2 a port of a hub behind it.
  // Allowed interfaces and decisions on the controller have 0.
  UINT8 Level;
};

// Rows that differ in one detail stand next to each other, so that a match on too much or too
// little of the keys shows up as one failing row.
const DecisionCase DecisionCases[] = {
    {"nothing listed: allowed", [](PolicyScript &) {}, &UsbTopology::Keyboard, Verdict::Allowed, 0},
    {"listed with Flag and Value 1: allowed",
     [](PolicyScript &S) {
       // Explicit permission in all three operations has to give the same result as having no
       // entries.
       S.Controller = [](UINT16) { return Listed(1); };
       S.Port = [](UINT16, const Path6 &) { return Listed(1); };
       S.Device = [](UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(1); };
     },
     &UsbTopology::Keyboard, Verdict::Allowed, 0},
    {"any non-zero flag allows",
     [](PolicyScript &S) {
       // The flags are not compared with 1: 2 for the port and 0x80 for the device both allow.
       S.Port = [](UINT16, const Path6 &) { return Listed(2); };
       S.Device = [](UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(0x80); };
     },
     &UsbTopology::Keyboard, Verdict::Allowed, 0},
    {"controller Flag 0",
     [](PolicyScript &S) { S.Controller = [](UINT16 Id) { return Id == 0xA0 ? Listed(0) : Unlisted(); }; },
     &UsbTopology::Stick, Verdict::ControllerRefused, 0},
    {"own port 0",
     [](PolicyScript &S) {
       // The stick sits on port byte 0x00, so its path is 00 FF FF FF FF FF. Zero is a real port
       // number here, and 0xFF marks the unused levels.
       S.Port = [](UINT16 Id, const Path6 &P) { return Id == 0xA0 && P == Port({0x00}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Stick, Verdict::PortRefused, 1},
    {"another controller's port 0 is not this one's",
     [](PolicyScript &S) {
       // The same path under identifier 0xD0 does not match, because the stick's controller asks
       // with 0xA0.
       S.Port = [](UINT16 Id, const Path6 &P) { return Id == 0xD0 && P == Port({0x00}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Stick, Verdict::Allowed, 0},
    {"the hub's port 0: what is behind the hub is hidden",
     [](PolicyScript &S) {
       // Path 02 is the first of the keyboard's two levels, so the refusal counts as upstream and
       // not as its own port's.
       S.Port = [](UINT16, const Path6 &P) { return P == Port({0x02}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Keyboard, Verdict::UpstreamPortRefused, 1},
    {"a hub port 0",
     [](PolicyScript &S) {
       // Now the full path 02 01 matches, which is the keyboard's last level. That makes it
       // PortRefused at level 2.
       S.Port = [](UINT16, const Path6 &P) { return P == Port({0x02, 0x01}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Keyboard, Verdict::PortRefused, 2},
    {"another port of the hub is not this one",
     [](PolicyScript &S) {
       // Path 02 02 shares the hub with the keyboard but not the port, so comparing the first byte
       // alone would refuse too much.
       S.Port = [](UINT16, const Path6 &P) { return P == Port({0x02, 0x02}) ? Listed(0) : Unlisted(); };
     },
     &UsbTopology::Keyboard, Verdict::Allowed, 0},
    {"the hub refused by its device policy",
     [](PolicyScript &S) {
       // The keyboard's own class is 0x03 and stays unlisted. The refusal comes from the device
       // question asked for the hub at level 1.
       S.Device = [](UINT16, UINT16, UINT8 Class, UINT8, UINT8) {
         return Class == USB_CLASS_HUB ? Listed(0) : Unlisted();
       };
     },
     &UsbTopology::Keyboard, Verdict::UpstreamHubRefused, 1},
    {"the hub itself refused by its device policy",
     [](PolicyScript &S) {
       // This is the previous script, seen from the hub's own handle. There the hub is the device
       // itself and not something on the way, so the verdict is DeviceRefused.
       S.Device = [](UINT16, UINT16, UINT8 Class, UINT8, UINT8) {
         return Class == USB_CLASS_HUB ? Listed(0) : Unlisted();
       };
     },
     &UsbTopology::Hub, Verdict::DeviceRefused, 1},
    {"own device Flag 0",
     [](PolicyScript &S) {
       // Matched by vendor and product. Both ports and the hub pass first, so the decision falls
       // at level 2.
       S.Device = [](UINT16 Vendor, UINT16 Product, UINT8, UINT8, UINT8) {
         return Vendor == 0x0627 && Product == 0x0001 ? Listed(0) : Unlisted();
       };
     },
     &UsbTopology::Keyboard, Verdict::DeviceRefused, 2},
    {"one interface of two refused: the refused one",
     [](PolicyScript &S) {
       // The two audio interfaces share port 3 and 0x46F4:0x0002. The subclass tells them apart,
       // 0x02 for the stream.
       S.Device = [](UINT16, UINT16, UINT8 Class, UINT8 SubClass, UINT8) {
         return Class == 0x01 && SubClass == 0x02 ? Listed(0) : Unlisted();
       };
     },
     &UsbTopology::AudioStream, Verdict::DeviceRefused, 1},
    {"one interface of two refused: the other one",
     [](PolicyScript &S) {
       // AudioControl has subclass 0x01, so the entry for its sibling must not spread to the whole
       // device.
       S.Device = [](UINT16, UINT16, UINT8 Class, UINT8 SubClass, UINT8) {
         return Class == 0x01 && SubClass == 0x02 ? Listed(0) : Unlisted();
       };
     },
     &UsbTopology::AudioControl, Verdict::Allowed, 0},
    {"a hook's error for the controller",
     [](PolicyScript &S) { S.Controller = [](UINT16) {
                             // A status other than EFI_SUCCESS or EFI_NOT_FOUND is not read as
                             // unlisted. The interface is refused, even with a flag of 1 in the
                             // reply.
                             return Reply{EFI_DEVICE_ERROR, 1};
                           }; }, &UsbTopology::Stick,
     Verdict::PolicyFailed, 0},
    {"a hook's EFI_INVALID_PARAMETER for a port",
     [](PolicyScript &S) { S.Port = [](UINT16, const Path6 &) {
                             // The controller has already answered by now, so the failure is
                             // reported at level 1, where the port question is asked.
                             return Reply{EFI_INVALID_PARAMETER, 1};
                           }; },
     &UsbTopology::Stick, Verdict::PolicyFailed, 1},
    {"a hook's warning for the device",
     [](PolicyScript &S) {
       // A warning has no error bit, so EFI_ERROR is false for it. It still has to refuse, which a
       // decision built on EFI_ERROR alone would miss.
       S.Device = [](UINT16, UINT16, UINT8, UINT8, UINT8) { return Reply{EFI_WARN_UNKNOWN_GLYPH, 1}; };
     },
     &UsbTopology::Stick, Verdict::PolicyFailed, 1},
    {"a hook's error for the hub on the way",
     [](PolicyScript &S) {
       // The failing question concerns the hub. The keyboard is refused at level 1, before its own
       // device policy can matter.
       S.Device = [](UINT16, UINT16, UINT8 Class, UINT8, UINT8) {
         return Class == USB_CLASS_HUB ? Reply{EFI_UNSUPPORTED, 1} : Unlisted();
       };
     },
     &UsbTopology::Keyboard, Verdict::PolicyFailed, 1},
    // The walk goes down: a refusal nearer the root decides.
    {"controller before port before device",
     [](PolicyScript &S) {
       // With every operation refusing, the verdict shows which question comes first: the
       // controller's, at level 0.
       S.Controller = [](UINT16) { return Listed(0); };
       S.Port = [](UINT16, const Path6 &) { return Listed(0); };
       S.Device = [](UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(0); };
     },
     &UsbTopology::Keyboard, Verdict::ControllerRefused, 0},
    {"upstream port before the hub's device policy",
     [](PolicyScript &S) {
       // With the controller unlisted, port 02 and the hub's device policy both refuse at level 1.
       // The port wins because it is asked before the hub.
       S.Port = [](UINT16, const Path6 &) { return Listed(0); };
       S.Device = [](UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(0); };
     },
     &UsbTopology::Keyboard, Verdict::UpstreamPortRefused, 1},
};

TEST_F(UsbFilterWorld, DecidesEachInterfaceAsTheRulesSay) {
  for (const DecisionCase &C : DecisionCases) {
    SCOPED_TRACE(C.Name);
    // Resetting the whole script restores the default answers and empties the log, so a row cannot
    // inherit answers from the one before.
    World.Script = {};
    C.Script(World.Script);
    const InterfaceDecision Decision = Decide(this->*C.Interface);
    EXPECT_EQ(KeyProblem::None, Decision.Problem);
    // The verdict's word is printed on failure, as the bare enum value would say little.
    EXPECT_EQ(C.Result, Decision.Result) << VerdictWord(Decision.Result);
    EXPECT_EQ(C.Level, Decision.Level);
    // Checked for refusals and failed policies as well, where an early return could skip a
    // FreePool.
    EXPECT_EQ(0u, World.OutstandingBuffers);
  }
}

// Every question carries the controller's identifier and the filter's
// scope; the ports are asked from the root hub down, one per level.
TEST_F(UsbFilterWorld, AsksEveryPortOnThePathAndTheHubsOnTheWay) {
  const InterfaceDecision Decision = Decide(Keyboard);
  ASSERT_EQ(Verdict::Allowed, Decision.Result);
  // Two levels give two questions, and the second path repeats the first byte. The full path is
  // sent at each level, not just the new port.
  EXPECT_EQ((std::vector<Path6>{Port({0x02}), Port({0x02, 0x01})}), PortsAsked());
  std::vector<std::string> Order;
  for (const auto &Q : World.Script.Asked) {
    EXPECT_EQ(UsbFilter::Scope, Q.Scope);
    // The device operation takes no controller identifier, so that field is still zero in its log
    // entries.
    if (Q.Operation != 'D') {
      EXPECT_EQ(0x00A0, Q.ControllerId);
    }
    // Shortens the log to readable words. In this walk a device that is not a hub can only be the
    // keyboard.
    Order.push_back(Q.Operation == 'D' ? std::string("D") + (Q.Class == USB_CLASS_HUB ? "hub" : "keyboard")
                                       : std::string(1, Q.Operation));
  }
  // At each level the port comes before the device that is plugged into it: port 02, the hub, port
  // 02 01, then the keyboard.
  EXPECT_EQ((std::vector<std::string>{"C", "P", "Dhub", "P", "Dkeyboard"}), Order);
  EXPECT_EQ(0x0627, Decision.Keys.VendorId);
  // Index 0 holds the hub found at level 1, so HubKeys is counted from the root side.
  EXPECT_EQ(0x0409, Decision.HubKeys[0].VendorId);
}

TEST_F(UsbFilterWorld, WithoutAPolicyEverythingIsRefused) {
  // Decide looks the record up on every call, so withdrawing it takes effect at once.
  World.WithdrawRecord();
  EXPECT_EQ(Verdict::NoPolicy, Decide(Stick).Result);
  World.PublishRecord();
  World.Record.GetPortPolicy = nullptr;
  const InterfaceDecision Decision = Decide(Stick);
  EXPECT_EQ(Verdict::NoPolicy, Decision.Result);
  EXPECT_FALSE(Decision.Ports[0].Asked);
}

// Keys that cannot be read refuse the interface, and no question is asked
// with what could not be read.
TEST_F(UsbFilterWorld, InterfacesWithoutKeysAreRefusedUnasked) {
  // Each row damages one thing in a world that is otherwise complete, so the reported problem can
  // be traced to that one change.
  struct Case {
    const char *Name;
    std::function<void(UsbTopology &)> Spoil;
    EFI_HANDLE UsbTopology::*Interface;
    KeyProblem Problem;
  } const Cases[] = {
      {"no device path", [](UsbTopology &W) { W.World.Uninstall(W.Stick, gEfiDevicePathProtocolGuid); },
       &UsbTopology::Stick, KeyProblem::PortPath},
      {"a path without USB nodes",
       [](UsbTopology &W) {
         // The last 10 bytes are a 6-byte USB node and the 4-byte end node. Erasing from end - 10
         // to end - 4 removes the USB node and keeps the path terminated. Erasing does not move
         // the buffer, so the installed pointer stays valid.
         auto &Bytes = W.World.PathOf(W.Stick).Bytes;
         Bytes.erase(Bytes.end() - 10, Bytes.end() - 4);
       },
       &UsbTopology::Stick, KeyProblem::PortPath},
      {"the controller is no USB host",
       [](UsbTopology &W) {
         // These are the values the topology gives its Sata controller. The PCI function is still
         // found on the path, which makes the problem Controller and not NoController.
         W.World.PciOf(W.Xhci).ClassCode = {0x01, 0x06, 0x01};
       },
       &UsbTopology::Stick, KeyProblem::Controller},
      {"the controller's class code unreadable",
       [](UsbTopology &W) { W.World.PciOf(W.Xhci).ReadStatus = EFI_DEVICE_ERROR; }, &UsbTopology::Stick,
       KeyProblem::Controller},
      {"the controller's location unreadable",
       [](UsbTopology &W) { W.World.PciOf(W.Xhci).LocationStatus = EFI_DEVICE_ERROR; }, &UsbTopology::Stick,
       KeyProblem::Controller},
      {"the controller on bus 256", [](UsbTopology &W) { W.World.PciOf(W.Xhci).Bus = 0x100; }, &UsbTopology::Stick,
       KeyProblem::Controller},
      {"no PCI function on the path", [](UsbTopology &W) { W.World.Uninstall(W.Xhci, gEfiPciIoProtocolGuid); },
       &UsbTopology::Stick, KeyProblem::NoController},
      {"a PCI function that does not own the USB nodes",
       [](UsbTopology &W) {
         // A node between the controller and the first USB node.
         auto &Bytes = W.World.PathOf(W.Stick).Bytes;
         // The third byte is the node's length: 20 is the 4-byte header plus 16 bytes of data.
         const UINT8 Vendor[] = {
             HARDWARE_DEVICE_PATH, 0x04, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
         // It goes in before the 6-byte USB node and the 4-byte end node. The path grows from 28
         // to 48 bytes, well within the 256 reserved, so the buffer does not move.
         Bytes.insert(Bytes.end() - 10, std::begin(Vendor), std::end(Vendor));
       },
       &UsbTopology::Stick, KeyProblem::NoController},
      {"the interface descriptor fails",
       [](UsbTopology &W) { W.World.UsbOf(W.Stick).InterfaceStatus = EFI_DEVICE_ERROR; }, &UsbTopology::Stick,
       KeyProblem::Descriptors},
      {"a short device descriptor", [](UsbTopology &W) { W.World.UsbOf(W.Stick).Device[0] = 12; }, &UsbTopology::Stick,
       KeyProblem::Descriptors},
      {"the hub's interface is gone", [](UsbTopology &W) { W.World.Uninstall(W.Hub, gEfiUsbIoProtocolGuid); },
       &UsbTopology::Keyboard, KeyProblem::NoHubInterface},
      {"the hub's descriptor is malformed", [](UsbTopology &W) { W.World.UsbOf(W.Hub).Interface[1] = 0x05; },
       &UsbTopology::Keyboard, KeyProblem::HubDescriptors},
      {"the interfaces cannot be listed",
       [](UsbTopology &W) { W.World.LocateHandleBufferFailure = EFI_OUT_OF_RESOURCES; }, &UsbTopology::Keyboard,
       KeyProblem::NoMemory},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Constructing Fresh makes its world the current one, so the boot services reach it and not
    // the fixture's. After it is destroyed there is no current world, so this test cannot go on to
    // use the services of the fixture's own.
    UsbTopology Fresh;
    C.Spoil(Fresh);
    const InterfaceDecision Decision = Fresh.Decide(Fresh.*C.Interface);
    EXPECT_EQ(C.Problem, Decision.Problem);
    // Whatever the problem was, the verdict is the same NoKeys. The reason is in Problem alone.
    EXPECT_EQ(Verdict::NoKeys, Decision.Result);
    // Not even the controller is asked about when it is the hub's keys that fail. The keys of the
    // whole path are therefore read before the first question.
    EXPECT_TRUE(Fresh.World.Script.Asked.empty());
    EXPECT_EQ(0u, Fresh.World.OutstandingBuffers);
  }
}

TEST_F(UsbFilterWorld, DecidesControllersByTheirPolicy) {
  // Refuses 0xA0, the Xhci controller, so that a second controller can show that the identifier is
  // respected.
  World.Script.Controller = [](UINT16 Id) { return Id == 0xA0 ? Listed(0) : Unlisted(); };
  USB_POLICY_PROTOCOL *Record = &World.Record;
  // The decision works from the PCI interface and the record, without a handle.
  const ControllerDecision Refused = DecideController(&World.PciOf(Xhci).Protocol, Record);
  EXPECT_EQ(Verdict::ControllerRefused, Refused.Result);
  EXPECT_EQ(HostKind::Xhci, Refused.Keys.Kind);
  EXPECT_EQ(0x00A0, Refused.Keys.ControllerId);

  EFI_HANDLE Ehci = World.AddController(0x1D, 7);
  // The class code is stored with the lowest offset first: programming interface, subclass, base
  // class.
  World.PciOf(Ehci).ClassCode = {PCI_IF_EHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
  const ControllerDecision Allowed = DecideController(&World.PciOf(Ehci).Protocol, Record);
  EXPECT_EQ(Verdict::Allowed, Allowed.Result);
  // Device 0x1D shifted left by 3 is 0xE8, and function 7 makes it 0xEF.
  EXPECT_EQ(0x00EF, Allowed.Keys.ControllerId);

  // The two decisions above left questions in the log. Without clearing it, the check for an empty
  // log would fail.
  World.Script.Asked.clear();
  const ControllerDecision NotOurs = DecideController(&World.PciOf(Sata).Protocol, Record);
  EXPECT_EQ(ControllerProblem::NotUsbHost, NotOurs.Problem);
  EXPECT_TRUE(World.Script.Asked.empty());
  // A missing record refuses a USB host controller too, although its keys are readable.
  EXPECT_EQ(Verdict::NoPolicy, DecideController(&World.PciOf(Ehci).Protocol, nullptr).Result);
}

// ---- The driver binding ----

class UsbFilterDriver : public UsbFilterWorld {
 protected:
  // Runs the real entry point, which installs both protocols on the image handle. The record it
  // needs has been published by the topology's constructor.
  void SetUp() override {
    ASSERT_EQ(EFI_SUCCESS, UsbPolicyFilterEntryPoint(World.ImageHandle(), World.SystemTable()));
    Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(
        World.InterfaceOn(World.ImageHandle(), gEfiDriverBindingProtocolGuid));
    Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(
        World.InterfaceOn(World.ImageHandle(), gEfiComponentName2ProtocolGuid));
    // InterfaceOn returns null for a protocol that is not installed. A fatal failure in SetUp
    // keeps the test body from using that pointer.
    ASSERT_NE(nullptr, Binding);
    ASSERT_NE(nullptr, Names);
  }

  // Returns the name, or the status as text when there is none, so that callers can compare both
  // outcomes as strings.
  std::string ControllerName(EFI_HANDLE Handle, const char *Language = "en") {
    CHAR16 *Name = nullptr;
    const EFI_STATUS Status = Names->GetControllerName(Names, Handle, nullptr, const_cast<CHAR8 *>(Language), &Name);
    if (Status != EFI_SUCCESS) return UsbWorld::StatusText(Status);
    std::string Text;
    // Narrowing each character is enough for the plain ASCII names the driver gives.
    for (; *Name != 0; ++Name) Text.push_back(static_cast<char>(*Name));
    return Text;
  }

  // Whether the filter holds the protocol on the handle BY_DRIVER.
  bool Held(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
    for (const UsbWorld::OpenEntry &Open : World.OpensOn(Handle)) {
      // The agent alone would not do. An open made on behalf of another controller, or with other
      // attributes, does not count as holding this handle.
      if (UsbWorld::SameGuid(Open.Protocol, Protocol) && Open.Agent == World.ImageHandle() &&
          Open.Controller == Handle && Open.Attributes == EFI_OPEN_PROTOCOL_BY_DRIVER) {
        return true;
      }
    }
    return false;
  }

  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *Names = nullptr;
};

// A bare World publishes no policy record, unlike UsbTopology.
TEST(UsbFilterEntry, NeedsTheRecord) {
  UsbWorld::World World;
  EXPECT_EQ(EFI_NOT_FOUND, UsbPolicyFilterEntryPoint(World.ImageHandle(), World.SystemTable()));
  // A failed entry must leave nothing installed on the image handle, neither the binding nor the
  // name.
  EXPECT_EQ(nullptr, World.InterfaceOn(World.ImageHandle(), gEfiDriverBindingProtocolGuid));
  EXPECT_EQ(nullptr, World.InterfaceOn(World.ImageHandle(), gEfiComponentName2ProtocolGuid));
}

TEST_F(UsbFilterDriver, BindsFirstAndNamesItself) {
  // ConnectController tries bindings with higher versions first. A lower value would let an
  // ordinary class driver take a refused interface before the filter sees it.
  EXPECT_EQ(0xFFFFFFF0u, Binding->Version);
  EXPECT_EQ(World.ImageHandle(), Binding->ImageHandle);
  EXPECT_EQ(World.ImageHandle(), Binding->DriverBindingHandle);
  CHAR16 *Name = nullptr;
  ASSERT_EQ(EFI_SUCCESS, Names->GetDriverName(Names, const_cast<CHAR8 *>("en"), &Name));
  EXPECT_EQ(std::u16string(u"USB Policy Filter"), std::u16string(Name));
  EXPECT_EQ(EFI_SUCCESS, Names->GetDriverName(Names, const_cast<CHAR8 *>("en-US"), &Name));
  // "en-US" is accepted as a form of "en", but "eng" in the next check is not. Comparing just the
  // first two letters would therefore be wrong.
  EXPECT_EQ(EFI_UNSUPPORTED, Names->GetDriverName(Names, const_cast<CHAR8 *>("fr"), &Name));
  EXPECT_EQ(EFI_UNSUPPORTED, Names->GetDriverName(Names, const_cast<CHAR8 *>("eng"), &Name));
  EXPECT_EQ(std::string("en"), std::string(Names->SupportedLanguages));
}

// Supported says yes exactly for what is refused, and leaves every handle
// as it found it.
TEST_F(UsbFilterDriver, SupportedIsTheDecisionAndChangesNothing) {
  // Class 0x08 belongs to the stick alone in this topology.
  World.Script.Device = [](UINT16, UINT16, UINT8 Class, UINT8, UINT8) {
    return Class == 0x08 ? Listed(0) : Unlisted();
  };
  World.Script.Controller = [](UINT16 Id) { return Id == 0xA0 ? Listed(0) : Unlisted(); };
  struct Case {
    EFI_HANDLE UsbTopology::*Handle;
    EFI_STATUS Status;
  } const Cases[] = {
      // The controller refused: every interface on it too.
      {&UsbTopology::Xhci, EFI_SUCCESS},
      {&UsbTopology::Stick, EFI_SUCCESS},
      {&UsbTopology::Keyboard, EFI_SUCCESS},
      {&UsbTopology::Sata, EFI_UNSUPPORTED},
  };
  for (const Case &C : Cases) {
    // The count is taken for each handle, because Supported may open a protocol to look at it and
    // then has to close it again.
    const auto Before = World.OpensOn(this->*C.Handle).size();
    // Comparing the texts makes a failure show status names and not large numbers.
    EXPECT_EQ(UsbWorld::StatusText(C.Status),
              UsbWorld::StatusText(Binding->Supported(Binding, this->*C.Handle, nullptr)));
    EXPECT_EQ(Before, World.OpensOn(this->*C.Handle).size());
  }
  // With the controller unlisted again, the device script is still active. The stick stays refused
  // while the keyboard and the controller are let go.
  World.Script.Controller = [](UINT16) { return Unlisted(); };
  EXPECT_EQ(EFI_SUCCESS, Binding->Supported(Binding, Stick, nullptr));
  EXPECT_EQ(EFI_UNSUPPORTED, Binding->Supported(Binding, Keyboard, nullptr));
  EXPECT_EQ(EFI_UNSUPPORTED, Binding->Supported(Binding, Xhci, nullptr));
  // A new handle has neither USB I/O nor PCI I/O, so there is nothing to decide on.
  EXPECT_EQ(EFI_UNSUPPORTED, Binding->Supported(Binding, World.AddHandle(), nullptr));
}

// A handle another driver already holds is not taken over: the filter
// decides at the next connect, after that driver has been stopped.
TEST_F(UsbFilterDriver, LeavesWhatAnotherDriverHolds) {
  // Every device would be refused, so an EFI_ACCESS_DENIED below cannot come from a decision to
  // allow.
  World.Script.Device = [](UINT16, UINT16, UINT8, UINT8, UINT8) { return Listed(0); };
  VOID *Interface = nullptr;
  ASSERT_EQ(EFI_SUCCESS, World.OpenProtocol(Stick, &gEfiUsbIoProtocolGuid, &Interface, World.OtherDriver(), Stick,
                                            EFI_OPEN_PROTOCOL_BY_DRIVER));
  World.Script.Asked.clear();
  EXPECT_EQ(EFI_ACCESS_DENIED, Binding->Supported(Binding, Stick, nullptr));
  EXPECT_EQ(EFI_ACCESS_DENIED, Binding->Start(Binding, Stick, nullptr));
  // No question was asked, so finding the other driver comes before the decision and ends the
  // call.
  EXPECT_TRUE(World.Script.Asked.empty());
  EXPECT_FALSE(Held(Stick, gEfiUsbIoProtocolGuid));
}

// Start holds exactly the one protocol, Stop lets go of exactly that.
TEST_F(UsbFilterDriver, StartHoldsWhatIsRefusedAndStopLetsGo) {
  World.Script.Port = [](UINT16, const Path6 &P) { return P == Port({0x00}) ? Listed(0) : Unlisted(); };
  World.Script.Controller = [](UINT16 Id) { return Id == 0xA0 ? Listed(0) : Unlisted(); };
  // One USB interface and one controller go through the same steps, since the driver handles both
  // kinds of handle.
  for (EFI_HANDLE Handle : {Stick, Xhci}) {
    const EFI_GUID &Protocol = Handle == Stick ? gEfiUsbIoProtocolGuid : gEfiPciIoProtocolGuid;
    // OpensOn returns a copy, so this snapshot does not change when Start adds an entry.
    const auto Before = World.OpensOn(Handle);
    ASSERT_EQ(EFI_SUCCESS, Binding->Start(Binding, Handle, nullptr));
    EXPECT_TRUE(Held(Handle, Protocol));
    // One more open and no others: whatever Start opened for the decision itself has been closed
    // again.
    EXPECT_EQ(Before.size() + 1, World.OpensOn(Handle).size());
    // Zero children and no child list asks the driver to stop managing the handle itself.
    ASSERT_EQ(EFI_SUCCESS, Binding->Stop(Binding, Handle, 0, nullptr));
    EXPECT_FALSE(Held(Handle, Protocol));
    EXPECT_EQ(Before.size(), World.OpensOn(Handle).size());
  }
  // An allowed interface is never held, even when Start is called for it.
  World.Script.Controller = [](UINT16) { return Unlisted(); };
  // The port script lists path 00 alone and the controller is unlisted now, so nothing refuses the
  // keyboard.
  EXPECT_EQ(EFI_UNSUPPORTED, Binding->Start(Binding, Keyboard, nullptr));
  EXPECT_FALSE(Held(Keyboard, gEfiUsbIoProtocolGuid));
  // The declined Start leaves no open behind, which would keep the keyboard's own driver away.
  EXPECT_TRUE(World.OpensOn(Keyboard).empty());
  // Stop of what it does not hold closes nothing.
  EXPECT_EQ(EFI_NOT_FOUND, Binding->Stop(Binding, Keyboard, 0, nullptr));
}

TEST_F(UsbFilterDriver, NamesWhatItHoldsAndWhy) {
  // Path 02 is the hub's port, so the keyboard is refused from upstream while the stick is refused
  // by class. The two names must tell these reasons apart.
  World.Script.Port = [](UINT16, const Path6 &P) { return P == Port({0x02}) ? Listed(0) : Unlisted(); };
  World.Script.Device = [](UINT16, UINT16, UINT8 Class, UINT8, UINT8) {
    return Class == 0x08 ? Listed(0) : Unlisted();
  };
  // Both are started first, because a name is given just for handles the filter holds.
  ASSERT_EQ(EFI_SUCCESS, Binding->Start(Binding, Stick, nullptr));
  ASSERT_EQ(EFI_SUCCESS, Binding->Start(Binding, Keyboard, nullptr));
  EXPECT_EQ("USB interface refused by its device policy (Flag 0)", ControllerName(Stick));
  EXPECT_EQ("USB interface refused: a hub port on its path has policy 0", ControllerName(Keyboard, "en-US"));
  EXPECT_EQ("EFI_UNSUPPORTED", ControllerName(AudioControl));  // not held
  EXPECT_EQ("EFI_UNSUPPORTED", ControllerName(Stick, "de"));
  // Asking for a name must not leave the filter holding a handle it was merely asked about.
  EXPECT_TRUE(World.OpensOn(AudioControl).empty());
  CHAR16 *Name = nullptr;
  // A child handle is passed here. The stick is held as a controller, with no children to name.
  EXPECT_EQ(EFI_UNSUPPORTED, Names->GetControllerName(Names, Stick, Keyboard, const_cast<CHAR8 *>("en"), &Name));
  EXPECT_EQ(EFI_INVALID_PARAMETER, Names->GetControllerName(Names, Stick, nullptr, nullptr, &Name));

  // The new answer does not disturb the handles already held. It is read when Start decides on the
  // controller.
  World.Script.Controller = [](UINT16) { return Listed(0); };
  ASSERT_EQ(EFI_SUCCESS, Binding->Start(Binding, Xhci, nullptr));
  EXPECT_EQ("USB host controller refused by its controller policy (Flag 0)", ControllerName(Xhci));
}

}  // namespace
