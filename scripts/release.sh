#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the release: the install layout of a build (see cmake/Install.cmake)
# as one archive, UsbPolicy-<version>-<board>.tar.gz, with its SHA-256
# checksum in UsbPolicy-<version>-<board>.tar.gz.sha256. Reproducible: the
# same sources give the same archive bytes (file order, owners, modes and
# times are fixed; the time is the last commit's, or SOURCE_DATE_EPOCH).
usage() {
  cat <<'USAGE'
usage: scripts/release.sh [--build-dir DIR] [--out DIR] [--no-build]
  --build-dir DIR   the build to release (default build/, or $BUILD_DIR): a tree
                    of the default or the example preset, or a UEFI build tree
  --out DIR         where the archive and its checksum go (default DIR/release)
  --no-build        release what is already built
USAGE
}
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

build=${BUILD_DIR:-$root/build}
out=""
build_first=1
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; shift ;;
    --out) out=$2; shift ;;
    --no-build) build_first=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "release.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
out=${out:-$build/release}

if [ "$build_first" -eq 1 ]; then
  ensure_packages "${USB_POLICY_PACKAGES[@]}"
  build_preset "$root" default "$build"
fi
# A host tree's install runs its UEFI tree's rules; a UEFI tree installs
# its own files.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
board=$(sed -n 's/^USB_POLICY_BOARD_NAME:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$version" ] && [ -n "$board" ] || { echo "release.sh: no project version or board in $build/CMakeCache.txt" >&2; exit 1; }
# The board is in the name: two boards' releases are not the same thing.
name=UsbPolicy-$version-$board

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# The firmware side only (a host tree's install also puts the host
# inspector, component "inspector", in bin/).
cmake --install "$build" --prefix "$stage/$name" --component Unspecified >/dev/null
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode='u=rwX,go=rX' --format=gnu \
  -C "$stage" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "release: $out/$name.tar.gz ($(stat -c %s "$out/$name.tar.gz") bytes)"
cat "$out/$name.tar.gz.sha256"
