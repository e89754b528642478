// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shared case table (tests/model/PolicyCases.h) over the build's own
// configuration: whatever tables, counts, CombineSubOption and hooks this
// test was built with, every case's answer must be the model's. The same
// cases run on the target (tests/firmware).
#include <sstream>

#include "DriverFixture.h"
#include "model/PolicyCases.h"

namespace {

using namespace UsbPolicyTest;
using PolicyCases::Operation;
using PolicyCases::Query;

// Puts every shared case to a record and compares the answers with the model's. Each test boots a
// simulated firmware, puts a setup variable or another producer's record in place, and only then
// runs the driver's entry point, which has to find them there. ExpectTheModelsAnswers then queries
// the resulting record, and Describe spells out a query that went wrong.
std::string Describe(const Query &Q) {
  // Indexed by the numeric value of Q.Which, so the order must follow the Operation enumeration.
  static const char *const Names[] = {"GetSetupOption",  "GetControllerPolicy", "GetPortPolicy",
                                      "GetDevicePolicy", "GetDeviceSetting",    "GetControllerByIndex"};
  std::ostringstream Text;
  Text << Names[static_cast<unsigned>(Q.Which)] << std::hex << " selector 0x" << Q.Selector << " scope 0x" << Q.Scope
       << " controller 0x" << Q.ControllerId << " path";
  // Widened to unsigned because a stream would print a UINT8 as a character.
  for (UINT8 Byte : Q.PortPath) Text << ' ' << unsigned{Byte};
  Text << " vendor 0x" << Q.VendorId << " product 0x" << Q.ProductId << " class " << unsigned{Q.Class} << '/'
       << unsigned{Q.SubClass} << '/' << unsigned{Q.Protocol} << " interface 0x" << Q.Interface << " setting 0x"
       << Q.SettingId << " index 0x" << Q.Index << (Q.NoOutput ? " (no output)" : "");
  return Text.str();
}

void ExpectTheModelsAnswers(USB_POLICY_PROTOCOL *Record) {
  unsigned Mismatches = 0;
  const UINTN Asked = PolicyCases::Verify(Record, [&](const Query &Q, EFI_STATUS Got, EFI_STATUS Want,
                                                      const PolicyCases::Outputs &, const PolicyCases::Outputs &) {
    // Every mismatch is counted but only the first ten are described, which keeps a broken build's
    // log readable.
    if (++Mismatches <= 10) {
      ADD_FAILURE() << Describe(Q) << ": " << StatusText(Got) << ", the model says " << StatusText(Want)
                    << (Got == Want ? " (the outputs differ)" : "");
    }
  });
  EXPECT_EQ(0u, Mismatches) << "of " << Asked << " cases";
  // An empty case table would have no mismatches either, so the number of cases is checked too.
  EXPECT_GT(Asked, 100u);
}

class ConfiguredCases : public DriverTest {};

TEST_F(ConfiguredCases, ANewRecordAnswersAsTheModelSays) {
  struct {
    UINT8 Enable, SubOption;
  } const Setups[] = {{1, 2}, {0, 2}, {2, 5}};
  for (const auto &Setup : Setups) {
    SCOPED_TRACE(testing::Message() << "System bytes " << unsigned{Setup.Enable} << ", " << unsigned{Setup.SubOption});
    Sim::Firmware &F = Boot();
    F.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, SetupBytes(Setup.Enable, Setup.SubOption));
    ASSERT_STATUS(EFI_SUCCESS, RunEntry());
    // Exactly one record must exist before the next line takes the first.
    ASSERT_EQ(1u, Published().size());
    ExpectTheModelsAnswers(Published()[0]);
  }
}

TEST_F(ConfiguredCases, ATakenOverRecordAnswersFromItsOwnTables) {
  const bool WithTables[] = {true, false};
  for (bool Tables : WithTables) {
    SCOPED_TRACE(Tables ? "the producer's tables" : "no tables at all");
    Sim::Firmware &F = Boot();
    ForeignProducer Foreign(1, 7);
    if (!Tables) Foreign.DropTables();
    F.AddProtocol(gUsbPolicyProtocolGuid, &Foreign.Record);
    ASSERT_STATUS(EFI_SUCCESS, RunEntry());
    // The producer's own record is queried, since the driver takes it over in place.
    ExpectTheModelsAnswers(&Foreign.Record);
  }
}

}  // namespace
