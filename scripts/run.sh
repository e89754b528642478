#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The main job: builds the driver and its tools, boots Debian's OVMF in QEMU
# into the built-in UEFI shell, loads the platform support driver and
# UsbPolicyDxe.efi, runs the demo script (scripts/demo.nsh: usbpolicy dump
# and queries with --explain) and powers the machine off. Prints a clean
# transcript of the shell session.
usage() {
  cat <<'USAGE'
usage: scripts/run.sh [options]
  (no option)             the demo: a clean transcript of a UEFI shell session
  --shell                 load the drivers and stay at the Shell> prompt
                          (type your own usbpolicy queries; Ctrl-A X quits QEMU)
  --install-boot-driver   register both drivers as Driver#### options with the
                          shell's bcfg, then boot again on the same variables:
                          loaded at boot, with no load command
  --gdb                   with --shell: QEMU's gdb stub on 127.0.0.1:1234
                          (see the README's debugging section)
  --platform              boot the platform build instead (scripts/platform.sh:
                          Debian's edk2 with our EDK2 package in its DXE volume),
                          where the dispatcher has started the drivers: no load command
  --no-build              use what is already built
  --build-dir DIR         the build folder (default build/, or $BUILD_DIR)
  -h, --help              this text
OVMF_CODE and OVMF_VARS, when set, name the firmware to boot instead of
Debian's stock OVMF.
USAGE
}
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

interactive=0
platform=0
install_boot_driver=0
gdb_stub=()
build_first=1
build=${BUILD_DIR:-$root/build}
while [ $# -gt 0 ]; do
  case $1 in
    --shell) interactive=1 ;;
    --platform) platform=1 ;;
    --install-boot-driver) install_boot_driver=1 ;;
    --gdb) gdb_stub=(-gdb tcp:127.0.0.1:1234) ;;
    --no-build) build_first=0 ;;
    --build-dir) build=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$build_first" -eq 1 ]; then
  ensure_packages "${USB_POLICY_PACKAGES[@]}"
  mkdir -p "$build"
  echo "building into $build (log: $build/build.log)..." >&2
  build_preset "$root" default "$build" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
fi

uefi=$build/uefi
code=${OVMF_CODE:-$OVMF_STOCK_CODE}
vars=${OVMF_VARS:-$OVMF_STOCK_VARS}
if [ "$platform" -eq 1 ]; then
  echo "building (or taking from the cache) the platform firmware with $uefi/edk2/UsbPolicyPkg..." >&2
  firmware=$("$root/scripts/platform.sh" --profile stock --package "$uefi/edk2/UsbPolicyPkg")
  code=$firmware/OVMF_CODE.fd
  vars=$firmware/OVMF_VARS.fd
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disk"
cp "$uefi/tools/usbpolicy.efi" "$uefi/tools/usbpolicy.man" "$work/disk/"
[ "$platform" -eq 1 ] || cp "$uefi/tools/QemuPlatformDxe.efi" "$uefi/UsbPolicyDxe.efi" "$work/disk/"
cp "$vars" "$work/vars.fd"

qemu_machine "$code" "$work/vars.fd" "$work/disk"
qemu=("${QEMU_MACHINE[@]}" "${gdb_stub[@]}")

# Boots until the shell powers off and prints its session from the first
# prompt on to the last command, without the console's escape codes, the
# countdown and the closing reset (and, on the platform, the loaded-image
# listing trimmed to our two drivers).
boot_and_print() {
  : >"$work/serial.log"
  timeout 240 "${qemu[@]}" -display none -vga none -monitor none -serial "file:$work/serial.log" </dev/null ||
    { echo "run.sh: QEMU did not power off in time" >&2; exit 1; }
  shell_session "$work/serial.log" "$platform"
}

if [ "$install_boot_driver" -eq 1 ]; then
  # First boot: two driver options, the platform support first (the policy
  # driver needs its allocator). Second boot, same variable store: BDS has
  # loaded both before the shell starts.
  printf '%s\r\n' 'fs0:' \
    'bcfg driver add 0 fs0:\QemuPlatformDxe.efi "QEMU platform support"' \
    'bcfg driver add 1 fs0:\UsbPolicyDxe.efi "USB policy"' \
    'bcfg driver dump' 'reset -s' >"$work/disk/startup.nsh"
  echo "first boot: registering the Driver#### options..." >&2
  boot_and_print
  printf '%s\r\n' 'fs0:' 'usbpolicy dump' 'usbpolicy port 0 0x00A0 0x02 --explain' 'reset -s' \
    >"$work/disk/startup.nsh"
  echo "second boot, same variables: no load command..." >&2
  boot_and_print
  exit 0
fi

{
  echo 'fs0:'
  if [ "$platform" -eq 1 ]; then
    # Nothing is loaded by hand: the images that carry the two drivers' names
    # were started by the dispatcher from the firmware volume.
    echo 'echo "No load commands: the DXE dispatcher started both drivers from the firmware volume."'
    echo 'echo "Loaded images (the listing trimmed to ours; the handle numbers give the start order):"'
    echo 'dh -p LoadedImage'
  else
    echo 'load QemuPlatformDxe.efi'
    echo 'load UsbPolicyDxe.efi'
  fi
  if [ "$interactive" -eq 1 ]; then
    echo 'echo "UsbPolicyDxe is loaded. Try: usbpolicy --help, usbpolicy dump,"'
    echo 'echo "  usbpolicy port 0 0xA0 2 --explain.  reset -s powers off; Ctrl-A X quits QEMU."'
  else
    grep -v -e '^$' -e '^#' "$root/scripts/demo.nsh"
    echo 'reset -s'
  fi
} | sed 's/$/\r/' >"$work/disk/startup.nsh"

if [ "$interactive" -eq 1 ]; then
  exec "${qemu[@]}" -nographic
fi

echo "booting OVMF in QEMU; the shell runs the demo after its 5-second countdown..." >&2
boot_and_print
