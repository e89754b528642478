#!/usr/bin/env bash
# Runs every test: builds the host suites and the UEFI images, runs the host
# suites and image checks, then boots each on-target scenario in QEMU/OVMF. Installs missing Debian packages when run as root.
#   scripts/test.sh            (build folder: build/, or $BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

ensure_packages "${USB_POLICY_PACKAGES[@]}"
build=${BUILD_DIR:-$root/build}
build_project "$root" "$build"
# Host suites and image checks first, then the on-target suite under QEMU.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --label-exclude firmware
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --label-regex firmware
