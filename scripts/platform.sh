#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the test platform: Debian's edk2 source package, at exactly the
# version of the installed ovmf package, built as Debian builds its 4M OVMF
# image (OvmfPkg/OvmfPkgIa32X64.dsc with the flags of debian/rules), with our
# EDK2 package added to the platform through the DSC and FDF lines of
# docs/integrating.md.
#
# usage: scripts/platform.sh [--profile stock|hardened] [--package DIR | --no-drivers]
#                            [--test-package DIR] [--out DIR] [--jobs N]
#   --profile       stock: the platform's own PCDs; hardened: strict DXE memory
#                   protection (see HARDENED_PCDS below). Default stock.
#   --package       the staged UsbPolicyPkg folder to add (build/uefi/edk2/UsbPolicyPkg)
#   --no-drivers    the platform as it is, without our package (for loading by hand)
#   --test-package  a staged package of test-only binary modules (the dispatch
#                   test's, build/uefi/tests/firmware/edk2/UsbPolicyTestPkg): they
#                   take the place of the lines marked "QEMU only", each
#                   module in the DSC and at the end of DXEFV, in name order
#   --out           copy OVMF_CODE.fd, OVMF_VARS.fd and the built Shell.efi into DIR
#   --jobs          build threads (default: $CMAKE_BUILD_PARALLEL_LEVEL, as for the
#                   project's own build, or else all cores)
#   -h, --help      this text
#
# Everything heavy is cached under $USB_POLICY_CACHE/edk2/<version>: the
# unpacked tree with its Debian patches and built BaseTools, one EDK2 build
# folder that every variant updates incrementally, and each firmware image,
# keyed by a hash of its inputs (the edk2 version, the build flags, the
# profile, the lines of docs/integrating.md, our packages' files and this script). A second
# run with the same inputs only copies the images. Runs that overlap wait for
# each other. Each step prints a line, and a long one (the edk2 build above
# all) another every 15 s with the time it has taken. The machine's APT
# configuration is never touched: the source package comes through a
# private sources list and private APT state.
# Prints the folder that holds the two images (and Shell.efi).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

profile=stock
package=""
test_package=""
drivers=1
out=""
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
while [ $# -gt 0 ]; do
  case $1 in
    --profile) option_value profile "$@"; shift ;;
    --package) option_value package "$@"; shift ;;
    --no-drivers) drivers=0 ;;
    --test-package) option_value test_package "$@"; shift ;;
    --out) option_value out "$@"; shift ;;
    --jobs) option_value jobs "$@"; shift ;;
    -h|--help) script_help; exit 0 ;;
    *) usage_error "unknown option $1" ;;
  esac
  shift
done
case $profile in stock|hardened) ;; *) usage_error "no profile '$profile'" ;; esac
case $jobs in *[!0-9]*|0*) usage_error "--jobs needs a number of threads, not '$jobs'" ;; esac
if [ "$drivers" -eq 1 ]; then
  [ -f "$package/UsbPolicyPkg.dec" ] || usage_error "--package must name a staged UsbPolicyPkg (or give --no-drivers)"
  package=$(cd "$package" && pwd)
fi
if [ -n "$test_package" ]; then
  [ "$drivers" -eq 1 ] || usage_error "--test-package goes with --package"
  [ -f "$test_package/${test_package##*/}.dec" ] || usage_error "--test-package must name a staged package folder"
  test_package=$(cd "$test_package" && pwd)
fi

# Strict DXE memory protection, each PCD as MdeModulePkg.dec declares it
# (name, type). Set through the build's --pcd, which the platform's DSC
# allows for each: all are fixed at build time except PcdSetNxForStack,
# which OvmfPkgIa32X64.dsc makes dynamic (--pcd then sets its default).
HARDENED_PCDS=(
  "PcdImageProtectionPolicy|UINT32|0x3"                  # section protection for every image, from a volume or not
  "PcdDxeNxMemoryProtectionPolicy|UINT64|0xC000000000007FD5" # NX for every memory type but code
  "PcdHeapGuardPropertyMask|UINT8|0x03"                  # guard pages around page and pool allocations
  "PcdHeapGuardPageType|UINT64|0x14"                     # ... of EfiLoaderData and EfiBootServicesData
  "PcdHeapGuardPoolType|UINT64|0x14"
  "PcdNullPointerDetectionPropertyMask|UINT8|0x01"       # page 0 not present
  "PcdCpuStackGuard|BOOLEAN|TRUE"                        # a guard page below the stack
  "PcdSetNxForStack|BOOLEAN|TRUE"                        # the stack not executable
)

ensure_packages "${USB_POLICY_PLATFORM_PACKAGES[@]}" ovmf

version=$(dpkg-query -W -f='${source:Version}' ovmf)
cache=$USB_POLICY_CACHE/edk2/$version
mkdir -p "$cache"
tree=$cache/tree
log() { echo "platform: $*" >&2; }
exec 9>"$cache/lock"
if ! flock -n 9; then
  log "waiting for another build of edk2 $version to finish..."
  waited=$SECONDS
  until flock -w 15 9; do log "still waiting for the other build ($((SECONDS - waited)) s)"; done
fi

# What an edk2 build log shows of its progress: the volume being made, or
# the modules begun so far.
build_progress() {
  local volume modules
  volume=$(grep -o '^Generating [A-Z0-9_]* FV' "$1" 2>/dev/null | tail -1 | cut -d' ' -f2) || true
  modules=$(grep -c '^Building \.\.\. ' "$1" 2>/dev/null) || true
  if [ -n "$volume" ]; then
    echo ", making the firmware volumes ($volume)"
  elif [ "${modules:-0}" -gt 0 ]; then
    echo ", $modules modules begun"
  fi
}

# with_heartbeat WHAT LOG COMMAND...: runs COMMAND with its output in LOG
# and, until it ends, prints a line every 15 s: WHAT, the time it has taken,
# and what LOG shows of an edk2 build's progress. Its status is COMMAND's.
with_heartbeat() {
  local what=$1 output=$2 started=$SECONDS next=15 pid status=0
  shift 2
  "$@" >"$output" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null' EXIT
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ $((SECONDS - started)) -ge "$next" ]; then
      log "$what: $((SECONDS - started)) s$(build_progress "$output")"
      next=$((next + 15))
    fi
  done
  wait "$pid" || status=$?
  trap - EXIT
  return "$status"
}

# ---- The source package, unpacked with its Debian patches ----
fetch_tree() {
  local apt=$cache/apt
  rm -rf "$apt" "$cache/download" "$tree" "$tree.new"
  mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$cache/download"
  : >"$apt/sources.list"
  # deb-src entries for the machine's configured Debian archives: each
  # enabled deb822 stanza and one-line "deb" entry, as the same stanza of
  # type deb-src.
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -r "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         { types = ""; enabled = 1; n = split($0, lines, "\n"); body = ""
           for (i = 1; i <= n; i++) {
             line = lines[i]
             if (line ~ /^#/) continue
             if (line ~ /^Types:/) { types = line; continue }
             if (line ~ /^Enabled: *no/) enabled = 0
             body = body line "\n"
           }
           if (enabled && types ~ /(^|[ \t])deb([ \t]|$)/) printf "Types: deb-src\n%s\n", body }' \
      "$file" >>"$apt/sources.list.d/machine.sources"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$apt/sources.list"
  done
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d"
    -o Dir::State="$apt/state" -o Dir::State::status=/var/lib/dpkg/status -o Dir::Cache="$apt/cache"
    -o APT::Sandbox::User=root)
  log "fetching edk2 $version (Debian source package, private APT state in $apt)"
  apt-get "${opts[@]}" -qq update
  with_heartbeat "fetching" "$cache/fetch.log" \
      sh -c 'cd "$1" && shift && exec apt-get "$@"' - "$cache/download" "${opts[@]}" -qq source --download-only "edk2=$version" || {
    cat "$cache/fetch.log" >&2
    echo "platform.sh: the configured Debian sources do not offer edk2 $version" >&2
    exit 1
  }
  log "unpacking with the Debian patches"
  with_heartbeat "unpacking" "$cache/unpack.log" dpkg-source --no-copy -x "$cache/download/edk2_${version#*:}.dsc" "$tree.new" ||
    { cat "$cache/unpack.log" >&2; exit 1; }
  # The platform files that each variant edits, as the package has them.
  mkdir -p "$tree.new/.pristine"
  cp "$tree.new/OvmfPkg/OvmfPkgIa32X64.dsc" "$tree.new/OvmfPkg/OvmfPkgIa32X64.fdf" "$tree.new/.pristine/"
  mv "$tree.new" "$tree"
  rm -rf "$cache/download"
  touch "$tree/.unpacked"
}

# Runs a command with edk2's environment (edksetup.sh parses positional
# arguments, so it sees none, and reads unset variables).
in_edk2() {
  local command=("$@")
  (cd "$tree" && export PYTHON3_ENABLE=TRUE && set +u -- && . ./edksetup.sh >/dev/null && "${command[@]}")
}

[ -f "$tree/.unpacked" ] || fetch_tree
if [ ! -f "$tree/.basetools" ]; then
  log "building BaseTools"
  with_heartbeat "building BaseTools" "$cache/basetools.log" in_edk2 make -C BaseTools ARCH=X64 -j "$jobs" ||
    { tail -40 "$cache/basetools.log" >&2; exit 1; }
  touch "$tree/.basetools"
fi

# Debian's 4M build, read from debian/rules: the toolchain, the build type
# and the 4M flags.
rules_values() {
  printf 'print-values:\n\t@echo $(EDK2_TOOLCHAIN) $(BUILD_TYPE) $(OVMF_4M_FLAGS)\n' |
    make -s -C "$tree" -f debian/rules -f - print-values
}
read -r toolchain build_type flags_text <<<"$(rules_values)"
read -r -a flags <<<"$flags_text"
case " ${flags[*]} " in *" -DFD_SIZE_4MB "*) ;; *) echo "platform.sh: no 4M flags in debian/rules" >&2; exit 1 ;; esac

# The lines of docs/integrating.md for the platform's DSC and FDF, and the
# rule for binary DXE drivers: each block follows its heading line there.
doc_block() {
  awk -v heading="$1" 'index($0, heading) == 1 { on = 1; next }
                       on && (/^```/ || /^$/) { exit }
                       on { print }' "$root/docs/integrating.md"
}
dsc_lines=$(doc_block '# Platform .dsc')
fdf_lines=$(doc_block '# Platform .fdf, in [FV.DXEFV]')
fdf_rule=$(doc_block '# Platform .fdf, when it has no [Rule.Common.DXE_DRIVER.BINARY]')
for block in dsc_lines fdf_lines fdf_rule; do
  [ -n "${!block}" ] || { echo "platform.sh: docs/integrating.md lacks the $block block" >&2; exit 1; }
done
# A test package's modules stand in for the lines an integrator leaves out
# on real hardware (marked "QEMU only"), after the others.
if [ -n "$test_package" ]; then
  test_name=${test_package##*/}
  dsc_lines=$(grep -v '# QEMU only' <<<"$dsc_lines")
  fdf_lines=$(grep -v '# QEMU only' <<<"$fdf_lines")
  for inf in $(cd "$test_package" && find . -mindepth 2 -maxdepth 2 -name '*.inf' | LC_ALL=C sort); do
    dsc_lines+=$'\n'"  $test_name/${inf#./}"
    fdf_lines+=$'\n'"  INF $test_name/${inf#./}"
  done
fi

pcds=()
if [ "$profile" = hardened ]; then
  for entry in "${HARDENED_PCDS[@]}"; do
    IFS='|' read -r name type value <<<"$entry"
    grep -Eq "^ *gEfiMdeModulePkgTokenSpaceGuid\.$name\|[^|]*\|$type\|" "$tree/MdeModulePkg/MdeModulePkg.dec" ||
      { echo "platform.sh: MdeModulePkg.dec declares no $type $name" >&2; exit 1; }
    pcds+=(--pcd "gEfiMdeModulePkgTokenSpaceGuid.$name=$value")
  done
fi

# ---- The variant's key and cache entry ----
key=$( {
  echo "edk2 $version $toolchain $build_type ${flags[*]}"
  echo "profile $profile ${pcds[*]}"
  grep -v '^ *#' "$0" | sha256sum | cut -d' ' -f1   # the script, but not its comment lines
  if [ "$drivers" -eq 1 ]; then
    printf '%s\n' "$dsc_lines" "$fdf_lines" "$fdf_rule"
    (cd "$package" && find . -type f | LC_ALL=C sort | xargs sha256sum)
    [ -z "$test_package" ] || (cd "$test_package" && find . -type f | LC_ALL=C sort | xargs sha256sum)
  else
    echo "no drivers"
  fi
} | sha256sum | cut -c1-16)
kind=bare
[ "$drivers" -eq 0 ] || kind=drivers
[ -z "$test_package" ] || kind=tests
name=$profile-$kind-$key
firmware=$cache/firmware/$name

if [ -f "$firmware/OVMF_CODE.fd" ]; then
  log "cached: $name"
else
  # The platform's DSC and FDF as the package has them, with our lines: the
  # DSC lines as a section at its end, the FDF lines at the end of DXEFV, and
  # the binary-driver rule when the FDF has none.
  cp "$tree/.pristine/OvmfPkgIa32X64.dsc" "$tree/.pristine/OvmfPkgIa32X64.fdf" "$tree/OvmfPkg/"
  rm -rf "$tree/UsbPolicyPkg"
  if [ "$drivers" -eq 1 ]; then
    cp -R "$package" "$tree/UsbPolicyPkg"
    if [ -n "$test_package" ]; then
      rm -rf "${tree:?}/$test_name"
      cp -R "$test_package" "$tree/$test_name"
    fi
    printf '\n%s\n' "$dsc_lines" >>"$tree/OvmfPkg/OvmfPkgIa32X64.dsc"
    fdf=$tree/OvmfPkg/OvmfPkgIa32X64.fdf
    grep -q '^\[FV\.DXEFV\]' "$fdf" || { echo "platform.sh: the FDF has no [FV.DXEFV]" >&2; exit 1; }
    # (edk2's files end their lines with CR LF.)
    awk -v lines="$fdf_lines" '
      { line = $0; sub(/\r$/, "", line) }
      line ~ /^\[/ { if (in_dxefv) { print lines; print ""; in_dxefv = 0 } if (line == "[FV.DXEFV]") in_dxefv = 1 }
      { print }
      END { if (in_dxefv) print lines }' "$fdf" >"$fdf.new"
    cmp -s "$fdf" "$fdf.new" && { echo "platform.sh: found no end of [FV.DXEFV]" >&2; exit 1; }
    mv "$fdf.new" "$fdf"
    if ! grep -qi '^\[Rule\.Common\.DXE_DRIVER\.BINARY\]' "$fdf"; then
      printf '\n%s\n' "$fdf_rule" >>"$fdf"
    fi
  fi
  contents="without our drivers"
  [ "$drivers" -eq 0 ] || contents="with $package${test_package:+ and $test_package}"
  log "building $name ($profile profile, $contents, $jobs threads)"
  mkdir -p "$cache/logs"
  build_log=$cache/logs/$name.log
  start=$(date +%s)
  if ! with_heartbeat "building $name" "$build_log" in_edk2 build -a IA32 -a X64 -t "$toolchain" \
       -p OvmfPkg/OvmfPkgIa32X64.dsc "${flags[@]}" "${pcds[@]}" -b "$build_type" -n "$jobs"; then
    tail -40 "$build_log" >&2
    echo "platform.sh: the edk2 build failed (log: $build_log)" >&2
    exit 1
  fi
  fv=$tree/Build/Ovmf3264/${build_type}_$toolchain/FV
  rm -rf "$firmware.new"
  mkdir -p "$firmware.new"
  # And the UEFI shell the build made, to start it on other firmware.
  cp "$fv/OVMF_CODE.fd" "$fv/OVMF_VARS.fd" "$tree/Build/Ovmf3264/${build_type}_$toolchain/X64/Shell.efi" "$firmware.new/"
  cp "$tree/OvmfPkg/OvmfPkgIa32X64.dsc" "$tree/OvmfPkg/OvmfPkgIa32X64.fdf" "$firmware.new/"
  mv "$firmware.new" "$firmware"
  log "built $name in $(( $(date +%s) - start ))s"
fi

if [ -n "$out" ]; then
  mkdir -p "$out"
  cp "$firmware/OVMF_CODE.fd" "$firmware/OVMF_VARS.fd" "$firmware/Shell.efi" "$out/"
fi
echo "$firmware"
