#!/usr/bin/env bash
# Runs every test: builds the host suites and the UEFI images, then runs the
# whole suite with CTest. Installs missing Debian packages when run as root.
#   scripts/test.sh            (build folder: build/, or $BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

ensure_packages "${USB_POLICY_PACKAGES[@]}"
build=${BUILD_DIR:-$root/build}
build_project "$root" "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
