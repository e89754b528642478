#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The filter's instructions per decision, as a report (nothing here is a
# test): each case of bench/FilterDecisions.cpp under callgrind, run 1 and
# 101 times; the difference over 100 is one repetition's cost once the
# world is warm. Two figures per case: every instruction inside the count
# (the filter and the simulated firmware it calls), and the filter's own
# (functions whose source is under filter/); and the firmware calls of one
# repetition.
#
# usage: bench/filter-instructions.sh <filter_decisions program>
#   -h, --help   this text
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
program=""
for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
    *) [ -z "$program" ] || usage_error "one program, not also $argument"; program=$argument ;;
  esac
done
[ -x "$program" ] || usage_error "needs the filter_decisions program"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# counts <case> <repetitions>: "<all> <filter's own>" instructions.
counts() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" --toggle-collect=MeasuredFilterWork \
    "$program" "$1" "$2" >"$work/out" 2>/dev/null
  # (callgrind_annotate names files relative to the current folder.)
  (cd / && callgrind_annotate --inclusive=no --auto=no --threshold=100 "$work/cg.out" 2>/dev/null) |
    awk '/^ *[0-9,]+ .*PROGRAM TOTALS/ { gsub(",", "", $1); all = $1 }
         /^ *[0-9,]+ .*\/filter\/[A-Za-z]+\.(cpp|h):/ { gsub(",", "", $1); own += $1 }
         END { printf "%d %d\n", all, own }'
}

echo "| Case | Instructions (filter and firmware) | The filter's own | Firmware calls |"
echo "|---|---:|---:|---:|"
for name in $("$program" list); do
  read -r all1 own1 <<<"$(counts "$name" 1)"
  calls=$(awk '$1 == "firmware-calls" { print $2 }' "$work/out")
  read -r all101 own101 <<<"$(counts "$name" 101)"
  echo "| $name | $(( (all101 - all1) / 100 )) | $(( (own101 - own1) / 100 )) | $calls |"
done
