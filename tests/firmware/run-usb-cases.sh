#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The USB filter's on-target cases (UsbFilterTest.cpp) on real QEMU USB
# devices. Each boot has its machine: an xHCI controller at 00:14.0 and an
# EHCI controller at 00:1D.0 with its UHCI companion at 00:1D.1, and
# USB sticks (raw FAT images made here, as any user can), hubs, keyboards
# and other devices on them:
#   cases        the machine tests/boards/UsbFilterCases.h describes: six
#                sticks, two hubs, two keyboards and an audio device with two
#                interfaces (boots 1 to 4)
#   front-panel  the policy source tests/board/sources/QemuFrontPanel.toml:
#                a USB 3 stick on the front connector (port=1) and one on
#                port=2; a stick, a keyboard and a full-speed tablet on the
#                EHCI's ports (boot 5); then a USB 2 hub with a keyboard
#                behind it on the front connector and another on port=2 (boot 6)
#   allow-list   a stick on port=1, a hub on port=2 with a keyboard and a
#                stick behind it, a stick and a full-speed tablet on the
#                EHCI's ports: scanned from the shell (scan), then booted with
#                a mouse behind the hub too (boot 7)
# The program asks for hot-unplug and re-plug through a request port (an
# isa-debugcon at 0x4F0); this script passes each device_del and device_add
# to QEMU's monitor. PASS only when every boot passes.
#
# usage: run-usb-cases.sh <uefi build folder> <run> [folder]
#        run-usb-cases.sh -h | --help
#   stock               Debian's OVMF: the programs load the filter, then the
#                       test board's policy driver, by hand (boots 1 and 2)
#   platform            the firmware of OVMF_CODE and OVMF_VARS, whose volume
#                       holds them (a platform build of the test package): the
#                       dispatcher starts them, and boots 1 and 2 share one
#                       variable store
#   platform-default    a platform build of the default board (boot 3)
#   platform-no-record  a platform build whose policy driver fails (boot 4)
#   front-panel         Debian's OVMF, the source's policy driver loaded by
#                       hand (boots 5 and 6)
#   platform-front-panel  a platform build with the source's policy driver
#   scan FOLDER         Debian's OVMF: the shell, with the build's policy
#                       driver loaded and no filter, saves usbpolicy -sfo scan
#                       of the allow-list machine to its disk; the file is
#                       copied to FOLDER/scan.txt
#   allow-list FOLDER   Debian's OVMF, FOLDER/UsbPolicyDxe.efi (the driver of
#                       the source generated from the scan) loaded by hand
#                       (boot 7)
#   platform-allow-list a platform build with that driver (boot 7)
#   USB_FILTER_LEFT_OUT=1   the filter image is not put on the disk (stock,
#                           front-panel, allow-list): every case must then fail
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib.sh"
for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
  esac
done
[ $# -ge 2 ] || usage_error "needs <uefi build folder> <run> [folder]"
uefi=$1
firmware=$2
folder=${3:-}
case $firmware in
  stock|platform|platform-default|platform-no-record|front-panel|platform-front-panel|platform-allow-list)
    [ $# -eq 2 ] || usage_error "$firmware takes no folder" ;;
  scan|allow-list) [ $# -eq 3 ] || usage_error "$firmware needs a folder" ;;
  *) usage_error "no run '$firmware' (see --help for the runs)" ;;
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

# The machines. QEMU's xHCI puts a USB 3 device on port=N at root port N-1
# and a USB 2 one (a hub, a keyboard) at N+3. On the EHCI, only ports 1 and 2
# have the UHCI as companion (firstport=0, two ports): a full-speed-only
# device (the tablet, a hub) must go there, and EDK2's EHCI driver hands it
# to the UHCI; QEMU's sticks and keyboard are high-speed devices and stay on
# the EHCI.
controllers="-device qemu-xhci,id=xhci,addr=0x14
  -device ich9-usb-ehci1,id=ehci,addr=0x1d.0,multifunction=on
  -device ich9-usb-uhci1,id=uhci,masterbus=ehci.0,firstport=0,addr=0x1d.1"
requests="-chardev pipe,id=monitor,path=$work/monitor -mon chardev=monitor,mode=readline
  -chardev file,id=requests,path=$work/requests -device isa-debugcon,iobase=0x4f0,chardev=requests"
machine() {
  local devices
  case $1 in
    cases) devices="$(stick A xhci.0 1) $(stick B xhci.0 2)
      -device usb-hub,bus=xhci.0,port=3 $(stick C xhci.0 3.1) $(stick D xhci.0 3.2)
      -device usb-kbd,bus=xhci.0,port=3.3 -audiodev none,id=audio -device usb-audio,bus=xhci.0,port=3.4,audiodev=audio
      -device usb-hub,bus=xhci.0,port=4 $(stick E xhci.0 4.1)
      $(stick F ehci.0 1) -device usb-kbd,bus=ehci.0,port=2" ;;
    front-panel-sticks) devices="$(stick A xhci.0 1) $(stick B xhci.0 2)
      -device usb-wacom-tablet,bus=ehci.0,port=1 -device usb-kbd,bus=ehci.0,port=2 $(stick F ehci.0 3)" ;;
    front-panel-hubs) devices="-device usb-hub,bus=xhci.0,port=1 -device usb-kbd,bus=xhci.0,port=1.1
      -device usb-hub,bus=xhci.0,port=2 -device usb-kbd,bus=xhci.0,port=2.1" ;;
    scanned|scanned-and-mouse) devices="$(stick A xhci.0 1)
      -device usb-hub,bus=xhci.0,port=2 -device usb-kbd,bus=xhci.0,port=2.1 $(stick B xhci.0 2.2)
      -device usb-wacom-tablet,bus=ehci.0,port=1 $(stick F ehci.0 3)"
      [ "$1" = scanned ] || devices+=" -device usb-mouse,bus=xhci.0,port=2.3" ;;
  esac
  echo $controllers $devices $requests
}

# scan: the shell on a raw FAT disk (not QEMU's fat:rw: folder, whose
# writes cannot be trusted to come back): the platform support and the
# build's policy driver loaded, no filter, so every device is enumerated;
# the scan in standard format written as the shell writes a redirection
# (UTF-16 with a byte-order mark), and its status echoed for this script.
scan() {
  local out=$1 disk=$work/tools.img log=$work/serial.log index replaced=0 file
  mkdir -p "$out" || { echo "firmware usb-scan: FAIL (cannot make $out)"; exit 1; }
  {
    echo 'for %d in fs0 fs1 fs2 fs3 fs4 fs5 fs6 fs7'
    echo '  if exist %d:\usbpolicy.efi then'
    echo '    %d:'
    echo '  endif'
    echo 'endfor'
    echo 'load QemuPlatformDxe.efi'
    echo 'load UsbPolicyDxe.efi'
    echo 'usbpolicy -sfo scan > scan.txt'
    echo 'echo "scan status %lasterror%"'
    echo 'reset -s'
  } | sed 's/$/\r/' >"$work/startup.nsh"
  truncate -s 8M "$disk"
  mkfs.fat -n TOOLS "$disk" >/dev/null || { echo "firmware usb-scan: FAIL (mkfs.fat)"; exit 1; }
  for file in "$uefi/tools/usbpolicy.efi" "$uefi/tools/usbpolicy.man" "$uefi/tools/QemuPlatformDxe.efi" \
              "$uefi/UsbPolicyDxe.efi" "$work/startup.nsh"; do
    mcopy -i "$disk" "$file" :: || { echo "firmware usb-scan: FAIL (mcopy $file)"; exit 1; }
  done
  cp "$OVMF_STOCK_VARS" "$work/vars.fd"
  qemu_machine "$OVMF_STOCK_CODE" "$work/vars.fd" "$work/disk"
  for index in "${!QEMU_MACHINE[@]}"; do
    if [ "${QEMU_MACHINE[$index]}" = "format=raw,file=fat:rw:$work/disk" ]; then
      QEMU_MACHINE[$index]="format=raw,file=$disk"
      replaced=1
    fi
  done
  [ "$replaced" -eq 1 ] || { echo "firmware usb-scan: FAIL (no folder disk in the machine to replace)"; exit 1; }
  read -r -a devices <<<"$(machine scanned)"
  : >"$log"
  timeout 240 "${QEMU_MACHINE[@]}" "${devices[@]}" -display none -vga none -monitor none -serial "file:$log" \
    </dev/null >"$work/qemu.out" 2>&1
  local rc=$?
  cat "$work/qemu.out" >&2
  if [ "$rc" -ne 0 ] || grep -q '!!!! X64 Exception' "$log" || ! serial_text "$log" | grep -qx 'scan status 0x0'; then
    serial_text "$log" | tail -40
    echo "firmware usb-scan: FAIL (QEMU status $rc; the shell's scan did not end with status 0x0)"
    exit 1
  fi
  mcopy -n -i "$disk" ::SCAN.TXT "$out/scan.txt" || { echo "firmware usb-scan: FAIL (no SCAN.TXT on the disk)"; exit 1; }
  echo "firmware usb-scan: PASS ($(wc -c <"$out/scan.txt") bytes in $out/scan.txt)"
  exit 0
}

apps=$uefi/tests/firmware
boots=()
case $firmware in
  stock|front-panel|allow-list)
    [ "${USB_FILTER_LEFT_OUT:-0}" = 1 ] || cp "$uefi/UsbPolicyFilterDxe.efi" "$work/disk/"
    export SCENARIO_DISK=$work/disk
    ;;
esac
case $firmware in
  scan) scan "$folder" ;;
  stock)
    boots=("$apps/UsbFilterTest-stock-1.efi usb-filter cases" "$apps/UsbFilterTest-stock-2.efi usb-filter-strict cases")
    ;;
  platform)
    # One variable store for both boots: the first writes the setting the
    # second boots with.
    cp "${OVMF_VARS:?}" "$work/vars.fd"
    export SCENARIO_VARS=$work/vars.fd
    boots=("$apps/UsbFilterTest-platform-1.efi usb-filter cases"
           "$apps/UsbFilterTest-platform-2.efi usb-filter-strict cases")
    ;;
  platform-default) boots=("$apps/UsbFilterTest-platform-3.efi usb-filter-companion cases") ;;
  platform-no-record) boots=("$apps/UsbFilterTest-platform-4.efi usb-filter-no-record cases") ;;
  front-panel|platform-front-panel)
    # The programs load the policy driver from their disk (stock).
    [ "$firmware" = platform-front-panel ] || cp "$apps/UsbPolicyDxe-front-panel.efi" "$work/disk/UsbPolicyDxe.efi"
    which=${firmware%front-panel}
    which=${which:-stock-}
    boots=("$apps/UsbFilterTest-${which}5.efi usb-front-panel front-panel-sticks"
           "$apps/UsbFilterTest-${which}6.efi usb-front-panel-hubs front-panel-hubs")
    ;;
  allow-list)
    cp "$folder/UsbPolicyDxe.efi" "$work/disk/" || { echo "firmware usb-allow-list: FAIL (no driver in $folder)"; exit 1; }
    boots=("$apps/UsbFilterTest-stock-7.efi usb-allow-list scanned-and-mouse")
    ;;
  platform-allow-list) boots=("$apps/UsbFilterTest-platform-7.efi usb-allow-list scanned-and-mouse") ;;
esac

status=0
for boot in "${boots[@]}"; do
  read -r program scenario machine <<<"$boot"
  SCENARIO_DEVICES=$(machine "$machine") "$here/run-scenario.sh" "$program" "$scenario" 420 || status=1
done
exit $status
