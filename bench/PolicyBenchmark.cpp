// SPDX-License-Identifier: BSD-2-Clause-Patent
// Nanoseconds per call of each operation (Google Benchmark). A report, not a
// test: nothing here passes or fails on time.
#include <benchmark/benchmark.h>

#include "Cases.h"

namespace {

void RunCase(benchmark::State &State, const UsbPolicyBench::Case *Which) {
  USB_POLICY_PROTOCOL Record = UsbPolicyBench::BuiltinRecord();
  USB_POLICY_PROTOCOL *This = &Record;
  for (auto _ : State) {
    benchmark::DoNotOptimize(This);
    benchmark::DoNotOptimize(Which->Run(This));
  }
}

const bool Registered = [] {
  for (const UsbPolicyBench::Case &One : UsbPolicyBench::Cases) {
    benchmark::RegisterBenchmark(One.Name, RunCase, &One);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
