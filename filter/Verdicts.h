// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the filter decides about a handle, and how each verdict reads: one
// lowercase word for standard-format output ("refused-port") and a sentence
// ("refused: its port's policy is 0"), which the shell tool's scan prints
// and the filter's component name gives after the kind of handle ("USB
// interface refused: its port's policy is 0"). Both come from one table.
#ifndef USB_POLICY_FILTER_VERDICTS_H_
#define USB_POLICY_FILTER_VERDICTS_H_

#include "uefi/UefiBase.h"

namespace UsbFilter {

enum class Verdict : UINT8 {
  Allowed,
  AllowedWithoutPolicy,  // no record, and the filter is built to allow without one
  ControllerRefused,     // GetControllerPolicy: Flag 0
  CompanionRefused,      // a UHCI or OHCI beside a refused EHCI (same bus and device)
  PortRefused,           // GetPortPolicy: Value 0 for the device's own port
  UpstreamPortRefused,   // ... for a port on the way: the hub behind it is hidden
  UpstreamHubRefused,    // a hub on the way: GetDevicePolicy Flag 0
  DeviceRefused,         // GetDevicePolicy: Flag 0 for the interface
  PolicyFailed,          // an answer other than EFI_SUCCESS and EFI_NOT_FOUND
  ScopeUnusable,         // the controller's Value would be the device scope and does not fit 16 bits
  NoPolicy,              // no record
  NoOperation,           // the record's operation slot is NULL
  NoKeys,                // the keys could not be read
  NoMemory,              // the firmware gave no memory for the decision
  Count
};

bool IsRefused(Verdict Result);
// "allowed", "refused-port", ...: one word, for standard-format output.
const char *VerdictWord(Verdict Result);
// A sentence: "refused: its port's policy is 0".
const char *VerdictText(Verdict Result);

}  // namespace UsbFilter

#endif  // USB_POLICY_FILTER_VERDICTS_H_
