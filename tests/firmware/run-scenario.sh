#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Boots OVMF in QEMU with one scenario's test application as the boot
# program and reports the verdict it prints over the serial port.
#
# usage: run-scenario.sh <application.efi> <scenario> [timeout seconds]
#        run-scenario.sh -h | --help
# Exit status 0 only when the application reported PASS and ended the VM
# through isa-debug-exit with the pass code. A firmware exception or the
# timeout ends the run at once as a failure.
#   OVMF_CODE, OVMF_VARS   the firmware and the variable store to copy
#   OVMF_SECURE_BOOT=1     the machine Secure Boot firmware needs
#   SCENARIO_DISK=DIR      files to put beside the application on its disk
#   SCENARIO_VARS=FILE     boot with this variable store itself, not a fresh
#                          copy, so that what one boot writes the next sees
# With EXPECT_FAULT=1 (the broken images' tests) it is the other way round:
# exit status 0 only for a page fault at the address that the application
# announced on a line "STRAY WRITE AT <address>" just before its write.
# With EXPECT_CHECK_FAILED=<check> (a negative control) exit status 0 only
# when the application reported FAIL and that check among its failures.
set -u
. "$(dirname "$0")/../../scripts/lib.sh"
for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
  esac
done
[ $# -ge 2 ] && [ $# -le 3 ] || usage_error "needs <application.efi> <scenario> [timeout seconds]"
app=$1
scenario=$2
limit=${3:-150}
case $limit in '' | *[!0-9]*) usage_error "the timeout is a number of seconds, not '$limit'" ;; esac
code=${OVMF_CODE:-$OVMF_STOCK_CODE}
vars=${OVMF_VARS:-$OVMF_STOCK_VARS}

for file in "$app" "$code" "$vars"; do
  [ -r "$file" ] || { echo "firmware $scenario: FAIL (missing $file)"; exit 1; }
done

work=$(mktemp -d)
trap 'kill "$qemu" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/disk/EFI/BOOT"
cp "$app" "$work/disk/EFI/BOOT/BOOTX64.EFI"
[ -n "${SCENARIO_DISK:-}" ] && cp -r "$SCENARIO_DISK"/. "$work/disk/"
store=${SCENARIO_VARS:-$work/vars.fd}
[ -n "${SCENARIO_VARS:-}" ] || cp "$vars" "$store"   # a fresh variable store for every boot
log=$work/serial.log
: >"$log"

start=$(date +%s)
qemu_machine "$code" "$store" "$work/disk" "$([ "${OVMF_SECURE_BOOT:-}" = 1 ] && echo secure)"
"${QEMU_MACHINE[@]}" -display none -vga none -monitor none -serial "file:$log" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 </dev/null >"$work/qemu.out" 2>&1 &
qemu=$!

verdict=""
while kill -0 "$qemu" 2>/dev/null; do
  if grep -q '!!!! X64 Exception' "$log"; then
    verdict="firmware exception"
    sleep 1   # the rest of the exception dump
    break
  fi
  if [ $(( $(date +%s) - start )) -ge "$limit" ]; then verdict="timeout after ${limit}s"; break; fi
  sleep 0.2
done
if [ -n "$verdict" ]; then
  kill "$qemu" 2>/dev/null
  wait "$qemu" 2>/dev/null
  rc=-1
else
  wait "$qemu"
  rc=$?
fi
elapsed=$(( $(date +%s) - start ))

# The application's own lines, without the firmware console's escape codes.
clean=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$log")
grep -E '^(SCENARIO|  check failed|  case of|answers checked|driver |conversions|status-code|no status-code|exiting|boot services|volume order|start order|STRAY|!!!!|ExceptionData|CR0)' <<<"$clean" || true
cat "$work/qemu.out" >&2

if [ "${EXPECT_FAULT:-0}" = 1 ]; then
  announced=$(grep -o 'STRAY WRITE AT 0x[0-9A-F]*' <<<"$clean" | head -1 | sed 's/.* 0x//')
  faulted=$(grep -o 'CR2 *- *[0-9a-fA-F]*' <<<"$clean" | head -1 | sed 's/.*- *//')
  if [ "$verdict" = "firmware exception" ] && grep -q '!!!! X64 Exception Type - 0E' <<<"$clean" &&
     [ -n "$announced" ] && [ -n "$faulted" ] && [ $((16#$announced)) -eq $((16#$faulted)) ]; then
    echo "firmware $scenario: PASS (page fault at the stray write, 0x$announced, ${elapsed}s)"
    exit 0
  fi
  echo "firmware $scenario: FAIL (expected a page fault at the stray write${announced:+ at 0x$announced}; got: ${verdict:-exit status $rc}${faulted:+, CR2 0x$faulted}, ${elapsed}s)"
  exit 1
fi

if [ -n "${EXPECT_CHECK_FAILED:-}" ]; then
  if [ -z "$verdict" ] && [ "$rc" -eq 35 ] && grep -q "SCENARIO $scenario: FAIL" <<<"$clean" &&
     grep -qxF "  check failed: $EXPECT_CHECK_FAILED" <<<"$clean"; then
    echo "firmware $scenario: PASS (failed as it must: $EXPECT_CHECK_FAILED, ${elapsed}s)"
    exit 0
  fi
  echo "firmware $scenario: FAIL (the check '$EXPECT_CHECK_FAILED' did not fail; ${verdict:-exit status $rc}, ${elapsed}s)"
  exit 1
fi

if [ -z "$verdict" ]; then
  if [ "$rc" -eq 33 ] && grep -q "SCENARIO $scenario: PASS" "$log"; then
    echo "firmware $scenario: PASS (${elapsed}s)"
    exit 0
  fi
  verdict="exit status $rc"
fi
echo "firmware $scenario: FAIL ($verdict, ${elapsed}s)"
exit 1
