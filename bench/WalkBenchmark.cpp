// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the inspector's walk of an input costs per section (Google
// Benchmark): a file of many empty sections, alone in a volume and nested
// in volumes inside LZMA sections as a flash image nests its drivers. A
// report, not a test: nothing here passes or fails on time.
//   walk_benchmark [--benchmark_... options]
#include <benchmark/benchmark.h>

#include "FirmwareBuilder.h"
#include "tools/inspect/FirmwareFiles.h"

namespace {

using namespace InspectTest;

const EFI_GUID Wanted = {0x5F9F4A2F, 0xA7D1, 0x483D, {0x83, 0xAA, 0x6A, 0x66, 0xB4, 0xB0, 0x58, 0x2E}};

// Count empty sections in one file, in a volume inside Depth levels of a
// volume-image file holding an LZMA section holding the volume.
Bytes Nested(size_t Count, unsigned Depth) {
  Bytes Input = Volume({File(Wanted, Sections(std::vector<Bytes>(Count, Section(EFI_SECTION_RAW, {}))))});
  const EFI_GUID Outer = {0x9E21FD93, 0x9C72, 0x4C15, {0x8C, 0x4B, 0xE7, 0x7F, 0x1D, 0xB2, 0xD7, 0x92}};
  FileOptions VolumeImage;
  VolumeImage.Type = 0x0B;  // EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE
  for (unsigned Level = 0; Level < Depth; ++Level) {
    Input = Volume({File(Outer, LzmaSection(Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Input)), VolumeImage)});
  }
  return Input;
}

void WalkSections(benchmark::State &State) {
  const size_t Count = static_cast<size_t>(State.range(0));
  const Bytes Input = Nested(Count, static_cast<unsigned>(State.range(1)));
  for (auto _ : State) benchmark::DoNotOptimize(UsbPolicyInspect::WalkFirmware(Input, Wanted));
  State.counters["per section"] = benchmark::Counter(
      static_cast<double>(Count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(WalkSections)
    ->ArgNames({"sections", "depth"})
    ->Args({100000, 0})
    ->Args({100000, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
