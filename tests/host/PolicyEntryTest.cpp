// SPDX-License-Identifier: BSD-2-Clause-Patent
// The image entry against the simulated firmware: the paths of publication
// and the ways they can fail.
#include <string>

#include "DriverFixture.h"

namespace {

using namespace UsbPolicyTest;

// Checks the driver's start against a simulated firmware: a test boots it, arranges variables,
// protocols or failures on it, calls RunEntry, and then inspects the published records, the
// allocated blocks and the call counts. Preparation has to come between Boot and RunEntry, because
// Boot supplies the firmware that the entry will see. What the entry does depends on how many
// policy records it finds: with none it builds its own, one it takes over in place, and several it
// leaves alone while adding another. The later tests skip the entry and call PolicyAllocate and
// PolicyCopyMem directly.
class Entry : public DriverTest {};

TEST_F(Entry, NewRecordFromBuiltinTablesAndSetupBytes) {
  Sim::Firmware &F = Boot();
  F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(1, 2));
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());

  const std::vector<USB_POLICY_PROTOCOL *> Records = Published();
  ASSERT_EQ(1u, Records.size());
  const USB_POLICY_PROTOCOL &Record = *Records[0];
  EXPECT_TRUE(CarriesDriverOperations(Record)) << "all six slots, GetControllerByIndex included";
  EXPECT_EQ(1, Record.SetupEnable);
  EXPECT_EQ(2, Record.SetupSubOption);
  for (UINT8 Gap : Record.Reserved) EXPECT_EQ(0, Gap);
  EXPECT_EQ(UsbPolicy::Board::ControllerTable, Record.ControllerTable);
  EXPECT_EQ(UsbPolicy::Board::PortTable, Record.PortTable);
  EXPECT_EQ(UsbPolicy::Board::DeviceTable, Record.DeviceTable);

  const std::vector<Sim::Allocation> &Blocks = F.Allocations();
  ASSERT_EQ(4u, Blocks.size());
  const UINTN Sizes[] = {104, 80, 20, 16};
  for (UINTN Index = 0; Index < 4; ++Index) {
    SCOPED_TRACE(testing::Message() << "block " << Index + 1);
    EXPECT_EQ(0x04, Blocks[Index].Owner);
    EXPECT_EQ(Index + 1, Blocks[Index].Block);
    EXPECT_EQ(0, Blocks[Index].Flag);
    EXPECT_EQ(Sizes[Index], Blocks[Index].Size);
  }
  EXPECT_EQ(Blocks[0].Buffer, &Record);
  EXPECT_EQ(Blocks[1].Buffer, Record.Class0SettingTable);
  EXPECT_EQ(Blocks[2].Buffer, Record.Class1SettingTable);
  EXPECT_EQ(Blocks[3].Buffer, Record.Class2SettingTable);
  EXPECT_EQ(0, std::memcmp(UsbPolicy::Board::Class0SettingTable, Record.Class0SettingTable, 80));
  EXPECT_EQ(0, std::memcmp(UsbPolicy::Board::Class1SettingTable, Record.Class1SettingTable, 20));
  EXPECT_EQ(0, std::memcmp(UsbPolicy::Board::Class2SettingTable, Record.Class2SettingTable, 16));
  EXPECT_EQ(3u, F.OpenEvents()) << "a loaded driver keeps its notifications, and without a TPM waits for one";

  // The published record answers through its own slots.
  USB_POLICY_PROTOCOL *This = Records[0];
  UINT8 Value = 0;
  EXPECT_STATUS(EFI_SUCCESS, This->GetSetupOption(This, 2, &Value));
  EXPECT_EQ(2, Value);
  UINT32 Setting = 0;
  EXPECT_STATUS(EFI_SUCCESS, This->GetDeviceSetting(This, 0, 0, 0, 0, 0, 0x64, &Setting));
  EXPECT_EQ(20000u, Setting);
}

// Each setup byte is taken only if the variable is long enough to hold it. A 28-byte variable
// yields sub-option 2 and a 27-byte one yields 0, so that byte sits at offset 27, while the enable
// byte still arrives. At 69 bytes both are read, but at 70 neither is. No shape makes the start
// fail; what cannot be read counts as 0.
TEST_F(Entry, SetupBytesFromEveryShapeOfTheVariable) {
  struct {
    const char *Name;
    bool Present;
    UINTN Size;
    UINT8 Enable, SubOption;
  } const Cases[] = {
      {"69 bytes", true, 69, 1, 2},
      {"exactly 28 bytes", true, 28, 1, 2},
      {"27 bytes: no sub-option byte", true, 27, 1, 0},
      {"10 bytes: neither byte", true, 10, 0, 0},
      {"too large for the buffer", true, 70, 0, 0},
      {"missing", false, 0, 0, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Booting again for each case keeps the previous case's variable and published record out of
    // this one, which the count of one record below relies on.
    Sim::Firmware &F = Boot();
    if (Case.Present) F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(1, 2, Case.Size));
    ASSERT_STATUS(EFI_SUCCESS, RunEntry());
    ASSERT_EQ(1u, Published().size());
    EXPECT_EQ(Case.Enable, Published()[0]->SetupEnable);
    EXPECT_EQ(Case.SubOption, Published()[0]->SetupSubOption);
  }
}

// Two near misses are stored: the right name under another GUID, and another name under the right
// GUID. Both hold an enable byte of 1, so reading 0 shows that name and GUID must match together.
TEST_F(Entry, VariableOfAnotherVendorIsNotRead) {
  Sim::Firmware &F = Boot();
  const EFI_GUID Other = {0xE947FCF9, 0xDD01, 0x4965, {0xB8, 0x08, 0x32, 0xA7, 0xB6, 0x81, 0x56, 0x58}};
  F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, Other, SetupBytes(1, 2));
  F.PutVariable(u"Systen", gSystemSetupVariableGuid, SetupBytes(1, 2));
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  EXPECT_EQ(0, Published()[0]->SetupEnable);
}

TEST_F(Entry, TakesOverTheOneExistingRecord) {
  Sim::Firmware &F = Boot();
  F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(0, 0));
  // The producer's setup bytes 1 and 9 differ from the 0 and 0 stored in the variable, so
  // overwriting them from the variable would show up in the comparison below.
  ForeignProducer Foreign(1, 9);
  const EFI_HANDLE Handle = F.AddProtocol(gUsbPolicyProtocolGuid, &Foreign.Record);
  // The copy must be taken before RunEntry, which changes the record in place.
  const USB_POLICY_PROTOCOL Before = Foreign.Record;

  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  ASSERT_EQ(1u, Published().size());
  EXPECT_EQ(&Foreign.Record, F.InterfaceOn(Handle, gUsbPolicyProtocolGuid)) << "the same record, reinstalled";
  EXPECT_EQ(1u, F.Calls(Sim::Call::ReinstallProtocolInterface));
  EXPECT_TRUE(CarriesDriverOperations(Foreign.Record));
  // The comparison starts at SetupEnable because the operation slots lie before it and are meant
  // to change. Everything from there to the end of the record has to stay byte for byte the same.
  EXPECT_EQ(0, std::memcmp(&Before.SetupEnable, &Foreign.Record.SetupEnable,
                           sizeof Before - offsetof(USB_POLICY_PROTOCOL, SetupEnable)))
      << "setup bytes and table pointers as the producer set them";
  EXPECT_TRUE(F.Allocations().empty());
  EXPECT_EQ(0u, F.Calls(Sim::Call::GetVariable));
  EXPECT_EQ(0u, F.Calls(Sim::Call::InstallProtocolInterface));

  // The producer's tables answer, except GetControllerByIndex, which reads
  // the driver's own controller table.
  USB_POLICY_PROTOCOL *This = &Foreign.Record;
  CONTROLLER_POLICY Policy{};
  EXPECT_STATUS(EFI_SUCCESS, This->GetControllerPolicy(This, 0, 0x0042, &Policy));
  EXPECT_EQ(7, Policy.Flag);
  EXPECT_STATUS(EFI_NOT_FOUND, This->GetControllerPolicy(This, 0, 0x0043, &Policy));
  UINT8 Path[6] = {9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  UINT8 Port = 0;
  EXPECT_STATUS(EFI_SUCCESS, This->GetPortPolicy(This, 0, 0x0042, Path, &Port));
  EXPECT_EQ(5, Port);
  UINT8 Setup = 0;
  EXPECT_STATUS(EFI_SUCCESS, This->GetSetupOption(This, 2, &Setup));
  EXPECT_EQ(9, Setup);
  CONTROLLER_ADDRESS Address{};
  EXPECT_STATUS(EFI_NOT_FOUND, This->GetControllerByIndex(This, 0, 0xFF, &Address));
}

TEST_F(Entry, TakenOverRecordWithoutTablesAnswersAsIfTheyWereEmpty) {
  // Another producer may publish a record without some or all tables. A
  // NULL table is an empty one: no query reads through it, and each
  // operation gives the answer of a scan without a match.
  Sim::Firmware &F = Boot();
  ForeignProducer Foreign(1, 2);
  Foreign.DropTables();
  USB_POLICY_PROTOCOL &Record = Foreign.Record;
  F.AddProtocol(gUsbPolicyProtocolGuid, &Record);
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  ASSERT_TRUE(CarriesDriverOperations(Record));
  USB_POLICY_PROTOCOL *This = &Record;

  // The outputs start with recognisable values, so the checks can tell an untouched output from
  // one that was written with zero.
  CONTROLLER_POLICY Policy{.Flag = 0xAA, .Reserved = {}, .Value = 0xAAAA};
  EXPECT_STATUS(EFI_NOT_FOUND, This->GetControllerPolicy(This, 0, 0x00A0, &Policy));
  EXPECT_EQ(0xAA, Policy.Flag);
  EXPECT_EQ(0xAAAAu, Policy.Value);
  UINT8 Path[6] = {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Unlike the controller query, a port query without a match still writes its output: 0xAA
  // becomes the default 1 although the status is EFI_NOT_FOUND.
  UINT8 Port = 0xAA;
  EXPECT_STATUS(EFI_NOT_FOUND, This->GetPortPolicy(This, 0, 0x00A0, Path, &Port));
  EXPECT_EQ(1, Port);
  // The two outputs behave differently without a match: the flag is set to 1, while the value
  // keeps the caller's 0xBEEF.
  UINT8 Flag = 0xAA;
  UINT16 Value = 0xBEEF;
  EXPECT_STATUS(EFI_NOT_FOUND, This->GetDevicePolicy(This, 0, 0x04BB, 0x0364, 0, 0, 0, &Flag, &Value));
  EXPECT_EQ(1, Flag);
  EXPECT_EQ(0xBEEF, Value);

  // The status depends on the setting id even with no table to scan. Interface 256 with id 0x101
  // is rejected as invalid where interface 0 is merely not found, so the range check does not
  // depend on the table. Id 0x301 succeeds, yet like the others it leaves the caller's 0x5555 in
  // place.
  struct {
    UINT32 SettingId;
    UINT16 Interface;
    EFI_STATUS Status;
  } const Settings[] = {{0x05, 0, EFI_NOT_FOUND},
                        {0x61, 0, EFI_NOT_FOUND},
                        {0x101, 0, EFI_NOT_FOUND},
                        {0x201, 0, EFI_NOT_FOUND},
                        {0x101, 256, EFI_INVALID_PARAMETER},
                        {0x301, 0, EFI_SUCCESS}};
  for (const auto &Case : Settings) {
    SCOPED_TRACE(testing::Message() << "setting 0x" << std::hex << Case.SettingId);
    UINT32 Setting = 0x5555;
    EXPECT_STATUS(Case.Status, This->GetDeviceSetting(This, 0, 0, 0, Case.Interface, 0, Case.SettingId, &Setting));
    EXPECT_EQ(0x5555u, Setting);
  }
  UINT8 Setup = 0;
  EXPECT_STATUS(EFI_SUCCESS, This->GetSetupOption(This, 2, &Setup)) << "the setup bytes are still the record's";
  EXPECT_EQ(2, Setup);
}

TEST_F(Entry, SeveralExistingRecordsGetOneMoreOfOurOwn) {
  Sim::Firmware &F = Boot();
  ForeignProducer First, Second;
  F.AddProtocol(gUsbPolicyProtocolGuid, &First.Record);
  F.AddProtocol(gUsbPolicyProtocolGuid, &Second.Record);
  // Whole records are copied here, operation slots included, because with several producers the
  // entry must not touch any of their records.
  const USB_POLICY_PROTOCOL FirstBefore = First.Record, SecondBefore = Second.Record;

  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  const std::vector<USB_POLICY_PROTOCOL *> Records = Published();
  ASSERT_EQ(3u, Records.size());
  // The two foreign records were added first, so the driver's own is the third. It comes with its
  // own four blocks, just as when no record existed.
  EXPECT_TRUE(CarriesDriverOperations(*Records[2]));
  EXPECT_EQ(4u, F.Allocations().size());
  EXPECT_EQ(0, std::memcmp(&FirstBefore, &First.Record, sizeof FirstBefore));
  EXPECT_EQ(0, std::memcmp(&SecondBefore, &Second.Record, sizeof SecondBefore));
}

TEST_F(Entry, AStartThatPublishesNothingLeavesNothingRegistered) {
  // Each start returns anything but EFI_SUCCESS, so firmware may unload the
  // image: nothing of ours is published, both events are closed, and the
  // blocks obtained before the failure stay (the allocator frees nothing).
  struct Case {
    std::string Name;
    Sim::Options Settings;
    // A plain function pointer accepts only lambdas without captures. That is why the allocation
    // failures below are spelled out one by one instead of capturing the loop counter.
    void (*Prepare)(Sim::Firmware &);
    EFI_STATUS Status;
    UINTN Blocks;
    Sim::Call Counted;  // a call that must have been made exactly Calls times
    unsigned Calls;
  };
  // The counted call shows how far each start got. When block 2 has no buffer, one SetMem call
  // means only block 1 was zeroed and nothing was written through the missing pointer. The warning
  // case shows that a handle search must return exactly EFI_SUCCESS or EFI_NOT_FOUND to go on,
  // since a warning is not an error code yet still ends the start.
  std::vector<Case> Cases = {
      {"no allocator",
       {.TaggedAllocator = false},
       [](Sim::Firmware &) {},
       EFI_OUT_OF_RESOURCES,
       0,
       Sim::Call::CloseEvent,
       2},
      {"the allocator reports success but gives block 2 no buffer",
       {},
       [](Sim::Firmware &F) { F.AllocateNullOn(2); },
       EFI_OUT_OF_RESOURCES,
       1,
       Sim::Call::SetMem,
       1},
      {"the handle search returns a warning",
       {},
       [](Sim::Firmware &F) { F.Fail(Sim::Call::LocateHandle, EFI_WARN_BUFFER_TOO_SMALL); },
       EFI_WARN_BUFFER_TOO_SMALL,
       0,
       Sim::Call::CloseEvent,
       2},
      {"the installation fails",
       {},
       [](Sim::Firmware &F) { F.Fail(Sim::Call::InstallProtocolInterface, EFI_OUT_OF_RESOURCES); },
       EFI_OUT_OF_RESOURCES,
       4,
       Sim::Call::InstallProtocolInterface,
       1},
      // UEFI lets a driver install a protocol with a NULL interface: the one
      // handle found then carries no record to complete, and nothing is
      // written through NULL.
      {"the one handle found carries a NULL interface",
       {},
       [](Sim::Firmware &F) { F.AddProtocol(gUsbPolicyProtocolGuid, nullptr); },
       EFI_NOT_FOUND,
       0,
       Sim::Call::ReinstallProtocolInterface,
       0},
  };
  // Allocation N fails: the N - 1 blocks before it stay, and nothing is
  // asked for after it.
  constexpr void (*FailAllocation[])(Sim::Firmware &) = {
      [](Sim::Firmware &F) { F.Fail(Sim::Call::AllocateTagged, EFI_OUT_OF_RESOURCES, 1); },
      [](Sim::Firmware &F) { F.Fail(Sim::Call::AllocateTagged, EFI_OUT_OF_RESOURCES, 2); },
      [](Sim::Firmware &F) { F.Fail(Sim::Call::AllocateTagged, EFI_OUT_OF_RESOURCES, 3); },
      [](Sim::Firmware &F) { F.Fail(Sim::Call::AllocateTagged, EFI_OUT_OF_RESOURCES, 4); },
  };
  // For example, when allocation 3 fails, two blocks remain and AllocateTagged was called three
  // times; a fourth call would mean the entry carried on after the failure.
  for (unsigned Failing = 1; Failing <= 4; ++Failing) {
    Cases.push_back({"allocation " + std::to_string(Failing) + " fails",
                     {},
                     FailAllocation[Failing - 1],
                     EFI_OUT_OF_RESOURCES,
                     Failing - 1,
                     Sim::Call::AllocateTagged,
                     Failing});
  }

  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    Sim::Firmware &F = Boot(One.Settings);
    One.Prepare(F);
    EXPECT_STATUS(One.Status, RunEntry());
    // Elements are checked rather than the count, because the case with a NULL interface leaves
    // its own handle in the list, carrying nullptr.
    for (USB_POLICY_PROTOCOL *Record : Published()) EXPECT_EQ(nullptr, Record) << "a record was published";
    EXPECT_EQ(One.Blocks, F.Allocations().size());
    EXPECT_EQ(One.Calls, F.Calls(One.Counted)) << Sim::CallName(One.Counted);
    EXPECT_EQ(0u, F.OpenEvents());
  }
}

TEST_F(Entry, FailureOverAnotherProducersRecordLeavesItAsItWas) {
  // Reading the record fails before anything is written; a failed reinstall
  // puts the operations back.
  const struct {
    const char *Name;
    Sim::Call Failing;
    EFI_STATUS Status;
    // A failed HandleProtocol must end the start before any reinstall is tried, whereas the other
    // case makes one attempt and has to undo its changes afterwards.
    unsigned Reinstalls;
  } Cases[] = {{"HandleProtocol fails", Sim::Call::HandleProtocol, EFI_UNSUPPORTED, 0},
               {"ReinstallProtocolInterface fails", Sim::Call::ReinstallProtocolInterface, EFI_ACCESS_DENIED, 1}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Sim::Firmware &F = Boot();
    ForeignProducer Foreign;
    F.AddProtocol(gUsbPolicyProtocolGuid, &Foreign.Record);
    const USB_POLICY_PROTOCOL Before = Foreign.Record;
    F.Fail(Case.Failing, Case.Status);
    EXPECT_STATUS(Case.Status, RunEntry());
    // The operation slots are part of this comparison, so a takeover that left the driver's
    // functions in the record after failing would be caught.
    EXPECT_EQ(0, std::memcmp(&Before, &Foreign.Record, sizeof Before)) << "exactly as it was";
    EXPECT_EQ(Case.Reinstalls, F.Calls(Sim::Call::ReinstallProtocolInterface));
    EXPECT_EQ(0u, F.OpenEvents());
  }
}

// ---- PolicyAllocate and the byte helpers ----

class Allocate : public DriverTest {
 protected:
  // ServiceContextInit stands in for running the entry: it gives PolicyAllocate the image handle
  // and system table of the firmware just booted, so it must follow Boot.
  void SetUp() override {
    DriverTest::SetUp();
    Boot();
    ServiceContextInit(Firmware->ImageHandle(), Firmware->SystemTable());
  }
  ALLOCATION_TAG Tag{0x04, 7};
};

TEST_F(Allocate, ZeroFilledBlockFromTheLocatedAllocator) {
  // Lookups made earlier are counted too, so the test compares against this starting count instead
  // of an absolute number. Two allocations may add only one lookup.
  const unsigned Lookups = Firmware->Calls(Sim::Call::LocateProtocol);
  auto *Block = static_cast<UINT8 *>(PolicyAllocate(&Tag, 0, 24));
  ASSERT_NE(nullptr, Block);
  for (UINTN Index = 0; Index < 24; ++Index) EXPECT_EQ(0, Block[Index]);
  ASSERT_NE(nullptr, PolicyAllocate(&Tag, 0, 8));
  EXPECT_EQ(Lookups + 1, Firmware->Calls(Sim::Call::LocateProtocol)) << "the allocator is remembered";
  EXPECT_EQ(7, Firmware->Allocations()[0].Block);
}

// A size of zero returns nullptr before the allocator is even looked up, so both call counts stay
// where they were.
TEST_F(Allocate, ZeroSizeAsksNobody) {
  const unsigned Lookups = Firmware->Calls(Sim::Call::LocateProtocol);
  EXPECT_EQ(nullptr, PolicyAllocate(&Tag, 0, 0));
  EXPECT_EQ(Lookups, Firmware->Calls(Sim::Call::LocateProtocol));
  EXPECT_EQ(0u, Firmware->Calls(Sim::Call::AllocateTagged));
}

TEST_F(Allocate, MissingAllocatorIsSoughtAgainEachTime) {
  // The last argument picks which call fails, counted from the first, so the current count plus
  // one hits just the next lookup. The second allocation then succeeds only if the failed lookup
  // was not remembered.
  Firmware->Fail(Sim::Call::LocateProtocol, EFI_NOT_FOUND, Firmware->Calls(Sim::Call::LocateProtocol) + 1);
  EXPECT_EQ(nullptr, PolicyAllocate(&Tag, 0, 8));
  EXPECT_NE(nullptr, PolicyAllocate(&Tag, 0, 8));
}

// The backward case needs copying from the end: moving five bytes from 0 to 2 in ascending order
// would reread bytes already overwritten and give "abababahij" instead of "ababcdehij". The
// forward case needs the opposite order.
TEST(CopyMem, OverlapSafeInBothDirections) {
  struct {
    const char *Name;
    UINTN To, From, Size;
    const char *Expected;
  } const Cases[] = {
      {"disjoint", 6, 0, 3, "abcdefabcj"},          {"overlap, forward", 0, 2, 5, "cdefgfghij"},
      {"overlap, backward", 2, 0, 5, "ababcdehij"}, {"same place", 3, 3, 4, "abcdefghij"},
      {"nothing", 1, 5, 0, "abcdefghij"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    char Buffer[] = "abcdefghij";
    PolicyCopyMem(Buffer + Case.To, Buffer + Case.From, Case.Size);
    EXPECT_STREQ(Case.Expected, Buffer);
  }
}

}  // namespace
