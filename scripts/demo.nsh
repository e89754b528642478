# SPDX-License-Identifier: BSD-2-Clause-Patent
usbpolicy --version
usbpolicy dump
usbpolicy -sfo dump
usbpolicy setup 2 --explain
usbpolicy setup 3 --explain
usbpolicy controller 0 0x0010 --explain
usbpolicy port 0 0x00A0 0x02 --explain
usbpolicy port 0 0x00A0 0x05 --explain
usbpolicy port 0 0x0030 0x07 --explain
usbpolicy device 0 0x04BB 0x0364 0 0 0 --explain
usbpolicy device 0 0 0 0 0 0 --explain
usbpolicy setting 0x04BB 0x0364 0 0x61 --explain
usbpolicy setting 0 0 0 0x100 --explain
usbpolicy index 0 1 --explain
usbpolicy -sfo port 0 0xA0 2
usbpolicy setup 0
echo lasterror %lasterror%
usbpolicy port 0 0x00A0 0x100 2> err.txt
echo lasterror %lasterror%
type err.txt
usbpolicy -?
help usbpolicy
