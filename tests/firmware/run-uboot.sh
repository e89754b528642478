#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Boots Debian's U-Boot (u-boot-qemu, its qemu-x86_64 build as the BIOS of
# QEMU's PC machine) and drives its serial console: stops the autoboot, then
# sends one command at a time at the "=> " prompt, each once the previous one
# has given the prompt back. Every step is an EFI image, put on a raw FAT
# disk on IDE and started from there:
#     load ide 0:1 ${loadaddr} <file>
#     bootefi ${loadaddr}
#
#   run-uboot.sh <scenario> <step>...
# A step FILE must come back to the prompt with no failure reported (a driver
# whose entry returned EFI_SUCCESS then stays resident); FILE=N must come back
# with U-Boot's "## Application failed, r = N", N being the status's code
# without the error bit, in decimal as U-Boot prints it (9 for
# EFI_OUT_OF_RESOURCES; U-Boot then unloads the image). The last step is the
# test program. Exit status 0 only when it printed "SCENARIO <scenario>:
# PASS" and ended the machine through isa-debug-exit with the pass code.
#
#   run-uboot.sh --demo <build folder> <Shell.efi>
# The demo (scripts/demo.nsh) in the UEFI shell started from U-Boot,
# which loads the two drivers by hand: prints the shell's session as
# scripts/run.sh does (check-demo.sh checks it).
#
# U-Boot's 64-bit CPU exception handling ends in a reset, which -no-reboot
# turns into QEMU's end: QEMU ending without the test program's exit code,
# or a second U-Boot banner, is reported as a reset during the last command
# sent. Every run is bounded by a timeout.
#   UBOOT_ROM        the firmware (default Debian's, $UBOOT_ROM of lib.sh)
#   UBOOT_TIMEOUT    seconds for the whole run (default 120)
#   UBOOT_QEMU_ARGS  more QEMU arguments, to debug: "-d int -D int.log" logs
#                    every interrupt and exception with the registers
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/lib.sh"
case ${1:-} in
  -h|--help) script_help; exit 0 ;;
  --demo) ;;
  -*) usage_error "unknown option $1" ;;
esac
rom=${UBOOT_ROM:-$UBOOT_ROM}
limit=${UBOOT_TIMEOUT:-120}

work=$(mktemp -d)
qemu=""
reader=""
cleanup() {
  [ -n "$qemu" ] && kill "$qemu" 2>/dev/null
  [ -n "$reader" ] && kill "$reader" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/disk"

demo=0
if [ "${1:-}" = --demo ]; then
  demo=1
  [ $# -eq 3 ] || usage_error "--demo takes the build folder and Shell.efi"
  build=$2
  scenario=shell-demo
  uefi=$build/uefi
  cp "$uefi/tools/usbpolicy.efi" "$uefi/tools/usbpolicy.man" "$work/disk/" || exit 1
  # What scripts/run.sh has the shell run: the drivers loaded by hand, the
  # demo, and the power-off.
  {
    echo 'fs0:'
    echo 'load QemuPlatformDxe.efi'
    echo 'load UsbPolicyDxe.efi'
    grep -v -e '^$' -e '^#' "$root/scripts/demo.nsh"
    echo 'reset -s'
  } | sed 's/$/\r/' >"$work/disk/startup.nsh"
  # The shell loads the drivers itself: U-Boot starts only the shell.
  files=("$uefi/tools/QemuPlatformDxe.efi" "$uefi/UsbPolicyDxe.efi")
  steps=("$3")
else
  [ $# -ge 2 ] || usage_error "needs the scenario and at least one step"
  scenario=$1
  steps=("${@:2}")
  files=()
fi
fail() { echo "u-boot $scenario: FAIL ($1, $(( $(date +%s) - start ))s)"; exit 1; }
start=$(date +%s)

for step in "${steps[@]}"; do files+=("${step%=*}"); done
for file in "$rom" "${files[@]}"; do
  [ -r "$file" ] || fail "missing $file"
done
for file in "${files[@]}"; do cp "$file" "$work/disk/"; done

# ---- The disk: an MBR with one partition of type EFI system (0xEF) from
# 1 MiB on, formatted FAT16 and filled by mtools, without root or loop
# devices. U-Boot takes that partition as its EFI system partition and keeps
# its variable file there. (A QEMU "fat:" folder disk gives back garbled
# data after U-Boot writes to it.)
disk=$work/disk.img
disk_mib=33
truncate -s "${disk_mib}M" "$disk"
le32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
sectors=$(( (disk_mib - 1) * 2048 ))
{ printf '\000\376\377\377\357\376\377\377'; le32 2048; le32 "$sectors"; } |
  dd of="$disk" bs=1 seek=446 conv=notrunc status=none
printf '\125\252' | dd of="$disk" bs=1 seek=510 conv=notrunc status=none
mkfs.fat -F 16 --offset 2048 -n USBPOLICY "$disk" $((sectors / 2)) >/dev/null || fail "mkfs.fat"
mcopy -i "$disk@@1M" "$work/disk"/* :: || fail "mcopy"

# ---- The machine, its console on a pair of FIFOs ----
log=$work/serial.log
mkfifo "$work/console.in" "$work/console.out"
: >"$log"
cat "$work/console.out" >>"$log" &
reader=$!
qemu_machine "$rom" - "$disk" uboot
# shellcheck disable=SC2086 # UBOOT_QEMU_ARGS is a list of words
"${QEMU_MACHINE[@]}" -display none -vga none -monitor none \
  -chardev "pipe,id=console,path=$work/console" -serial chardev:console \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 ${UBOOT_QEMU_ARGS:-} </dev/null >"$work/qemu.out" 2>&1 &
qemu=$!
exec 3<>"$work/console.in"

# Waits until the console, after byte OFFSET of the log, shows a line that
# matches the extended regular expression PATTERN, in its text without escape
# sequences. Fails (status 1) once QEMU has ended, U-Boot has started again
# or the time is up; $ended says which, and $rc holds QEMU's exit status once
# it has ended.
ended=""
rc=""
wait_for() {
  local offset=$1 pattern=$2
  while :; do
    if tail -c +$((offset + 1)) "$log" | serial_text | grep -Eq "$pattern"; then return 0; fi
    if [ "$(grep -c 'U-Boot SPL ' "$log")" -gt 1 ]; then ended="reset (a second U-Boot banner)"; return 1; fi
    if ! kill -0 "$qemu" 2>/dev/null; then
      wait "$qemu"
      rc=$?
      qemu=""
      wait "$reader"   # it ends once it has copied all that QEMU wrote
      reader=""
      ended=$([ "$rc" -eq 0 ] && echo "reset (QEMU ended on the machine's reset)" || echo "QEMU exit status $rc")
      return 1
    fi
    if [ $(( $(date +%s) - start )) -ge "$limit" ]; then ended="timeout after ${limit}s"; return 1; fi
    sleep 0.1
  done
}

# Prints the console from U-Boot's first prompt on, then the verdict.
report() {
  serial_text "$log" | awk '/^=> / { on = 1 } on'
  cat "$work/qemu.out" >&2
  if [ "$1" = pass ]; then
    echo "u-boot $scenario: PASS ($(( $(date +%s) - start ))s)"
    exit 0
  fi
  fail "$2"
}

offset=0
# Sends one command at the prompt and waits for the prompt to come back.
command() {
  offset=$(stat -c %s "$log")
  last=$1
  printf '%s\r' "$1" >&3
  wait_for "$offset" '^=> ' || report fail "$ended during '$last'"
}

wait_for 0 'Hit any key to stop autoboot' || report fail "$ended before U-Boot's autoboot prompt"
offset=$(stat -c %s "$log")
printf ' ' >&3
wait_for "$offset" '=> ' || report fail "$ended after stopping the autoboot"
command 'ide reset'
# The board's default bootargs would reach every image as its load options
# (the shell would run them as a command).
command 'setenv bootargs'
# Files are loaded at 4 MiB, below the memory that PolicyPoison.efi takes
# (U-Boot refuses to load a file over memory that an EFI program holds).
command 'setenv loadaddr 0x400000'

count=${#steps[@]}
for ((index = 0; index < count; ++index)); do
  step=${steps[$index]}
  file=$(basename "${step%=*}")
  expected=""
  [ "$step" != "${step%=*}" ] && expected=${step##*=}
  command "load ide 0:1 \${loadaddr} $file"
  grep -q 'bytes read' <(tail -c +$((offset + 1)) "$log") || report fail "'$last' read nothing"
  if [ $((index + 1)) -lt "$count" ]; then
    command "bootefi \${loadaddr}"
    got=$(tail -c +$((offset + 1)) "$log" | tr -d '\r' | sed -n 's/^## Application failed, r = \([0-9]*\)$/\1/p')
    [ "$got" = "$expected" ] ||
      report fail "$file: entry status ${got:-EFI_SUCCESS}, expected ${expected:-EFI_SUCCESS} ('$last')"
    continue
  fi

  # The test program (or the shell) runs until it ends the machine.
  offset=$(stat -c %s "$log")
  last="bootefi \${loadaddr} ($file)"
  printf '%s\r' "bootefi \${loadaddr}" >&3
  if [ "$demo" -eq 1 ]; then
    # The shell's startup countdown: any key but ESC runs startup.nsh now.
    wait_for "$offset" 'Press ESC in' || report fail "$ended during '$last'"
    printf ' ' >&3
    # The session ends with "reset -s": once the shell says so, it is done.
    # (U-Boot's power-off is a loop without end on this board, so the run
    # stops QEMU itself.)
    wait_for "$offset" 'Reset with' || report fail "$ended during '$last'"
    kill "$qemu" 2>/dev/null
    wait "$qemu" 2>/dev/null
    qemu=""
    wait "$reader"
    reader=""
    shell_session "$log"
    cat "$work/qemu.out" >&2
    exit 0
  fi
  if wait_for "$offset" '^=> '; then report fail "'$last' came back to the prompt"; fi
  [ -n "$qemu" ] && report fail "$ended during '$last'"
  case $ended in "QEMU exit status "*) ;; *) report fail "$ended during '$last'" ;; esac
  scenario_passed "$log" "$scenario" "$rc" && report pass
  report fail "exit status $rc"
done
