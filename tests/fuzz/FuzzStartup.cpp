// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fuzz target: the image entry over the simulated firmware. The fuzzer
// chooses how many records are already published, which optional parts the
// firmware has, which service calls fail and how, what the allocator
// answers, and the "System" variable's size and bytes. Invariants: the
// entry's status is one that publication allows; after an error return no
// event is open; no published record of ours holds a NULL operation; a
// foreign record is either completed or exactly as it was; a new record's
// setup bytes are the variable's bytes 26 and 27 where it has them, else 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <vector>

#include "sim/SimFirmware.h"
#include "driver/PolicyEntry.h"
#include "driver/PolicyMeasure.h"
#include "driver/PolicyMemory.h"
#include "driver/ServiceContext.h"
#include "Guid/UsbPolicyMeasurement.h"
#include "model/ForeignRecord.h"
#include "model/RecordSlots.h"
#include "policy/Board.h"
#include "policy/PolicyOperations.h"
#include "Guid/SystemSetupVariable.h"

namespace {

[[noreturn]] void Fail(const char *What) {
  std::fprintf(stderr, "invariant broken: %s\n", What);
  std::abort();
}

struct Foreign : PolicyModel::ForeignTables {
  USB_POLICY_PROTOCOL Snapshot{};
};

bool Ours(const USB_POLICY_PROTOCOL &R) {
  return PolicyModel::SameOperations(
      R, PolicyModel::WithOperations({}, GetSetupOption, GetControllerPolicy, GetPortPolicy, GetDevicePolicy,
                                     GetDeviceSetting, GetControllerByIndex));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  gServiceContext = SERVICE_CONTEXT{};
  gMeasurementContext = MEASUREMENT_CONTEXT{};

  Sim::Options Settings;
  Settings.DxeServicesTable = Input.ConsumeBool();
  Settings.StatusCodeProtocol = Input.ConsumeBool();
  Settings.CpuIoProtocol = Input.ConsumeBool();
  Settings.TaggedAllocator = Input.ConsumeIntegralInRange<int>(0, 7) != 0;
  Settings.Tcg2 = Input.ConsumeBool();
  Sim::Firmware F(Settings);

  std::list<Foreign> Producers;
  const unsigned ForeignCount = Input.ConsumeIntegralInRange<unsigned>(0, 3);
  for (unsigned Index = 0; Index < ForeignCount; ++Index) {
    Foreign &P = Producers.emplace_back();
    const UINT8 SetupEnable = Input.ConsumeIntegral<UINT8>();
    PolicyModel::MakeForeign(P, SetupEnable, Input.ConsumeIntegral<UINT8>());
    P.Snapshot = P.Record;
    F.AddProtocol(gUsbPolicyProtocolGuid, &P.Record);
  }

  const bool VariablePresent = Input.ConsumeBool();
  const std::vector<UINT8> Variable = Input.ConsumeBytes<UINT8>(Input.ConsumeIntegralInRange<size_t>(0, 100));
  if (VariablePresent) F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, Variable);

  // Faults: any service, the Nth call or every call, any status.
  std::vector<EFI_STATUS> Injected;
  bool CloseMayFail = false, VariableMayFail = false;
  const unsigned Faults = Input.ConsumeIntegralInRange<unsigned>(0, 4);
  for (unsigned Index = 0; Index < Faults; ++Index) {
    const auto Which =
        static_cast<Sim::Call>(Input.ConsumeIntegralInRange<unsigned>(0, static_cast<unsigned>(Sim::Call::Count) - 1));
    // A failure, never a success: a service that claims success without
    // doing its work is not a fault the firmware has.
    const EFI_STATUS Choices[] = {EFI_DEVICE_ERROR, EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES, EFI_BUFFER_TOO_SMALL,
                                  EFI_WARN_WRITE_FAILURE};
    EFI_STATUS Status =
        Input.ConsumeBool() ? Input.ConsumeIntegral<UINT64>() : Choices[Input.ConsumeIntegralInRange<size_t>(0, 4)];
    if (Status == EFI_SUCCESS) Status = EFI_DEVICE_ERROR;
    F.Fail(Which, Status, Input.ConsumeIntegralInRange<unsigned>(0, 6));
    Injected.push_back(Status);
    CloseMayFail |= Which == Sim::Call::CloseEvent;
    VariableMayFail |= Which == Sim::Call::GetVariable;
  }
  F.AllocateNullOn(Input.ConsumeIntegralInRange<unsigned>(0, 5));

  const EFI_STATUS Status = PolicyEntryPoint(F.ImageHandle(), F.SystemTable());

  bool Allowed = Status == EFI_SUCCESS || Status == EFI_OUT_OF_RESOURCES;
  for (EFI_STATUS One : Injected) Allowed |= Status == One;
  if (!Allowed) {
    std::fprintf(stderr, "entry status 0x%llx\n", static_cast<unsigned long long>(Status));
    Fail("the entry returned a status nothing explains");
  }
  // (A warning the firmware returned is passed on as it is, even one whose
  // value equals USB_POLICY_NOT_HANDLED: that code is the operations' own.)
  // Firmware may unload the image on any status but EFI_SUCCESS, so no event
  // may stay open then.
  if (Status != EFI_SUCCESS && !CloseMayFail && F.OpenEvents() != 0) {
    Fail("an event stays open after a return other than EFI_SUCCESS");
  }

  for (EFI_HANDLE Handle : F.HandlesWith(gUsbPolicyProtocolGuid)) {
    auto *Record = static_cast<USB_POLICY_PROTOCOL *>(F.InterfaceOn(Handle, gUsbPolicyProtocolGuid));
    bool IsForeign = false;
    for (const Foreign &P : Producers) IsForeign |= Record == &P.Record;
    if (IsForeign) continue;
    if (!Ours(*Record)) Fail("a record of ours holds an operation that is not ours (or NULL)");
    if (!VariableMayFail) {
      const bool Fits = VariablePresent && Variable.size() <= SYSTEM_SETUP_DATA_SIZE;
      const UINT8 Enable = Fits && Variable.size() > 26 ? Variable[26] : 0;
      const UINT8 SubOption = Fits && Variable.size() > 27 ? Variable[27] : 0;
      if (Record->SetupEnable != Enable || Record->SetupSubOption != SubOption) Fail("setup bytes");
    }
  }
  for (const Foreign &P : Producers) {
    const bool Untouched = std::memcmp(&P.Record, &P.Snapshot, sizeof P.Record) == 0;
    const bool Completed =
        Ours(P.Record) && std::memcmp(&P.Record.SetupEnable, &P.Snapshot.SetupEnable,
                                      sizeof P.Record - EFI_OFFSET_OF(USB_POLICY_PROTOCOL, SetupEnable)) == 0;
    if (!Untouched && !Completed) Fail("a foreign record was left half-changed");
    if (Completed && EFI_ERROR(Status)) Fail("a foreign record kept our operations after an error return");
  }
  return 0;
}
