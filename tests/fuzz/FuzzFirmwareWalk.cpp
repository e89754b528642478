// SPDX-License-Identifier: BSD-2-Clause-Patent
// The inspector's reading of its input, which nothing vouches for: the
// fuzzer's bytes are walked as a PE image, an FFS file, a volume or a flash
// image (volumes, files, sections, LZMA streams), the policy driver's PE
// image is checked for loading and its board descriptor read. Nothing may be
// read out of bounds (the sanitizers stop the run), and every run ends
// either with a driver that the loader can place and a descriptor whose
// counts and name are sound, or with a named error.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/inspect/DriverImage.h"

namespace {

void Require(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace UsbPolicyInspect;
  // Small decoding limits keep each run short; the checks are the same.
  WalkLimits Limits;
  Limits.MaximumStream = size_t{1} << 20;
  Limits.MaximumDecoded = size_t{4} << 20;
  Limits.MaximumDecoderMemory = size_t{16} << 20;
  const std::vector<uint8_t> Input(Data, Data + Size);
  DriverImage Driver;
  std::string Error;
  if (!FindDriverIn(Input, "input", PolicyDriverFileGuid(), Driver, Error, Limits)) {
    Require(Error.rfind("input: ", 0) == 0 && Error.size() > 7);
    return 0;
  }
  Require(Error.empty());
  Require(Pe::LoadProblem(Driver.Pe).empty());
  Require(!Driver.Board.empty() && Driver.Board.size() < sizeof Driver.Descriptor.Board);
  for (const char C : Driver.Board) Require(C > 0x20 && C < 0x7F);
  Require(Driver.Descriptor.Size == sizeof(USB_POLICY_BOARD_DESCRIPTOR));
  Require(SameGuid(Driver.File.Name, PolicyDriverFileGuid()));
  return 0;
}
