#!/usr/bin/env bash
# Runs a fuzz target from its seed corpus without writing into the tree.
#   run-fuzzer.sh <fuzzer> <seed corpus> <runs | seconds followed by s>
#   run-fuzzer.sh build-fuzz/tests/fuzz/fuzz_operations tests/fuzz/corpus/operations 20000
#   run-fuzzer.sh build-fuzz/tests/fuzz/fuzz_startup tests/fuzz/corpus/startup 600s
set -u
fuzzer=$1 seeds=$2 amount=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
case $amount in
  *s) limit=(-max_total_time="${amount%s}") ;;
  *) limit=(-runs="$amount") ;;
esac
# New inputs go to the scratch corpus (the first folder); the seeds are only read.
"$fuzzer" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/log" 2>&1
status=$?
grep -E '^(#[0-9]+[[:space:]]+(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss_mb|INFO: seed corpus)' "$work/log"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log"
  for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
    [ -e "$crash" ] && { echo "reproducer (hex):"; od -An -tx1 -v "$crash" | head -40; }
  done
fi
exit "$status"
