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
# Installs missing Debian packages when run as root. Each step prints a line
# with the time the run has taken so far; the platform firmware is built (or
# taken from the cache) as a step of its own, with its progress, before the
# on-target suite that boots it. CTest runs each suite's tests in parallel,
# as many at once as there are cores.
#
# usage: scripts/test.sh
#        scripts/test.sh -h | --help
# Build folders: build/, build-example/, build-gcc/ and build-sanitize/, or
# $BUILD_DIR, $BUILD_DIR-example, $BUILD_DIR-gcc and $BUILD_DIR-sanitize.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
    *) usage_error "takes no arguments, not $argument" ;;
  esac
done

started=$SECONDS
step() { printf '\n== [%d:%02d] %s\n' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) "$*"; }

ensure_packages "${USB_POLICY_PACKAGES[@]}" "${USB_POLICY_PLATFORM_PACKAGES[@]}" "${USB_POLICY_LINUX_PACKAGES[@]}"
build=${BUILD_DIR:-$root/build}
jobs=$(nproc)
suite() { ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}"; }

# Builds (or takes from the cache) every platform firmware that the tree's
# on-target tests boot, by running the commands of its fixture tests
# (firmware.platform-build.*) here, where scripts/platform.sh's progress
# shows; inside CTest those tests then find each firmware cached.
platform_firmware() {
  local commands line
  local -a command
  commands=$(ctest --test-dir "$1" --show-only=json-v1 -R '^firmware\.platform-build\.' | python3 -c '
import json, shlex, sys
for test in json.load(sys.stdin)["tests"]:
    print(" ".join(shlex.quote(argument) for argument in test["command"]))')
  while IFS= read -r line; do
    eval "command=($line)"
    "${command[@]}" >/dev/null
  done <<<"$commands"
}

step "default configuration: build ($build)"
build_preset "$root" default "$build"
step "default configuration: host suites and image checks"
suite "$build" --label-exclude firmware
step "default configuration: platform firmware"
platform_firmware "$build"
step "default configuration: on-target suite"
suite "$build" --label-regex firmware

step "example board: build ($build-example)"
build_preset "$root" example "$build-example"
step "example board: platform firmware"
platform_firmware "$build-example"
step "example board: every suite"
suite "$build-example"

step "GCC: build ($build-gcc)"
build_preset "$root" gcc "$build-gcc"
step "GCC: host suites"
suite "$build-gcc"

step "sanitizers: build ($build-sanitize)"
build_preset "$root" sanitize "$build-sanitize"
step "sanitizers: host suites and fuzz runs"
suite "$build-sanitize"
step "all passed"
