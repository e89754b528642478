#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs scripts/run.sh --usb on the built images and checks that its
# transcript agrees with itself: every interface that usbpolicy scan calls
# refused is one that the shell's devtree names as the filter's, every stick
# it allows has a file system in map -r and none it refuses has one, and the
# scan lists the machine's two controllers (the xHCI with its USB 3 and USB 2
# root-port ranges) and five interfaces. The decisions
# themselves follow the board the build was made for.
#
# usage: check-usb-demo.sh <build folder> [--platform]
#        check-usb-demo.sh -h | --help
# With --platform the demo boots the platform build, where the dispatcher
# started the drivers and nothing is loaded by hand.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib.sh"
build=""
platform=()
while [ $# -gt 0 ]; do
  case $1 in
    --platform) platform=(--platform) ;;
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $1" ;;
    *) [ -z "$build" ] || usage_error "one build folder, not also $1"; build=$1 ;;
  esac
  shift
done
[ -n "$build" ] || usage_error "needs the build folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/scripts/run.sh" --no-build --build-dir "$build" --usb "${platform[@]}" >"$work/transcript" 2>/dev/null
status=$?
t=$work/transcript

# The lines of one command's output: from its prompt to the next prompt.
section() { awk -v command="$1" '/^(Shell|FS[0-9]+:\\)> / { on = index($0, "> " command) > 0; next } on' "$t"; }
section "usbpolicy scan" >"$work/scan"
section "map -r" >"$work/map"
section "devtree" >"$work/devtree"

problems=()
controllers=$(grep -c '^  PciRoot(.*)  [A-Za-z]*HCI  ControllerId ' "$work/scan")
interfaces=$(grep -c '^  PciRoot(.*USB(' "$work/scan")
[ "$controllers" -eq 2 ] || problems+=("scan lists $controllers controllers, not 2")
# QEMU's xHCI states four USB 3 and four USB 2 root ports (in its own order).
ranges=$(grep -m1 '^    ports: ' "$work/scan")
for range in 'USB3 0x0-0x3' 'USB2 0x4-0x7'; do
  [[ "$ranges" == *"$range"* ]] || problems+=("scan shows no $range range of the xHCI")
done
[ "$interfaces" -eq 5 ] || problems+=("scan lists $interfaces interfaces, not 5")
refused=$(grep -c '^    decision: refused.*; driver: USB Policy Filter$' "$work/scan")
refused_anyhow=$(grep -c '^    decision: refused' "$work/scan")
[ "$refused" -eq "$refused_anyhow" ] || problems+=("scan calls $refused_anyhow refused, the filter holds $refused")
named=$(grep -c 'Ctrl\[[0-9A-F]*\] USB interface refused' "$work/devtree")
[ "$named" -eq "$refused" ] || problems+=("devtree names $named interfaces refused, scan $refused")

# Each stick (class 0x08) in the scan: a file system in map -r exactly when allowed.
awk '/^  PciRoot\(.*USB\(/ { path = $1 } /Class 0x08/ { stick = 1 }
     /^    decision: / { if (stick) print path, ($2 == "allowed;" ? "allowed" : "refused"); stick = 0 }' "$work/scan" >"$work/sticks"
sticks=0
while read -r path decision; do
  sticks=$((sticks + 1))
  if grep -qxF "          $path" "$work/map"; then mapped=allowed; else mapped=refused; fi
  [ "$mapped" = "$decision" ] || problems+=("the stick at $path is $decision by scan but $mapped in map -r")
done <"$work/sticks"
[ "$sticks" -eq 3 ] || problems+=("scan lists $sticks sticks, not 3")
if grep -qx "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x0,0x0) allowed" "$work/sticks"; then
  grep -q '^hello from the stick on xHCI port 1' "$t" || problems+=("the allowed stick's file was not typed")
fi

if [ "$status" -ne 0 ] || [ ${#problems[@]} -ne 0 ]; then
  echo "--- transcript (run.sh exit status $status) ---"
  cat "$t"
  printf -- '--- %s\n' "${problems[@]}"
  echo "usb demo: FAIL"
  exit 1
fi
echo "usb demo: PASS ($interfaces interfaces, $refused refused and named by the filter, $sticks sticks as map shows them)"
