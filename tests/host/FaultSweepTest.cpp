// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every firmware call on every start-up path, made to fail in turn. Each run
// must end in a defined outcome: the status the path allows, no NULL
// operation published, no event left after an error return, a
// taken-over record either completed or exactly as it was, and the policy
// measured once when the firmware has a TPM and the entry succeeds.
#include <list>

#include "DriverFixture.h"

namespace {

using namespace UsbPolicyTest;

enum class Path { NewRecord, TakeOver, SeveralRecords, NoAllocator, WithTpm };

const char *PathName(Path Kind) {
  switch (Kind) {
    case Path::NewRecord: return "new record";
    case Path::TakeOver: return "take-over";
    case Path::SeveralRecords: return "several records";
    case Path::NoAllocator: return "no allocator";
    case Path::WithTpm: return "new record with a TPM";
  }
  return "?";
}

constexpr EFI_STATUS Injected = EFI_DEVICE_ERROR;
constexpr EFI_STATUS Warning = EFI_WARN_DELETE_FAILURE;

struct Outcome {
  EFI_STATUS Status;
  unsigned OwnRecords;  // records this driver installed
  bool TakenOver;       // the single foreign record was completed
  UINTN Blocks;         // allocations that stay
  unsigned OpenEvents;
  UINT8 SetupEnable = 1;  // of our own records: "System" holds 1
  unsigned Measured = 0;  // events the TPM logged
};

class FaultSweep : public DriverTest, public testing::WithParamInterface<Path> {
 protected:
  // Lays out the path's firmware; the foreign records live in Producers.
  void Prepare(Path Kind) {
    Producers.clear();
    Snapshots.clear();
    Sim::Firmware &F = Boot({.TaggedAllocator = Kind != Path::NoAllocator, .Tcg2 = Kind == Path::WithTpm});
    F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(1, 2));
    const unsigned Foreign = Kind == Path::TakeOver ? 1 : Kind == Path::SeveralRecords ? 2 : 0;
    for (unsigned Index = 0; Index < Foreign; ++Index) {
      Producers.emplace_back();
      F.AddProtocol(gUsbPolicyProtocolGuid, &Producers.back().Record);
      Snapshots.push_back(Producers.back().Record);
    }
  }

  // Without a TPM a successful entry keeps three events: the two
  // notifications and the wait for a TPM.
  Outcome CleanOutcome(Path Kind) const {
    switch (Kind) {
      case Path::NewRecord:
      case Path::SeveralRecords: return {EFI_SUCCESS, 1, false, 4, 3};
      case Path::TakeOver: return {EFI_SUCCESS, 0, true, 0, 3};
      case Path::NoAllocator: return {EFI_OUT_OF_RESOURCES, 0, false, 0, 0};
      case Path::WithTpm: return {EFI_SUCCESS, 1, false, 4, 2, 1, 1};
    }
    return {};
  }

  // The LocateProtocol calls: 1 and 2 the optional status-code and CPU I/O
  // protocols, then the allocator (when a record is built), and the TPM once
  // the record is published.
  static unsigned AllocatorLookup(Path Kind) { return Kind == Path::TakeOver ? 0 : 3; }
  static constexpr unsigned TpmLookup = 4;  // on the path with a TPM

  // What the entry must do when call Nth of service Which fails.
  Outcome Expected(Path Kind, Sim::Call Which, unsigned Nth) const {
    const Outcome Clean = CleanOutcome(Kind);
    const Outcome Failed = {Injected, 0, false, 0, 0};
    switch (Which) {
      case Sim::Call::LocateProtocol: {
        if (Nth == AllocatorLookup(Kind)) return {EFI_OUT_OF_RESOURCES, 0, false, 0, 0};
        // The optional protocols, and the TPM (none found: the driver waits
        // for one).
        Outcome Result = Clean;
        if (Kind == Path::WithTpm && Nth == TpmLookup) Result = {EFI_SUCCESS, 1, false, 4, 3};
        return Result;
      }
      case Sim::Call::CreateEvent: {
        Outcome Result = Clean;
        if (!EFI_ERROR(Result.Status)) --Result.OpenEvents;
        return Result;
      }
      case Sim::Call::RegisterProtocolNotify: {
        Outcome Result = Clean;
        --Result.OpenEvents;  // its event is closed again
        return Result;
      }
      case Sim::Call::HashLogExtendEvent: {
        Outcome Result = Clean;
        Result.Measured = 0;  // PCR 1 lacks the event; the policy stays
        return Result;
      }
      case Sim::Call::CloseEvent: {
        Outcome Result = Clean;
        Result.OpenEvents = 1;  // the firmware refused to close it
        return Result;
      }
      case Sim::Call::LocateHandle:
        // A failed search means "no single record": build one of our own.
        return Kind == Path::TakeOver ? Outcome{EFI_SUCCESS, 1, false, 4, 3} : Clean;
      case Sim::Call::HandleProtocol:
      case Sim::Call::ReinstallProtocolInterface: return Failed;
      case Sim::Call::AllocateTagged: return {EFI_OUT_OF_RESOURCES, 0, false, Nth - 1, 0};
      case Sim::Call::GetVariable: {
        Outcome Result = Clean;
        Result.SetupEnable = 0;  // unreadable: the zeroed buffer stands
        return Result;
      }
      case Sim::Call::InstallProtocolInterface: return {Injected, 0, false, 4, 0};
      default: ADD_FAILURE() << "unexpected call " << Sim::CallName(Which); return Clean;
    }
  }

  // What the entry must do when call Nth of service Which does its work and
  // then reports a warning: a warning is no failure, but a warning the entry
  // returns withdraws the events all the same, since firmware may unload the
  // image on any status but EFI_SUCCESS.
  Outcome ExpectedOnWarning(Path Kind, Sim::Call Which, unsigned Nth) const {
    const Outcome Clean = CleanOutcome(Kind);
    switch (Which) {
      case Sim::Call::LocateProtocol:
        // The optional protocols are merely optional; the allocator and the
        // TPM are used only when they were located with EFI_SUCCESS.
        if (Nth == AllocatorLookup(Kind)) return {EFI_OUT_OF_RESOURCES, 0, false, 0, 0};
        if (Kind == Path::WithTpm && Nth == TpmLookup) return {EFI_SUCCESS, 1, false, 4, 3};
        return Clean;
      case Sim::Call::CreateEvent:
      case Sim::Call::CloseEvent:
      case Sim::Call::RegisterProtocolNotify:
      case Sim::Call::HashLogExtendEvent:
      case Sim::Call::GetVariable: return Clean;
      case Sim::Call::LocateHandle:
        // Only a search that found exactly one handle succeeds and so can
        // carry the warning: it is returned and nothing is published.
        return Kind == Path::TakeOver ? Outcome{Warning, 0, false, 0, 0} : Clean;
      case Sim::Call::HandleProtocol: return Clean;  // the record it delivered is completed
      case Sim::Call::ReinstallProtocolInterface: return {Warning, 0, true, 0, 0};
      case Sim::Call::AllocateTagged: return {EFI_OUT_OF_RESOURCES, 0, false, Nth, 0};
      case Sim::Call::InstallProtocolInterface: return {Warning, 1, false, 4, 0};
      default: ADD_FAILURE() << "unexpected call " << Sim::CallName(Which); return Clean;
    }
  }

  void Check(const Outcome &Want, EFI_STATUS Status) {
    EXPECT_STATUS(Want.Status, Status);
    EXPECT_EQ(Want.OpenEvents, Firmware->OpenEvents());
    EXPECT_EQ(Want.Blocks, Firmware->Allocations().size());
    EXPECT_EQ(Want.Measured, Firmware->Measurements().size());

    unsigned Own = 0;
    for (USB_POLICY_PROTOCOL *Record : Published()) {
      bool IsForeign = false;
      for (const ForeignProducer &Producer : Producers) IsForeign |= Record == &Producer.Record;
      if (IsForeign) continue;
      ++Own;
      EXPECT_TRUE(PolicyModel::AllOperationsSet(*Record)) << "a published record never holds a NULL operation";
      EXPECT_EQ(Want.SetupEnable, Record->SetupEnable);
    }
    EXPECT_EQ(Want.OwnRecords, Own);

    auto Snapshot = Snapshots.begin();
    for (const ForeignProducer &Producer : Producers) {
      const USB_POLICY_PROTOCOL &Record = Producer.Record;
      if (Want.TakenOver) {
        EXPECT_TRUE(CarriesDriverOperations(Record));
        EXPECT_EQ(0, std::memcmp(&Snapshot->SetupEnable, &Record.SetupEnable,
                                 sizeof Record - offsetof(USB_POLICY_PROTOCOL, SetupEnable)));
      } else {
        EXPECT_EQ(0, std::memcmp(&*Snapshot, &Record, sizeof Record)) << "foreign record as it was";
      }
      ++Snapshot;
    }
  }

  std::list<ForeignProducer> Producers;
  std::vector<USB_POLICY_PROTOCOL> Snapshots;
};

TEST_P(FaultSweep, EveryCallFailsInTurn) {
  const Path Kind = GetParam();
  Prepare(Kind);
  const EFI_STATUS CleanStatus = RunEntry();
  {
    SCOPED_TRACE("no fault");
    Check(CleanOutcome(Kind), CleanStatus);
  }
  const std::vector<std::pair<Sim::Call, unsigned>> Calls = Firmware->CallLog();
  ASSERT_FALSE(Calls.empty());

  unsigned Swept = 0;
  for (const auto &[Which, Nth] : Calls) {
    if (!Sim::CanFail(Which)) continue;
    {
      SCOPED_TRACE(testing::Message() << PathName(Kind) << ": " << Sim::CallName(Which) << " #" << Nth << " fails");
      Prepare(Kind);
      Firmware->Fail(Which, Injected, Nth);
      const EFI_STATUS Status = RunEntry();
      Check(Expected(Kind, Which, Nth), Status);
    }
    {
      SCOPED_TRACE(testing::Message() << PathName(Kind) << ": " << Sim::CallName(Which) << " #" << Nth
                                      << " succeeds with a warning");
      Prepare(Kind);
      Firmware->Warn(Which, Warning, Nth);
      const EFI_STATUS Status = RunEntry();
      Check(ExpectedOnWarning(Kind, Which, Nth), Status);
    }
    ++Swept;
  }
  EXPECT_GT(Swept, 0u);
}

INSTANTIATE_TEST_SUITE_P(StartUpPaths, FaultSweep,
                         testing::Values(Path::NewRecord, Path::TakeOver, Path::SeveralRecords, Path::NoAllocator,
                                         Path::WithTpm),
                         [](const testing::TestParamInfo<Path> &Info) {
                           switch (Info.param) {
                             case Path::NewRecord: return "NewRecord";
                             case Path::TakeOver: return "TakeOver";
                             case Path::SeveralRecords: return "SeveralRecords";
                             case Path::NoAllocator: return "NoAllocator";
                             case Path::WithTpm: return "WithTpm";
                           }
                           return "Unknown";
                         });

TEST_F(DriverTest, SweepReachesEveryServiceOfTheEntry) {
  // The sweep above is only as good as the paths' call logs: make sure they
  // cover every service the entry and ServiceContextInit use.
  Sim::Firmware &F = Boot();
  ForeignProducer Foreign;
  F.AddProtocol(gUsbPolicyProtocolGuid, &Foreign.Record);
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  for (Sim::Call Which :
       {Sim::Call::LocateProtocol, Sim::Call::CreateEvent, Sim::Call::LocateHandle, Sim::Call::HandleProtocol,
        Sim::Call::ReinstallProtocolInterface, Sim::Call::RegisterProtocolNotify}) {
    EXPECT_GT(F.Calls(Which), 0u) << Sim::CallName(Which);
  }
  Sim::Firmware &G = Boot();
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  EXPECT_EQ(4u, G.Calls(Sim::Call::LocateProtocol));
  EXPECT_EQ(4u, G.Calls(Sim::Call::AllocateTagged));
  EXPECT_EQ(1u, G.Calls(Sim::Call::GetVariable));
  EXPECT_EQ(1u, G.Calls(Sim::Call::InstallProtocolInterface));
  EXPECT_EQ(5u, G.Calls(Sim::Call::SetMem));
  Sim::Firmware &H = Boot({.Tcg2 = true});
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  EXPECT_EQ(1u, H.Calls(Sim::Call::HashLogExtendEvent));
  EXPECT_EQ(0u, H.Calls(Sim::Call::RegisterProtocolNotify));
  Sim::Firmware &I = Boot({.TaggedAllocator = false});
  ASSERT_STATUS(EFI_OUT_OF_RESOURCES, RunEntry());
  EXPECT_EQ(0u, I.Calls(Sim::Call::RegisterProtocolNotify)) << "an entry that publishes nothing waits for no TPM";
}

}  // namespace
