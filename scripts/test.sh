#!/usr/bin/env bash
# Runs every test: builds the host suites and the UEFI images, runs the host
# suites and image checks, boots each on-target scenario in QEMU/OVMF, then
# runs the host suites and short fuzz runs under ASan and UBSan. Installs missing Debian packages when run as root.
#   scripts/test.sh            (build folders: build/ and build-sanitize/, or
#                               $BUILD_DIR and $BUILD_DIR-sanitize)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

ensure_packages "${USB_POLICY_PACKAGES[@]}"
build=${BUILD_DIR:-$root/build}
jobs=$(nproc)

# 1. Host suites and image checks, then the on-target suite under QEMU.
build_project "$root" "$build"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --label-exclude firmware
ctest --test-dir "$build" --output-on-failure -j "$jobs" --label-regex firmware

# 2. The host suites again under AddressSanitizer and UndefinedBehaviorSanitizer,
#    with short fixed runs of the fuzz targets from their seed corpora.
build_project "$root" "$build-sanitize" -DUSB_POLICY_BUILD_UEFI=OFF -DUSB_POLICY_FUZZ=ON
ctest --test-dir "$build-sanitize" --output-on-failure -j "$jobs"
