#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs the demo (scripts/demo.nsh) on the built images and checks
# its transcript against what the demo must print for the configuration the
# build was made with (demo_transcript: the tool's own code over the
# independent model and the configured tables). Every expected line must
# appear, whole and in order; addresses are compared as "at <address>".
#
# usage: check-demo.sh <build folder> [--platform | --uboot <Shell.efi>]
#        check-demo.sh -h | --help
# With --platform the demo boots the platform build, where nothing is loaded
# by hand: the transcript must then also show both drivers among the loaded
# images, and no load command, and the host inspector's dump -sfo of the
# flash image must be the target's usbpolicy -sfo dump. With --uboot it runs
# in that shell started from U-Boot (run-uboot.sh --demo).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib.sh"
build=""
platform=()
uboot_shell=""
while [ $# -gt 0 ]; do
  case $1 in
    --platform) platform=(--platform) ;;
    --uboot) option_value uboot_shell "$1" "${2:-}"; shift ;;
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $1" ;;
    *) [ -z "$build" ] || usage_error "one build folder, not also $1"; build=$1 ;;
  esac
  shift
done
[ -n "$build" ] || usage_error "needs the build folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$uboot_shell" ]; then
  "$root/tests/firmware/run-uboot.sh" --demo "$build" "$uboot_shell" >"$work/transcript" 2>/dev/null
else
  "$root/scripts/run.sh" --no-build --build-dir "$build" "${platform[@]}" >"$work/transcript" 2>/dev/null
fi
status=$?
"$build/tests/firmware/demo_transcript" "$root/scripts/demo.nsh" "$build/uefi/tools/usbpolicy.man" >"$work/expected" ||
  { echo "demo: FAIL (demo_transcript failed)"; exit 1; }
# Addresses, as demo_transcript masks them: "at <address>", and the
# standard format's record and table address fields.
mask() {
  sed -e 's/ at 0x[0-9A-F]*$/ at <address>/' -e 's/^UsbPolicyRecord,"0x[0-9A-F]*"/UsbPolicyRecord,"<address>"/' \
      -e 's/^\(Table,"[^"]*","[^"]*"\),"0x[0-9A-F]*"$/\1,"<address>"/'
}
mask <"$work/transcript" >"$work/actual"

# Each expected line, in order, as a whole line of the transcript.
missing=$(awk 'NR == FNR { want[++wanted] = $0; next }
               next_line <= wanted && $0 == want[next_line] { ++next_line }
               BEGIN { next_line = 1 }
               END { if (next_line <= wanted) print next_line ": " want[next_line] }' "$work/expected" "$work/actual")
lines=$(wc -l <"$work/expected")
if [ ${#platform[@]} -gt 0 ]; then
  for driver in QemuPlatformDxe UsbPolicyDxe; do
    grep -q "LoadedImage($driver)" "$work/transcript" || missing="$missing${missing:+; }$driver's loaded image"
  done
  if grep -q '^FS0:\\> load ' "$work/transcript"; then missing="$missing${missing:+; }(a load command, on the platform)"; fi
  # The host inspector reads the same answers out of the flash image the
  # machine booted, without booting it: its dump -sfo is the target's
  # usbpolicy -sfo dump, addresses aside. The firmware is the one run.sh
  # took (from the cache); "System" holds QemuPlatformDxe's defaults
  # (tools/platform/QemuPlatformDxe.cpp: SetupEnable 1, SetupSubOption 2).
  firmware=$("$root/scripts/platform.sh" --profile stock --package "$build/uefi/edk2/UsbPolicyPkg" 2>/dev/null)/OVMF_CODE.fd
  awk '/^FS0:\\> usbpolicy -sfo dump$/ { on = 1; next } on && /^FS0:\\> / { exit } on && NF { print }' \
    "$work/actual" >"$work/on-target"
  if ! "$build/tools/inspect/usbpolicy-inspect" --quiet --setup 1 2 dump -sfo "$firmware" >"$work/inspector-output" \
       2>"$work/inspect-errors"; then
    missing="$missing${missing:+; }the inspector's dump of $firmware failed: $(cat "$work/inspect-errors")"
  elif ! mask <"$work/inspector-output" >"$work/inspected" || [ ! -s "$work/on-target" ] || ! cmp -s "$work/on-target" "$work/inspected"; then
    echo "--- usbpolicy-inspect dump -sfo $firmware against the target's usbpolicy -sfo dump ---"
    diff "$work/inspected" "$work/on-target"
    missing="$missing${missing:+; }the inspector's dump -sfo of the flash image is not the target's"
  else
    echo "demo: usbpolicy-inspect dump -sfo of $firmware equals the target's usbpolicy -sfo dump ($(wc -l <"$work/inspected") lines)"
  fi
fi
if [ "$status" -ne 0 ] || [ -n "$missing" ]; then
  echo "--- transcript (run.sh exit status $status) ---"
  cat "$work/transcript"
  echo "--- not found (the first expected line missing in order, of $lines): $missing"
  echo "demo: FAIL"
  exit 1
fi
echo "demo: PASS ($lines expected lines found in order)"
