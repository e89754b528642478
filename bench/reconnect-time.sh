#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# How long the UEFI shell's reconnect -r takes with sixteen USB sticks, with
# the filter and without it, on Debian's OVMF, as a report (nothing here is
# a test). The sticks sit behind two hubs on QEMU's xHCI, eight on each; the
# default board refuses some of their ports. The shell loads the platform
# support, the policy driver and the filter, runs reconnect -r once so that
# the filter decides, then times Rounds more between two echo markers, by
# when each marker reaches the serial log (polled every 20 ms).
#
# usage: bench/reconnect-time.sh [--filter FILE | --no-filter] [--rounds N] [UEFI_BUILD_FOLDER]
#   --filter FILE   the filter image to load (default: the build folder's)
#   --no-filter     load no filter: the firmware's own time
#   --rounds N      timed rounds (default 3)
#   -h, --help      this text
# UEFI_BUILD_FOLDER defaults to build/uefi.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
uefi=""
filter=""
load_filter=1
rounds=3
while [ $# -gt 0 ]; do
  case $1 in
    --filter) option_value filter "$@"; shift ;;
    --no-filter) load_filter=0 ;;
    --rounds) option_value rounds "$@"; shift ;;
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $1" ;;
    *) [ -z "$uefi" ] || usage_error "one build folder, not also $1"; uefi=$1 ;;
  esac
  shift
done
case $rounds in ''|*[!0-9]*|0) usage_error "--rounds needs a number of rounds, not '$rounds'" ;; esac
uefi=${uefi:-$root/build/uefi}
filter=${filter:-$uefi/UsbPolicyFilterDxe.efi}
for file in "$uefi/tools/QemuPlatformDxe.efi" "$uefi/UsbPolicyDxe.efi" "$filter"; do
  [ -r "$file" ] || usage_error "no $file"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disk"
cp "$uefi/tools/QemuPlatformDxe.efi" "$uefi/UsbPolicyDxe.efi" "$work/disk/"
[ "$load_filter" -eq 0 ] || cp "$filter" "$work/disk/UsbPolicyFilterDxe.efi"

# Blank sticks: a block device each, no file system to map.
devices=(-device qemu-xhci,id=xhci,addr=0x14 -device usb-hub,bus=xhci.0,port=1 -device usb-hub,bus=xhci.0,port=2)
for stick in $(seq 1 16); do
  truncate -s 1M "$work/stick$stick.img"
  hub=$(( (stick - 1) / 8 + 1 )) port=$(( (stick - 1) % 8 + 1 ))
  devices+=(-blockdev "driver=raw,node-name=stick$stick,file.driver=file,file.filename=$work/stick$stick.img"
            -device "usb-storage,bus=xhci.0,port=$hub.$port,drive=stick$stick")
done

{
  echo 'fs0:'
  echo 'load QemuPlatformDxe.efi'
  echo 'load UsbPolicyDxe.efi'
  [ "$load_filter" -eq 0 ] || echo 'load UsbPolicyFilterDxe.efi'
  echo 'reconnect -r'
  for round in $(seq 1 "$rounds"); do
    echo "echo RECONNECT-START-$round"
    echo 'reconnect -r'
    echo "echo RECONNECT-END-$round"
  done
  echo 'reset -s'
} | sed 's/$/\r/' >"$work/disk/startup.nsh"

ovmf_vars=${OVMF_VARS:-$OVMF_STOCK_VARS}
cp "$ovmf_vars" "$work/vars.fd"
qemu_machine "${OVMF_CODE:-$OVMF_STOCK_CODE}" "$work/vars.fd" "$work/disk"
log=$work/serial.log
: >"$log"
"${QEMU_MACHINE[@]}" "${devices[@]}" -display none -vga none -monitor none -serial "file:$log" </dev/null \
  >"$work/qemu.out" 2>&1 &
qemu=$!

# The time each marker first shows in the log.
declare -A seen
started=$(date +%s)
while kill -0 "$qemu" 2>/dev/null && [ $(( $(date +%s) - started )) -lt 600 ]; do
  now=$(date +%s.%N)
  for marker in $(grep -ao 'RECONNECT-[A-Z]*-[0-9]*' "$log" | sort -u); do
    [ -n "${seen[$marker]:-}" ] || seen[$marker]=$now
  done
  sleep 0.02
done
kill "$qemu" 2>/dev/null || true
wait "$qemu" 2>/dev/null || true

label=$([ "$load_filter" -eq 1 ] && echo "with ${filter#"$root"/}" || echo "without the filter")
for round in $(seq 1 "$rounds"); do
  start=${seen[RECONNECT-START-$round]:-} end=${seen[RECONNECT-END-$round]:-}
  if [ -z "$start" ] || [ -z "$end" ]; then
    echo "reconnect -r, 16 sticks, $label, round $round: no time (the markers did not both show)"
  else
    printf 'reconnect -r, 16 sticks, %s, round %s: %.2f s\n' "$label" "$round" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
  fi
done
