// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one table of cases that the host tests and the on-target test
// programs share: queries derived from the tables a record points to (each
// entry's own keys, a near miss of each, probes around them, and every
// operation once with its output missing), each asked through the record
// and through the model over the same tables, with the answers compared
// byte for byte. So the expected answers always follow the tables the build
// was configured with, never a listing of the default ones.
//
// Freestanding and header-only, like PolicyModel.h.
#ifndef USB_POLICY_TESTS_POLICY_CASES_H_
#define USB_POLICY_TESTS_POLICY_CASES_H_

#include "model/PolicyModel.h"

namespace PolicyCases {

enum class Operation : UINT8 {
  SetupOption,
  ControllerPolicy,
  PortPolicy,
  DevicePolicy,
  DeviceSetting,
  ControllerByIndex
};

struct Query {
  Operation Which = Operation::SetupOption;
  UINT32 Selector = 0;
  UINT32 Scope = 0;  // the device query uses its low 16 bits
  UINT16 ControllerId = 0;
  UINT8 PortPath[USB_POLICY_PORT_PATH_LENGTH] = {};
  UINT16 VendorId = 0, ProductId = 0;
  UINT8 Class = 0, SubClass = 0, Protocol = 0;
  UINT16 Interface = 0;
  UINT32 SettingId = 0;
  UINTN Index = 0;
  bool NoOutput = false;  // the operation's (first) output pointer is NULL
};

// Every output an operation may write. Both sides start from the same
// pattern, so an output left untouched compares too.
struct Outputs {
  UINT8 Byte;
  UINT16 Word;
  UINT32 Dword;
  CONTROLLER_POLICY Policy;
  CONTROLLER_ADDRESS Address;
};

inline void Fill(Outputs &Out, UINT8 Pattern) {
  auto *Bytes = reinterpret_cast<volatile UINT8 *>(&Out);
  for (UINTN Index = 0; Index < sizeof Out; ++Index) Bytes[Index] = Pattern;
}

inline bool Same(const Outputs &Left, const Outputs &Right) {
  const auto *A = reinterpret_cast<const UINT8 *>(&Left);
  const auto *B = reinterpret_cast<const UINT8 *>(&Right);
  for (UINTN Index = 0; Index < sizeof Left; ++Index) {
    if (A[Index] != B[Index]) return false;
  }
  return true;
}

// Asks the query through the record's own slot, as any consumer does.
inline EFI_STATUS Run(USB_POLICY_PROTOCOL *Record, const Query &Q, Outputs &Out) {
  UINT8 Path[USB_POLICY_PORT_PATH_LENGTH];
  for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) Path[Byte] = Q.PortPath[Byte];
  switch (Q.Which) {
    case Operation::SetupOption: return Record->GetSetupOption(Record, Q.Selector, Q.NoOutput ? nullptr : &Out.Byte);
    case Operation::ControllerPolicy:
      return Record->GetControllerPolicy(Record, Q.Scope, Q.ControllerId, Q.NoOutput ? nullptr : &Out.Policy);
    case Operation::PortPolicy:
      return Record->GetPortPolicy(Record, Q.Scope, Q.ControllerId, Path, Q.NoOutput ? nullptr : &Out.Byte);
    case Operation::DevicePolicy:
      return Record->GetDevicePolicy(Record, static_cast<UINT16>(Q.Scope), Q.VendorId, Q.ProductId, Q.Class, Q.SubClass,
                                     Q.Protocol, Q.NoOutput ? nullptr : &Out.Byte, &Out.Word);
    case Operation::DeviceSetting:
      return Record->GetDeviceSetting(Record, 0, Q.VendorId, Q.ProductId, Q.Interface, 0, Q.SettingId,
                                      Q.NoOutput ? nullptr : &Out.Dword);
    case Operation::ControllerByIndex:
      return Record->GetControllerByIndex(Record, Q.Index, Q.Scope, Q.NoOutput ? nullptr : &Out.Address);
  }
  return EFI_ABORTED;
}

// Probe values: an argument no entry names, and the values the tables use
// as wildcards (which arguments never are).
constexpr UINT16 ProbeIds[] = {0x0000, 0x1234, 0xFFFF};
constexpr UINT32 ProbeScopes[] = {0, 0x77, 0xFF};

// Calls Ask for every case over the record's tables (up to the build's
// counts; a NULL table contributes no entries, but is still queried).
template <typename Asker>
void ForEachCase(const USB_POLICY_PROTOCOL &Record, Asker &&Ask) {
  using namespace UsbPolicy;
  // A case, and the same case with its output missing.
  const auto AskBoth = [&](const Query &Q) {
    Ask(Q);
    Query Missing = Q;
    Missing.NoOutput = true;
    Ask(Missing);
  };
  // A near miss: the case with one key's lowest bit flipped.
  const auto AskWithFlipped = [&](const Query &Q, auto Query::*Key) {
    Query Other = Q;
    Other.*Key ^= 1;
    Ask(Other);
  };

  constexpr UINT32 Selectors[] = {0, 1, 2, 3, 4, 254, 255, 256};
  for (UINT32 Selector : Selectors) {
    Query Q;
    Q.Which = Operation::SetupOption;
    Q.Selector = Selector;
    Ask(Q);
  }
  {
    Query Q;
    Q.Which = Operation::SetupOption;
    Q.Selector = 1;
    Q.NoOutput = true;
    Ask(Q);
  }

  // Controllers: each entry's keys and a near miss, then probes.
  for (UINTN Index = 0; Record.ControllerTable != nullptr && Index < ControllerCount; ++Index) {
    const CONTROLLER_POLICY_ENTRY &E = Record.ControllerTable[Index];
    Query Q;
    Q.Which = Operation::ControllerPolicy;
    Q.ControllerId = E.ControllerId;
    Q.Scope = E.Scope;
    AskBoth(Q);
    AskWithFlipped(Q, &Query::Scope);
    AskWithFlipped(Q, &Query::ControllerId);
  }
  for (UINT16 Id : ProbeIds) {
    for (UINT32 Scope : ProbeScopes) {
      Query Q;
      Q.Which = Operation::ControllerPolicy;
      Q.ControllerId = Id;
      Q.Scope = Scope;
      Ask(Q);
    }
  }

  // By index: every position and one past the table, at each entry's scope
  // and at the wildcard scope.
  for (UINTN Index = 0; Index <= ControllerCount; ++Index) {
    Query Q;
    Q.Which = Operation::ControllerByIndex;
    Q.Index = Index;
    Q.Scope = Index < ControllerCount ? Board::ControllerTable[Index].Scope : 0;
    AskBoth(Q);
    Q.Scope = USB_POLICY_ANY_SCOPE;
    Ask(Q);
  }
  {
    Query Q;
    Q.Which = Operation::ControllerByIndex;
    Q.Index = ~UINTN{0};
    Ask(Q);
  }

  // Ports: each entry's keys, then each key changed in turn (another scope,
  // another controller, the path's first and last byte); then the
  // controllers 0 to 0x3F at a one-byte path, where a board's hooks may
  // answer.
  for (UINTN Index = 0; Record.PortTable != nullptr && Index < PortCount; ++Index) {
    const PORT_POLICY_ENTRY &E = Record.PortTable[Index];
    Query Q;
    Q.Which = Operation::PortPolicy;
    Q.ControllerId = E.ControllerId;
    Q.Scope = E.Scope;
    for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) Q.PortPath[Byte] = E.PortPath[Byte];
    AskBoth(Q);
    AskWithFlipped(Q, &Query::Scope);
    AskWithFlipped(Q, &Query::ControllerId);
    constexpr UINTN FirstAndLast[] = {0, USB_POLICY_PORT_PATH_LENGTH - 1};
    for (UINTN Byte : FirstAndLast) {
      Query Other = Q;
      Other.PortPath[Byte] ^= 0x01;
      Ask(Other);
    }
  }
  for (UINT16 Id = 0; Id < 0x40; ++Id) {
    Query Q;
    Q.Which = Operation::PortPolicy;
    Q.ControllerId = Id;
    Q.PortPath[0] = 0x01;
    for (UINTN Byte = 1; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) Q.PortPath[Byte] = 0xFF;
    Ask(Q);
  }

  // Devices: each entry's keys (a wildcard key asked with a probe), then
  // each key changed in turn; then probes over the hub and storage classes.
  for (UINTN Index = 0; Record.DeviceTable != nullptr && Index < DeviceCount; ++Index) {
    const DEVICE_POLICY_ENTRY &E = Record.DeviceTable[Index];
    Query Q;
    Q.Which = Operation::DevicePolicy;
    Q.Scope = static_cast<UINT16>(E.Scope);
    Q.VendorId = E.VendorId;
    Q.ProductId = E.ProductId;
    Q.Class = E.Class;
    Q.SubClass = E.SubClass;
    Q.Protocol = E.Protocol;
    AskBoth(Q);
    AskWithFlipped(Q, &Query::Scope);
    AskWithFlipped(Q, &Query::VendorId);
    AskWithFlipped(Q, &Query::ProductId);
    AskWithFlipped(Q, &Query::Class);
    AskWithFlipped(Q, &Query::SubClass);
    AskWithFlipped(Q, &Query::Protocol);
  }
  constexpr UINT8 Classes[] = {0x00, 0x03, 0x08, 0x09, 0xFF};
  for (UINT16 Vendor : ProbeIds) {
    for (UINT8 Class : Classes) {
      Query Q;
      Q.Which = Operation::DevicePolicy;
      Q.VendorId = Vendor;
      Q.ProductId = 0x5678;
      Q.Class = Class;
      Ask(Q);
    }
  }

  // Settings: each entry of the three tables asked with its own keys, then
  // with each key changed in turn (identifier, vendor, product, interface);
  // the class-1 entries also with interface 256; then identifiers of every
  // kind for a probe device.
  const auto Setting = [&](UINT32 Vendor, UINT32 Product, UINT16 Interface, UINT32 SettingId) {
    Query Q;
    Q.Which = Operation::DeviceSetting;
    Q.VendorId = static_cast<UINT16>(Vendor);
    Q.ProductId = static_cast<UINT16>(Product);
    Q.Interface = Interface;
    Q.SettingId = SettingId;
    AskBoth(Q);
    AskWithFlipped(Q, &Query::SettingId);
    AskWithFlipped(Q, &Query::VendorId);
    AskWithFlipped(Q, &Query::ProductId);
    AskWithFlipped(Q, &Query::Interface);
  };
  for (UINTN Index = 0; Record.Class0SettingTable != nullptr && Index < Class0SettingCount; ++Index) {
    const DEVICE_SETTING_ENTRY &E = Record.Class0SettingTable[Index];
    Setting(E.VendorId, E.ProductId, 0, E.SettingId);
  }
  for (UINTN Index = 0; Record.Class1SettingTable != nullptr && Index < Class1SettingCount; ++Index) {
    const INTERFACE_SETTING_ENTRY &E = Record.Class1SettingTable[Index];
    Setting(E.VendorId, E.ProductId, E.Interface, E.SettingId);
    Setting(E.VendorId, E.ProductId, 256, E.SettingId);
  }
  for (UINTN Index = 0; Record.Class2SettingTable != nullptr && Index < Class2SettingCount; ++Index) {
    const DEVICE_SETTING_ENTRY &E = Record.Class2SettingTable[Index];
    Setting(E.VendorId, E.ProductId, 0, E.SettingId);
  }
  constexpr UINT32 Identifiers[] = {0x00, 0x1F, 0x20, 0x61, 0x64, 0x65, 0x80000005, 0x100, 0x101, 0x200, 0x201, 0x300};
  for (UINT32 SettingId : Identifiers) Setting(0x04BB, 0x0364, 0, SettingId);
}

// Asks every case through Record and through the model over the same
// tables and setup bytes, and calls Mismatch(Q, Got, Want, GotOutputs,
// WantOutputs) for each case whose status or outputs differ. Returns the
// number of cases asked.
template <typename Report>
UINTN Verify(USB_POLICY_PROTOCOL *Record, Report &&Mismatch) {
  USB_POLICY_PROTOCOL Model = PolicyModel::ModelRecordOver(*Record);
  UINTN Asked = 0;
  ForEachCase(*Record, [&](const Query &Q) {
    Outputs Got, Want;
    Fill(Got, 0xA5);
    Fill(Want, 0xA5);
    const EFI_STATUS GotStatus = Run(Record, Q, Got);
    const EFI_STATUS WantStatus = Run(&Model, Q, Want);
    if (GotStatus != WantStatus || !Same(Got, Want)) Mismatch(Q, GotStatus, WantStatus, Got, Want);
    ++Asked;
  });
  return Asked;
}

}  // namespace PolicyCases

#endif  // USB_POLICY_TESTS_POLICY_CASES_H_
