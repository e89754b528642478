// SPDX-License-Identifier: BSD-2-Clause-Patent
// Nanoseconds per call of each operation of a driver image, loaded into this
// process and called through the record it published (Google Benchmark). A
// report, not a test: nothing here passes or fails on time.
//   policy_benchmark <image.efi> [--benchmark_... options]
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Cases.h"
#include "PublishedImage.h"

namespace {

void RunCase(benchmark::State &State, const UsbPolicyBench::Case *Which, USB_POLICY_PROTOCOL *Record) {
  USB_POLICY_PROTOCOL *This = Record;
  for (auto _ : State) {
    benchmark::DoNotOptimize(This);
    benchmark::DoNotOptimize(Which->Run(This));
  }
}

}  // namespace

int main(int Argc, char **Argv) {
  benchmark::Initialize(&Argc, Argv);
  if (Argc != 2) {
    std::fprintf(stderr, "usage: %s <image.efi> [--benchmark_... options]\n", Argv[0]);
    return 2;
  }
  UsbPolicyBench::PublishedImage Published(Argv[1]);
  if (!Published.Ready()) {
    std::fprintf(stderr, "%s\n", Published.Error().c_str());
    return 1;
  }
  for (const UsbPolicyBench::Case &One : UsbPolicyBench::Cases) {
    benchmark::RegisterBenchmark(One.Name, RunCase, &One, Published.Record());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
