// Fuzz target: the six operations over fuzzer-chosen tables, arguments and
// hook behaviour. Each run checks that USB_POLICY_NOT_HANDLED never reaches
// the caller and that status and every output byte equal what a plain,
// independent model of the rules gives (outputs that must stay untouched
// included). Each table is allocated exactly as large as its count, so a scan
// past it is an AddressSanitizer finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "config/ScriptedHooks.h"
#include "policy/BuiltinTables.h"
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
  const EFI_STATUS Choices[] = {USB_POLICY_NOT_HANDLED, EFI_SUCCESS, EFI_NOT_FOUND, EFI_DEVICE_ERROR,
                                EFI_INVALID_PARAMETER, EFI_WARN_WRITE_FAILURE};
  if (Input.ConsumeBool()) return Input.ConsumeIntegral<UINT64>();
  return Choices[Input.ConsumeIntegralInRange<size_t>(0, sizeof Choices / sizeof Choices[0] - 1)];
}

// Output buffers, compared byte for byte between the operation and the model.
struct Outputs {
  UINT8 Byte;
  UINT16 Word;
  UINT32 Dword;
  CONTROLLER_POLICY Policy;
  CONTROLLER_ADDRESS Address;
};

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

  std::vector<CONTROLLER_POLICY_ENTRY> Controllers = TableOf<CONTROLLER_POLICY_ENTRY>(Input, USB_POLICY_CONTROLLER_COUNT);
  std::vector<PORT_POLICY_ENTRY> Ports = TableOf<PORT_POLICY_ENTRY>(Input, USB_POLICY_PORT_COUNT);
  std::vector<DEVICE_POLICY_ENTRY> Devices = TableOf<DEVICE_POLICY_ENTRY>(Input, USB_POLICY_DEVICE_COUNT);
  std::vector<DEVICE_SETTING_ENTRY> Class0 = TableOf<DEVICE_SETTING_ENTRY>(Input, USB_POLICY_CLASS0_SETTING_COUNT);
  std::vector<INTERFACE_SETTING_ENTRY> Class1 = TableOf<INTERFACE_SETTING_ENTRY>(Input, USB_POLICY_CLASS1_SETTING_COUNT);
  std::vector<DEVICE_SETTING_ENTRY> Class2 = TableOf<DEVICE_SETTING_ENTRY>(Input, USB_POLICY_CLASS2_SETTING_COUNT);

  // Now and then a table pointer is NULL, as a producer without that table
  // publishes it: the operations must treat it as an empty table (the model
  // then scans nothing).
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
  const auto Scanned = [](const auto &Table, const void *Published) {
    using Entry = typename std::decay_t<decltype(Table)>::value_type;
    return Published == nullptr ? std::span<const Entry>() : std::span<const Entry>(Table);
  };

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
    Path[Byte] = UseEntry && Input.ConsumeIntegralInRange<int>(0, 7) != 0 ? Near.PortPath[Byte]
                                                                          : Input.ConsumeIntegral<UINT8>();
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

  EFI_STATUS Got = 0, Want = 0;
  switch (Operation) {
    case 0: {  // GetSetupOption
      UINT8 *Value = NullOutput ? nullptr : &Actual.Byte;
      Got = GetSetupOption(This, Scope, Value);
      if (Hook.Write && !NullOutput) Model.Byte = static_cast<UINT8>(Hook.Output);
      if (Hook.Status != USB_POLICY_NOT_HANDLED) {
        Want = Hook.Status;
      } else if (This == nullptr || NullOutput) {
        Want = EFI_INVALID_PARAMETER;
      } else if (Scope == 1 || Scope == 255 || Scope == 3) {  // CombineSubOption is 0 here
        Want = EFI_SUCCESS;
        Model.Byte = Record.SetupEnable;
      } else if (Scope == 2) {
        Want = EFI_SUCCESS;
        Model.Byte = Record.SetupEnable == 1 ? Record.SetupSubOption : 0;
      } else {
        Want = EFI_INVALID_PARAMETER;
      }
      break;
    }
    case 1: {  // GetControllerPolicy
      Got = GetControllerPolicy(This, Scope, ControllerId, NullOutput ? nullptr : &Actual.Policy);
      if (Hook.Write && !NullOutput) {
        Model.Policy.Flag = static_cast<UINT8>(Hook.Output);
        Model.Policy.Value = static_cast<UINT32>(Hook.Output);
      }
      if (Hook.Status != USB_POLICY_NOT_HANDLED) {
        Want = Hook.Status;
      } else if (This == nullptr || NullOutput) {
        Want = EFI_INVALID_PARAMETER;
      } else {
        Want = EFI_NOT_FOUND;
        for (const CONTROLLER_POLICY_ENTRY &E : Scanned(Controllers, Record.ControllerTable)) {
          if ((E.ControllerId == ControllerId || E.ControllerId == 0xFFFF) && (E.Scope == 0xFF || E.Scope == Scope)) {
            Model.Policy.Flag = E.Flag;
            Model.Policy.Value = E.Value;
            Want = EFI_SUCCESS;
            break;
          }
        }
      }
      break;
    }
    case 2: {  // GetPortPolicy
      const bool NullPath = !NullOutput && NullSecond && Input.ConsumeBool();
      Got = GetPortPolicy(This, Scope, ControllerId, NullPath ? nullptr : Path, NullOutput ? nullptr : &Actual.Byte);
      if (Hook.Write && !NullOutput) Model.Byte = static_cast<UINT8>(Hook.Output);
      if (Hook.Status != USB_POLICY_NOT_HANDLED) {
        Want = Hook.Status;
      } else if (This == nullptr || NullOutput || NullPath) {
        Want = EFI_INVALID_PARAMETER;
      } else {
        Want = EFI_NOT_FOUND;
        Model.Byte = 1;
        for (const PORT_POLICY_ENTRY &E : Scanned(Ports, Record.PortTable)) {
          if (E.ControllerId == ControllerId && (E.Scope == 0xFF || E.Scope == Scope) &&
              std::memcmp(E.PortPath, PathBefore, 6) == 0) {
            Model.Byte = E.Value;
            Want = EFI_SUCCESS;
            break;
          }
        }
      }
      break;
    }
    case 3: {  // GetDevicePolicy
      const UINT16 DeviceScope = static_cast<UINT16>(Scope);
      Got = GetDevicePolicy(This, DeviceScope, VendorId, ProductId, Class, SubClass, Protocol,
                            NullOutput ? nullptr : &Actual.Byte, NullSecond ? nullptr : &Actual.Word);
      if (Hook.Write && !NullOutput) Model.Byte = static_cast<UINT8>(Hook.Output);
      if (Hook.Write && !NullSecond) Model.Word = static_cast<UINT16>(Hook.Output);
      if (Hook.Status == EFI_SUCCESS) {
        Want = EFI_SUCCESS;
      } else if (This == nullptr || NullOutput) {
        Want = EFI_INVALID_PARAMETER;
      } else {
        Want = EFI_NOT_FOUND;
        Model.Byte = 1;
        for (const DEVICE_POLICY_ENTRY &E : Scanned(Devices, Record.DeviceTable)) {
          const bool ScopeOk = E.Scope == 0xFF || (E.Scope & 0xFFFF) == DeviceScope;
          if (ScopeOk && (E.VendorId == 0xFFFF || E.VendorId == VendorId) &&
              (E.ProductId == 0xFFFF || E.ProductId == ProductId) && (E.Class == 0xFF || E.Class == Class) &&
              (E.SubClass == 0xFF || E.SubClass == SubClass) && (E.Protocol == 0xFF || E.Protocol == Protocol)) {
            Model.Byte = E.Flag;
            if (!NullSecond) Model.Word = E.Value;
            Want = EFI_SUCCESS;
            break;
          }
        }
      }
      break;
    }
    case 4: {  // GetDeviceSetting
      Got = GetDeviceSetting(This, Context, VendorId, ProductId, Interface, Extra, SettingId,
                             NullOutput ? nullptr : &Actual.Dword);
      if (This == nullptr || NullOutput) {
        Want = EFI_INVALID_PARAMETER;
        if (Scripts[4].Calls != 0) Fail("setting hook called with a NULL record or value");
        break;
      }
      if (Hook.Write) Model.Dword = static_cast<UINT32>(Hook.Output);
      if (Hook.Status == EFI_SUCCESS && Model.Dword != 0) {
        Want = EFI_SUCCESS;
        break;
      }
      const UINT32 Kind = SettingId & 0xFF00;
      const UINT32 *Found = nullptr;
      if (Kind == 0) {
        const bool Global = static_cast<INT32>(SettingId) > 31;
        for (const DEVICE_SETTING_ENTRY &E : Scanned(Class0, Record.Class0SettingTable)) {
          if (E.VendorId == (Global ? 0u : VendorId) && E.ProductId == (Global ? 0u : ProductId) &&
              E.SettingId == SettingId) {
            Found = &E.Value;
            break;
          }
        }
      } else if (Kind == 0x100) {
        if (Interface >= 256) {
          Want = EFI_INVALID_PARAMETER;
          break;
        }
        for (const INTERFACE_SETTING_ENTRY &E : Scanned(Class1, Record.Class1SettingTable)) {
          if (E.VendorId == VendorId && E.ProductId == ProductId && E.Interface == Interface &&
              E.SettingId == SettingId) {
            Found = &E.Value;
            break;
          }
        }
      } else if (Kind == 0x200) {
        for (const DEVICE_SETTING_ENTRY &E : Scanned(Class2, Record.Class2SettingTable)) {
          if (E.VendorId == VendorId && E.ProductId == ProductId && E.SettingId == SettingId) {
            Found = &E.Value;
            break;
          }
        }
      } else {
        Want = EFI_SUCCESS;
        break;
      }
      Want = Found != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
      if (Found != nullptr) Model.Dword = *Found;
      break;
    }
    case 5: {  // GetControllerByIndex
      Got = GetControllerByIndex(This, Index, Scope, NullOutput ? nullptr : &Actual.Address);
      const UINTN Count = UsbPolicyTables::ControllerCount;
      if (NullOutput) {
        Want = EFI_INVALID_PARAMETER;
      } else if (Count == 0 || Index > Count - 1 || Index == Count - 1) {
        Want = EFI_NOT_FOUND;
      } else {
        const CONTROLLER_POLICY_ENTRY &E = UsbPolicyTables::ControllerTable[Index];
        if (E.Flag != 1 || E.Scope != Scope || E.Address == 0) {
          Want = EFI_UNSUPPORTED;
        } else {
          Want = EFI_SUCCESS;
          Model.Address.Address = E.Address;
          Model.Address.Value = E.Value;
        }
      }
      break;
    }
  }

  if (Got == USB_POLICY_NOT_HANDLED) Fail("USB_POLICY_NOT_HANDLED reached the caller");
  if (Got != Want) {
    std::fprintf(stderr, "operation %u: status 0x%llx, model 0x%llx\n", Operation,
                 static_cast<unsigned long long>(Got), static_cast<unsigned long long>(Want));
    Fail("status differs from the model");
  }
  if (std::memcmp(&Actual, &Model, sizeof Actual) != 0) Fail("outputs differ from the model");
  if (std::memcmp(Path, PathBefore, sizeof Path) != 0) Fail("the caller's port path was written");
  return 0;
}
