#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Signs EFI images for Secure Boot with sbsign and checks each signature
# with sbverify against the certificate. The signed copy of NAME.efi is
# written beside it as NAME.signed.efi; the unsigned image is left as built.
#
# usage: scripts/sign.sh KEY CERT [IMAGE...]
#        scripts/sign.sh -h | --help
#
# KEY is the PEM private key of a certificate the target's db trusts (or one
# that chains to it), CERT that certificate in PEM. With no IMAGE it signs
# the driver and the shell tool of the build folder (build/, or $BUILD_DIR):
# uefi/UsbPolicyDxe.efi and uefi/tools/usbpolicy.efi.
#
# A passphrase-protected KEY: set SIGN_KEY_PASSIN to its openssl passphrase
# source (pass:TEXT, env:VARIABLE, file:PATH or fd:N). The key is then
# decrypted into a private temporary file outside the tree for the run and
# removed afterwards. Without it sbsign reads the key as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
  esac
done
[ $# -ge 2 ] || usage_error "needs KEY and CERT"
key=$1
cert=$2
shift 2
build=${BUILD_DIR:-$root/build}
images=("$@")
[ ${#images[@]} -gt 0 ] || images=("$build/uefi/UsbPolicyDxe.efi" "$build/uefi/tools/usbpolicy.efi")

ensure_packages sbsigntool openssl
for file in "$key" "$cert" "${images[@]}"; do
  [ -r "$file" ] || { echo "sign.sh: cannot read $file" >&2; exit 1; }
done

if [ -n "${SIGN_KEY_PASSIN:-}" ]; then
  plain=$(mktemp "${TMPDIR:-/tmp}/sign-key.XXXXXX")   # created with mode 600
  trap 'rm -f "$plain"' EXIT
  openssl pkey -in "$key" -passin "$SIGN_KEY_PASSIN" -out "$plain"
  key=$plain
fi

for image in "${images[@]}"; do
  signed=${image%.efi}.signed.efi
  rm -f "$signed"
  if ! output=$(sbsign --key "$key" --cert "$cert" --output "$signed" "$image" 2>&1); then
    echo "$output" >&2
    echo "sign.sh: sbsign failed on $image" >&2
    exit 1
  fi
  if ! sbverify --cert "$cert" "$signed" >/dev/null 2>&1; then
    echo "sign.sh: $signed does not verify against $cert" >&2
    exit 1
  fi
  echo "signed: $signed"
done
