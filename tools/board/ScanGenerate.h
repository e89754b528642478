// SPDX-License-Identifier: BSD-2-Clause-Patent
// A starting policy source from a saved scan (usbpolicy -sfo scan > scan.txt
// in the UEFI shell): every USB host controller with its port ranges, one
// connector per root port (an xHCI's USB 3 port with the USB 2 port at the
// same position, an EHCI's port with its companion's), and rules that allow
// exactly the devices present, with default = "refuse": an allow-list.
#ifndef USB_POLICY_TOOLS_BOARD_SCAN_GENERATE_H_
#define USB_POLICY_TOOLS_BOARD_SCAN_GENERATE_H_

#include <string>
#include <vector>

namespace UsbPolicySource {

// The scan's text as the shell wrote it: UTF-16LE with a byte-order mark (the
// shell's > redirection) or ASCII (>a), lines ending in CR LF or LF.
std::vector<std::string> ScanLines(const std::string &Bytes);

// The source's text; empty with Error set when the scan lists no USB host
// controller record. ScanName is the scan file's name, for the source's
// comment.
std::string GenerateSource(const std::vector<std::string> &Lines, const std::string &Board, const std::string &ScanName,
                           std::string &Error);

}  // namespace UsbPolicySource

#endif  // USB_POLICY_TOOLS_BOARD_SCAN_GENERATE_H_
