// SPDX-License-Identifier: BSD-2-Clause-Patent
// The filter's decision log: what an entry keeps, a log that is full, its
// publication through the simulated firmware's variable store (also a full
// store, a refused write and a copy planted with other attributes), and the
// one reader of the format, usbpolicy log, over good and damaged bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ToolOutputFixture.h"
#include "filter/DecisionLog.h"
#include "sim/SimFirmware.h"
#include "tools/inspect/Inspector.h"
#include "tools/usbpolicy/LogCommand.h"
#include "uefi/Shell.h"

namespace {

using namespace UsbFilter;
using UsbPolicyTest::Has;
using UsbPolicyTest::HasLineWith;

// Kept as a std::u16string because the store-limit test needs its length, and because the tests
// copy it into a local string before SetVariable, whose name parameter is not const.
const std::u16string LogName = USB_POLICY_DECISION_LOG_VARIABLE_NAME;

// PciRoot(0x0)/Pci(0x14,0x0)/USB(0x6,0x0)/USB(0x0,0x0), as firmware builds it.
std::vector<UINT8> StickPath() {
  // Each node opens with type, subtype and a little-endian length that counts those four bytes.
  // The lengths 12, 6, 6, 6 and 4 add up to 34 bytes, the path size that the tests below rely on.
  return {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0x0)
          0x01, 0x01, 0x06, 0x00, 0x00, 0x14,                                      // Pci(0x14,0x0)
          0x03, 0x05, 0x06, 0x00, 0x06, 0x00,                                      // USB(0x6,0x0)
          0x03, 0x05, 0x06, 0x00, 0x00, 0x00,                                      // USB(0x0,0x0)
          0x7F, 0xFF, 0x04, 0x00};
}

// Builds one answer as the filter would have noted it. Keys holds the query's arguments as
// little-endian bytes, so controller 0x00A0 is passed as A0 00. Unused key bytes stay zero, and
// keys beyond the array's size are cut off rather than written past it.
USB_POLICY_DECISION_ANSWER Asked(UINT8 Operation, UINT8 Level, EFI_STATUS Status, UINT8 Flag, std::vector<UINT8> Keys) {
  USB_POLICY_DECISION_ANSWER Answer = {};
  Answer.Status = Status;
  Answer.Operation = Operation;
  Answer.Level = Level;
  Answer.Flag = Flag;
  std::memcpy(Answer.Keys, Keys.data(), std::min<size_t>(Keys.size(), sizeof Answer.Keys));
  return Answer;
}

// The stick behind a hub whose port the policy refuses.
DecisionRecord RefusedStick(const std::vector<UINT8> &Path) {
  // DevicePath only points into the caller's vector, so Path must outlive every use of the
  // returned record. That is why the tests hold the path in a local or in the fixture instead of
  // passing a temporary.
  DecisionRecord R = {};
  R.Kind = USB_POLICY_DECISION_INTERFACE;
  R.Trigger = USB_POLICY_DECISION_HOT_PLUG;
  R.DevicePath = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  R.ControllerId = 0x00A0;
  const UINT8 PortPath[6] = {0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(R.PortPath, PortPath, 6);
  R.VendorId = 0x46F4;
  R.ProductId = 0x0001;
  R.Class = 0x08;
  R.SubClass = 0x06;
  R.Protocol = 0x50;
  R.Verdict = USB_POLICY_VERDICT_UPSTREAM_PORT_REFUSED;
  R.Level = 1;
  R.Answers[0] = Asked(USB_POLICY_ASKED_CONTROLLER, 0, EFI_SUCCESS, 1, {0xA0, 0x00});
  // This is the answer that refuses: the call succeeded, but its flag is 0. It asks about the
  // hub's own port, 06 FF FF FF FF FF, while the stick sits at 06 00. The verdict and the record's
  // Level of 1 refer to this answer.
  R.Answers[1] = Asked(USB_POLICY_ASKED_PORT, 1, EFI_SUCCESS, 0, {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  R.Answers[2] = Asked(USB_POLICY_ASKED_DEVICE, 0, EFI_NOT_FOUND, 1, {0xF4, 0x46, 0x01, 0x00, 0x08, 0x06, 0x50});
  R.AnswerCount = 3;
  return R;
}

// The smallest record used here: no device path and one answer, hence 32 + 24 = 56 bytes in the
// log. Its port path is all 0xFF, as a controller has no port of its own to name.
DecisionRecord AllowedController() {
  DecisionRecord R = {};
  R.Kind = USB_POLICY_DECISION_CONTROLLER;
  R.Trigger = USB_POLICY_DECISION_CONNECT;
  std::memset(R.PortPath, 0xFF, sizeof R.PortPath);
  R.ControllerId = 0x00A0;
  R.Verdict = USB_POLICY_VERDICT_ALLOWED;
  R.Answers[0] = Asked(USB_POLICY_ASKED_CONTROLLER, 0, EFI_SUCCESS, 1, {0xA0, 0x00});
  R.AnswerCount = 1;
  return R;
}

struct Printed {
  std::vector<std::string> Out, Err;
  UINTN Status;
};

// Runs the reader over raw bytes and collects what it prints, with normal and error lines kept
// apart so that a test can check both the report and the complaint. Sfo selects the
// comma-separated output.
Printed Show(const UINT8 *Bytes, UINTN Size, bool Sfo = false) {
  Printed P;
  TextOut Out(UsbPolicyTest::CollectLine, &P.Out), Err(UsbPolicyTest::CollectLine, &P.Err);
  ToolOutput Output = {Out, Err, Sfo};
  P.Status = ShowDecisionLog(Bytes, Size, Output);
  return P;
}

// Copies the header out instead of casting the pointer, so the byte vector needs no particular
// alignment. The caller must have made sure that Bytes holds at least a whole header.
USB_POLICY_DECISION_LOG_HEADER HeaderOf(const std::vector<UINT8> &Bytes) {
  USB_POLICY_DECISION_LOG_HEADER Header;
  std::memcpy(&Header, Bytes.data(), sizeof Header);
  return Header;
}

TEST(DecisionLog, AnEntryKeepsTheDecisionAndReadsBackAsDecided) {
  const std::vector<UINT8> Path = StickPath();
  DecisionLog Log{};
  ASSERT_TRUE(Log.Append(AllowedController()));
  ASSERT_TRUE(Log.Append(RefusedStick(Path)));
  // The interface entry needs 32 + 72 + 34 = 138 bytes and is padded to 144, which keeps the
  // following entry on an 8-byte boundary.
  EXPECT_EQ(2u, Log.Recorded());
  // Header, a controller entry (32 + 24), an interface entry (32 + 3 x 24 +
  // the 34-byte path, padded to 8).
  EXPECT_EQ(32u + 56u + 144u, Log.Size());

  const Printed Text = Show(Log.Bytes(), Log.Size());
  EXPECT_EQ(UINTN{SHELL_SUCCESS}, Text.Status) << UsbPolicyTest::Joined(Text.Err);
  EXPECT_TRUE(HasLineWith(Text.Out, {"2 decisions recorded", "0 dropped"}));
  EXPECT_TRUE(HasLineWith(Text.Out, {"#0 connect", "USB host controller 0x00A0"}));
  EXPECT_TRUE(HasLineWith(Text.Out, {"#1 hot-plug", "VendorId 0x46F4", "ProductId 0x0001", "PortPath 06 00 FF"}));
  EXPECT_TRUE(Has(Text.Out, "  PciRoot(0x0)/Pci(0x14,0x0)/USB(0x6,0x0)/USB(0x0,0x0)"));
  EXPECT_TRUE(HasLineWith(Text.Out, {"decision:", "(refused-upstream-port)", "level 1"}));
  EXPECT_TRUE(
      HasLineWith(Text.Out, {"GetPortPolicy(Scope 0x0", "PortPath 06 FF FF FF FF FF", "EFI_SUCCESS", "Value 0x00"}));
  EXPECT_TRUE(HasLineWith(Text.Out, {"GetDevicePolicy(", "VendorId 0x46F4", "EFI_NOT_FOUND", "Flag 0x01"}));

  const Printed Sfo = Show(Log.Bytes(), Log.Size(), true);
  // The quoted numbers after the format's 1 are decisions recorded, dropped and published. With
  // two entries kept they read 2, 0 and 2; InspectLog expects 1, 0 and 1 for a log of one entry.
  EXPECT_TRUE(Has(Sfo.Out, "UsbDecisionLog,\"1\",\"2\",\"0\",\"2\",\"whole\""));
  EXPECT_TRUE(HasLineWith(Sfo.Out, {"UsbDecision,\"1\",\"interface\",\"hot-plug\",\"refused-upstream-port\",\"0x00A0\"",
                                    "\"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x6,0x0)/USB(0x0,0x0)\""}));
  EXPECT_TRUE(HasLineWith(Sfo.Out, {"UsbDecisionAnswer,\"1\",\"GetPortPolicy\",\"0x1\",\"0x0\"", "\"EFI_SUCCESS\""}));
}

TEST(DecisionLog, AFullLogCountsWhatItDropsAndKeepsWholeEntries) {
  const std::vector<UINT8> Path = StickPath();
  DecisionLog Log{};
  UINT32 Kept = 0;
  for (unsigned Decision = 0; Decision < 100; ++Decision) Kept += Log.Append(RefusedStick(Path)) ? 1 : 0;
  // The 32-byte header comes off the budget first, then whole 144-byte entries are counted. The
  // smaller append further down also needs the remainder of this division to be at least 56 bytes,
  // so changing the budget or the entry layout can break that step.
  EXPECT_EQ(UINT32{(USB_POLICY_DECISION_LOG_BUDGET - 32) / 144}, Kept);
  EXPECT_EQ(Kept, Log.Recorded());
  EXPECT_EQ(100u - Kept, Log.Dropped());
  EXPECT_LE(Log.Size(), UINTN{USB_POLICY_DECISION_LOG_BUDGET});
  // A smaller decision still fits where a larger one did not.
  EXPECT_TRUE(Log.Append(AllowedController()));
  const Printed Text = Show(Log.Bytes(), Log.Size());
  EXPECT_EQ(UINTN{SHELL_SUCCESS}, Text.Status);
  EXPECT_TRUE(HasLineWith(Text.Out,
                          {std::to_string(Kept + 1) + " decisions recorded", std::to_string(100 - Kept) + " dropped"}));
  // The refused sticks take numbers 0 to 99 whether they were kept or dropped, so the controller
  // entry is number 100 although far fewer entries precede it in the log. The gap shows a reader
  // where decisions were dropped.
  EXPECT_TRUE(HasLineWith(Text.Out, {"#100 connect: USB host controller"})) << "numbered among all decisions";
}

// Holds compares everything an entry keeps but its number: the header
// fields, each answer and the device path's bytes.
TEST(DecisionLog, HoldsAnEntryOnlyWhenEveryByteButItsNumberIsTheSame) {
  const std::vector<UINT8> Path = StickPath();
  DecisionLog Log{};
  ASSERT_TRUE(Log.Append(AllowedController()));
  ASSERT_TRUE(Log.Append(RefusedStick(Path)));
  std::vector<UINT8> OtherPath = Path;
  // Byte 22 is the port number in the first USB node: 12 bytes of PciRoot and 6 of Pci come before
  // it, then the node's 4-byte header. Only this byte differs, so the path keeps its length and
  // the comparison has to look at the content.
  OtherPath[22] = 0x07;  // USB(0x7,0x0)
  struct {
    const char *Name;
    // A plain function pointer, which the lambdas convert to only because they capture nothing.
    // OtherPath is therefore handed in as an argument, though one case alone uses it.
    void (*Change)(DecisionRecord &, const std::vector<UINT8> &OtherPath);
    bool Held;
  } const Cases[] = {
      {"the same decision", [](DecisionRecord &, const std::vector<UINT8> &) {}, true},
      {"another trigger",
       [](DecisionRecord &R, const std::vector<UINT8> &) { R.Trigger = USB_POLICY_DECISION_CONNECT; }, false},
      {"another verdict", [](DecisionRecord &R, const std::vector<UINT8> &) { R.Verdict = USB_POLICY_VERDICT_ALLOWED; },
       false},
      {"another interface", [](DecisionRecord &R, const std::vector<UINT8> &) { R.InterfaceNumber = 1; }, false},
      {"an answer's status", [](DecisionRecord &R, const std::vector<UINT8> &) { R.Answers[2].Status = EFI_SUCCESS; },
       false},
      {"an answer fewer", [](DecisionRecord &R, const std::vector<UINT8> &) { R.AnswerCount = 2; }, false},
      {"a device path byte",
       [](DecisionRecord &R, const std::vector<UINT8> &Other) {
         R.DevicePath = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Other.data());
       },
       false},
      {"no device path", [](DecisionRecord &R, const std::vector<UINT8> &) { R.DevicePath = nullptr; }, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh record for each case, so that one case's change does not carry over into the next
    // and every mismatch comes from a single difference.
    DecisionRecord Record = RefusedStick(Path);
    Case.Change(Record, OtherPath);
    EXPECT_EQ(Case.Held, Log.Holds(Record));
  }
  // The controller entry lies before the stick's, so this fails if Holds looks only at the entry
  // appended last.
  EXPECT_TRUE(Log.Holds(AllowedController())) << "the first entry too";
  EXPECT_FALSE(DecisionLog{}.Holds(AllowedController())) << "an empty log";
}

TEST(DecisionLog, APathWithoutAnEndWithinItsBoundIsLeftOut) {
  struct {
    const char *Name;
    std::vector<UINT8> Path;
    // The size expected from DevicePathSize, end node included: 30 bytes of nodes plus 4 make 34.
    // A path that cannot be measured gives 0, the same as a null pointer does.
    UINTN Kept;
  } const Cases[] = {
      {"whole", StickPath(), 34},
      {"a node shorter than its header", {0x01, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00}, 0},
      {"no end node within the bound", std::vector<UINT8>(300, 0x01), 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<UINT8> Path = Case.Path;
    // Picks out the 300-byte case. The other path with an expected size of 0 has only 8 bytes and
    // must keep its node length of 2, which is less than the 4-byte node header.
    if (Case.Kept == 0 && Path.size() == 300) {
      // Filled with 0x01 alone, the first node would claim 0x0101 = 257 bytes and the second would
      // run past the vector. Rewritten as 75 well-formed nodes of 4 bytes, the path can be stopped
      // only by the walk's own bound, which has to lie within these 300 bytes.
      for (size_t At = 0; At + 4 <= Path.size(); At += 4) Path[At + 2] = 4, Path[At + 3] = 0;  // 4-byte nodes, no end
    }
    EXPECT_EQ(Case.Kept, DevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data())));
  }
  EXPECT_EQ(0u, DevicePathSize(nullptr));
}

// ---- Publication ----

class Publication : public testing::Test {
 protected:
  // Starts the filter's shared log on this test's own simulated firmware. LogDecision and
  // CurrentDecisionLog work on that shared state, not on a member of the fixture.
  void SetUp() override {
    ASSERT_EQ(EFI_SUCCESS, DecisionLogStart(F.SystemTable()->BootServices, F.SystemTable()->RuntimeServices));
  }
  // Runs before F is destroyed, so the shared log is stopped while the services it was started
  // with still exist. One test has already stopped the log itself, so a second stop must be
  // harmless.
  void TearDown() override { DecisionLogStop(); }

  // Gives nullptr while the variable does not exist. The tests look it up again after each write
  // instead of holding on to the pointer, as a write may replace or delete the variable.
  const Sim::Variable *Published() const { return F.FindVariable(LogName, gUsbPolicyVendorGuid); }
  std::vector<UINT8> Current() const {
    return std::vector<UINT8>(CurrentDecisionLog().Bytes(), CurrentDecisionLog().Bytes() + CurrentDecisionLog().Size());
  }

  Sim::Firmware F;
  std::vector<UINT8> Path = StickPath();
};

TEST_F(Publication, EveryDecisionIsPublishedAsAVolatileRuntimeVariable) {
  LogDecision(AllowedController());
  ASSERT_NE(nullptr, Published());
  EXPECT_EQ(USB_POLICY_DECISION_LOG_ATTRIBUTES, Published()->Attributes);
  LogDecision(RefusedStick(Path));
  // The variable has to equal the whole current log, both entries included, so each publication
  // replaces the earlier copy with a complete one.
  EXPECT_EQ(Current(), Published()->Data);
  EXPECT_EQ(2u, HeaderOf(Published()->Data).Published);
}

TEST_F(Publication, ReadyToBootPublishesWhatAnEarlierWriteCouldNot) {
  // The last argument is the number of the SetVariable call that fails. Both attempts made by the
  // one LogDecision are refused, which leaves no variable until the ReadyToBoot signal triggers
  // another write.
  F.Fail(Sim::Call::SetVariable, EFI_NOT_READY, 1);  // the variable service is not there yet ...
  F.Fail(Sim::Call::SetVariable, EFI_NOT_READY, 2);  // ... nor for the header alone
  LogDecision(RefusedStick(Path));
  EXPECT_EQ(nullptr, Published());
  F.SignalGroup(gEfiEventReadyToBootGuid);
  ASSERT_NE(nullptr, Published());
  EXPECT_EQ(Current(), Published()->Data);
  // Stopped here rather than left to TearDown, because the number of open events can only be
  // checked once the notification has been closed.
  DecisionLogStop();
  EXPECT_EQ(0u, F.OpenEvents()) << "stopping closes the ReadyToBoot notification";
}

TEST_F(Publication, AStoreThatRefusesTheLogGetsItsHeaderOrNothingStale) {
  LogDecision(RefusedStick(Path));
  ASSERT_NE(nullptr, Published());
  // The limits count the variable's name as well as its data: two bytes for each character, plus
  // the terminator.
  const size_t Name = (LogName.size() + 1) * 2;
  struct {
    const char *Name;
    // Zero means no limit. A log with one stick entry is 32 + 144 = 176 bytes, so the name plus 72
    // or plus 100 has room for the 32-byte header but not for the log, and the name plus 16 has
    // room for neither.
    UINTN Maximum, Store;
    bool HeaderOnly;
  } const Cases[] = {
      {"the store is full", 0, Name + 32 + 40, true},
      {"the log exceeds the largest variable", Name + 100, 0, true},
      {"not even the header fits", 0, Name + 16, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The limits of the previous case are lifted first; otherwise the whole copy that this case
    // starts from would itself be refused.
    F.LimitVariables(0, 0);
    LogDecision(RefusedStick(Path));  // a whole copy first, which must not stay
    F.LimitVariables(Case.Maximum, Case.Store);
    LogDecision(RefusedStick(Path));
    if (!Case.HeaderOnly) {
      EXPECT_EQ(nullptr, Published()) << "no stale copy";
      continue;
    }
    ASSERT_NE(nullptr, Published());
    ASSERT_EQ(32u, Published()->Data.size());
    const USB_POLICY_DECISION_LOG_HEADER Header = HeaderOf(Published()->Data);
    EXPECT_EQ(USB_POLICY_DECISION_LOG_TRUNCATED, Header.Flags);
    // No entry follows the header, so Published is 0, while Recorded still gives the true number
    // of decisions. A reader can thus tell a log that did not fit from one in which nothing was
    // decided.
    EXPECT_EQ(0u, Header.Published);
    EXPECT_EQ(CurrentDecisionLog().Recorded(), Header.Recorded);
    const Printed Text = Show(Published()->Data.data(), Published()->Data.size());
    // A header on its own with the truncated flag is a valid log, so the reader reports success
    // and explains the gap instead of calling the bytes damaged.
    EXPECT_EQ(UINTN{SHELL_SUCCESS}, Text.Status);
    EXPECT_TRUE(Has(Text.Out, "the variable store refused the whole log"));
  }
}

TEST_F(Publication, ACopyPlantedWithOtherAttributesIsReplaced) {
  // Non-volatile, written before this boot by whoever could: the firmware
  // refuses to change a variable's attributes, so it is deleted first.
  std::vector<UINT8> Planted = Current();
  F.LimitVariables(0, 0);
  EFI_GUID Vendor = gUsbPolicyVendorGuid;
  std::u16string Name = LogName;
  // Attributes 0x7 are non-volatile, boot service and runtime access. The non-volatile bit is what
  // sets this copy apart from the one the filter writes.
  ASSERT_EQ(EFI_SUCCESS, F.SystemTable()->RuntimeServices->SetVariable(Name.data(), &Vendor, 0x7, 8,
                                                                       const_cast<char *>("planted!")));
  LogDecision(AllowedController());
  ASSERT_NE(nullptr, Published());
  EXPECT_EQ(USB_POLICY_DECISION_LOG_ATTRIBUTES, Published()->Attributes);
  EXPECT_EQ(Current(), Published()->Data);
}

// ---- The reader over damaged bytes ----

TEST(DecisionLogReader, DamagedBytesAreRefusedWithoutReadingPastThem) {
  const std::vector<UINT8> Path = StickPath();
  DecisionLog Log{};
  ASSERT_TRUE(Log.Append(RefusedStick(Path)));
  const std::vector<UINT8> Good(Log.Bytes(), Log.Bytes() + Log.Size());
  // Offsets into a log with a single entry: the entry starts at 32, its answers at 64 and its
  // device path at 136. They follow the layout by hand and must change along with it.
  constexpr size_t Entry = 32, Answers = Entry + 32, DevicePath = Answers + 3 * 24;
  struct {
    const char *Name;
    // Each case breaks one field of a 176-byte log. A size byte of 0xFF claims 255 bytes; 200
    // answers would need 4800 bytes in an entry of 144; a path of 255 bytes exceeds the 40 left
    // after the answers; and a first node of 0x40 = 64 bytes overruns the 34-byte path.
    void (*Damage)(std::vector<UINT8> &);
  } const Cases[] = {
      {"shorter than a header", [](std::vector<UINT8> &B) { B.resize(20); }},
      {"another signature", [](std::vector<UINT8> &B) { B[0] = 'X'; }},
      {"another version", [](std::vector<UINT8> &B) { B[8] = 2; }},
      {"a size past the bytes", [](std::vector<UINT8> &B) { B[12] = 0xFF; }},
      {"more entries than it holds", [](std::vector<UINT8> &B) { B[24] = 2; }},
      {"an entry larger than the log", [](std::vector<UINT8> &B) { B[Entry] = 0xF8, B[Entry + 1] = 0x0F; }},
      {"more answers than the entry holds", [](std::vector<UINT8> &B) { B[Entry + 10] = 200; }},
      {"a path longer than the entry", [](std::vector<UINT8> &B) { B[Entry + 12] = 0xFF; }},
      {"a path node running past the path", [](std::vector<UINT8> &B) { B[DevicePath + 2] = 0x40; }},
      {"an answer of no operation", [](std::vector<UINT8> &B) { B[Answers + 14] = 9; }},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<UINT8> Bytes = Good;
    // Shrinking with resize keeps the old allocation, so a read past byte 20 could still land in
    // memory the vector owns. This is why the bytes are copied once more before they are shown.
    Case.Damage(Bytes);
    // Exactly the bytes, so that a read past them is a sanitizer's finding.
    std::vector<UINT8> Exact(Bytes.begin(), Bytes.end());
    const Printed Text = Show(Exact.data(), Exact.size());
    EXPECT_EQ(UINTN{SHELL_VOLUME_CORRUPTED}, Text.Status);
    EXPECT_FALSE(Text.Err.empty());
  }
  // The undamaged bytes must still be accepted, which shows that the refusals above come from the
  // damage and not from the log they all start from.
  EXPECT_EQ(UINTN{SHELL_SUCCESS}, Show(Good.data(), Good.size()).Status);
}

TEST(DecisionLogReader, TheVariableIsReadOnlyWithTheFiltersAttributes) {
  Sim::Firmware F;
  EFI_RUNTIME_SERVICES *Runtime = F.SystemTable()->RuntimeServices;
  std::vector<std::string> Out, Err;
  TextOut O(UsbPolicyTest::CollectLine, &Out), E(UsbPolicyTest::CollectLine, &Err);
  ToolOutput Output = {O, E, false};
  // With no variable in the store the answer is "not found", kept distinct from the "corrupted"
  // given below for a copy that exists but has the wrong attributes.
  EXPECT_EQ(UINTN{SHELL_NOT_FOUND}, ReadDecisionLog(Runtime, Output));

  DecisionLog Log{};
  ASSERT_TRUE(Log.Append(AllowedController()));
  EFI_GUID Vendor = gUsbPolicyVendorGuid;
  std::u16string Name = LogName;
  ASSERT_EQ(EFI_SUCCESS, Runtime->SetVariable(Name.data(), &Vendor, 0x7, Log.Size(), const_cast<UINT8 *>(Log.Bytes())));
  EXPECT_EQ(UINTN{SHELL_VOLUME_CORRUPTED}, ReadDecisionLog(Runtime, Output))
      << "a non-volatile copy is not the filter's";
  // Size 0 deletes the variable. This has to come before the next write, because the firmware
  // refuses to change the attributes of a variable that exists.
  ASSERT_EQ(EFI_SUCCESS, Runtime->SetVariable(Name.data(), &Vendor, 0, 0, nullptr));
  ASSERT_EQ(EFI_SUCCESS, Runtime->SetVariable(Name.data(), &Vendor, USB_POLICY_DECISION_LOG_ATTRIBUTES, Log.Size(),
                                              const_cast<UINT8 *>(Log.Bytes())));
  // Both outputs are used for all three reads, so earlier lines are cleared to make sure the match
  // comes from the last read.
  Out.clear();
  EXPECT_EQ(UINTN{SHELL_SUCCESS}, ReadDecisionLog(Runtime, Output));
  EXPECT_TRUE(HasLineWith(Out, {"1 decisions recorded"}));
}

TEST(DecisionLogReader, UsbpolicyLogNeedsNoRecord) {
  Sim::Firmware F;
  DecisionLog Log{};
  ASSERT_TRUE(Log.Append(AllowedController()));
  EFI_GUID Vendor = gUsbPolicyVendorGuid;
  std::u16string Name = LogName;
  ASSERT_EQ(EFI_SUCCESS,
            F.SystemTable()->RuntimeServices->SetVariable(Name.data(), &Vendor, USB_POLICY_DECISION_LOG_ATTRIBUTES,
                                                          Log.Size(), const_cast<UINT8 *>(Log.Bytes())));
  // The host's callbacks are plain function pointers, so what they need travels through the void
  // pointer: the runtime services to read from, and a flag that shows whether the policy record
  // was requested.
  struct Context {
    EFI_RUNTIME_SERVICES *Runtime;
    bool RecordAsked;
  } State = {F.SystemTable()->RuntimeServices, false};
  // Answers that no record exists and notes that it was asked. The log command must work on a
  // machine without a policy record, so the flag has to stay false even when the arguments are
  // refused.
  const auto NoRecord = [](void *C, UINTN *Count) -> USB_POLICY_PROTOCOL * {
    static_cast<Context *>(C)->RecordAsked = true;
    *Count = 0;
    return nullptr;
  };
  const auto Read = [](void *C, ToolOutput &Output) {
    return ReadDecisionLog(static_cast<Context *>(C)->Runtime, Output);
  };
  struct {
    const char *Name;
    std::vector<std::u16string> Words;
    bool WithReader;
    UINTN Status;
    const char *Line;
  } const Cases[] = {
      {"text", {u"usbpolicy", u"log"}, true, SHELL_SUCCESS, "1 decisions recorded"},
      {"-sfo", {u"usbpolicy", u"-sfo", u"log"}, true, SHELL_SUCCESS, "UsbDecisionLog,"},
      {"an argument too many", {u"usbpolicy", u"log", u"1"}, true, SHELL_INVALID_PARAMETER, nullptr},
      {"--explain", {u"usbpolicy", u"log", u"--explain"}, true, SHELL_INVALID_PARAMETER, nullptr},
      {"no firmware variables", {u"usbpolicy", u"log"}, false, SHELL_UNSUPPORTED, nullptr},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<const CHAR16 *> Argv;
    // Argv holds pointers into Case.Words, which lives as long as the case table and so outlasts
    // the call.
    for (const std::u16string &Word : Case.Words) Argv.push_back(Word.c_str());
    std::vector<std::string> Out, Err;
    TextOut O(UsbPolicyTest::CollectLine, &Out), E(UsbPolicyTest::CollectLine, &Err);
    State.RecordAsked = false;
    // The unary plus turns the lambda into a function pointer; without it the conditional would
    // have no common type with nullptr. A null reader stands for a host that has no firmware
    // variables, and the command then reports "unsupported".
    const ToolHost Host = {NoRecord, nullptr, &State, nullptr, Case.WithReader ? +Read : nullptr};
    EXPECT_EQ(Case.Status, RunCommandLine(Argv.size(), Argv.data(), O, E, Host));
    EXPECT_FALSE(State.RecordAsked) << "log needs no record";
    if (Case.Line != nullptr) {
      EXPECT_TRUE(Has(Out, Case.Line)) << UsbPolicyTest::Joined(Out);
    }
  }
}

// ---- usbpolicy-inspect log, on a copy saved from efivarfs ----

TEST(InspectLog, ReadsTheCopyAsEfivarfsGivesIt) {
  const std::vector<UINT8> Path = StickPath();
  DecisionLog Log{};
  ASSERT_TRUE(Log.Append(RefusedStick(Path)));
  // Writes a file as efivarfs presents a variable: four bytes of attributes, low byte first, then
  // the data. Only the low byte is filled in, so this helper suits attribute values up to 0xFF.
  const auto Save = [](const std::string &Name, UINT32 Attributes, const UINT8 *Bytes, size_t Size) {
    std::ofstream File(Name, std::ios::binary);
    const UINT8 Prefix[4] = {static_cast<UINT8>(Attributes), 0, 0, 0};
    File.write(reinterpret_cast<const char *>(Prefix), 4);
    File.write(reinterpret_cast<const char *>(Bytes), static_cast<std::streamsize>(Size));
  };
  // File names are appended directly, which relies on TempDir ending with a path separator.
  const std::string Folder = testing::TempDir();
  // One byte more than the filter's budget, the smallest size that must be refused as too large.
  const std::vector<UINT8> Huge(USB_POLICY_DECISION_LOG_BUDGET + 1, 0);
  Save(Folder + "log-good", USB_POLICY_DECISION_LOG_ATTRIBUTES, Log.Bytes(), Log.Size());
  Save(Folder + "log-nonvolatile", 0x7, Log.Bytes(), Log.Size());
  Save(Folder + "log-huge", USB_POLICY_DECISION_LOG_ATTRIBUTES, Huge.data(), Huge.size());
  // Forty bytes cover the 32-byte header and the first 8 bytes of the entry, while the header
  // still describes a log of 176 bytes.
  Save(Folder + "log-damaged", USB_POLICY_DECISION_LOG_ATTRIBUTES, Log.Bytes(), 40);
  struct {
    const char *Name;
    std::vector<std::string> Arguments;
    // The inspector's exit status: 0 when the log was shown, 64 when the file cannot be read or
    // accepted, and 2 when the command line itself is wrong.
    int Status;
    const char *Line;
  } const Cases[] = {
      {"text", {"log", Folder + "log-good"}, 0, "refused-upstream-port"},
      {"-sfo", {"log", "-sfo", Folder + "log-good"}, 0, "UsbDecisionLog,\"1\",\"1\",\"0\",\"1\",\"whole\""},
      {"attributes of another variable", {"log", Folder + "log-nonvolatile"}, 64, nullptr},
      {"larger than the filter writes", {"log", Folder + "log-huge"}, 64, nullptr},
      {"damaged", {"log", Folder + "log-damaged"}, 64, nullptr},
      {"missing", {"log", Folder + "log-missing"}, 64, nullptr},
      {"two files", {"log", Folder + "log-good", Folder + "log-good"}, 2, nullptr},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<std::string> Out, Err;
    const UsbPolicyInspect::InspectorOutput Output = {[&](const std::string &Line) { Out.push_back(Line); },
                                                      [&](const std::string &Line) { Err.push_back(Line); }, ""};
    EXPECT_EQ(Case.Status, UsbPolicyInspect::Inspect(Case.Arguments, Output));
    if (Case.Line != nullptr) {
      EXPECT_TRUE(Has(Out, Case.Line)) << UsbPolicyTest::Joined(Out);
    }
    // Every failure must also say something on the error output, whichever of the two failure
    // codes it returns.
    if (Case.Status != 0) {
      EXPECT_FALSE(Err.empty());
    }
  }
}

}  // namespace
