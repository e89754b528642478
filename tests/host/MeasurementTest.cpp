// SPDX-License-Identifier: BSD-2-Clause-Patent
// The policy measured into the TPM by the entry: what the event and the
// hashed canonical form hold, for a record of our own and one taken over;
// a TPM that appears after the entry; and a second copy of the driver that
// takes the first's record over in the same boot. The canonical form expected here is written out field by
// field from the layout in Guid/UsbPolicyMeasurement.h, not by the
// serializer under test.
#include <cstring>
#include <string>

#include "DriverFixture.h"
#include "policy/PolicyMeasurement.h"
#include "uefi/Tcg2.h"

namespace {

using namespace UsbPolicyTest;

void Put16(std::vector<UINT8> &Bytes, UINT16 Value) {
  Bytes.push_back(static_cast<UINT8>(Value));
  Bytes.push_back(static_cast<UINT8>(Value >> 8));
}
void Put32(std::vector<UINT8> &Bytes, UINT32 Value) {
  Put16(Bytes, static_cast<UINT16>(Value));
  Put16(Bytes, static_cast<UINT16>(Value >> 16));
}
void PutBytes(std::vector<UINT8> &Bytes, const void *From, size_t Size) {
  const UINT8 *Source = static_cast<const UINT8 *>(From);
  Bytes.insert(Bytes.end(), Source, Source + Size);
}
void PutName(std::vector<UINT8> &Bytes, const std::string &Name) {
  for (size_t Index = 0; Index < 32; ++Index) Bytes.push_back(Index < Name.size() ? Name[Index] : 0);
}

constexpr UINT32 DriverVersion = (USB_POLICY_MEASURED_DRIVER_VERSION >> 16) << 16 |
                                 ((USB_POLICY_MEASURED_DRIVER_VERSION >> 8) & 0xFF) << 8 |
                                 (USB_POLICY_MEASURED_DRIVER_VERSION & 0xFF);

// The canonical form of a record with these setup bytes and tables, each
// table Count entries long (or left out when NULL).
std::vector<UINT8> CanonicalForm(UINT8 Enable, UINT8 SubOption, const void *const (&Tables)[6]) {
  using namespace UsbPolicy;
  const UINTN Counts[6] = {ControllerCount,    PortCount,          DeviceCount,
                           Class0SettingCount, Class1SettingCount, Class2SettingCount};
  const UINTN Sizes[6] = {32, 16, 16, 16, 20, 16};
  UINT32 Size = 80;
  UINT8 Present = 0;
  for (unsigned Table = 0; Table < 6; ++Table) {
    if (Tables[Table] == nullptr) continue;
    Size += static_cast<UINT32>(Counts[Table] * Sizes[Table]);
    Present |= static_cast<UINT8>(1u << Table);
  }
  std::vector<UINT8> Bytes;
  PutBytes(Bytes, "USBPOLCF", 8);
  Put16(Bytes, 1);   // version
  Put16(Bytes, 80);  // header size
  Put32(Bytes, Size);
  Put32(Bytes, DriverVersion);
  Put32(Bytes, CombineSubOption);
  Bytes.push_back(Enable);
  Bytes.push_back(SubOption);
  Bytes.push_back(Present);
  Bytes.push_back(USB_POLICY_MEASURED_FILTER_WITHOUT_POLICY);
  Put32(Bytes, USB_POLICY_MEASURED_FILTER_SCOPE);
  for (UINTN Count : Counts) Put16(Bytes, static_cast<UINT16>(Count));
  Put32(Bytes, 0);
  PutName(Bytes, USB_POLICY_BOARD_NAME);
  for (unsigned Table = 0; Table < 6; ++Table) {
    if (Tables[Table] != nullptr) PutBytes(Bytes, Tables[Table], Counts[Table] * Sizes[Table]);
  }
  return Bytes;
}

std::vector<UINT8> EventData(UINT32 CanonicalSize) {
  std::vector<UINT8> Bytes;
  PutBytes(Bytes, "USB policy\0\0\0\0\0\0", 16);
  Put16(Bytes, 1);
  Put16(Bytes, 64);
  Put32(Bytes, CanonicalSize);
  Put32(Bytes, DriverVersion);
  Put32(Bytes, 0);
  PutName(Bytes, USB_POLICY_BOARD_NAME);
  return Bytes;
}

void ExpectMeasured(const Sim::Measurement &Event, const std::vector<UINT8> &Canonical) {
  EXPECT_EQ(1u, Event.PcrIndex);
  EXPECT_EQ(0x0000000Au, Event.EventType) << "EV_PLATFORM_CONFIG_FLAGS";
  EXPECT_EQ(0u, Event.Flags) << "hashed and logged, not only extended";
  EXPECT_EQ(Canonical, Event.Hashed);
  EXPECT_EQ(EventData(static_cast<UINT32>(Canonical.size())), Event.EventData);
}

class Measurement : public DriverTest {};

TEST_F(Measurement, OwnRecordAsPublishedWithItsSetupBytes) {
  Sim::Firmware &F = Boot({.Tcg2 = true});
  F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(1, 7));
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  ASSERT_EQ(1u, F.Measurements().size());
  const USB_POLICY_PROTOCOL &Record = *Published().at(0);
  // The settings tables as the record holds them (its own copies).
  const void *const Tables[6] = {Record.ControllerTable,    Record.PortTable,          Record.DeviceTable,
                                 Record.Class0SettingTable, Record.Class1SettingTable, Record.Class2SettingTable};
  ExpectMeasured(F.Measurements()[0], CanonicalForm(1, 7, Tables));
  EXPECT_EQ(2u, F.OpenEvents()) << "no wait for a TPM";
}

TEST_F(Measurement, TakenOverRecordThroughItsPointersAtTheDriversCounts) {
  struct {
    const char *Name;
    bool DropTables;
  } const Cases[] = {{"with tables", false}, {"without any table", true}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Sim::Firmware &F = Boot({.Tcg2 = true});
    ForeignProducer Foreign(1, 9);
    if (Case.DropTables) Foreign.DropTables();
    F.AddProtocol(gUsbPolicyProtocolGuid, &Foreign.Record);
    ASSERT_STATUS(EFI_SUCCESS, RunEntry());
    ASSERT_EQ(1u, F.Measurements().size());
    const USB_POLICY_PROTOCOL &R = Foreign.Record;
    const void *const Tables[6] = {R.ControllerTable,    R.PortTable,          R.DeviceTable,
                                   R.Class0SettingTable, R.Class1SettingTable, R.Class2SettingTable};
    ExpectMeasured(F.Measurements()[0], CanonicalForm(1, 9, Tables));
  }
}

TEST_F(Measurement, ATpmThatAppearsLaterIsMeasuredIntoOnce) {
  Sim::Firmware &F = Boot();
  F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(1, 2));
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  EXPECT_TRUE(F.Measurements().empty());
  EXPECT_EQ(3u, F.OpenEvents());

  F.InstallTcg2();
  ASSERT_EQ(1u, F.Measurements().size());
  const USB_POLICY_PROTOCOL &Record = *Published().at(0);
  const void *const Tables[6] = {Record.ControllerTable,    Record.PortTable,          Record.DeviceTable,
                                 Record.Class0SettingTable, Record.Class1SettingTable, Record.Class2SettingTable};
  ExpectMeasured(F.Measurements()[0], CanonicalForm(1, 2, Tables));
  EXPECT_EQ(2u, F.OpenEvents()) << "the wait for a TPM ends with the measurement";

  F.InstallTcg2();  // another TPM driver, or the same one reinstalled
  EXPECT_EQ(1u, F.Measurements().size()) << "once per boot";
}

TEST_F(Measurement, AFailedExtensionLeavesThePolicyInForce) {
  Sim::Firmware &F = Boot({.Tcg2 = true});
  F.Fail(Sim::Call::HashLogExtendEvent, EFI_DEVICE_ERROR);
  ASSERT_STATUS(EFI_SUCCESS, RunEntry());
  EXPECT_TRUE(F.Measurements().empty());
  EXPECT_EQ(1u, Published().size());
  EXPECT_STATUS(EFI_DEVICE_ERROR, gMeasurementContext.ExtendStatus);
  EXPECT_FALSE(gMeasurementContext.Measured);
}

TEST_F(Measurement, ASecondCopyTakesTheRecordOverAndMeasuresWhatItPutsInForce) {
  // The driver loaded once, then a second copy (fresh globals, same
  // firmware): the second takes the first copy's record over, as it would
  // any producer's, and logs its own event after the first's, so that the
  // last event is the policy in force.
  struct {
    const char *Name;
    bool TpmBetween;  // no TPM at the first load; it appears before the second
  } const Cases[] = {{"with a TPM", false}, {"a TPM that appears in between", true}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Sim::Firmware &F = Boot({.Tcg2 = !Case.TpmBetween});
    F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(1, 4));
    ASSERT_STATUS(EFI_SUCCESS, RunEntry());
    if (Case.TpmBetween) F.InstallTcg2();
    ASSERT_EQ(1u, F.Measurements().size());
    const std::vector<USB_POLICY_PROTOCOL *> Before = Published();
    const UINTN Blocks = F.Allocations().size();

    const SERVICE_CONTEXT FirstService = gServiceContext;
    const MEASUREMENT_CONTEXT FirstMeasurement = gMeasurementContext;
    ResetDriver();
    EXPECT_STATUS(EFI_SUCCESS, RunEntry());
    gServiceContext = FirstService;
    gMeasurementContext = FirstMeasurement;

    EXPECT_EQ(Before, Published()) << "the same record, taken over";
    EXPECT_EQ(1u, F.Calls(Sim::Call::ReinstallProtocolInterface));
    EXPECT_EQ(Blocks, F.Allocations().size()) << "a take-over allocates nothing";
    ASSERT_EQ(2u, F.Measurements().size());
    const USB_POLICY_PROTOCOL &Record = *Before.at(0);
    const void *const Tables[6] = {Record.ControllerTable,    Record.PortTable,          Record.DeviceTable,
                                   Record.Class0SettingTable, Record.Class1SettingTable, Record.Class2SettingTable};
    ExpectMeasured(F.Measurements()[1], CanonicalForm(1, 4, Tables));
  }
}

}  // namespace
