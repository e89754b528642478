#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the release: the install layout of a build (see cmake/Install.cmake)
# as one archive, UsbPolicy-<version>-<board>.tar.gz, with its SHA-256
# checksum in UsbPolicy-<version>-<board>.tar.gz.sha256 (the board is in the
# name: two boards' releases are not the same thing). Reproducible: the same
# sources give the same archive bytes (file order, owners, modes and times
# are fixed; the time is the last commit's, or SOURCE_DATE_EPOCH).
#
# usage: scripts/release.sh [--build-dir DIR] [--out DIR] [--no-build]
#   --build-dir DIR   the build to release (default build/, or $BUILD_DIR): a tree
#                     of the default or the example preset, or a UEFI build tree
#   --out DIR         where the archive and its checksum go (default DIR/release)
#   --no-build        release what is already built
#   -h, --help        this text
# Everything released comes from the UEFI build, so the build step builds
# only that (a preset's tree builds its UEFI tree; a folder with no tree yet
# gets the default configuration's UEFI tree, in DIR/uefi as the default
# preset puts it) and needs only the build toolchain: clang, lld, llvm, cmake
# and ninja, no test firmware, no signing tools, no test framework.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

build=${BUILD_DIR:-$root/build}
out=""
build_first=1
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) option_value build "$@"; shift ;;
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
if [ "$build_first" -eq 1 ]; then
  ensure_packages "${USB_POLICY_BUILD_PACKAGES[@]}"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    tree=$build/uefi
    [ -f "$tree/CMakeCache.txt" ] ||
      cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/UefiToolchain.cmake" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$tree"
  elif grep -q '^CMAKE_TOOLCHAIN_FILE:.*/UefiToolchain\.cmake$' "$build/CMakeCache.txt"; then
    cmake --build "$build"
  elif grep -q '^USB_POLICY_BUILD_UEFI:BOOL=ON' "$build/CMakeCache.txt"; then
    cmake --build "$build" --target uefi_target   # a preset's tree: its UEFI tree alone
  fi   # (a tree without UEFI images has nothing to release: the install says so)
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt" 2>/dev/null)
board=$(sed -n 's/^USB_POLICY_BOARD_NAME:INTERNAL=//p' "$tree/CMakeCache.txt" 2>/dev/null)
[ -n "$version" ] && [ -n "$board" ] || { echo "release.sh: no project version or board in $tree/CMakeCache.txt" >&2; exit 1; }
name=UsbPolicy-$version-$board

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
