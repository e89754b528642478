// SPDX-License-Identifier: BSD-2-Clause-Patent
// The lint of a policy source: what the source says that the board would not
// do as its author meant. It reasons about the compiled tables with the
// filter's own rules (the controller, each port on the way, the hubs there and
// the device, the device scope of a place), so what it reports is what the
// filter would decide. Errors stop the build; warnings are printed.
//
//   twin ports     an xHCI whose USB 2 and USB 3 ranges are declared pairs
//                  its ports by position (the k-th USB 2 port with the k-th
//                  USB 3 port: an assumption, which the board's wiring must
//                  confirm): one half refused and the other not, or one half
//                  under a connector's scoped rules and the other not, is an
//                  error; one half in a connector and the other in none, a
//                  warning.
//   companions     a refused EHCI port whose companion port (declared with
//                  companion-of) is kept, or decided otherwise: an error.
//   lockout        every place where a boot keyboard (class 3, subclass 1,
//                  protocol 1) could be plugged in refuses it: an error
//                  unless lockout = "intended".
//   no effect      a rule that can never decide: a device rule that an
//                  earlier one always answers first, a scoped rule whose
//                  every place is refused, a refusal of a place that another
//                  refusal already refuses: an error naming both lines. An
//                  allow that changes nothing (default allow, no later
//                  refusal meets it): a warning.
//   ranges         a port outside its controller's declared ranges: a
//                  warning. A port declared by no range cannot be checked.
//   raw entries    the table lint's findings (tools/lint/TableLint.h) about
//                  entries written as they are, at their lines: warnings.
// The names, duplicates, path depths and PCI locations are checked as the
// source is read (ParseSource).
#ifndef USB_POLICY_TOOLS_BOARD_SOURCE_LINT_H_
#define USB_POLICY_TOOLS_BOARD_SOURCE_LINT_H_

#include "tools/board/PolicySource.h"
#include "tools/board/SourceCompiler.h"

namespace UsbPolicySource {

Diagnostics LintSource(const Source &Board, const CompiledTables &Tables, UINT16 FilterScope);

// What the filter decides at a place, from the compiled tables: refused (by
// the controller or a port at or above it, the table line that refused it)
// and the device scope it asks devices there with.
struct PlaceAnswer {
  bool Refused = false;
  unsigned RefusedBy = 0;    // the source line of the refusing entry
  bool PolicyError = false;  // a controller Value that is no 16-bit scope
  UINT16 Scope = 0;
};
PlaceAnswer AnswerAt(const CompiledTables &Tables, UINT16 FilterScope, UINT16 ControllerId,
                     const std::vector<UINT8> &Path);

// Whether the device table allows an interface with these keys at Scope.
bool DeviceAllowed(const CompiledTables &Tables, UINT16 Scope, UINT16 VendorId, UINT16 ProductId, UINT8 Class,
                   UINT8 SubClass, UINT8 Protocol);

}  // namespace UsbPolicySource

#endif  // USB_POLICY_TOOLS_BOARD_SOURCE_LINT_H_
