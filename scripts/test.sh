#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs every test, for the default configuration and for the example board
# configuration (examples/platform), with clang and with GCC, as five layers:
#   host      the default configuration (preset default): host suites and
#             image checks;
#   firmware  the same build's on-target suite under QEMU, on Debian's OVMF
#             and on the platform firmware built from Debian's edk2 source
#             package (or taken from the cache, scripts/platform.sh) in its
#             stock and hardened profiles;
#   example   the example board (preset example, built with CMake's Unix
#             Makefiles generator): every suite again;
#   gcc       the host suites built with GCC (preset gcc);
#   sanitize  the host suites under AddressSanitizer and
#             UndefinedBehaviorSanitizer, with short fixed runs of the fuzz
#             targets (preset sanitize).
# Installs missing Debian packages when run as root. Each step prints a line
# with the time the run has taken so far; the platform firmware is built (or
# taken from the cache) as a step of its own, with its progress, before the
# on-target suite that boots it. CTest runs each suite's tests in parallel,
# as many at once as there are cores. A layer that fails does not stop the
# others; the run ends with a table of each layer's passed, failed and
# skipped tests, and fails when any layer did.
#
# usage: scripts/test.sh [--only LAYER[,LAYER...]]
#        scripts/test.sh -h | --help
#   --only    run only these layers (host, firmware, example, gcc, sanitize);
#             firmware builds the default configuration too
# Build folders: build/, build-example/, build-gcc/ and build-sanitize/, or
# $BUILD_DIR, $BUILD_DIR-example, $BUILD_DIR-gcc and $BUILD_DIR-sanitize.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
layers=(host firmware example gcc sanitize)
chosen=()
while [ $# -gt 0 ]; do
  case $1 in
    --only)
      option_value only "$@"
      shift
      IFS=, read -r -a words <<<"$only"
      for word in "${words[@]}"; do
        case " ${layers[*]} " in
          *" $word "*) chosen+=("$word") ;;
          *) usage_error "--only takes host, firmware, example, gcc or sanitize, not $word" ;;
        esac
      done
      ;;
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $1" ;;
    *) usage_error "takes no arguments, not $1" ;;
  esac
  shift
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${layers[@]}")
wanted() { case " ${chosen[*]} " in *" $1 "*) return 0 ;; esac; return 1; }

started=$SECONDS
step() { printf '\n== [%d:%02d] %s\n' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) "$*"; }

ensure_packages "${USB_POLICY_PACKAGES[@]}" "${USB_POLICY_PLATFORM_PACKAGES[@]}" "${USB_POLICY_LINUX_PACKAGES[@]}"
build=${BUILD_DIR:-$root/build}
jobs=$(nproc)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# Runs CTest in folder $1 (further arguments go to CTest) as part of layer
# $LAYER, keeping its JUnit report for the table; its status, without
# stopping the run.
suite() {
  local report
  report="$results/$LAYER-$(ls "$results" | wc -l).xml"
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --output-junit "$report" "${@:2}"
}

# Runs layer $1 (the function layer_$1, which returns non-zero when a step
# of it fails): a failure fails the layer, and the run goes on.
failed_layers=()
run_layer() {
  LAYER=$1
  local begun=$SECONDS status=0
  "layer_$1" || status=$?
  echo "$((SECONDS - begun))" >"$results/$1.time"
  if [ "$status" -ne 0 ]; then
    failed_layers+=("$1")
    echo "$1" >"$results/$1.failed"
  fi
}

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
    "${command[@]}" >/dev/null || return 1
  done <<<"$commands"
}

built_default=0
default_build() {
  [ "$built_default" -eq 1 ] && return 0
  step "default configuration: build ($build)"
  build_preset "$root" default "$build" && built_default=1
}
layer_host() {
  default_build || return 1
  step "default configuration: host suites and image checks"
  suite "$build" --label-exclude firmware
}
layer_firmware() {
  default_build || return 1
  step "default configuration: platform firmware"
  platform_firmware "$build" || return 1
  step "default configuration: on-target suite"
  suite "$build" --label-regex firmware
}
layer_example() {
  step "example board: build ($build-example)"
  build_preset "$root" example "$build-example" || return 1
  step "example board: platform firmware"
  platform_firmware "$build-example" || return 1
  step "example board: every suite"
  suite "$build-example"
}
layer_gcc() {
  step "GCC: build ($build-gcc)"
  build_preset "$root" gcc "$build-gcc" || return 1
  step "GCC: host suites"
  suite "$build-gcc"
}
layer_sanitize() {
  step "sanitizers: build ($build-sanitize)"
  build_preset "$root" sanitize "$build-sanitize" || return 1
  step "sanitizers: host suites and fuzz runs"
  suite "$build-sanitize"
}

for layer in "${layers[@]}"; do
  if wanted "$layer"; then run_layer "$layer"; fi
done

# The table: each layer's tests from its JUnit reports.
step "results"
python3 - "$results" "${chosen[@]}" <<'TABLE'
import glob, os, sys
import xml.etree.ElementTree as ElementTree
folder, layers = sys.argv[1], sys.argv[2:]
print(f"{'layer':<10} {'passed':>7} {'failed':>7} {'skipped':>8} {'time':>7}")
for layer in layers:
    passed = failed = skipped = 0
    for report in glob.glob(os.path.join(folder, layer + "-*.xml")):
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            status = case.get("status", "run")
            if case.find("failure") is not None or case.find("error") is not None:
                failed += 1
            elif case.find("skipped") is not None or status in ("notrun", "disabled"):
                skipped += 1
            else:
                passed += 1
    with open(os.path.join(folder, layer + ".time")) as t:
        seconds = int(t.read())
    note = ""
    if os.path.exists(os.path.join(folder, layer + ".failed")) and failed == 0:
        note = "  (failed before its tests: see its log above)"
    print(f"{layer:<10} {passed:>7} {failed:>7} {skipped:>8} {seconds // 60:>4}:{seconds % 60:02d}{note}")
TABLE
if [ ${#failed_layers[@]} -ne 0 ]; then
  echo "failed: ${failed_layers[*]}"
  exit 1
fi
echo "all passed"
