#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs a fuzz target from its seed corpus without writing into the tree.
#
# usage: run-fuzzer.sh <fuzzer> <seed corpus> <runs | seconds followed by s> [output folder]
#        run-fuzzer.sh -h | --help
#   run-fuzzer.sh build-sanitize/tests/fuzz/fuzz_operations tests/fuzz/corpus/operations 20000
#   run-fuzzer.sh build-sanitize/tests/fuzz/fuzz_startup tests/fuzz/corpus/startup 600s
# New inputs go to <output folder>/corpus and any crash, leak or timeout
# file to <output folder> itself; both stay after the run, which says where.
# The folder defaults to <fuzzer>-run beside the fuzzer, and a later run
# goes on from the corpus it holds. The seeds are only read.
set -u
. "$(dirname "$0")/../../scripts/lib.sh"
for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
  esac
done
[ $# -ge 3 ] && [ $# -le 4 ] || usage_error "needs <fuzzer> <seed corpus> <runs | seconds followed by s>"
fuzzer=$1 seeds=$2 amount=$3
case $amount in *[!0-9s]* | s* | *s?* | '') usage_error "'$amount' is neither a number of runs nor of seconds (600s)" ;; esac
[ -x "$fuzzer" ] && [ -f "$fuzzer" ] || usage_error "no fuzzer $fuzzer"
[ -d "$seeds" ] || usage_error "no seed corpus folder $seeds"
out=${4:-$fuzzer-run}
mkdir -p "$out/corpus"
out=$(cd "$out" && pwd)
case $amount in
  *s) limit=(-max_total_time="${amount%s}") ;;
  *) limit=(-runs="$amount") ;;
esac
"$fuzzer" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$seeds" >"$out/log" 2>&1
status=$?
grep -E '^(#[0-9]+[[:space:]]+(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss_mb|INFO: seed corpus)' "$out/log"
echo "corpus: $out/corpus ($(find "$out/corpus" -type f | wc -l) inputs); log: $out/log"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$out/log"
  for crash in "$out"/crash-* "$out"/leak-* "$out"/timeout-*; do
    [ -e "$crash" ] && { echo "reproducer: $crash (hex):"; od -An -tx1 -v "$crash" | head -40; }
  done
fi
exit "$status"
