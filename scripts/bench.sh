#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Benchmarks and budgets, as a report (nothing here is a test), all measured
# on built images loaded into a host process (bench/):
#   - instructions per call of each operation under callgrind, counted inside
#     the driver's image and inside an image of a plain transcription of the
#     operations (bench/PlainOperations.cpp, same start-up code and flags), on
#     the default board and on a board with 16 times its counts, where each
#     scan's exact cost per entry is measured too; the budgets: on the default
#     board no more than the plain count plus the driver's added NULL checks,
#     per entry at or below the plain cost;
#   - instructions of PolicyEntryPoint on the new-record and take-over paths
#     against the simulated firmware;
#   - the driver image's file size and section sizes (budget 4 KiB);
#   - nanoseconds per call of each operation of both images (Google Benchmark).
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

driver=$build/uefi/UsbPolicyDxe.efi
plain=$build/uefi/bench/PlainPolicyDxe.efi
driver16=$build/uefi/bench/UsbPolicyDxe16x.efi
plain16=$build/uefi/bench/PlainPolicyDxe16x.efi
harness=$build/bench/image_instructions
harness16=$build/bench/image_instructions_16x

# instructions <function> <harness> <image> <what> [calls]
# What the image executed while callgrind collected inside <function> of the
# harness: the instructions at the addresses the image was loaded at, which
# the harness prints (callgrind sees no symbols for the image's code).
instructions() {
  local function=$1 range
  range=$(valgrind --tool=callgrind --callgrind-out-file="$build/cg.out" --toggle-collect="$function" \
    --dump-instr=yes --dump-line=no --compress-pos=no --compress-strings=no "${@:2}" </dev/null 2>/dev/null |
    awk '$1 == "image" { print $2, $3 }')
  awk -v first="${range% *}" -v end="${range#* }" -f "$root/bench/ImageInstructions.awk" "$build/cg.out"
}

# per_call <harness> <image> <case>: one call's instructions. A case runs
# once and 1000 times; the second count must be exactly 1000 times the first
# (no call costs what another does not), or the figure is marked.
per_call() {
  local one many
  one=$(instructions MeasuredCalls "$1" "$2" "$3" 1)
  many=$(instructions MeasuredCalls "$1" "$2" "$3" 1000)
  if [ "$many" -eq $((one * 1000)) ]; then echo "$one"; else echo "$one (varies: $many per 1000)"; fi
}

# verdict <figure> <limit> <count>...: "ok" when the driver's figure is
# within its limit and each count repeated exactly.
verdict() {
  if [ "$1" -le "$2" ] && [[ "${*:3}" != *varies* ]]; then echo ok; else echo "**over**"; fi
}

exec 3>"$report"
{
  echo "## Instructions per call, on the images (callgrind)"
  echo
  echo "Default board. Allowed: the plain transcription's count plus what the NULL checks cost"
  echo "that the driver adds on the path: a test and a branch each, and one instruction to make"
  echo "EFI_INVALID_PARAMETER where the operation's rules never return it (bench/Cases.h)."
  echo
  echo "| Case | Entries scanned | Plain | Driver | Checks | Allowed | |"
  echo "|---|---:|---:|---:|---:|---:|---|"
  while read -r name entries allowance; do
    p=$(per_call "$harness" "$plain" "$name")
    d=$(per_call "$harness" "$driver" "$name")
    allowed=$((${p%% *} + allowance))
    echo "| \`$name\` | $entries | $p | $d | $allowance | $allowed | $(verdict "${d%% *}" "$allowed" "$p" "$d") |"
  done < <("$harness" "$driver" list)
  echo
  echo "16-times board (bench/boards/Default16x.h). Per entry here: the whole call's count over"
  echo "the entries it scans, fixed costs included; the budget is on the exact figure below."
  echo
  echo "| Case | Entries scanned | Plain | Driver | Plain per entry | Driver per entry |"
  echo "|---|---:|---:|---:|---:|---:|"
  while read -r name entries _; do
    p=$(per_call "$harness16" "$plain16" "$name")
    d=$(per_call "$harness16" "$driver16" "$name")
    pe="" de=""
    if [ "$entries" -gt 0 ]; then
      pe=$(awk -v a="${p%% *}" -v n="$entries" 'BEGIN { printf "%.2f", a / n }')
      de=$(awk -v a="${d%% *}" -v n="$entries" 'BEGIN { printf "%.2f", a / n }')
    fi
    echo "| \`$name\` | $entries | $p | $d | $pe | $de |"
  done < <("$harness16" "$driver16" list)
  echo
  echo "Per entry, exactly: two calls that are answered by the same entry of the first and of"
  echo "the last copy of entries the 16-times board adds run the same code and differ only in"
  echo "the entries scanned before the answer. Their difference divided by the entries between"
  echo "is one entry's cost; the driver's must be at or below the plain transcription's."
  echo
  echo "| Cases | Entries between | Plain | Driver | Plain per entry | Driver per entry | |"
  echo "|---|---:|---:|---:|---:|---:|---|"
  while read -r near entries_near _ && read -r far entries_far _; do
    between=$((entries_far - entries_near))
    pn=$(per_call "$harness16" "$plain16" "$near")
    pf=$(per_call "$harness16" "$plain16" "$far")
    dn=$(per_call "$harness16" "$driver16" "$near")
    df=$(per_call "$harness16" "$driver16" "$far")
    p=$((${pf%% *} - ${pn%% *}))
    d=$((${df%% *} - ${dn%% *}))
    pe=$(awk -v a="$p" -v n="$between" 'BEGIN { printf "%.2f", a / n }')
    de=$(awk -v a="$d" -v n="$between" 'BEGIN { printf "%.2f", a / n }')
    echo "| \`$near\`, \`${far#*/}\` | $between | $p | $d | $pe | $de | $(verdict "$d" "$p" "$pn" "$pf" "$dn" "$df") |"
  done < <("$harness16" "$driver16" list-per-entry)
  echo
  echo "## PolicyEntryPoint (callgrind, simulated firmware)"
  echo
  echo "| Path | Instructions in the image | outside it (the simulated firmware, the harness's call) |"
  echo "|---|---:|---:|"
  for path in entry-new-record entry-take-over; do
    own=$(instructions MeasuredEntry "$harness" "$driver" "$path")
    all=$(awk '/^(summary|totals):/ { print $2; exit }' "$build/cg.out")
    echo "| $path | $own | $((all - own)) |"
  done
  echo
  echo "## Driver image"
  echo
  size=$(stat -c %s "$driver")
  echo "File size: $size bytes (budget 4096: $([ "$size" -le 4096 ] && echo ok || echo '**over**'))."
  echo "The plain transcription's image: $(stat -c %s "$plain") bytes."
  echo
  echo "| Section | Virtual size | Raw size |"
  echo "|---|---:|---:|"
  llvm-readobj --sections "$driver" |
    awk '/Name:/ { name = $2 } /VirtualSize:/ { virtual = $2 } /RawDataSize:/ { print name, virtual, $2 }' |
    while read -r name virtual raw; do echo "| $name | $((virtual)) | $raw |"; done
  largest=$(grep -h 'largest stack frame' "$build.log" | tail -1 | sed 's/^-- //')
  echo
  echo "Stack: $largest (limit 512)."
  echo
  echo "## Nanoseconds per call (Google Benchmark, on the images)"
  for image in "$plain" "$driver"; do
    echo
    echo "$(basename "$image"):"
    echo
    echo '```'
    "$build/bench/policy_benchmark" "$image" --benchmark_min_time=0.2 2>/dev/null | sed -n '/^Benchmark/,$p'
    echo '```'
  done
  echo
  echo "## The inspector's walk of an input, per section (Google Benchmark)"
  echo
  echo '```'
  "$build/bench/walk_benchmark" --benchmark_min_time=0.2 2>/dev/null | sed -n '/^Benchmark/,$p'
  echo '```'
} >&3
exec 3>&-
cat "$report"
echo
echo "report: $report ($(grep -c '\*\*over\*\*' "$report" || true) budget(s) missed)"
