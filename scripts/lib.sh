# SPDX-License-Identifier: BSD-2-Clause-Patent
# Shared by the project's scripts: their command lines, Debian packages, the
# build folder, the cache and the virtual machine.

# ---- Command lines ----
# Every script prints its help for -h and --help and refuses, with one line
# on standard error and status 2, an option it does not know and an option
# whose value is missing. A script's help is the comment at its top.

# Prints the running script's help: its first comment block after the
# licence line, without the comment marks.
script_help() {
  awk 'FNR > 2 && !/^#/ { exit } FNR > 2 { sub(/^# ?/, ""); print }' "$0"
}

# Stops the script with status 2 after one line: "<script>: MESSAGE (see --help)".
usage_error() {
  echo "${0##*/}: $* (see --help)" >&2
  exit 2
}

# option_value VARIABLE OPTION [ARGUMENT...]: sets VARIABLE to the argument
# after OPTION, the value the option needs (the caller then shifts once more);
# a usage error when there is none, it is empty, or it is another option.
#   --out) option_value out "$@"; shift ;;
option_value() {
  if [ $# -lt 3 ] || [ -z "$3" ] || [ "${3#-}" != "$3" ]; then
    usage_error "$2 needs a value"
  fi
  printf -v "$1" '%s' "$3"
}

# ---- Debian packages ----

# The Debian packages that building and testing need.
USB_POLICY_PACKAGES=(clang lld llvm libclang-rt-dev clang-format g++ cmake ninja-build libgtest-dev libssl-dev qemu-system-x86 ovmf
  sbsigntool openssl u-boot-qemu dosfstools mtools liblzma-dev pkg-config libtomlplusplus-dev)
# What scripts/run.sh needs: booting OVMF, building the default preset
# (unless it runs what is built), and with --usb the sticks' FAT images.
USB_POLICY_RUN_PACKAGES=(qemu-system-x86 ovmf)
USB_POLICY_DEFAULT_BUILD_PACKAGES=(clang lld llvm cmake ninja-build libgtest-dev liblzma-dev libssl-dev libtomlplusplus-dev pkg-config)
USB_POLICY_RUN_USB_PACKAGES=(dosfstools mtools)
# And for scripts/platform.sh: fetching and unpacking Debian's edk2 source
# package, and edk2's build dependencies for an x86 image.
USB_POLICY_PLATFORM_PACKAGES=(dpkg-dev xz-utils gcc g++ make nasm acpica-tools uuid-dev python3 python3-distutils)
# And for the Linux guest's boots with a software TPM (tests/firmware/run-linux.sh).
USB_POLICY_LINUX_PACKAGES=(swtpm swtpm-tools tpm2-tools cpio)
# And for scripts/bench.sh.
USB_POLICY_BENCH_PACKAGES=(libbenchmark-dev valgrind)
# Those that building the UEFI images alone, and so the release, needs
# (scripts/release.sh): no test firmware, no signing, no host test framework.
# A board written as a policy source also needs toml++, for the source compiler.
USB_POLICY_BUILD_PACKAGES=(clang lld llvm cmake ninja-build libtomlplusplus-dev)

# Runs apt-get with the given arguments, waiting while another apt-get or
# dpkg holds the package manager's locks instead of failing: apt-get waits
# for dpkg's own lock (DPkg::Lock::Timeout), but not for the locks of the
# package lists (apt-get update) and of the download cache, so it is run
# again while a held lock is all it complains about. Waits up to
# USB_POLICY_APT_WAIT seconds (default 600) in all.
apt_get_waiting() {
  local wait=${USB_POLICY_APT_WAIT:-600} start=$SECONDS errors said=0 status
  errors=$(mktemp)
  while :; do
    status=0
    apt-get -o DPkg::Lock::Timeout="$wait" "$@" 2>"$errors" || status=$?
    if [ "$status" -ne 0 ] && grep -q '^E: Could not get lock' "$errors" && [ $((SECONDS - start)) -lt "$wait" ]; then
      if [ "$said" -eq 0 ]; then
        echo "waiting for the package manager ($(grep -m1 '^E: Could not get lock' "$errors" | sed 's/^E: //'))..." >&2
        said=1
      fi
      sleep 5
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
  done
}

# Installs whichever of the named Debian packages are missing. As root it
# runs apt-get, saying in one line what it installs and keeping apt's own
# output in a log that it shows only when apt fails; otherwise it prints the
# line to run and fails.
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
  local log status=0
  log=$(mktemp)
  echo "installing Debian packages: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  { apt_get_waiting update -qq && apt_get_waiting install -y -qq --no-install-recommends "${missing[@]}"; } \
    >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "installing ${missing[*]} failed (status $status)" >&2
  fi
  rm -f "$log"
  return "$status"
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
# Debian's U-Boot for QEMU's x86-64 machine (the u-boot-qemu package), booted
# as the machine's BIOS: a second UEFI implementation.
UBOOT_ROM=/usr/lib/u-boot/qemu-x86_64/u-boot.rom

# Where heavy, reusable artefacts (the fetched edk2 tree, firmware builds)
# are kept between runs: outside any clone, so that a fresh clone reuses them.
# The one place that computes it; a relative path is taken from the folder
# the script started in (platform.sh changes folders).
USB_POLICY_CACHE=${USB_POLICY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/usbpolicy}
case $USB_POLICY_CACHE in /*) ;; *) USB_POLICY_CACHE=$PWD/$USB_POLICY_CACHE ;; esac

# The virtual machine every on-target run boots, written once for the run
# command and the test runners: q35 under TCG (KVM may be unavailable), no
# network, the firmware's code read-only and its variable store writable as
# pflash, and DISK as a FAT drive. Sets the array QEMU_MACHINE; callers add
# their console and exit devices.
#   qemu_machine CODE VARS DISK [secure|uboot]
# "secure" adds what Secure Boot firmware needs: SMM, and pflash that only
# SMM may write. "uboot" boots CODE (U-Boot's ROM) as the BIOS of QEMU's PC
# machine, whose PIIX controller U-Boot's "ide" reaches (q35 has AHCI only),
# with DISK a raw disk image on IDE; VARS is unused (U-Boot keeps its
# variables in a file on the disk).
qemu_machine() {
  local code=$1 vars=$2 disk=$3 mode=${4:-}
  local machine=q35
  [ "$mode" = secure ] && machine=q35,smm=on
  [ "$mode" = uboot ] && machine=pc
  QEMU_MACHINE=(qemu-system-x86_64 -machine "$machine" -m 256 -cpu qemu64 -accel tcg -no-reboot -net none
    -parallel none)
  [ "$mode" = secure ] && QEMU_MACHINE+=(-global driver=cfi.pflash01,property=secure,value=on)
  if [ "$mode" = uboot ]; then
    QEMU_MACHINE+=(-bios "$code" -drive "if=ide,format=raw,file=$disk")
    return
  fi
  QEMU_MACHINE+=(-drive "if=pflash,format=raw,unit=0,readonly=on,file=$code"
    -drive "if=pflash,format=raw,unit=1,file=$vars"
    -drive "format=raw,file=fat:rw:$disk")
}

# What the on-target runners read from a serial log FILE (default: the
# standard input).
# Its text without the consoles' escape sequences and carriage returns.
serial_text() {
  sed -e 's/\x1b\[[0-9;?=]*[A-Za-z]//g' -e 's/\x1b[()][A-Z0-9]//g' -e 's/\x1b[78]//g' -e 's/\r//g' "${1:--}"
}
# The test programs' own report lines (tests/firmware/Report.h).
scenario_lines() {
  serial_text "$1" | grep -E '^(SCENARIO|  check failed|  case of|case |filter:|usb devices|answers checked|driver |conversions|status-code|no status-code|firmware vendor|exiting|boot services|volume order|start order|STRAY|!!!!|ExceptionData|CR0)' || true
}
# Whether the program reported "SCENARIO NAME: PASS" and ended the machine
# through isa-debug-exit with the pass code (QEMU's exit status RC 33).
#   scenario_passed FILE NAME RC
scenario_passed() {
  [ "$3" -eq 33 ] && grep -q "SCENARIO $2: PASS" "$1"
}
# The UEFI shell's session: from the first prompt on (with USB 1, from the
# first load, usbpolicy or echo command) to the last command before
# "reset -s", without the startup countdown; with PLATFORM 1, the
# loaded-image listing trimmed to our drivers.
#   shell_session FILE [PLATFORM [USB]]
shell_session() {
  serial_text "$1" |
    awk -v platform="${2:-0}" -v usb="${3:-0}" '
      !on && /^(Shell|FS[0-9]+:\\)> / && (!usb || /> (load|usbpolicy|echo) /) { on = 1 }
      /^(Shell|FS[0-9]+:\\)> reset -s/ { exit }
      platform && /^ *[0-9A-F]+: .*LoadedImage\(/ && !/LoadedImage\((UsbPolicyDxe|UsbPolicyFilterDxe|QemuPlatformDxe)\)/ { next }
      on && !/Press ESC|startup.nsh/ { print }'
}
