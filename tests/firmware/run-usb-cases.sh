#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The USB filter's on-target cases (UsbFilterTest.cpp) on real QEMU USB
# devices, in the machine tests/boards/UsbFilterCases.h describes: six USB
# sticks (raw FAT images made here, as any user can), two hubs, two
# keyboards and an audio device with two interfaces, on an xHCI controller
# at 00:14.0 and an EHCI controller at 00:1D.0 with its UHCI companion at
# 00:1D.1. The program asks for hot-unplug and re-plug through a request
# port (an isa-debugcon at 0x4F0); this script passes each device_del and
# device_add to QEMU's monitor. PASS only when every boot passes.
#
# usage: run-usb-cases.sh <uefi build folder> stock|platform|platform-default|platform-no-record
#        run-usb-cases.sh -h | --help
#   stock               Debian's OVMF: the programs load the filter, then the
#                       test board's policy driver, by hand (boots 1 and 2)
#   platform            the firmware of OVMF_CODE and OVMF_VARS, whose volume
#                       holds them (a platform build of the test package): the
#                       dispatcher starts them, and boots 1 and 2 share one
#                       variable store
#   platform-default    a platform build of the default board (boot 3)
#   platform-no-record  a platform build whose policy driver fails (boot 4)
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
[ $# -eq 2 ] || usage_error "needs <uefi build folder> stock|platform|platform-default|platform-no-record"
uefi=$1
firmware=$2
case $firmware in
  stock|platform|platform-default|platform-no-record) ;;
  *) usage_error "no firmware '$firmware' (stock, platform, platform-default or platform-no-record)" ;;
esac
for tool in mkfs.fat mcopy; do
  command -v "$tool" >/dev/null || { echo "firmware usb-filter: FAIL (no $tool: install dosfstools and mtools)"; exit 1; }
done

work=$(mktemp -d)
forwarder=""
trap '[ -z "$forwarder" ] || kill "$forwarder" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/disk"

# The sticks: 1 MiB FAT volumes, each with HELLO.TXT naming its stick. As
# block nodes, not -drive: a device_del would take a -drive's backend with it.
for stick in A B C D E F; do
  image=$work/stick$stick.img
  truncate -s 1M "$image"
  mkfs.fat -n "STICK$stick" "$image" >/dev/null || { echo "firmware usb-filter: FAIL (mkfs.fat)"; exit 1; }
  printf 'stick %s\n' "$stick" >"$work/hello.txt"
  mcopy -i "$image" "$work/hello.txt" ::HELLO.TXT || { echo "firmware usb-filter: FAIL (mcopy)"; exit 1; }
done
stick() {
  echo "-blockdev driver=raw,node-name=stick$1,file.driver=file,file.filename=$work/stick$1.img
        -device usb-storage,bus=$2,port=$3,drive=stick$1,id=usbstick$1"
}

# QEMU's monitor on two FIFOs, which this shell holds open both ways so
# that neither side ever waits for the other to open them; what the monitor
# answers stays unread. The program's requests arrive in a file, a byte at
# a time: each whole line that names device_del or device_add goes to the
# monitor.
mkfifo "$work/monitor.in" "$work/monitor.out"
exec 7<>"$work/monitor.out" 8<>"$work/monitor.in"
: >"$work/requests"
forward() {
  local handled=0 lines command arguments
  while :; do
    lines=$(wc -l <"$work/requests")
    while [ "$handled" -lt "$lines" ]; do
      handled=$((handled + 1))
      read -r command arguments <<<"$(sed -n "${handled}p" "$work/requests")"
      case $command in
        device_del|device_add)
          echo "usb cases: $command $arguments" >&2
          printf '%s %s\n' "$command" "$arguments" >&8 ;;
      esac
    done
    sleep 0.2
  done
}
forward &
forwarder=$!

devices="-device qemu-xhci,id=xhci,addr=0x14
  -device ich9-usb-ehci1,id=ehci,addr=0x1d.0,multifunction=on
  -device ich9-usb-uhci1,id=uhci,masterbus=ehci.0,firstport=0,addr=0x1d.1
  $(stick A xhci.0 1) $(stick B xhci.0 2)
  -device usb-hub,bus=xhci.0,port=3 $(stick C xhci.0 3.1) $(stick D xhci.0 3.2)
  -device usb-kbd,bus=xhci.0,port=3.3 -audiodev none,id=audio -device usb-audio,bus=xhci.0,port=3.4,audiodev=audio
  -device usb-hub,bus=xhci.0,port=4 $(stick E xhci.0 4.1)
  $(stick F ehci.0 1) -device usb-kbd,bus=ehci.0,port=2
  -chardev pipe,id=monitor,path=$work/monitor -mon chardev=monitor,mode=readline
  -chardev file,id=requests,path=$work/requests -device isa-debugcon,iobase=0x4f0,chardev=requests"
export SCENARIO_DEVICES=$(echo $devices)

apps=$uefi/tests/firmware
boots=()
case $firmware in
  stock)
    [ "${USB_FILTER_LEFT_OUT:-0}" = 1 ] || cp "$uefi/UsbPolicyFilterDxe.efi" "$work/disk/"
    export SCENARIO_DISK=$work/disk
    boots=("$apps/UsbFilterTest-stock-1.efi usb-filter" "$apps/UsbFilterTest-stock-2.efi usb-filter-strict")
    ;;
  platform)
    # One variable store for both boots: the first writes the setting the
    # second boots with.
    cp "${OVMF_VARS:?}" "$work/vars.fd"
    export SCENARIO_VARS=$work/vars.fd
    boots=("$apps/UsbFilterTest-platform-1.efi usb-filter" "$apps/UsbFilterTest-platform-2.efi usb-filter-strict")
    ;;
  platform-default) boots=("$apps/UsbFilterTest-platform-3.efi usb-filter-companion") ;;
  platform-no-record) boots=("$apps/UsbFilterTest-platform-4.efi usb-filter-no-record") ;;
esac

status=0
for boot in "${boots[@]}"; do
  read -r program scenario <<<"$boot"
  "$here/run-scenario.sh" "$program" "$scenario" 420 || status=1
done
exit $status
