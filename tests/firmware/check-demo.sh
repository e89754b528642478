#!/usr/bin/env bash
# Runs the README's demo on the built images and checks its transcript for
# the answers of the built-in tables (each expected line begins a line).
#   check-demo.sh <build folder>
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
transcript=$(mktemp)
trap 'rm -f "$transcript"' EXIT
"$root/scripts/run.sh" --no-build --build-dir "$1" >"$transcript" 2>/dev/null
status=$?

expected=(
  'USB_POLICY_PROTOCOL: 1 handle carries the protocol'
  '  SetupEnable 0x01  SetupSubOption 0x02'
  '  all six operations present'
  'PortTable (30 entries scanned)'
  '  #29  ControllerId 0xFFFF  Scope 0x00  PortPath 00 00 00 00 00 00  Value 0'
  '  #1   Scope *  Vendor *  Product *  Class *  SubClass *  Protocol *  Flag 1  Value 0x0'
  'GetSetupOption(Selector 0x2) -> EFI_SUCCESS'
  'GetControllerPolicy(Scope 0x0, ControllerId 0x00A0) -> EFI_SUCCESS'
  'GetPortPolicy(Scope 0x0, ControllerId 0x00A0, PortPath 02 FF FF FF FF FF) -> EFI_SUCCESS'
  '  explain: PortTable entry #1 matched first:'
  'GetPortPolicy(Scope 0x0, ControllerId 0x00A0, PortPath 05 FF FF FF FF FF) -> EFI_NOT_FOUND'
  'GetPortPolicy(Scope 0x0, ControllerId 0x00D0, PortPath 00 01 FF FF FF FF) -> EFI_NOT_FOUND'
  '  explain: DeviceTable entry #0 matched first:'
  '  explain: DeviceTable entry #1 matched first:'
  '  Value 3000 (0xBB8)'
  'GetDeviceSetting(Vendor 0x0000, Product 0x0000, Interface 0, SettingId 0x100) -> EFI_NOT_FOUND'
  'GetControllerByIndex(Index 0, Scope 0xFF) -> EFI_NOT_FOUND'
  "usbpolicy: <path-byte>: '0x100' is not a number from 0 to 0xFF"
)
missing=0
for line in "${expected[@]}"; do
  if ! awk -v want="$line" 'index($0, want) == 1 { found = 1 } END { exit !found }' "$transcript"; then
    echo "missing from the transcript: $line"
    missing=$((missing + 1))
  fi
done
if [ "$status" -ne 0 ] || [ "$missing" -ne 0 ]; then
  echo "--- transcript (run.sh exit status $status) ---"
  cat "$transcript"
  echo "demo: FAIL"
  exit 1
fi
echo "demo: PASS ($(wc -l <"$transcript") lines of transcript checked)"
