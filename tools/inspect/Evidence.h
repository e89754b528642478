// SPDX-License-Identifier: BSD-2-Clause-Patent
// The inspector's two commands about what a machine can show: the TPM
// event the policy driver logs, predicted from its image (measurement), and
// the filter's decision log as the operating system reads it (log).
#ifndef USB_POLICY_TOOLS_INSPECT_EVIDENCE_H_
#define USB_POLICY_TOOLS_INSPECT_EVIDENCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "policy/PolicyMeasurement.h"
#include "tools/inspect/ConfinedRun.h"
#include "tools/inspect/DriverImage.h"
#include "tools/inspect/Inspector.h"

namespace UsbPolicyInspect {

// The event the driver logs for the record a run of it published.
struct MeasurementPrediction {
  USB_POLICY_MEASUREMENT_BLOCK Block = {};
  std::vector<uint8_t> EventData;  // the event's data
  std::vector<uint8_t> Canonical;  // what the TPM hashes
};

// The image's measurement block: its signature 8-byte aligned in read-only
// data, exactly once, of a revision this build reads. On false, Error says
// what is wrong.
bool FindMeasurementBlock(const DriverImage &Driver, USB_POLICY_MEASUREMENT_BLOCK &Block, std::string &Error);

// The event, with the serializer the driver measures with, over what a run
// read of the record (its setup bytes and its tables at the descriptor's
// counts).
MeasurementPrediction PredictMeasurement(const DriverImage &Driver, const USB_POLICY_MEASUREMENT_BLOCK &Block,
                                         const RecordFacts &Record);

// A digest of Bytes with "sha1", "sha256", "sha384" or "sha512", in
// lower-case hexadecimal; empty for another name.
std::string DigestOf(const std::string &Algorithm, const std::vector<uint8_t> &Bytes);

// usbpolicy-inspect measurement INPUT (an InspectorCommand: Words are the
// words after "measurement").
int RunMeasurement(const std::vector<std::string> &Words, const InspectorOptions &Options,
                   const InspectorOutput &Output);
// usbpolicy-inspect log [-sfo] FILE (the words after "log").
int RunLog(const std::vector<std::string> &Words, const InspectorOptions &Options, const InspectorOutput &Output);

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_EVIDENCE_H_
