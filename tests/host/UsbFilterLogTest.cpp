// SPDX-License-Identifier: BSD-2-Clause-Patent
// The filter's decision log as the driver binding feeds it, over the USB
// world of UsbFilterDriver.h: what Start logs and in what order, connect
// and hot-plug, a connect repeated on a handle no driver takes, a decision
// without memory, the most answers one decision gives; and bad input: a
// full log, a variable store that is full or not there, a ReadyToBoot
// notification that could not be registered. The log is read back from the
// simulated variable store, as the operating system reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "UsbFilterDriver.h"
#include "filter/DecisionLog.h"

namespace {

using namespace UsbFilter;
using namespace UsbFilterTest;

const std::u16string LogName = USB_POLICY_DECISION_LOG_VARIABLE_NAME;

// ---- The published copy, read as its format says ----

struct LoggedEntry {
  USB_POLICY_DECISION_ENTRY Entry;
  std::vector<USB_POLICY_DECISION_ANSWER> Answers;
  std::vector<UINT8> Path;
};

struct PublishedLog {
  bool Present = false;
  USB_POLICY_DECISION_LOG_HEADER Header{};
  std::vector<LoggedEntry> Entries;
};

PublishedLog ReadPublished(const Sim::Firmware &F) {
  PublishedLog Out;
  const Sim::Variable *Copy = F.FindVariable(LogName, gUsbPolicyVendorGuid);
  if (Copy == nullptr) return Out;
  Out.Present = true;
  const std::vector<UINT8> &Bytes = Copy->Data;
  EXPECT_EQ(USB_POLICY_DECISION_LOG_ATTRIBUTES, Copy->Attributes);
  if (Bytes.size() < sizeof Out.Header) {
    ADD_FAILURE() << "a copy shorter than its header";
    return Out;
  }
  std::memcpy(&Out.Header, Bytes.data(), sizeof Out.Header);
  EXPECT_EQ(Bytes.size(), Out.Header.Size);
  size_t At = sizeof Out.Header;
  for (UINT32 Index = 0; Index < Out.Header.Published; ++Index) {
    LoggedEntry Logged;
    if (At + sizeof Logged.Entry > Bytes.size()) {
      ADD_FAILURE() << "entry " << Index << " runs past the copy";
      return Out;
    }
    std::memcpy(&Logged.Entry, Bytes.data() + At, sizeof Logged.Entry);
    const size_t AnswersAt = At + sizeof Logged.Entry;
    const size_t PathAt = AnswersAt + Logged.Entry.AnswerCount * sizeof(USB_POLICY_DECISION_ANSWER);
    if (Logged.Entry.Size % 8 != 0 || PathAt + Logged.Entry.DevicePathSize > At + Logged.Entry.Size ||
        At + Logged.Entry.Size > Bytes.size()) {
      ADD_FAILURE() << "entry " << Index << " does not hold what it says";
      return Out;
    }
    for (UINT8 Answered = 0; Answered < Logged.Entry.AnswerCount; ++Answered) {
      USB_POLICY_DECISION_ANSWER Answer;
      std::memcpy(&Answer, Bytes.data() + AnswersAt + Answered * sizeof Answer, sizeof Answer);
      Logged.Answers.push_back(Answer);
    }
    Logged.Path.assign(Bytes.begin() + PathAt, Bytes.begin() + PathAt + Logged.Entry.DevicePathSize);
    Out.Entries.push_back(Logged);
    At += Logged.Entry.Size;
  }
  EXPECT_EQ(At, Bytes.size());
  return Out;
}

std::string Hex(const UINT8 *Bytes, size_t Size) {
  std::string Text;
  char Byte[3];
  for (size_t Index = 0; Index < Size; ++Index) {
    std::snprintf(Byte, sizeof Byte, "%02X", Bytes[Index]);
    Text += Byte;
  }
  return Text;
}

std::string StatusOf(UINT64 Status) {
  if (Status == EFI_SUCCESS) return "S";
  if (Status == EFI_NOT_FOUND) return "NF";
  return UsbWorld::StatusText(Status);
}

// One line per entry, written from the format, so that a failure shows the
// whole decision: "interface connect v4 L1 00A0 00FFFFFFFFFF 46F4:0001
// 08/06/50 if0 | C0 A000 S f0 | P1 00FFFFFFFFFF S f0 | D0 F4460100080650 NF f1".
std::string Line(const LoggedEntry &Logged) {
  const USB_POLICY_DECISION_ENTRY &E = Logged.Entry;
  char Text[160];
  std::snprintf(Text, sizeof Text, "%s %s v%u L%u %04X",
                E.Kind == USB_POLICY_DECISION_CONTROLLER ? "controller" : "interface",
                E.Trigger == USB_POLICY_DECISION_HOT_PLUG ? "hot-plug" : "connect", E.Verdict, E.Level, E.ControllerId);
  std::string Out = Text;
  if (E.Kind == USB_POLICY_DECISION_INTERFACE) {
    std::snprintf(Text, sizeof Text, " %s %04X:%04X %02X/%02X/%02X if%u", Hex(E.PortPath, 6).c_str(), E.VendorId,
                  E.ProductId, E.Class, E.SubClass, E.Protocol, E.InterfaceNumber);
    Out += Text;
  }
  for (const USB_POLICY_DECISION_ANSWER &A : Logged.Answers) {
    const char Operation = A.Operation == USB_POLICY_ASKED_CONTROLLER ? 'C'
                           : A.Operation == USB_POLICY_ASKED_PORT     ? 'P'
                                                                      : 'D';
    const size_t Keys = A.Operation == USB_POLICY_ASKED_CONTROLLER ? 2 : A.Operation == USB_POLICY_ASKED_PORT ? 6 : 7;
    std::snprintf(Text, sizeof Text, " | %c%u %s %s f%u", Operation, A.Level, Hex(A.Keys, Keys).c_str(),
                  StatusOf(A.Status).c_str(), A.Flag);
    Out += Text;
  }
  return Out;
}

std::vector<std::string> Lines(const PublishedLog &Log) {
  std::vector<std::string> Out;
  for (const LoggedEntry &Logged : Log.Entries) Out.push_back(Line(Logged));
  return Out;
}

std::vector<UINT8> PathBytesOf(UsbWorld::World &World, EFI_HANDLE Handle) { return World.PathOf(Handle).Bytes; }

class FilterLog : public testing::Test, public Driver {
 protected:
  void SetUp() override {
    ASSERT_EQ(EFI_SUCCESS, Enter());
    World.InstallClassDriver();
  }
  PublishedLog Published() const { return ReadPublished(World.Firmware); }
};

// ---- What Start logs ----

// Each decision Start acts on, allowed or refused, controller or
// interface, in the order made, with every question in the order asked.
// What Start does not decide (no USB host controller; a handle another
// driver holds) is not logged.
TEST_F(FilterLog, EveryDecisionStartActsOnIsLoggedAsAsked) {
  RefuseStickAndEhci(World.Script);
  VOID *Interface = nullptr;
  ASSERT_EQ(EFI_SUCCESS, World.OpenProtocol(AudioStream, &gEfiUsbIoProtocolGuid, &Interface, World.OtherDriver(),
                                            AudioStream, EFI_OPEN_PROTOCOL_BY_DRIVER));
  for (EFI_HANDLE Handle : {Xhci, Ehci, Sata, Stick, Keyboard, AudioStream}) Connect(Handle);
  EXPECT_TRUE(Held(Ehci));
  EXPECT_TRUE(Held(Stick));
  EXPECT_TRUE(BoundByClassDriver(Keyboard));

  const PublishedLog Log = Published();
  ASSERT_TRUE(Log.Present);
  const std::vector<std::string> Expected = {
      "controller connect v0 L0 00A0 | C0 A000 NF f0",
      "controller connect v2 L0 00E8 | C0 E800 S f0",
      "interface connect v4 L1 00A0 00FFFFFFFFFF 46F4:0001 08/06/50 if0 | C0 A000 NF f0 | P1 00FFFFFFFFFF S f0"
      " | D0 F4460100080650 NF f1",
      "interface connect v0 L0 00A0 0201FFFFFFFF 0627:0001 03/01/01 if0 | C0 A000 NF f0 | P1 02FFFFFFFFFF NF f1"
      " | D1 09045A00090000 NF f1 | P2 0201FFFFFFFF NF f1 | D0 27060100030101 NF f1",
  };
  EXPECT_EQ(Expected, Lines(Log));
  ASSERT_EQ(Expected.size(), Log.Entries.size());
  for (UINT32 Index = 0; Index < Log.Entries.size(); ++Index) EXPECT_EQ(Index, Log.Entries[Index].Entry.Sequence);
  EXPECT_EQ(PathBytesOf(World, Xhci), Log.Entries[0].Path);
  EXPECT_EQ(PathBytesOf(World, Keyboard), Log.Entries[3].Path);
  EXPECT_EQ(4u, Log.Header.Recorded);
  EXPECT_EQ(0u, Log.Header.Dropped);
  EXPECT_EQ(0, Log.Header.Flags);
}

// A notification that calls the record's arrival connects again what was
// held for want of a record: those are connects, as the boot manager's and
// the shell's are (TPL_APPLICATION); a bus driver's enumeration of a device
// attached later reaches Start from its notification (TPL_CALLBACK).
struct Enumeration {
  UsbWorld::World *World;
  EFI_HANDLE Interface;
};

VOID EFIAPI EnumerateNow(EFI_EVENT, VOID *Context) {
  auto *Job = static_cast<Enumeration *>(Context);
  Job->World->Firmware.ConnectController(Job->Interface, nullptr, nullptr, TRUE);
}

TEST(FilterLogTrigger, FollowsTheLevelStartIsAskedAt) {
  struct {
    const char *Name;
    void (*Run)(Driver &);
    std::vector<std::string> Expected;
  } const Cases[] = {
      {"the shell's connect",
       [](Driver &D) { D.Connect(D.Stick); },
       {"interface connect v0 L0 00A0 00FFFFFFFFFF 46F4:0001 08/06/50 if0 | C0 A000 NF f0 | P1 00FFFFFFFFFF NF f1"
        " | D0 F4460100080650 NF f1"}},
      {"a bus driver's enumeration, from its notification",
       [](Driver &D) {
         EFI_HANDLE Late = D.World.AddInterface(D.Xhci, {0x05}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50);
         static Enumeration Job;
         Job = {&D.World, Late};
         EFI_EVENT Event = nullptr;
         ASSERT_EQ(EFI_SUCCESS,
                   D.World.Firmware.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EnumerateNow, &Job, &Event));
         D.World.Firmware.SignalEvent(Event);
         D.World.Firmware.CloseEvent(Event);
       },
       {"interface hot-plug v0 L0 00A0 05FFFFFFFFFF 46F4:0001 08/06/50 if0 | C0 A000 NF f0 | P1 05FFFFFFFFFF NF f1"
        " | D0 F4460100080650 NF f1"}},
      {"the record's arrival connects again what was held without it",
       [](Driver &D) {
         D.World.WithdrawRecord();
         D.Connect(D.Xhci);
         D.World.PublishRecord();
       },
       {"controller connect v10 L0 00A0", "controller connect v0 L0 00A0 | C0 A000 NF f0"}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Driver D;
    ASSERT_EQ(EFI_SUCCESS, D.Enter());
    Case.Run(D);
    EXPECT_EQ(TPL_APPLICATION, D.World.Firmware.Tpl());
    EXPECT_EQ(Case.Expected, Lines(ReadPublished(D.World.Firmware)));
  }
}

// A handle that no driver takes (here, with no class driver at all) reaches
// Start at every connect, and a stick that comes back (a reconnect of its
// host controller: a new handle) is decided again: a decision the log holds
// already is not added again; one that differs in anything is, a re-plug
// found by the bus driver's notification too.
TEST(FilterLogRepeats, EachDistinctDecisionIsLoggedOnce) {
  Driver D;
  ASSERT_EQ(EFI_SUCCESS, D.Enter());
  for (int Connect = 0; Connect < 3; ++Connect) D.Connect(D.Hub);
  EXPECT_FALSE(D.Held(D.Hub));
  EXPECT_EQ(1u, ReadPublished(D.World.Firmware).Entries.size()) << "three connects, one decision";
  // The hub's device entry now answers: another decision.
  D.World.Script.Device = [](UINT16, UINT16, UINT16, UINT8 Class, UINT8, UINT8) {
    return Class == USB_CLASS_HUB ? Listed(1) : Unlisted();
  };
  D.Connect(D.Hub);
  D.Connect(D.Hub);
  RefuseStickAndEhci(D.World.Script);
  D.Connect(D.Stick);
  EFI_HANDLE Stick = D.Stick;
  for (const bool FromNotification : {false, false, true}) {
    ASSERT_EQ(EFI_SUCCESS, D.World.Unplug(Stick));
    Stick = D.World.AddInterface(D.Xhci, {0x00}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50);
    if (FromNotification) {
      const EFI_TPL Old = D.World.Firmware.RaiseTpl(TPL_CALLBACK);
      D.Connect(Stick);
      D.World.Firmware.RestoreTpl(Old);
    } else {
      D.Connect(Stick);
    }
    EXPECT_TRUE(D.Held(Stick)) << "enforced whether logged or not";
  }
  const std::string Refused =
      " v4 L1 00A0 00FFFFFFFFFF 46F4:0001 08/06/50 if0 | C0 A000 NF f0 | P1 00FFFFFFFFFF S f0 | D0 F4460100080650 NF "
      "f1";
  const std::vector<std::string> Expected = {
      "interface connect v0 L0 00A0 02FFFFFFFFFF 0409:005A 09/00/00 if0 | C0 A000 NF f0 | P1 02FFFFFFFFFF NF f1"
      " | D0 09045A00090000 NF f1",
      "interface connect v0 L0 00A0 02FFFFFFFFFF 0409:005A 09/00/00 if0 | C0 A000 NF f0 | P1 02FFFFFFFFFF NF f1"
      " | D0 09045A00090000 S f1",
      "interface connect" + Refused,
      "interface hot-plug" + Refused,
  };
  EXPECT_EQ(Expected, Lines(ReadPublished(D.World.Firmware)));
}

// Without memory for its record Start holds the handle undecided, and logs
// that, with the handle's device path.
TEST_F(FilterLog, AHoldWithoutMemoryIsLoggedUndecided) {
  World.Firmware.Fail(Sim::Call::AllocatePool, EFI_OUT_OF_RESOURCES);
  Connect(Keyboard);
  EXPECT_TRUE(Held(Keyboard));
  const PublishedLog Log = Published();
  EXPECT_EQ(std::vector<std::string>{"interface connect v13 L0 0000 FFFFFFFFFFFF 0000:0000 00/00/00 if0"}, Lines(Log));
  ASSERT_EQ(1u, Log.Entries.size());
  EXPECT_EQ(PathBytesOf(World, Keyboard), Log.Entries[0].Path);
}

// The most questions one decision asks: an interface six levels deep on a
// UHCI beside an EHCI asks both controllers, six ports, five hubs and its
// own device entry, and the log keeps all fourteen.
TEST_F(FilterLog, TheLongestDecisionKeepsEveryAnswer) {
  EFI_HANDLE Uhci = World.AddController(0x1D, 1);
  World.PciOf(Uhci).ClassCode = {PCI_IF_UHCI, PCI_CLASS_SERIAL_USB, PCI_CLASS_SERIAL};
  std::vector<UINT8> Ports;
  EFI_HANDLE Deepest = nullptr;
  for (UINT8 Level = 1; Level <= 6; ++Level) {
    Ports.push_back(Level);
    Deepest = Level < 6 ? World.AddInterface(Uhci, Ports, 0, 0x0409, 0x55AA, USB_CLASS_HUB, 0, 0)
                        : World.AddInterface(Uhci, Ports, 0, 0x046D, 0xC52B, 0x03, 0x01, 0x02);
  }
  Connect(Deepest);
  const PublishedLog Log = Published();
  ASSERT_EQ(1u, Log.Entries.size());
  const LoggedEntry &Entry = Log.Entries[0];
  ASSERT_EQ(14u, Entry.Answers.size());
  EXPECT_EQ(USB_POLICY_ASKED_CONTROLLER, Entry.Answers[1].Operation);
  EXPECT_EQ("E800", Hex(Entry.Answers[1].Keys, 2)) << "the EHCI beside it";
  const USB_POLICY_DECISION_ANSWER &Own = Entry.Answers[13];
  EXPECT_EQ(USB_POLICY_ASKED_DEVICE, Own.Operation);
  EXPECT_EQ(0, Own.Level) << "the interface's own device entry, last";
  EXPECT_EQ("6D042BC5030102", Hex(Own.Keys, 7));
  EXPECT_EQ(PathBytesOf(World, Deepest), Entry.Path);
}

// ---- Bad input ----

// More refusals than the budget holds: each is still enforced, the log
// keeps the first ones whole and counts the rest as dropped.
TEST_F(FilterLog, AFullLogStillEnforcesAndCountsWhatItDrops) {
  World.Script.Port = [](UINT16, const Path6 &) { return Listed(0); };
  constexpr unsigned Sticks = 70;
  std::vector<EFI_HANDLE> Handles;
  for (unsigned Port = 0; Port < Sticks; ++Port) {
    Handles.push_back(World.AddInterface(Xhci, {static_cast<UINT8>(0x10 + Port)}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50));
  }
  for (EFI_HANDLE Handle : Handles) Connect(Handle);
  for (EFI_HANDLE Handle : Handles) EXPECT_TRUE(Held(Handle));
  // An entry: 32 bytes, three 24-byte answers and the 28-byte path
  // PciRoot(0x0)/Pci(0x14,0x0)/USB(p,0), padded to 8.
  constexpr unsigned EntrySize = (32 + 3 * 24 + 28 + 7) / 8 * 8;
  constexpr unsigned Kept = (USB_POLICY_DECISION_LOG_BUDGET - 32) / EntrySize;
  const PublishedLog Log = Published();
  EXPECT_EQ(Kept, Log.Header.Recorded);
  EXPECT_EQ(Sticks - Kept, Log.Header.Dropped);
  ASSERT_EQ(Kept, Log.Entries.size());
  EXPECT_EQ(PathBytesOf(World, Handles[0]), Log.Entries[0].Path) << "the first decisions stay";
  EXPECT_EQ(PathBytesOf(World, Handles[Kept - 1]), Log.Entries[Kept - 1].Path);
}

// A variable store that cannot take the log: every decision is enforced as
// before, and the copy is the header alone with the counts of now, or
// nothing; never the whole copy an earlier decision left.
TEST(FilterLogStore, AStoreThatCannotTakeTheLogChangesNoDecision) {
  const UINTN Name = (LogName.size() + 1) * 2;
  struct {
    const char *Name;
    void (*Refuse)(Sim::Firmware &, UINTN Name);
    bool HeaderOnly;
  } const Cases[] = {
      {"the store is full", [](Sim::Firmware &F, UINTN N) { F.LimitVariables(0, N + 32 + 40); }, true},
      {"the store takes no variable of that size", [](Sim::Firmware &F, UINTN N) { F.LimitVariables(N + 100, 0); },
       true},
      {"not even the header fits", [](Sim::Firmware &F, UINTN N) { F.LimitVariables(0, N + 16); }, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Driver D;
    ASSERT_EQ(EFI_SUCCESS, D.Enter());
    D.World.InstallClassDriver();
    RefuseStickAndEhci(D.World.Script);
    D.Connect(D.Xhci);
    ASSERT_TRUE(ReadPublished(D.World.Firmware).Present) << "a whole copy first";
    Case.Refuse(D.World.Firmware, Name);
    EXPECT_EQ(EFI_SUCCESS, D.Connect(D.Stick));
    EXPECT_EQ(EFI_SUCCESS, D.Connect(D.Keyboard));
    EXPECT_TRUE(D.Held(D.Stick));
    EXPECT_TRUE(D.BoundByClassDriver(D.Keyboard));
    const PublishedLog Log = ReadPublished(D.World.Firmware);
    if (!Case.HeaderOnly) {
      EXPECT_FALSE(Log.Present) << "no stale copy";
      continue;
    }
    ASSERT_TRUE(Log.Present);
    EXPECT_EQ(USB_POLICY_DECISION_LOG_TRUNCATED, Log.Header.Flags);
    EXPECT_EQ(3u, Log.Header.Recorded);
    EXPECT_TRUE(Log.Entries.empty());
  }
}

// Without its ReadyToBoot notification (CreateEventEx failed) the filter
// still starts, enforces and publishes after each decision; what a store
// that was not ready then refused, only the notification publishes later.
TEST(FilterLogStore, AFailedReadyToBootRegistrationCostsOnlyTheLatePublication) {
  for (const bool Registered : {true, false}) {
    SCOPED_TRACE(Registered ? "registered" : "CreateEventEx failed");
    Driver D;
    if (!Registered) D.World.Firmware.Fail(Sim::Call::CreateEventEx, EFI_OUT_OF_RESOURCES);
    ASSERT_EQ(EFI_SUCCESS, D.Enter());
    D.World.InstallClassDriver();
    RefuseStickAndEhci(D.World.Script);
    D.Connect(D.Stick);
    EXPECT_TRUE(D.Held(D.Stick));
    EXPECT_EQ(1u, ReadPublished(D.World.Firmware).Entries.size()) << "published after the decision";
    D.World.Firmware.LimitVariables(0, 1);  // the store refuses every write
    D.Connect(D.Keyboard);
    EXPECT_TRUE(D.BoundByClassDriver(D.Keyboard));
    EXPECT_FALSE(ReadPublished(D.World.Firmware).Present);
    D.World.Firmware.LimitVariables(0, 0);
    D.World.Firmware.SignalGroup(gEfiEventReadyToBootGuid);
    const PublishedLog Log = ReadPublished(D.World.Firmware);
    EXPECT_EQ(Registered, Log.Present);
    if (Registered) {
      EXPECT_EQ(2u, Log.Entries.size());
    }
  }
}

}  // namespace
