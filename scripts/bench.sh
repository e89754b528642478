#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Benchmarks and budgets, as a report (nothing here is a test):
#   - nanoseconds per call of each operation (Google Benchmark);
#   - instructions per call under callgrind, against the budget of 40 plus 8
#     per table entry scanned, and for PolicyEntryPoint on the new-record and
#     take-over paths against the simulated firmware;
#   - the driver image's file size and section sizes (budget 4 KiB).
#
# usage: scripts/bench.sh [REPORT]
#   REPORT       the report file (default build-bench/performance-report.md)
#   -h, --help   this text
# Build folder: build-bench/ (the bench preset), or $BENCH_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
report=""
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $1" ;;
    *) [ -z "$report" ] || usage_error "one report file, not also $1"; report=$1 ;;
  esac
  shift
done
ensure_packages "${USB_POLICY_PACKAGES[@]}" "${USB_POLICY_BENCH_PACKAGES[@]}"
build=${BENCH_DIR:-$root/build-bench}
report=${report:-$build/performance-report.md}
# (The bench preset compiles DWARF 4: valgrind 3.19 does not read the
# DWARF 5 that clang 14 writes by default.)
build_preset "$root" bench "$build" >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }

harness=$build/bench/policy_instructions
reps=1000
over=0
exec 3>"$report"
{
  echo "## Instructions per call (callgrind)"
  echo
  echo "| Case | Entries scanned | Instructions | Budget | |"
  echo "|---|---:|---:|---:|---|"
  while read -r name entries; do
    function=${name%%/*}
    valgrind --tool=callgrind --callgrind-out-file="$build/cg.out" --toggle-collect="$function" \
      "$harness" "$name" "$reps" >/dev/null 2>&1
    total=$(awk '/^(summary|totals):/ { print $2; exit }' "$build/cg.out")
    per=$(( total / reps ))
    budget=$(( 40 + 8 * entries ))
    mark="ok"
    if [ "$per" -gt "$budget" ]; then mark="**over**"; over=$((over + 1)); fi
    echo "| \`$name\` | $entries | $per | $budget | $mark |"
  done < <("$harness" list)
  echo
  echo "## PolicyEntryPoint (callgrind, simulated firmware)"
  echo
  echo "| Path | Instructions, all | in the driver's own code |"
  echo "|---|---:|---:|"
  for path in entry-new-record entry-take-over; do
    valgrind --tool=callgrind --callgrind-out-file="$build/cg.out" --toggle-collect=PolicyEntryPoint \
      "$harness" "$path" 100 >/dev/null 2>&1
    total=$(awk '/^(summary|totals):/ { print $2; exit }' "$build/cg.out")
    own=$(callgrind_annotate --inclusive=no --threshold=100 "$build/cg.out" 2>/dev/null |
      awk '/\/(driver|policy|uefi)\// { gsub(",", "", $1); sum += $1 } END { print sum + 0 }')
    echo "| $path | $(( total / 100 )) | $(( own / 100 )) |"
  done
  echo
  echo "## Driver image"
  echo
  image=$build/uefi/UsbPolicyDxe.efi
  size=$(stat -c %s "$image")
  echo "File size: $size bytes (budget 4096: $([ "$size" -le 4096 ] && echo ok || echo '**over**'))."
  echo
  echo "| Section | Virtual size | Raw size |"
  echo "|---|---:|---:|"
  llvm-readobj --sections "$image" |
    awk '/Name:/ { name = $2 } /VirtualSize:/ { virtual = $2 } /RawDataSize:/ { print name, virtual, $2 }' |
    while read -r name virtual raw; do echo "| $name | $((virtual)) | $raw |"; done
  largest=$(grep -h 'largest stack frame' "$build.log" | tail -1 | sed 's/^-- //')
  echo
  echo "Stack: $largest (limit 512)."
  echo
  echo "## Nanoseconds per call (Google Benchmark)"
  echo
  echo '```'
  "$build/bench/policy_benchmark" --benchmark_min_time=0.2 2>/dev/null | sed -n '/^Benchmark/,$p'
  echo '```'
} >&3
exec 3>&-
cat "$report"
echo
echo "report: $report ($over instruction budget(s) exceeded)"
