// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TPM measurement of the policy in force, into PCR 1, through
// EFI_TCG2_PROTOCOL (see Guid/UsbPolicyMeasurement.h). The entry measures
// once it has published the record: at once when the firmware has a TPM,
// else when one appears (a protocol notification). Without a TPM nothing
// is measured and nothing else changes. Each copy of the driver that puts
// a policy in force measures it: a second copy loaded in the same boot
// takes the record over and adds its own event after the first's.
#ifndef USB_POLICY_DRIVER_POLICY_MEASURE_H_
#define USB_POLICY_DRIVER_POLICY_MEASURE_H_

#include "uefi/Tcg2.h"
#include "uefi/UefiSpec.h"
#include "Protocol/UsbPolicy.h"

struct MEASUREMENT_CONTEXT {
  USB_POLICY_PROTOCOL *Record;  // what is measured
  EFI_EVENT Tcg2Arrival;        // the notification while no TPM was found
  VOID *Registration;
  BOOLEAN Measured;         // HashLogExtendEvent succeeded
  EFI_STATUS ExtendStatus;  // its status, once it was called
};

// Driver-wide; all zero when the image is loaded.
extern MEASUREMENT_CONTEXT gMeasurementContext;

// Measures Record now if the firmware has a TPM, else registers for one
// that appears later. A failure here loses only the measurement: PCR 1
// then lacks the event, which a verifier sees.
void MeasurePolicy(USB_POLICY_PROTOCOL *Record);

extern "C" VOID EFIAPI Tcg2ArrivalNotify(EFI_EVENT Event, VOID *Context);

#endif  // USB_POLICY_DRIVER_POLICY_MEASURE_H_
