# SPDX-License-Identifier: BSD-2-Clause-Patent
# Shared by the project's scripts: Debian packages and the build folder.

# The Debian packages that building and testing need.
USB_POLICY_PACKAGES=(clang lld llvm libclang-rt-dev clang-format g++ cmake ninja-build libgtest-dev qemu-system-x86 ovmf
  sbsigntool openssl liblzma-dev pkg-config)
# And for scripts/platform.sh: fetching and unpacking Debian's edk2 source
# package, and edk2's build dependencies for an x86 image.
USB_POLICY_PLATFORM_PACKAGES=(dpkg-dev xz-utils gcc g++ make nasm acpica-tools uuid-dev python3 python3-distutils)
# And for scripts/bench.sh.
USB_POLICY_BENCH_PACKAGES=(libbenchmark-dev valgrind)

# Installs whichever of the named Debian packages are missing. As root it
# runs apt-get; otherwise it prints the line to run and fails.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures CMake preset $2 (CMakePresets.json) of the tree $1 in the
# folder $3 and builds it; further arguments go to the configure step.
build_preset() {
  local root=$1 preset=$2 build=$3
  cmake -S "$root" --preset "$preset" -B "$build" "${@:4}"
  cmake --build "$build"
}

# Sanitizers stop at the first finding and say where.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Debian's stock OVMF (the ovmf package).
OVMF_DIR=/usr/share/OVMF
OVMF_STOCK_CODE=$OVMF_DIR/OVMF_CODE_4M.fd
OVMF_STOCK_VARS=$OVMF_DIR/OVMF_VARS_4M.fd
# Its Secure Boot build, the variable store that enrols the snakeoil test key
# in PK, KEK and db, and that key (passphrase "snakeoil") and certificate.
OVMF_SECURE_CODE=$OVMF_DIR/OVMF_CODE_4M.secboot.fd
OVMF_SNAKEOIL_VARS=$OVMF_DIR/OVMF_VARS_4M.snakeoil.fd
OVMF_SNAKEOIL_KEY=/usr/share/ovmf/PkKek-1-snakeoil.key
OVMF_SNAKEOIL_CERT=/usr/share/ovmf/PkKek-1-snakeoil.pem

# Where heavy, reusable artefacts (the fetched edk2 tree, firmware builds)
# are kept between runs: outside any clone, so that a fresh clone reuses them.
USB_POLICY_CACHE=${USB_POLICY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/usbpolicy}

# The virtual machine every on-target run boots, written once for the run
# command and the test runners: q35 under TCG (KVM may be unavailable), no
# network, the firmware's code read-only and its variable store writable as
# pflash, and DISK as a FAT drive. Sets the array QEMU_MACHINE; callers add
# their console and exit devices.
#   qemu_machine CODE VARS DISK [secure]
# "secure" adds what Secure Boot firmware needs: SMM, and pflash that only
# SMM may write.
qemu_machine() {
  local code=$1 vars=$2 disk=$3 mode=${4:-}
  local machine=q35
  [ "$mode" = secure ] && machine=q35,smm=on
  QEMU_MACHINE=(qemu-system-x86_64 -machine "$machine" -m 256 -cpu qemu64 -accel tcg -no-reboot -net none
    -parallel none)
  [ "$mode" = secure ] && QEMU_MACHINE+=(-global driver=cfi.pflash01,property=secure,value=on)
  QEMU_MACHINE+=(-drive "if=pflash,format=raw,unit=0,readonly=on,file=$code"
    -drive "if=pflash,format=raw,unit=1,file=$vars"
    -drive "format=raw,file=fat:rw:$disk")
}
