#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs every test, for the default configuration and for the example board
# configuration (examples/platform), with clang and with GCC:
#   1. the default configuration (preset default): host suites and image
#      checks, then the on-target suite under QEMU, on Debian's OVMF and on
#      the platform firmware built from Debian's edk2 source package (or
#      taken from the cache, scripts/platform.sh) in its stock and hardened
#      profiles;
#   2. the example board (preset example): the whole suite again;
#   3. the host suites built with GCC (preset gcc);
#   4. the host suites under AddressSanitizer and UndefinedBehaviorSanitizer,
#      with short fixed runs of the fuzz targets (preset sanitize).
# Installs missing Debian packages when run as root.
#   scripts/test.sh     (build folders: build/, build-example/, build-gcc/ and
#                        build-sanitize/, or $BUILD_DIR and $BUILD_DIR-example ...)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

ensure_packages "${USB_POLICY_PACKAGES[@]}" "${USB_POLICY_PLATFORM_PACKAGES[@]}"
build=${BUILD_DIR:-$root/build}
jobs=$(nproc)
suite() { ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}"; }

build_preset "$root" default "$build"
suite "$build" --label-exclude firmware
suite "$build" --label-regex firmware

build_preset "$root" example "$build-example"
suite "$build-example"

build_preset "$root" gcc "$build-gcc"
suite "$build-gcc"

build_preset "$root" sanitize "$build-sanitize"
suite "$build-sanitize"
