#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Boots a real Linux (scripts/linux-guest.sh: Debian's kernel and a busybox
# initramfs) from the UEFI shell on a firmware with a software TPM (swtpm)
# and two QEMU USB sticks, one the default board keeps (xHCI port 1, path
# 00) and one it refuses (port 3, path 02), and a third stick plugged in
# through QEMU's monitor while the shell runs (port 2, path 01), and checks
# on the host what the guest printed (tests/firmware/linux/init):
#   - tpm2_eventlog parses the TCG event log, and its replay of every PCR
#     is what Linux read from the TPM;
#   - the log holds exactly one event of ours (PCR 1, EV_PLATFORM_CONFIG_FLAGS,
#     "USB policy"), whose event data and SHA-256 digest are those that
#     usbpolicy-inspect measurement predicts for the image and the setup
#     bytes of that boot;
#   - usbpolicy-inspect log on the decision-log variable Linux read holds
#     one decision for each stick, the two there from the start as
#     connects and the third as a hot-plug, whole; each question a decision
#     logs has the answer usbpolicy-inspect gives for the image, and its
#     verdict is the first refusal among them (so, on the default board, the
#     stick on port 3 refused and the other two allowed).
#
# usage: run-linux.sh <build folder> stock|platform
#        run-linux.sh -h | --help
#   stock      Debian's OVMF: the shell loads the platform support driver,
#              the policy driver and the filter, then boots Linux; two boots,
#              the second with other setup bytes (set with setvar), whose
#              digests must differ
#   platform   the firmware of OVMF_CODE and OVMF_VARS, a platform build with
#              our package in its volume (dispatched, nothing loaded by
#              hand); one boot, predicted from the flash image itself
# Needs swtpm and tpm2-tools (scripts/lib.sh installs them as root).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/lib.sh"
for argument in "$@"; do
  case $argument in
    -h|--help) script_help; exit 0 ;;
    -*) usage_error "unknown option $argument" ;;
  esac
done
[ $# -eq 2 ] || usage_error "needs <build folder> stock|platform"
build=$(cd "$1" && pwd)
firmware=$2
case $firmware in stock|platform) ;; *) usage_error "no firmware '$firmware' (stock or platform)" ;; esac
name="firmware linux-$firmware"
fail() { echo "$name: FAIL ($*)"; exit 1; }
ensure_packages "${USB_POLICY_LINUX_PACKAGES[@]}" >&2 || fail "missing packages"
inspect=$build/tools/inspect/usbpolicy-inspect
uefi=$build/uefi
for file in "$inspect" "$uefi/UsbPolicyDxe.efi" "$uefi/UsbPolicyFilterDxe.efi" "$uefi/tools/QemuPlatformDxe.efi"; do
  [ -r "$file" ] || fail "missing $file"
done
guest=$("$root/scripts/linux-guest.sh") || fail "no Linux guest (scripts/linux-guest.sh)"
code=$OVMF_STOCK_CODE vars=$OVMF_STOCK_VARS
if [ "$firmware" = platform ]; then
  code=${OVMF_CODE:?the platform build's OVMF_CODE} vars=${OVMF_VARS:?the platform build's OVMF_VARS}
fi

work=$(mktemp -d)
swtpm_pid="" qemu_pid=""
trap '[ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null; [ -n "$swtpm_pid" ] && kill "$swtpm_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/disk"
cp "$guest/vmlinuz" "$guest/initrd.img" "$work/disk/"
[ "$firmware" = platform ] ||
  cp "$uefi/tools/QemuPlatformDxe.efi" "$uefi/UsbPolicyDxe.efi" "$uefi/UsbPolicyFilterDxe.efi" "$work/disk/"
truncate -s 1M "$work/kept.img" "$work/refused.img" "$work/plugged.img"
# QEMU's monitor, on two FIFOs this shell holds open both ways (so that
# neither side waits for the other to open them); its answers stay unread.
mkfifo "$work/monitor.in" "$work/monitor.out"
exec 7<>"$work/monitor.out" 8<>"$work/monitor.in"

# The System variable with setup bytes $1 and $2 (bytes 26 and 27 of 69) as
# setvar's hexadecimal data.
setup_data() {
  local index data=""
  for index in $(seq 0 68); do
    case $index in 26) data+=$(printf '%02X' "$1") ;; 27) data+=$(printf '%02X' "$2") ;; *) data+=00 ;; esac
  done
  echo "$data"
}

# boot NAME [E S]: one boot with a fresh TPM and variable store; with E and
# S, "System" holds them before the drivers start (else QemuPlatformDxe's
# defaults, 1 and 2). Leaves the guest's lines in $work/NAME.evidence.
boot() {
  local run=$1 tpm=$work/$1-tpm log=$work/$1.serial start=$SECONDS
  mkdir -p "$tpm"
  {
    # The drivers' disk, wherever the shell mapped it.
    echo 'for %d in fs0 fs1 fs2 fs3 fs4 fs5'
    echo '  if exist %d:\vmlinuz then'
    echo '    %d:'
    echo '  endif'
    echo 'endfor'
    [ $# -eq 3 ] && echo "setvar System -guid E947FCF9-DD01-4965-B808-32A7B6815657 -nv -bs -rt =$(setup_data "$2" "$3")"
    if [ "$firmware" = stock ]; then
      echo 'load QemuPlatformDxe.efi'
      echo 'load UsbPolicyDxe.efi'
      echo 'load UsbPolicyFilterDxe.efi'
      # Loaded by hand, the filter decides at the next connect.
      echo 'reconnect -r'
    fi
    # The runner plugs the third stick in when it reads this, and the bus
    # driver finds it while the shell waits.
    echo 'echo USB-POLICY-PLUG-IN'
    echo 'stall 3000000'
    echo 'vmlinuz console=ttyS0 initrd=\initrd.img'
  } | sed 's/$/\r/' >"$work/disk/startup.nsh"
  cp "$vars" "$work/$run.vars"
  swtpm socket --tpm2 --tpmstate dir="$tpm" --ctrl type=unixio,path="$tpm/sock" --flags startup-clear \
    >"$work/$run.swtpm" 2>&1 &
  swtpm_pid=$!
  for _ in $(seq 50); do [ -S "$tpm/sock" ] && break; sleep 0.1; done
  qemu_machine "$code" "$work/$run.vars" "$work/disk"
  "${QEMU_MACHINE[@]}" -m 512 -display none -vga none -monitor none -serial "file:$log" \
    -chardev socket,id=chrtpm,path="$tpm/sock" -tpmdev emulator,id=tpm0,chardev=chrtpm -device tpm-crb,tpmdev=tpm0 \
    -device qemu-xhci,id=xhci,addr=0x14 \
    -drive if=none,id=kept,format=raw,file="$work/kept.img" -device usb-storage,bus=xhci.0,port=1,drive=kept \
    -drive if=none,id=refused,format=raw,file="$work/refused.img" -device usb-storage,bus=xhci.0,port=3,drive=refused \
    -drive if=none,id=plugged,format=raw,file="$work/plugged.img" \
    -chardev pipe,id=monitor,path="$work/monitor" -mon chardev=monitor,mode=readline \
    </dev/null >"$work/$run.qemu" 2>&1 &
  qemu_pid=$!
  local verdict="" plugged=0
  while kill -0 "$qemu_pid" 2>/dev/null; do
    if [ "$plugged" = 0 ] && grep -q 'USB-POLICY-PLUG-IN' "$log" 2>/dev/null; then
      echo 'device_add usb-storage,bus=xhci.0,port=2,drive=plugged,id=plugged' >&8
      plugged=1
    fi
    if grep -q '!!!! X64 Exception' "$log" 2>/dev/null; then verdict="firmware exception"; break; fi
    if grep -q 'Kernel panic' "$log" 2>/dev/null; then verdict="kernel panic"; break; fi
    if [ $((SECONDS - start)) -ge 240 ]; then verdict="timeout after 240 s"; break; fi
    sleep 0.5
  done
  [ -n "$verdict" ] && kill "$qemu_pid" 2>/dev/null
  wait "$qemu_pid" 2>/dev/null
  qemu_pid=""
  kill "$swtpm_pid" 2>/dev/null
  wait "$swtpm_pid" 2>/dev/null
  swtpm_pid=""
  serial_text "$log" | sed -n '/^EVIDENCE BEGIN/,/^EVIDENCE END/p' >"$work/$run.evidence"
  if [ -n "$verdict" ] || ! grep -q '^EVIDENCE END' "$work/$run.evidence"; then
    serial_text "$log" | tail -40
    cat "$work/$run.qemu"
    fail "boot $run: ${verdict:-the guest printed no evidence}, $((SECONDS - start)) s"
  fi
  echo "$name: boot $run reached Linux and powered off in $((SECONDS - start)) s" >&2
}

# The bytes of the lines tagged TAG of a boot's evidence, into FILE.
unhex() { grep "^$2 " "$work/$1.evidence" | cut -d' ' -f2 | tr -d '\n' | perl -ne 'print pack("H*", $_)' >"$3"; }

# check NAME E S INPUT: the event log of boot NAME against the PCRs Linux
# read and against the inspector's prediction for INPUT with setup bytes E S.
# Leaves the event's SHA-256 digest in $work/NAME.digest.
check() {
  local run=$1 yaml=$work/$1.yaml
  unhex "$run" EVENTLOG "$work/$run.eventlog"
  [ -s "$work/$run.eventlog" ] || fail "boot $run: Linux read no TPM event log ($(grep NOTE "$work/$run.evidence"))"
  tpm2_eventlog "$work/$run.eventlog" >"$yaml" 2>"$work/$run.tpm2-errors" ||
    fail "boot $run: tpm2_eventlog cannot parse the log: $(cat "$work/$run.tpm2-errors")"
  # The replay: tpm2_eventlog's sha256 PCRs against Linux's, every one Linux read.
  local pcr value replayed compared=0
  while read -r _ pcr value; do
    replayed=$(awk -v want="$pcr" '/^pcrs:/ { on = 1 } on && /^  sha256:/ { bank = 1; next } on && /^  [a-z]/ { bank = 0 }
                 bank && $1 == want { sub(/^0x/, "", $3); print toupper($3) }' "$yaml")
    [ "$replayed" = "$(echo "$value" | tr a-f A-F)" ] ||
      fail "boot $run: PCR $pcr is $value in Linux, the event log replays to ${replayed:-nothing}"
    compared=$((compared + 1))
  done < <(grep '^PCR ' "$work/$run.evidence")
  [ "$compared" -eq 8 ] || fail "boot $run: Linux read $compared of the 8 sha256 PCRs"
  # Our event: PCR 1, EV_PLATFORM_CONFIG_FLAGS, data beginning "USB policy".
  awk '/^- EventNum:/ { if (type == "EV_PLATFORM_CONFIG_FLAGS" && pcr == 1 && tolower(data) ~ /^55534220706f6c696379/) print sha256 " " data
                        type = ""; pcr = ""; data = ""; sha256 = ""; algorithm = "" }
       /^  PCRIndex:/ { pcr = $2 } /^  EventType:/ { type = $2 }
       /AlgorithmId:/ { algorithm = $NF } /Digest:/ && algorithm == "sha256" { gsub(/"/, "", $NF); sha256 = tolower($NF); algorithm = "" }
       /^  Event:/ { data = $2; gsub(/"/, "", data) }
       END { if (type == "EV_PLATFORM_CONFIG_FLAGS" && pcr == 1 && tolower(data) ~ /^55534220706f6c696379/) print sha256 " " data }' \
    "$yaml" >"$work/$run.ours"
  [ "$(wc -l <"$work/$run.ours")" -eq 1 ] || fail "boot $run: $(wc -l <"$work/$run.ours") events of the policy driver in the log, not one"
  local digest data predicted predicted_data
  read -r digest data <"$work/$run.ours"
  "$inspect" --quiet --setup "$2" "$3" measurement "$4" >"$work/$run.predicted" 2>"$work/$run.inspect-errors" ||
    fail "boot $run: usbpolicy-inspect measurement failed: $(cat "$work/$run.inspect-errors")"
  predicted=$(awk '/^sha256: / { print $2 }' "$work/$run.predicted")
  predicted_data=$(awk '/^event data/ { print $NF }' "$work/$run.predicted")
  [ "$(echo "$data" | tr A-F a-f)" = "$predicted_data" ] ||
    fail "boot $run: the event data is $data, the inspector predicts $predicted_data"
  [ "$digest" = "$predicted" ] || fail "boot $run: the event's SHA-256 is $digest, the inspector predicts $predicted"
  echo "$name: boot $run: the log replays to Linux's PCRs; our event's SHA-256 $digest is the prediction for setup $2 $3" >&2
  check_log "$run" "$2" "$3" "$4"
  echo "$digest" >"$work/$run.digest"
}

# check_log NAME E S INPUT: the decision log of boot NAME, as Linux read it,
# against the answers of INPUT (the policy driver, or the flash image that
# holds it) with setup bytes E and S.
check_log() {
  local run=$1 sfo=$work/$1.log-sfo text=$work/$1.log-text stick path trigger entries byte
  local sequence kind logged verdict expected operation scope keys status flag value answer given_flag given_value
  local -a asked field
  unhex "$run" LOG "$work/$run.decision-log"
  [ -s "$work/$run.decision-log" ] || fail "boot $run: Linux read no decision log ($(grep NOTE "$work/$run.evidence"))"
  "$inspect" log -sfo "$work/$run.decision-log" >"$sfo" 2>&1 || fail "boot $run: usbpolicy-inspect log: $(cat "$sfo")"
  "$inspect" log "$work/$run.decision-log" >"$text" 2>&1
  grep -q '^UsbDecisionLog,"1","[0-9]*","0","[0-9]*","whole"$' "$sfo" ||
    fail "boot $run: the decision log is not whole: $(grep '^UsbDecisionLog,' "$sfo")"
  for stick in '00|connect' '02|connect' '01|hot-plug'; do
    path="${stick%|*} FF FF FF FF FF" trigger=${stick#*|}
    entries=$(grep '^UsbDecision,' "$sfo" | grep -F ",\"$path\",")
    [ "$(grep -c . <<<"$entries")" = 1 ] ||
      fail "boot $run: $(grep -c . <<<"$entries") decisions for PortPath $path, not one: $(cat "$text")"
    IFS=, read -r _ sequence kind logged verdict _ <<<"$entries"
    sequence=${sequence//\"/}
    [ "$kind $logged" = "\"interface\" \"$trigger\"" ] ||
      fail "boot $run: PortPath $path was decided as $kind $logged, not an interface's $trigger: $(cat "$text")"
    # Each answer logged is the image's; the first refusal walking down is
    # the verdict (the sticks sit on root ports: a controller, a port and a
    # device question).
    expected=allowed
    while IFS=$'\t' read -r operation scope keys status flag value; do
      case $operation in
        GetControllerPolicy) asked=(controller "$scope" "${keys#ControllerId }") ;;
        GetPortPolicy)
          keys=${keys#ControllerId }
          asked=(port "$scope" "${keys%%,*}")
          for byte in ${keys#*PortPath }; do [ "$byte" = FF ] || asked+=("0x$byte"); done ;;
        GetDevicePolicy)
          # "VendorId 0x46F4, ProductId 0x0001, Class 0x08, ...": the numbers.
          read -r -a field <<<"$(sed 's/[A-Za-z][A-Za-z]* //g; s/,/ /g' <<<"$keys")"
          asked=(device "$scope" "${field[@]}") ;;
        *) fail "boot $run: decision #$sequence asked $operation" ;;
      esac
      answer=$("$inspect" --quiet --setup "$2" "$3" -sfo "${asked[@]}" "$4" 2>&1 | grep "^$operation,") ||
        fail "boot $run: usbpolicy-inspect ${asked[*]}: $answer"
      # The inspector's record: status first, then the keys, then the outputs.
      IFS=, read -r -a field <<<"$(tr -d '"' <<<"$answer")"
      case $operation in
        GetPortPolicy) given_flag=${field[-1]} given_value=0 ;;
        *) given_flag=${field[-2]} given_value=${field[-1]} ;;
      esac
      # The outputs count where the status says they were written.
      [ "${field[1]}" = "$status" ] &&
        { [ "$status" != EFI_SUCCESS ] || { [ $((given_flag)) = $((flag)) ] && [ $((given_value)) = $((value)) ]; }; } ||
        fail "boot $run: decision #$sequence logs $operation(${asked[*]:1}) -> $status $flag $value, the image answers $answer"
      if [ "$expected" = allowed ]; then
        case $status in
          EFI_NOT_FOUND) ;;
          EFI_SUCCESS)
            [ $((flag)) = 0 ] && case $operation in
              GetControllerPolicy) expected=refused-controller ;;
              GetPortPolicy) expected=refused-port ;;
              GetDevicePolicy) expected=refused-device ;;
            esac ;;
          *) expected=refused-policy-error ;;
        esac
      fi
    done < <(grep "^UsbDecisionAnswer,\"$sequence\"," "$sfo" |
             awk -F'","' '{ sub(/"$/, "", $8); print $2 "\t" $4 "\t" $5 "\t" $6 "\t" $7 "\t" $8 }')
    [ "$verdict" = "\"$expected\"" ] ||
      fail "boot $run: PortPath $path was $verdict, its answers make it $expected: $(cat "$text")"
  done
  echo "$name: boot $run: the decision log holds $(grep -c '^UsbDecision,' "$sfo") decisions, each stick's once, with the image's answers" >&2
}

if [ "$firmware" = stock ]; then
  boot defaults
  check defaults 1 2 "$uefi/UsbPolicyDxe.efi"
  boot other-setup 1 7
  check other-setup 1 7 "$uefi/UsbPolicyDxe.efi"
  first=$(cat "$work/defaults.digest") second=$(cat "$work/other-setup.digest")
  [ "$first" != "$second" ] || fail "two setup settings gave the same digest $first"
  echo "$name: PASS (two boots, digests $first and $second as predicted)"
else
  boot platform
  check platform 1 2 "$code"
  digest=$(cat "$work/platform.digest")
  echo "$name: PASS (dispatched from the flash image, digest $digest as predicted from it)"
fi
