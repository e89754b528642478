// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fuzz target: the six operations over fuzzer-chosen tables, arguments and
// hook behaviour. Each run checks that USB_POLICY_NOT_HANDLED never reaches
// the caller and that status and every output byte equal what the plain,
// independent model of the rules (tests/model/PolicyModel.h) gives, outputs
// that must stay untouched included. Each table is allocated exactly as large as its count, so a scan
// past it is an AddressSanitizer finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boards/HookScripts.h"
#include "model/PolicyCases.h"
#include "policy/Board.h"
#include "policy/PolicyOperations.h"

namespace {

using ScriptedHooks::Scripts;

template <typename Entry>
std::vector<Entry> TableOf(FuzzedDataProvider &Input, UINTN Count) {
  std::vector<Entry> Table(Count);
  for (Entry &One : Table) {
    const std::vector<UINT8> Bytes = Input.ConsumeBytes<UINT8>(sizeof(Entry));
    if (!Bytes.empty()) std::memcpy(&One, Bytes.data(), Bytes.size());
  }
  return Table;
}

EFI_STATUS HookStatus(FuzzedDataProvider &Input) {
  const EFI_STATUS Choices[] = {USB_POLICY_NOT_HANDLED, EFI_SUCCESS,           EFI_NOT_FOUND,
                                EFI_DEVICE_ERROR,       EFI_INVALID_PARAMETER, EFI_WARN_WRITE_FAILURE};
  if (Input.ConsumeBool()) return Input.ConsumeIntegral<UINT64>();
  return Choices[Input.ConsumeIntegralInRange<size_t>(0, sizeof Choices / sizeof Choices[0] - 1)];
}

// Output buffers, compared byte for byte between the operation and the model.
using PolicyCases::Outputs;

[[noreturn]] void Fail(const char *What) {
  std::fprintf(stderr, "invariant broken: %s\n", What);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  ScriptedHooks::Reset();

  const unsigned Operation = Input.ConsumeIntegralInRange<unsigned>(0, 5);
  const ScriptedHooks::Script Hook = {HookStatus(Input), Input.ConsumeBool(), Input.ConsumeIntegral<UINT64>()};
  if (Operation < 5) Scripts[Operation] = Hook;

  std::vector<CONTROLLER_POLICY_ENTRY> Controllers =
      TableOf<CONTROLLER_POLICY_ENTRY>(Input, UsbPolicy::ControllerCount);
  std::vector<PORT_POLICY_ENTRY> Ports = TableOf<PORT_POLICY_ENTRY>(Input, UsbPolicy::PortCount);
  std::vector<DEVICE_POLICY_ENTRY> Devices = TableOf<DEVICE_POLICY_ENTRY>(Input, UsbPolicy::DeviceCount);
  std::vector<DEVICE_SETTING_ENTRY> Class0 = TableOf<DEVICE_SETTING_ENTRY>(Input, UsbPolicy::Class0SettingCount);
  std::vector<INTERFACE_SETTING_ENTRY> Class1 = TableOf<INTERFACE_SETTING_ENTRY>(Input, UsbPolicy::Class1SettingCount);
  std::vector<DEVICE_SETTING_ENTRY> Class2 = TableOf<DEVICE_SETTING_ENTRY>(Input, UsbPolicy::Class2SettingCount);

  // Now and then a table pointer is NULL, as a producer without that table
  // publishes it: the operations must treat it as an empty table.
  const UINT8 NullTables = Input.ConsumeIntegralInRange<int>(0, 7) == 0 ? Input.ConsumeIntegral<UINT8>() : 0;
  USB_POLICY_PROTOCOL Record{};
  Record.SetupEnable = Input.ConsumeIntegral<UINT8>();
  Record.SetupSubOption = Input.ConsumeIntegral<UINT8>();
  Record.ControllerTable = NullTables & 0x01 ? nullptr : Controllers.data();
  Record.PortTable = NullTables & 0x02 ? nullptr : Ports.data();
  Record.DeviceTable = NullTables & 0x04 ? nullptr : Devices.data();
  Record.Class0SettingTable = NullTables & 0x08 ? nullptr : Class0.data();
  Record.Class1SettingTable = NullTables & 0x10 ? nullptr : Class1.data();
  Record.Class2SettingTable = NullTables & 0x20 ? nullptr : Class2.data();

  // Arguments: a record or none, outputs or NULL, keys often taken from an
  // entry so that matches happen.
  USB_POLICY_PROTOCOL *This = Input.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : &Record;
  const bool NullOutput = Input.ConsumeIntegralInRange<int>(0, 7) == 0;
  const bool NullSecond = Input.ConsumeBool();
  UINT32 Scope = Input.ConsumeIntegral<UINT32>();
  UINT16 ControllerId = Input.ConsumeIntegral<UINT16>();
  UINT8 Path[USB_POLICY_PORT_PATH_LENGTH];
  const PORT_POLICY_ENTRY &Near = Ports[Input.ConsumeIntegralInRange<size_t>(0, Ports.size() - 1)];
  const bool UseEntry = Input.ConsumeBool();
  for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
    Path[Byte] =
        UseEntry && Input.ConsumeIntegralInRange<int>(0, 7) != 0 ? Near.PortPath[Byte] : Input.ConsumeIntegral<UINT8>();
  }
  if (UseEntry && Input.ConsumeBool()) ControllerId = Near.ControllerId;
  const UINT16 VendorId = Input.ConsumeIntegral<UINT16>(), ProductId = Input.ConsumeIntegral<UINT16>();
  const UINT8 Class = Input.ConsumeIntegral<UINT8>(), SubClass = Input.ConsumeIntegral<UINT8>(),
              Protocol = Input.ConsumeIntegral<UINT8>();
  const UINT16 Interface = Input.ConsumeIntegral<UINT16>();
  const UINT32 SettingId = Input.ConsumeIntegral<UINT32>();
  const UINTN Index = Input.ConsumeIntegral<UINTN>();
  const UINTN Context = Input.ConsumeIntegral<UINTN>();
  const UINT32 Extra = Input.ConsumeIntegral<UINT32>();

  Outputs Initial;
  const std::vector<UINT8> Seed = Input.ConsumeBytes<UINT8>(sizeof Initial);
  std::memset(&Initial, 0x5A, sizeof Initial);
  if (!Seed.empty()) std::memcpy(&Initial, Seed.data(), Seed.size());
  Outputs Actual, Model;  // copied whole, padding included, so memcmp is fair
  std::memcpy(&Actual, &Initial, sizeof Initial);
  std::memcpy(&Model, &Initial, sizeof Initial);
  const UINT8 PathBefore[6] = {Path[0], Path[1], Path[2], Path[3], Path[4], Path[5]};
  UINT8 ModelPath[6] = {Path[0], Path[1], Path[2], Path[3], Path[4], Path[5]};

  // The operation and the model get the same arguments and outputs that
  // start out alike; both ask the same scripted hook.
  UINT8 *ActualFlag = NullOutput ? nullptr : &Actual.Byte, *ModelFlag = NullOutput ? nullptr : &Model.Byte;
  EFI_STATUS Got = 0, Want = 0;
  switch (Operation) {
    case 0:
      Got = GetSetupOption(This, Scope, ActualFlag);
      Want = PolicyModel::GetSetupOption(This, Scope, ModelFlag);
      break;
    case 1:
      Got = GetControllerPolicy(This, Scope, ControllerId, NullOutput ? nullptr : &Actual.Policy);
      Want = PolicyModel::GetControllerPolicy(This, Scope, ControllerId, NullOutput ? nullptr : &Model.Policy);
      break;
    case 2: {
      const bool NullPath = !NullOutput && NullSecond && Input.ConsumeBool();
      Got = GetPortPolicy(This, Scope, ControllerId, NullPath ? nullptr : Path, ActualFlag);
      Want = PolicyModel::GetPortPolicy(This, Scope, ControllerId, NullPath ? nullptr : ModelPath, ModelFlag);
      break;
    }
    case 3: {
      const UINT16 DeviceScope = static_cast<UINT16>(Scope);
      Got = GetDevicePolicy(This, DeviceScope, VendorId, ProductId, Class, SubClass, Protocol, ActualFlag,
                            NullSecond ? nullptr : &Actual.Word);
      Want = PolicyModel::GetDevicePolicy(This, DeviceScope, VendorId, ProductId, Class, SubClass, Protocol, ModelFlag,
                                          NullSecond ? nullptr : &Model.Word);
      break;
    }
    case 4:
      Got = GetDeviceSetting(This, Context, VendorId, ProductId, Interface, Extra, SettingId,
                             NullOutput ? nullptr : &Actual.Dword);
      if ((This == nullptr || NullOutput) && Scripts[4].Calls != 0)
        Fail("setting hook called with a NULL record or value");
      Want = PolicyModel::GetDeviceSetting(This, Context, VendorId, ProductId, Interface, Extra, SettingId,
                                           NullOutput ? nullptr : &Model.Dword);
      break;
    case 5:
      Got = GetControllerByIndex(This, Index, Scope, NullOutput ? nullptr : &Actual.Address);
      Want = PolicyModel::GetControllerByIndex(This, Index, Scope, NullOutput ? nullptr : &Model.Address);
      break;
  }

  if (Got == USB_POLICY_NOT_HANDLED) Fail("USB_POLICY_NOT_HANDLED reached the caller");
  if (Got != Want) {
    std::fprintf(stderr, "operation %u: status 0x%llx, model 0x%llx\n", Operation, static_cast<unsigned long long>(Got),
                 static_cast<unsigned long long>(Want));
    Fail("status differs from the model");
  }
  if (std::memcmp(&Actual, &Model, sizeof Actual) != 0) Fail("outputs differ from the model");
  if (std::memcmp(Path, PathBefore, sizeof Path) != 0) Fail("the caller's port path was written");
  return 0;
}
