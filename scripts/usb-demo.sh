#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The USB part of scripts/run.sh --usb, which sources this file: real QEMU
# USB devices for the demo, and the shell commands that show what the USB
# policy filter made of them. Run scripts/run.sh --usb, not this file.
#
# With the default board the machine holds
#   xHCI at 00:14.0 (ControllerId 0x00A0)
#     port 1  a USB stick (USB(0x0): path 00, not listed: allowed)
#     port 2  a keyboard  (USB(0x5), on the USB 2 half of the ports: allowed)
#     port 3  a hub       (USB(0x6): path 06, listed with policy 0: refused,
#             and with it the stick behind it on its port 1, path 06 00)
#   EHCI at 00:1D.0 (ControllerId 0x00E8)
#     port 2  a USB stick (USB(0x1): path 01, listed with policy 0: refused)
# The sticks are raw FAT images made with dosfstools and mtools, as any user
# can.

# Run rather than sourced: only --help.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  . "$(dirname "$0")/lib.sh"
  case ${1:-} in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $1" ;;
    *) usage_error "scripts/run.sh --usb sources this file: run that" ;;
  esac
fi

# usb_demo_machine WORK: writes the stick images into WORK and sets the
# array USB_DEMO_DEVICES to the QEMU arguments of the machine above.
usb_demo_machine() {
  local work=$1 tool name stick
  for tool in mkfs.fat mcopy; do
    command -v "$tool" >/dev/null ||
      { echo "run.sh: --usb makes FAT images with $tool: apt-get install dosfstools mtools" >&2; exit 1; }
  done
  for stick in "stick|the stick on xHCI port 1" "behind|the stick behind the hub" "ehci|the stick on EHCI port 2"; do
    name=${stick%%|*}
    truncate -s 1M "$work/$name.img"
    mkfs.fat -n "$(echo "$name" | tr a-z A-Z)" "$work/$name.img" >/dev/null
    printf 'hello from %s\r\n' "${stick#*|}" >"$work/hello.txt"
    mcopy -i "$work/$name.img" "$work/hello.txt" ::HELLO.TXT
  done
  USB_DEMO_DEVICES=(-device qemu-xhci,id=xhci,addr=0x14 -device ich9-usb-ehci1,id=ehci,addr=0x1d
    -drive "if=none,id=stick,format=raw,file=$work/stick.img" -device usb-storage,bus=xhci.0,port=1,drive=stick
    -device usb-kbd,bus=xhci.0,port=2
    -device usb-hub,bus=xhci.0,port=3
    -drive "if=none,id=behind,format=raw,file=$work/behind.img" -device usb-storage,bus=xhci.0,port=3.1,drive=behind
    -drive "if=none,id=ehci,format=raw,file=$work/ehci.img" -device usb-storage,bus=ehci.0,port=2,drive=ehci)
}

# The file system of the demo's own files: the sticks come first in the
# mapping, so the script looks for its files rather than naming fs0.
usb_demo_find_disk() {
  echo 'for %d in fs0 fs1 fs2 fs3 fs4 fs5 fs6 fs7'
  echo '  if exist %d:\usbpolicy.efi then'
  echo '    %d:'
  echo '  endif'
  echo 'endfor'
}

# What the demo shows once the drivers are there: the keys and decisions,
# the file systems left (the allowed stick's, and the demo's own disk), the
# device tree with the filter's names for what it holds, and the allowed
# stick's file.
usb_demo_commands() {
  echo 'usbpolicy scan'
  echo 'map -r'
  echo 'devtree'
  echo 'type fs0:\HELLO.TXT'
}
