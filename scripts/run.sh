#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The main job: builds the driver and its tools, boots Debian's OVMF in QEMU
# into the built-in UEFI shell, loads the platform support driver and
# UsbPolicyDxe.efi, runs the demo script (scripts/demo.nsh: usbpolicy dump
# and queries with --explain) and powers the machine off. Prints a clean
# transcript of the shell session.
#
# usage: scripts/run.sh [options]
#   (no option)             the demo: a clean transcript of a UEFI shell session
#   --shell                 load the drivers and stay at the Shell> prompt
#                           (type your own usbpolicy queries; Ctrl-A X quits QEMU)
#   --gdb                   the same with QEMU's gdb stub on 127.0.0.1:1234: prints
#                           the gdb command that loads the driver's symbols at the
#                           base it was loaded at (see docs/testing.md, Debugging)
#   --install-boot-driver   register both drivers as Driver#### options with the
#                           shell's bcfg, then boot again on the same variables:
#                           loaded at boot, with no load command
#   --platform              boot the platform build instead (scripts/platform.sh:
#                           Debian's edk2 with our EDK2 package in its DXE volume),
#                           where the dispatcher has started the drivers: no load command
#   --usb                   real USB devices (xHCI and EHCI controllers, two sticks, a
#                           keyboard, a hub with a stick behind it) and the USB policy
#                           filter: usbpolicy scan, then map and devtree show what the
#                           filter refused and what works (see scripts/usb-demo.sh)
#   --no-build              use what is already built
#   --build-dir DIR         the build folder (default build/, or $BUILD_DIR)
#   -h, --help              this text
# OVMF_CODE and OVMF_VARS, when set, name the firmware to boot instead of
# Debian's stock OVMF.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

interactive=0
platform=0
usb=0
install_boot_driver=0
gdb_stub=()
build_first=1
build=${BUILD_DIR:-$root/build}
while [ $# -gt 0 ]; do
  case $1 in
    --shell) interactive=1 ;;
    --platform) platform=1 ;;
    --usb) usb=1 ;;
    --install-boot-driver) install_boot_driver=1 ;;
    --gdb) interactive=1; gdb_stub=(-gdb tcp:127.0.0.1:1234) ;;
    --no-build) build_first=0 ;;
    --build-dir) option_value build "$@"; shift ;;
    -h|--help) script_help; exit 0 ;;
    *) usage_error "unknown option $1" ;;
  esac
  shift
done
if [ "$install_boot_driver" -eq 1 ] && [ "$interactive" -eq 1 ]; then
  usage_error "--install-boot-driver boots twice and powers off: not with --shell or --gdb"
fi

# Only what this run needs: QEMU with OVMF, the build unless --no-build, and
# what --usb and --gdb add (scripts/platform.sh installs its own).
packages=("${USB_POLICY_RUN_PACKAGES[@]}")
[ "$build_first" -eq 1 ] && packages+=("${USB_POLICY_DEFAULT_BUILD_PACKAGES[@]}")
[ "$usb" -eq 1 ] && packages+=("${USB_POLICY_RUN_USB_PACKAGES[@]}")
[ ${#gdb_stub[@]} -gt 0 ] && packages+=(gdb)
ensure_packages "${packages[@]}"
if [ "$build_first" -eq 1 ]; then
  mkdir -p "$build"
  echo "building into $build (log: $build/build.log)..." >&2
  build_preset "$root" default "$build" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
fi

[ -d "$build/uefi" ] || { echo "run.sh: no UEFI build in $build (build it, or leave out --no-build)" >&2; exit 1; }
build=$(cd "$build" && pwd)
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
if [ "$usb" -eq 1 ]; then
  . "$root/scripts/usb-demo.sh"
  usb_demo_machine "$work"
  qemu+=("${USB_DEMO_DEVICES[@]}")
  [ "$platform" -eq 1 ] || cp "$uefi/UsbPolicyFilterDxe.efi" "$work/disk/"
fi

# Boots until the shell powers off and prints its session from the first
# prompt on to the last command, without the console's escape codes, the
# countdown and the closing reset (and, on the platform, the loaded-image
# listing trimmed to our two drivers).
boot_and_print() {
  : >"$work/serial.log"
  timeout 240 "${qemu[@]}" -display none -vga none -monitor none -serial "file:$work/serial.log" </dev/null ||
    { echo "run.sh: QEMU did not power off in time" >&2; exit 1; }
  shell_session "$work/serial.log" "$platform" "$usb"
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
  if [ "$usb" -eq 1 ]; then usb_demo_find_disk; else echo 'fs0:'; fi
  if [ "$platform" -eq 1 ]; then
    # Nothing is loaded by hand: the images that carry the two drivers' names
    # were started by the dispatcher from the firmware volume.
    echo 'echo "No load commands: the DXE dispatcher started the drivers from the firmware volume."'
    echo 'echo "Loaded images (the listing trimmed to ours; the handle numbers give the start order):"'
    echo 'dh -p LoadedImage'
  else
    echo 'load QemuPlatformDxe.efi'
    echo 'load UsbPolicyDxe.efi'
    if [ "$usb" -eq 1 ]; then
      # Loaded by hand, the filter decides at the next connect.
      echo 'load UsbPolicyFilterDxe.efi'
      echo 'reconnect -r'
    fi
  fi
  if [ "$interactive" -eq 1 ]; then
    if [ "$platform" -eq 1 ] && [ ${#gdb_stub[@]} -gt 0 ]; then
      echo 'echo "For gdb: dh -v <the handle of LoadedImage(UsbPolicyDxe) above> shows its ImageBase."'
    fi
    echo 'echo "UsbPolicyDxe is loaded. Try: usbpolicy --help, usbpolicy dump,"'
    echo 'echo "  usbpolicy port 0 0xA0 2 --explain.  reset -s powers off; Ctrl-A X quits QEMU."'
  elif [ "$usb" -eq 1 ]; then
    usb_demo_commands
    echo 'reset -s'
  else
    grep -v -e '^$' -e '^#' "$root/scripts/demo.nsh"
    echo 'reset -s'
  fi
} | sed 's/$/\r/' >"$work/disk/startup.nsh"

# The gdb command that loads the driver's symbol file at BASE, the address
# the firmware loaded the image at (every address in the symbol file is an
# offset in the image). gdb runs in the tree's top folder, where the symbol
# file's source paths start.
gdb_command() {
  printf "gdb -ex 'target remote 127.0.0.1:1234' -ex 'add-symbol-file %s -o %s' -ex 'break GetPortPolicy' -ex continue" \
    "${uefi#"$root"/}/UsbPolicyDxe.debug" "$1"
}

# Waits until the console shows where the driver was loaded (the shell's
# load line, or dh -v's listing of its loaded image) and prints the gdb
# command with that base. The terminal is QEMU's, in raw mode: lines end
# with CR LF.
print_gdb_command_when_loaded() {
  local base=""
  while [ -z "$base" ]; do
    sleep 1
    base=$(sed -e 's/\x1b\[[0-9;?=]*[A-Za-z]//g' -e 's/\r//g' "$work/serial.log" 2>/dev/null | awk '
      /^Image .*UsbPolicyDxe\.efi. loaded at [0-9A-Fa-f]+ - Success/ { sub(/.* loaded at /, ""); sub(/ .*/, ""); print; exit }
      /FilePath\.*:/ { ours = 0 }
      /PdbFileName\.*: *UsbPolicyDxe\.pdb/ { ours = 1 }
      ours && /ImageBase\.*: *[0-9A-Fa-f]+/ { sub(/.*: */, ""); print; exit }')
  done
  printf '\r\nrun.sh: UsbPolicyDxe.efi is loaded at 0x%s. In another terminal:\r\n  cd %s\r\n  %s\r\n\r\n' \
    "$base" "$root" "$(gdb_command "0x$base")"
}

if [ "$interactive" -eq 1 ]; then
  # Not exec: the script stays, so that its exit removes the work folder.
  if [ ${#gdb_stub[@]} -eq 0 ]; then
    "${qemu[@]}" -nographic
    exit
  fi
  {
    echo "run.sh: QEMU's gdb stub listens on 127.0.0.1:1234. The command, in $root:"
    echo "  $(gdb_command '<base>')"
    if [ "$platform" -eq 1 ]; then
      echo "<base> is where the dispatcher loaded the driver at boot: at the Shell> prompt, dh -p LoadedImage"
      echo "gives the handle of LoadedImage(UsbPolicyDxe) and dh -v <handle> its ImageBase; this script then"
      echo "prints the command with it."
    else
      echo "<base> is where the shell's load put the driver (\"Image 'FS0:\\UsbPolicyDxe.efi' loaded at <base>\");"
      echo "this script prints the command with it once the shell has loaded the driver."
    fi
  } >&2
  # The console as -nographic has it (serial and monitor on this terminal,
  # Ctrl-A X quits), with a copy in the log that the watcher reads.
  : >"$work/serial.log"
  print_gdb_command_when_loaded &
  watcher=$!
  trap 'kill "$watcher" 2>/dev/null; rm -rf "$work"' EXIT
  "${qemu[@]}" -display none -chardev "stdio,id=console,mux=on,logfile=$work/serial.log" -serial chardev:console \
    -mon chardev=console
  exit
fi

echo "booting OVMF in QEMU; the shell runs the demo after its 5-second countdown..." >&2
boot_and_print
