#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the release: the install layout of a build (see cmake/Install.cmake)
# as one archive, UsbPolicy-<version>-<board>.tar.gz, with its SHA-256
# checksum in UsbPolicy-<version>-<board>.tar.gz.sha256 (the board is in the
# name: two boards' releases are not the same thing). Reproducible: the same
# sources give the same archive bytes (file order, owners, modes and times
# are fixed; the time is the last commit's, or SOURCE_DATE_EPOCH).
#
# usage: scripts/release.sh [--build-dir DIR] [--board FILE] [--out DIR] [--no-build]
#   --build-dir DIR   the build to release (default build/, or $BUILD_DIR): a tree
#                     of the default or the example preset, or a UEFI build tree
#   --board FILE      a board file (a policy source or a header): configures the
#                     UEFI tree for it in DIR/uefi when DIR has no tree yet
#   --out DIR         where the archive and its checksum go (default DIR/release)
#   --no-build        release what is already built
#   -h, --help        this text
# Everything released comes from the UEFI build, so the build step builds
# only that (a preset's tree builds its UEFI tree; a folder with no tree yet
# gets the UEFI tree of --board, or without it, for the default build/ only,
# the default board's, in DIR/uefi as the default preset puts it) and needs
# only the build toolchain: clang, lld, llvm, cmake, ninja and, for a policy
# source, toml++; no test firmware, no signing tools, no test framework. A
# --build-dir that holds no tree, given no --board, is an error: releasing
# the default board from it would release another board than meant.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

build=${BUILD_DIR:-$root/build}
named_build=${BUILD_DIR:+1}
board=""
out=""
build_first=1
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) option_value build "$@"; shift; named_build=1 ;;
    --board) option_value board "$@"; shift ;;
    --out) option_value out "$@"; shift ;;
    --no-build) build_first=0 ;;
    -h|--help) script_help; exit 0 ;;
    *) usage_error "unknown option $1" ;;
  esac
  shift
done
out=${out:-$build/release}

# The tree to install from: DIR itself when it is a tree (a preset's tree
# installs from its UEFI tree), otherwise the UEFI tree built into DIR/uefi.
tree=$build
[ -f "$build/CMakeCache.txt" ] || tree=$build/uefi
if [ -n "$board" ]; then
  [ -f "$board" ] || usage_error "--board $board: no such file"
  board=$(cd "$(dirname "$board")" && pwd)/$(basename "$board")
  if [ -f "$tree/CMakeCache.txt" ] && ! grep -qxF "USB_POLICY_BOARD:FILEPATH=$board" "$tree/CMakeCache.txt"; then
    echo "release.sh: $tree is configured for another board than $board: use a --build-dir of its own" >&2
    exit 1
  fi
elif [ ! -f "$tree/CMakeCache.txt" ] && [ -n "$named_build" ]; then
  echo "release.sh: $build holds no build tree (no CMakeCache.txt, nor uefi/CMakeCache.txt): build it first," \
    "or name the board to build it for with --board FILE" >&2
  exit 1
fi
if [ "$build_first" -eq 1 ]; then
  ensure_packages "${USB_POLICY_BUILD_PACKAGES[@]}"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    [ -f "$tree/CMakeCache.txt" ] ||
      cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/UefiToolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
        ${board:+-DUSB_POLICY_BOARD="$board"}
    cmake --build "$tree" --target release_files
  elif grep -q '^CMAKE_TOOLCHAIN_FILE:.*/UefiToolchain\.cmake$' "$build/CMakeCache.txt"; then
    cmake --build "$build" --target release_files
  elif grep -q '^USB_POLICY_BUILD_UEFI:BOOL=ON' "$build/CMakeCache.txt"; then
    cmake --build "$build" --target uefi_target   # a preset's tree: its UEFI tree alone
  fi   # (a tree without UEFI images has nothing to release: the install says so)
fi
[ -f "$tree/CMakeCache.txt" ] || { echo "release.sh: $tree holds no build tree: nothing to release" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt" 2>/dev/null)
board_name=$(sed -n 's/^USB_POLICY_BOARD_NAME:INTERNAL=//p' "$tree/CMakeCache.txt" 2>/dev/null)
[ -n "$version" ] && [ -n "$board_name" ] ||
  { echo "release.sh: no project version or board in $tree/CMakeCache.txt" >&2; exit 1; }
name=UsbPolicy-$version-$board_name

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# The firmware side only (a host tree's install also puts the host
# inspector, component "inspector", in bin/).
cmake --install "$tree" --prefix "$stage/$name" --component Unspecified >/dev/null
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode='u=rwX,go=rX' --format=gnu \
  -C "$stage" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "release: $out/$name.tar.gz ($(stat -c %s "$out/$name.tar.gz") bytes)"
cat "$out/$name.tar.gz.sha256"
