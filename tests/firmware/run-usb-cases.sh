#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The USB filter's on-target cases (UsbFilterTest.cpp) on real QEMU USB
# devices, in the machine tests/boards/UsbFilterCases.h describes: six USB
# sticks (raw FAT images made here, as any user can), two hubs, a keyboard
# and an audio device with two interfaces, on an xHCI controller at 00:14.0
# and an EHCI controller at 00:1D.0. Two boots, each its own setting of the
# board; PASS only when both pass.
#
# usage: run-usb-cases.sh <uefi build folder> stock|platform
#        run-usb-cases.sh -h | --help
#   stock      Debian's OVMF: the programs load the test board's policy
#              driver and the filter by hand
#   platform   the firmware of OVMF_CODE and OVMF_VARS, whose volume holds
#              them (a platform build of the test package): the dispatcher
#              starts them, and the two boots share one variable store
#   USB_FILTER_LEFT_OUT=1   the filter image is not put on the disk (stock):
#                           every case must then fail
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib.sh"
for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
  esac
done
[ $# -eq 2 ] || usage_error "needs <uefi build folder> stock|platform"
uefi=$1
firmware=$2
case $firmware in stock|platform) ;; *) usage_error "no firmware '$firmware' (stock or platform)" ;; esac
for tool in mkfs.fat mcopy; do
  command -v "$tool" >/dev/null || { echo "firmware usb-filter: FAIL (no $tool: install dosfstools and mtools)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disk"

# The sticks: 1 MiB FAT volumes, each with HELLO.TXT naming its stick.
for stick in A B C D E F; do
  image=$work/stick$stick.img
  truncate -s 1M "$image"
  mkfs.fat -n "STICK$stick" "$image" >/dev/null || { echo "firmware usb-filter: FAIL (mkfs.fat)"; exit 1; }
  printf 'stick %s\n' "$stick" >"$work/hello.txt"
  mcopy -i "$image" "$work/hello.txt" ::HELLO.TXT || { echo "firmware usb-filter: FAIL (mcopy)"; exit 1; }
done
stick() { echo "-drive if=none,id=stick$1,format=raw,file=$work/stick$1.img -device usb-storage,bus=$2,port=$3,drive=stick$1"; }
devices="-device qemu-xhci,id=xhci,addr=0x14 -device ich9-usb-ehci1,id=ehci,addr=0x1d
  $(stick A xhci.0 1) $(stick B xhci.0 2)
  -device usb-hub,bus=xhci.0,port=3 $(stick C xhci.0 3.1) $(stick D xhci.0 3.2)
  -device usb-kbd,bus=xhci.0,port=3.3 -audiodev none,id=audio -device usb-audio,bus=xhci.0,port=3.4,audiodev=audio
  -device usb-hub,bus=xhci.0,port=4 $(stick E xhci.0 4.1)
  $(stick F ehci.0 1)"
export SCENARIO_DEVICES=$(echo $devices)

apps=$uefi/tests/firmware
if [ "$firmware" = stock ]; then
  [ "${USB_FILTER_LEFT_OUT:-0}" = 1 ] || cp "$uefi/UsbPolicyFilterDxe.efi" "$work/disk/"
  export SCENARIO_DISK=$work/disk
  boot1=$apps/UsbFilterTest-stock-1.efi boot2=$apps/UsbFilterTest-stock-2.efi
else
  # One variable store for both boots: the first writes the setting the
  # second boots with.
  cp "${OVMF_VARS:?}" "$work/vars.fd"
  export SCENARIO_VARS=$work/vars.fd
  boot1=$apps/UsbFilterTest-platform-1.efi boot2=$apps/UsbFilterTest-platform-2.efi
fi

status=0
"$here/run-scenario.sh" "$boot1" usb-filter 180 || status=1
"$here/run-scenario.sh" "$boot2" usb-filter-strict 180 || status=1
exit $status
