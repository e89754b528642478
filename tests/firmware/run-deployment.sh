#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The deployment scenarios, on Debian's Secure Boot OVMF with a fresh copy
# of the snakeoil variable store: every image this run boots or loads is
# signed by scripts/sign.sh with the snakeoil test key.
#
# usage: run-deployment.sh <uefi build folder> secure-boot
#            the signed test program loads, from its disk, the unsigned driver, a
#            signed copy with one byte changed after signing, and the signed driver
#        run-deployment.sh <uefi build folder> boot-driver
#            two boots of the same variable store: the first registers the signed
#            platform support and policy drivers as Driver#### options, the second
#            finds the record published at boot
#        run-deployment.sh -h | --help
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/lib.sh"
for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
  esac
done
[ $# -eq 2 ] || usage_error "needs <uefi build folder> and a scenario"
case $2 in secure-boot|boot-driver) ;; *) usage_error "no scenario '$2'" ;; esac
uefi=$1
scenario=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disk"
fail() { echo "firmware $scenario: FAIL ($1)"; exit 1; }
sign() {
  SIGN_KEY_PASSIN=pass:snakeoil "$root/scripts/sign.sh" "$OVMF_SNAKEOIL_KEY" "$OVMF_SNAKEOIL_CERT" "$@" >/dev/null ||
    fail "signing $*"
}

# Copies of the firmware's own files, so that this run cannot change them.
export OVMF_CODE=$OVMF_SECURE_CODE OVMF_SECURE_BOOT=1
cp "$OVMF_SNAKEOIL_VARS" "$work/vars.fd" || fail "no $OVMF_SNAKEOIL_VARS"
export OVMF_VARS=$work/vars.fd SCENARIO_DISK=$work/disk

# Reads N bytes at OFFSET of FILE as an unsigned little-endian number.
read_le() { od -An -t"u$3" -j "$2" -N "$3" "$1" | tr -d ' '; }

case $scenario in
  secure-boot)
    cp "$uefi/UsbPolicyDxe.efi" "$uefi/tests/firmware/PolicyTest-secure-boot.efi" "$work/"
    sign "$work/UsbPolicyDxe.efi" "$work/PolicyTest-secure-boot.efi"
    cp "$work/UsbPolicyDxe.efi" "$work/UsbPolicyDxe.signed.efi" "$work/disk/"
    # One byte of the first section's contents changed after signing: a byte
    # that the signature's image hash covers.
    tampered=$work/disk/UsbPolicyDxe.tampered.efi
    cp "$work/UsbPolicyDxe.signed.efi" "$tampered"
    pe=$(read_le "$tampered" 60 4)
    optional_size=$(read_le "$tampered" $((pe + 20)) 2)
    raw=$(read_le "$tampered" $((pe + 24 + optional_size + 20)) 4)
    byte=$(read_le "$tampered" $((raw + 16)) 1)
    printf "$(printf '\\%03o' $((byte ^ 0xFF)))" |
      dd of="$tampered" bs=1 seek=$((raw + 16)) conv=notrunc status=none
    if sbverify --cert "$OVMF_SNAKEOIL_CERT" "$tampered" >/dev/null 2>&1; then
      fail "the changed byte is not covered by the signature"
    fi
    "$here/run-scenario.sh" "$work/PolicyTest-secure-boot.signed.efi" secure-boot
    ;;
  boot-driver)
    cp "$uefi/UsbPolicyDxe.efi" "$uefi/tools/QemuPlatformDxe.efi" \
       "$uefi/tests/firmware/PolicyTest-boot-driver-register.efi" \
       "$uefi/tests/firmware/PolicyTest-boot-driver-check.efi" "$work/"
    sign "$work/UsbPolicyDxe.efi" "$work/QemuPlatformDxe.efi" \
         "$work/PolicyTest-boot-driver-register.efi" "$work/PolicyTest-boot-driver-check.efi"
    cp "$work/UsbPolicyDxe.signed.efi" "$work/QemuPlatformDxe.signed.efi" "$work/disk/"
    export SCENARIO_VARS=$work/vars.fd
    "$here/run-scenario.sh" "$work/PolicyTest-boot-driver-register.signed.efi" boot-driver-register || exit 1
    "$here/run-scenario.sh" "$work/PolicyTest-boot-driver-check.signed.efi" boot-driver-check
    ;;
esac
