#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Makes the Linux guest of the on-target evidence checks: Debian's kernel
# (the package apt resolves linux-image-amd64 to) and an initramfs of
# busybox-static, the kernel's efivarfs module and tests/firmware/linux/init,
# fetched with apt-get download and kept under $USB_POLICY_CACHE/linux,
# outside any clone (the kernel package is about 70 MB): the packages in
# linux/packages, each guest in linux/<key>, keyed by a hash of the two
# packages' versions, the init script and this script. A second run with
# the same inputs only prints the folder. Runs that overlap wait for each
# other.
#
# usage: scripts/linux-guest.sh
#        scripts/linux-guest.sh -h | --help
# Prints the folder that holds vmlinuz and initrd.img.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) script_help; exit 0 ;;
    *) usage_error "unknown option $1" ;;
  esac
done
log() { echo "linux-guest: $*" >&2; }

ensure_packages cpio
# The package and version apt would install for linux-image-amd64, and the
# busybox-static it has; the lists are refreshed once when they know neither.
resolve() {
  kernel=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  kernel_version=$( [ -n "$kernel" ] && apt-cache show --no-all-versions "$kernel" 2>/dev/null |
    awk '/^Version:/ { print $2; exit }')
  busybox_version=$(apt-cache show --no-all-versions busybox-static 2>/dev/null | awk '/^Version:/ { print $2; exit }')
  [ -n "$kernel" ] && [ -n "$kernel_version" ] && [ -n "$busybox_version" ]
}
if ! resolve; then
  [ "$(id -u)" -eq 0 ] || { log "apt knows no linux-image-amd64 or busybox-static: run apt-get update as root"; exit 1; }
  apt_get_waiting update -qq
  resolve || { log "apt resolves no linux-image-amd64 or busybox-static"; exit 1; }
fi

init=$root/tests/firmware/linux/init
key=$( { echo "$kernel $kernel_version busybox-static $busybox_version"; cat "$init" "$0"; } | sha256sum | cut -c1-16)
top=$USB_POLICY_CACHE/linux
guest=$top/$key
mkdir -p "$top/packages"
exec 9>"$top/lock"
flock 9
if [ -f "$guest/vmlinuz" ] && [ -f "$guest/initrd.img" ]; then
  echo "$guest"
  exit 0
fi

# The two packages, downloaded once (apt-get download verifies them against
# the signed lists).
download() {
  local package=$1 version=$2 file
  file=$(ls "$top/packages/${package}_${version//:/%3a}_"*.deb 2>/dev/null | head -1) || true
  if [ -z "$file" ]; then
    log "downloading $package $version..."
    (cd "$top/packages" && apt_get_waiting download -qq "$package=$version") >&2
    file=$(ls "$top/packages/${package}_${version//:/%3a}_"*.deb | head -1)
  fi
  echo "$file"
}
kernel_deb=$(download "$kernel" "$kernel_version")
busybox_deb=$(download busybox-static "$busybox_version")

work=$(mktemp -d "$top/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
log "unpacking $kernel $kernel_version and busybox-static $busybox_version..."
dpkg-deb --fsys-tarfile "$kernel_deb" |
  tar -x -C "$work" --wildcards './boot/vmlinuz-*' './lib/modules/*/kernel/fs/efivarfs/efivarfs.ko*'
dpkg-deb --fsys-tarfile "$busybox_deb" | tar -x -C "$work" ./bin/busybox
module=$(ls "$work"/lib/modules/*/kernel/fs/efivarfs/efivarfs.ko* | head -1)
case $module in
  *.ko) ;;
  *.ko.xz) xz -d "$module"; module=${module%.xz} ;;
  *) log "no efivarfs module in $kernel"; exit 1 ;;
esac

ramfs=$work/initramfs
mkdir -p "$ramfs/bin" "$ramfs/dev" "$ramfs/proc" "$ramfs/sys"
cp "$work/bin/busybox" "$ramfs/bin/busybox"
cp "$module" "$ramfs/efivarfs.ko"
cp "$init" "$ramfs/init"
chmod 755 "$ramfs/init" "$ramfs/bin/busybox"
# The console the kernel opens for /init (as root; else /init opens it once
# devtmpfs is mounted).
[ "$(id -u)" -ne 0 ] || mknod -m 600 "$ramfs/dev/console" c 5 1
(cd "$ramfs" && find . | LC_ALL=C sort | cpio -o -H newc --quiet --reproducible -R 0:0) | gzip -9n >"$work/initrd.img"
mkdir -p "$work/guest"
mv "$work/initrd.img" "$work/guest/"
cp "$work"/boot/vmlinuz-* "$work/guest/vmlinuz"
echo "$kernel $kernel_version, busybox-static $busybox_version" >"$work/guest/versions"
rm -rf "$guest"
mv "$work/guest" "$guest"
log "guest ready in $guest"
echo "$guest"
