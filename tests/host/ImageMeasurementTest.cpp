// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shipped driver image, run over the simulated firmware with a TPM,
// measures exactly what the inspector predicts from the image alone: the
// same event data and the same hashed canonical form, for two settings of
// the setup bytes (which must give two different digests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/SimFirmware.h"
#include "Guid/SystemSetupVariable.h"
#include "tools/inspect/Evidence.h"
#include "tools/inspect/ImageLoader.h"

namespace {

using namespace UsbPolicyInspect;

struct SetupBytes {
  bool Present;
  UINT8 Enable, SubOption;
};

// What the shipped image measures when it runs over a firmware with a TPM.
Sim::Measurement Measured(const SetupBytes &Bytes) {
  LoadedImage Image(Pe::Load(USB_POLICY_DRIVER_IMAGE));
  EXPECT_TRUE(Image.Loaded()) << Image.Error();
  Sim::Firmware Firmware({.Tcg2 = true});
  if (Bytes.Present) {
    std::vector<UINT8> Data(SYSTEM_SETUP_DATA_SIZE, 0);
    Data[SYSTEM_SETUP_USB_ENABLE_OFFSET] = Bytes.Enable;
    Data[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = Bytes.SubOption;
    Firmware.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, Data);
  }
  EXPECT_EQ(EFI_SUCCESS, Image.EntryPoint()(Firmware.ImageHandle(), Firmware.SystemTable()));
  EXPECT_EQ(1u, Firmware.Measurements().size());
  return Firmware.Measurements().empty() ? Sim::Measurement{} : Firmware.Measurements()[0];
}

// The inspector's prediction, with the command's own output.
struct Predicted {
  MeasurementPrediction Event;
  std::vector<std::string> Lines;
};

Predicted Predict(const SetupBytes &Bytes) {
  Predicted P;
  DriverImage Driver;
  std::string Error;
  EXPECT_TRUE(FindDriver(USB_POLICY_DRIVER_IMAGE, PolicyDriverFileGuid(), Driver, Error)) << Error;
  USB_POLICY_MEASUREMENT_BLOCK Block;
  EXPECT_TRUE(FindMeasurementBlock(Driver, Block, Error)) << Error;
  RunRequest Request;
  Request.What = RunRequest::Job::Facts;
  Request.HasSetup = Bytes.Present;
  Request.SetupEnable = Bytes.Enable;
  Request.SetupSubOption = Bytes.SubOption;
  Request.Helper = INSPECT_PROGRAM;
  const RunResult Run = RunDriver(Driver, Request);
  EXPECT_EQ("", Run.Failure);
  P.Event = PredictMeasurement(Driver, Block, Run.Record);

  std::vector<std::string> Arguments = {"--quiet", "measurement", USB_POLICY_DRIVER_IMAGE};
  if (Bytes.Present) {
    Arguments.insert(Arguments.begin(), {"--setup", std::to_string(Bytes.Enable), std::to_string(Bytes.SubOption)});
  }
  const InspectorOutput Output = {[&](const std::string &Line) { P.Lines.push_back(Line); }, [](const std::string &) {},
                                  INSPECT_PROGRAM};
  EXPECT_EQ(0, Inspect(Arguments, Output));
  return P;
}

std::string LineStarting(const std::vector<std::string> &Lines, const std::string &Start) {
  for (const std::string &Line : Lines) {
    if (Line.rfind(Start, 0) == 0) return Line.substr(Start.size());
  }
  return "";
}

TEST(ShippedImage, MeasuresWhatTheInspectorPredicts) {
  const SetupBytes Settings[] = {{false, 0, 0}, {true, 1, 2}};
  std::vector<std::string> Digests;
  for (const SetupBytes &Bytes : Settings) {
    SCOPED_TRACE(Bytes.Present ? "System bytes 1 and 2" : "no System variable");
    const Sim::Measurement Event = Measured(Bytes);
    const Predicted P = Predict(Bytes);
    EXPECT_EQ(1u, Event.PcrIndex);
    EXPECT_EQ(0x0000000Au, Event.EventType);
    EXPECT_EQ(P.Event.EventData, Event.EventData);
    EXPECT_EQ(P.Event.Canonical, Event.Hashed);
    for (const char *Algorithm : {"sha1", "sha256", "sha384", "sha512"}) {
      EXPECT_EQ(DigestOf(Algorithm, Event.Hashed), LineStarting(P.Lines, std::string(Algorithm) + ": ")) << Algorithm;
    }
    Digests.push_back(LineStarting(P.Lines, "sha256: "));
  }
  EXPECT_NE(Digests[0], Digests[1]) << "other setup bytes, another digest";
}

TEST(InspectorDigests, AreTheStandardOnes) {
  // FIPS 180-2's "abc" examples.
  const std::vector<uint8_t> Abc = {'a', 'b', 'c'};
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", DigestOf("sha1", Abc));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", DigestOf("sha256", Abc));
  EXPECT_EQ("", DigestOf("md5", Abc));
}

}  // namespace
