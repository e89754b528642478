// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy-inspect measurement: the policy driver's TPM event, predicted
// in the parent from what a confined run read of the record, with the
// driver's own serializer, and its digests for the four banks a TPM may use.
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "tools/inspect/Evidence.h"

namespace UsbPolicyInspect {

namespace {

// Predicts the measurement event and its digests from two sources: the measurement block in the
// image's file bytes and the facts a run of the driver reports. RunMeasurement looks for the block
// before it starts the run, so an image without a usable block ends with ExitInput and is not run
// for nothing. PredictMeasurement then joins both into one policy view, from which the canonical
// form and the event data are written, and DigestOf hashes the canonical form.
const char *const Program = "usbpolicy-inspect";

std::string HexBytes(const std::vector<uint8_t> &Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Text;
  for (const uint8_t Byte : Bytes) {
    Text += Digits[Byte >> 4];
    Text += Digits[Byte & 0xF];
  }
  return Text;
}

// The top 16 bits, the next 8 and the low 8 are printed in decimal: 0x0001020A gives "1.2.10".
std::string Version(uint32_t Packed) {
  return std::to_string(Packed >> 16) + "." + std::to_string((Packed >> 8) & 0xFF) + "." +
         std::to_string(Packed & 0xFF);
}

}  // namespace

bool FindMeasurementBlock(const DriverImage &Driver, USB_POLICY_MEASUREMENT_BLOCK &Block, std::string &Error) {
  const uint8_t Signature[8] = USB_POLICY_MEASUREMENT_BLOCK_SIGNATURE;
  // Asking for room for the whole block, not just its signature, is what keeps the copy below
  // inside the file's bytes.
  const std::vector<size_t> Offsets = Pe::ReadOnlyOccurrences(Driver.Pe, Signature, sizeof Signature, 8, sizeof Block);
  if (Offsets.size() != 1) {
    Error = Driver.Source + (Offsets.empty() ? ": no measurement block: the image's read-only data holds no USBPOLMB "
                                               "block (a driver built before images were measured)"
                                             : ": more than one measurement block in the image");
    return false;
  }
  // Copied rather than cast, as the match is aligned to its section's start and the file offset
  // itself need not be aligned.
  std::memcpy(&Block, Driver.Pe.Bytes.data() + Offsets[0], sizeof Block);
  // All three must match exactly, since the layout is read as this build declares it. Block is
  // already overwritten here, so a caller may use it only when the result is true.
  if (Block.Size != sizeof Block || Block.Revision != USB_POLICY_MEASUREMENT_BLOCK_REVISION ||
      Block.MeasurementVersion != USB_POLICY_MEASUREMENT_VERSION) {
    Error = Driver.Source + ": a measurement block of " + std::to_string(Block.Size) + " bytes, revision " +
            std::to_string(Block.Revision) + ", canonical form version " + std::to_string(Block.MeasurementVersion) +
            ", which this inspector does not read";
    return false;
  }
  return true;
}

MeasurementPrediction PredictMeasurement(const DriverImage &Driver, const USB_POLICY_MEASUREMENT_BLOCK &Block,
                                         const RecordFacts &Record) {
  // The view holds pointers to the descriptor, the block and the table bytes, so Driver, Block and
  // Record must stay alive and unchanged until both writers below are done.
  UsbPolicy::MeasuredPolicy Policy = {&Driver.Descriptor, &Block, Record.SetupEnable, Record.SetupSubOption, {}};
  for (unsigned Table = 0; Table < UsbPolicy::PolicyTable::Count; ++Table) {
    const std::optional<std::vector<uint8_t>> &Bytes = Record.Tables[Table];
    // A present table of no entries still needs a pointer that is not NULL.
    static const uint8_t Empty = 0;
    // An empty vector's data() may be null, which would make a present table look like an absent
    // one.
    Policy.Tables[Table] = !Bytes.has_value() ? nullptr : Bytes->empty() ? &Empty : Bytes->data();
  }
  MeasurementPrediction Prediction;
  Prediction.Block = Block;
  // The size is computed first, and the same view then fills a buffer of exactly that length; the
  // event carries that length too.
  Prediction.Canonical.resize(UsbPolicy::CanonicalFormSize(Policy));
  UsbPolicy::WriteCanonicalForm(Policy, Prediction.Canonical.data(), Prediction.Canonical.size());
  USB_POLICY_MEASUREMENT_EVENT Event;
  UsbPolicy::WriteMeasurementEvent(Policy, static_cast<UINT32>(Prediction.Canonical.size()), Event);
  const uint8_t *EventBytes = reinterpret_cast<const uint8_t *>(&Event);
  Prediction.EventData.assign(EventBytes, EventBytes + sizeof Event);
  return Prediction;
}

std::string DigestOf(const std::string &Algorithm, const std::vector<uint8_t> &Bytes) {
  const EVP_MD *Method = Algorithm == "sha1"     ? EVP_sha1()
                         : Algorithm == "sha256" ? EVP_sha256()
                         : Algorithm == "sha384" ? EVP_sha384()
                         : Algorithm == "sha512" ? EVP_sha512()
                                                 : nullptr;
  // An unknown algorithm name and a failed digest both give an empty string.
  if (Method == nullptr) return "";
  // The buffer has room for the longest digest and is cut to the length reported: 32 bytes for
  // sha256, so 64 hex digits.
  std::vector<uint8_t> Digest(EVP_MAX_MD_SIZE);
  unsigned Length = 0;
  if (EVP_Digest(Bytes.data(), Bytes.size(), Digest.data(), &Length, Method, nullptr) != 1) return "";
  Digest.resize(Length);
  return HexBytes(Digest);
}

int RunMeasurement(const std::vector<std::string> &Words, const InspectorOptions &Options,
                   const InspectorOutput &Output) {
  if (Words.size() != 1) {
    Output.Err(std::string(Program) + ": measurement reads one input: measurement INPUT (try --help)");
    return ExitUsage;
  }
  DriverImage Driver;
  std::string Error;
  if (!FindDriver(Words[0], Options.File, Driver, Error)) {
    Output.Err(std::string(Program) + ": " + Error);
    return ExitInput;
  }
  // This goes to standard error, so standard output carries only the prediction.
  if (!Options.Quiet) Output.Err(std::string(Program) + ": " + Driver.Picked());
  USB_POLICY_MEASUREMENT_BLOCK Block;
  if (!FindMeasurementBlock(Driver, Block, Error)) {
    Output.Err(std::string(Program) + ": " + Error);
    return ExitInput;
  }
  RunRequest Request;
  Request.What = RunRequest::Job::Facts;
  Request.HasSetup = Options.HasSetup;
  Request.SetupEnable = Options.SetupEnable;
  Request.SetupSubOption = Options.SetupSubOption;
  Request.Limits = Options.Limits;
  Request.Helper = Options.Helper;
  const RunResult Run = RunDriver(Driver, Request);
  // An empty Failure is the only sign of success; Run.Record is used only after this check.
  if (!Run.Failure.empty()) {
    Output.Err(std::string(Program) + ": " + Driver.Source + ": " + Run.Failure);
    return ExitImage;
  }
  const MeasurementPrediction P = PredictMeasurement(Driver, Block, Run.Record);
  // H points into P.Canonical, so P must outlive it and its bytes must not be resized.
  const USB_POLICY_CANONICAL_HEADER &H = *reinterpret_cast<const USB_POLICY_CANONICAL_HEADER *>(P.Canonical.data());
  char Line[160];
  Output.Out("event: PCR 1, EV_PLATFORM_CONFIG_FLAGS (0x0000000A)");
  Output.Out("event data (" + std::to_string(P.EventData.size()) + " bytes): " + HexBytes(P.EventData));
  Output.Out("  \"USB policy\", version " + std::to_string(USB_POLICY_MEASUREMENT_VERSION) + ", board " + Driver.Board +
             ", driver " + Version(Block.DriverVersion) + ", canonical form of " + std::to_string(P.Canonical.size()) +
             " bytes");
  std::snprintf(Line, sizeof Line,
                "canonical form: SetupEnable 0x%02X, SetupSubOption 0x%02X, CombineSubOption 0x%X, tables present "
                "0x%02X, filter scope 0x%X, without a record the filter %s",
                H.SetupEnable, H.SetupSubOption, H.CombineSubOption, H.TablesPresent, H.FilterScope,
                H.FilterWithoutPolicy == USB_POLICY_FILTER_ALLOWS_WITHOUT_POLICY ? "allows" : "refuses");
  Output.Out(Line);
  // The digests cover the canonical form, not the event data printed above, so hashing those
  // printed bytes gives different values.
  for (const char *Algorithm : {"sha1", "sha256", "sha384", "sha512"}) {
    Output.Out(std::string(Algorithm) + ": " + DigestOf(Algorithm, P.Canonical));
  }
  return 0;
}

}  // namespace UsbPolicyInspect
