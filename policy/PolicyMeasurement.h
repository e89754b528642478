// SPDX-License-Identifier: BSD-2-Clause-Patent
// The measured form of a policy (Guid/UsbPolicyMeasurement.h): the one
// serializer of the canonical form and the event data, which the policy
// driver runs in firmware and the host inspector runs to predict the event.
// Firmware-free, and free of any configured board: what a build fixes comes
// from the image's board descriptor and measurement block, what the record
// publishes from the record.
#ifndef USB_POLICY_POLICY_MEASUREMENT_H_
#define USB_POLICY_POLICY_MEASUREMENT_H_

#include "uefi/UefiBase.h"
#include "Guid/UsbPolicyMeasurement.h"
#include "Protocol/UsbPolicy.h"
#include "policy/BoardDescriptor.h"
#include "policy/Tables.h"

#define USB_POLICY_MEASUREMENT_BLOCK_SIGNATURE \
  { 'U', 'S', 'B', 'P', 'O', 'L', 'M', 'B' }
#define USB_POLICY_MEASUREMENT_BLOCK_REVISION 1

// What a driver image says about its measurement beside its board
// descriptor: the settings of the same build that the canonical form holds
// but the record does not (the filter's), and the driver's version. Found
// by tools by its signature, 8-byte aligned in the image's read-only data;
// the driver measures with it.
struct USB_POLICY_MEASUREMENT_BLOCK {
  UINT8 Signature[8];         // USB_POLICY_MEASUREMENT_BLOCK_SIGNATURE
  UINT16 Size;                // of this structure
  UINT16 Revision;            // USB_POLICY_MEASUREMENT_BLOCK_REVISION
  UINT16 MeasurementVersion;  // USB_POLICY_MEASUREMENT_VERSION: the canonical form it writes
  UINT8 FilterWithoutPolicy;  // USB_POLICY_FILTER_*_WITHOUT_POLICY
  UINT8 Reserved;
  UINT32 DriverVersion;  // USB_POLICY_DRIVER_VERSION
  UINT32 FilterScope;    // USB_POLICY_FILTER_SCOPE
  UINT8 Reserved1[8];
};

static_assert(sizeof(USB_POLICY_MEASUREMENT_BLOCK) == 32, "USB_POLICY_MEASUREMENT_BLOCK size");
static_assert(__builtin_offsetof(USB_POLICY_MEASUREMENT_BLOCK, MeasurementVersion) == 12);
static_assert(__builtin_offsetof(USB_POLICY_MEASUREMENT_BLOCK, DriverVersion) == 16);
static_assert(__builtin_offsetof(USB_POLICY_MEASUREMENT_BLOCK, FilterScope) == 20);

// The driver image's block (kept by the linker; the driver reads it too).
extern "C" const USB_POLICY_MEASUREMENT_BLOCK UsbPolicyMeasurementBlock;

namespace UsbPolicy {

// The canonical form holds the record's tables in the list's order.
static_assert(USB_POLICY_MEASUREMENT_TABLE_COUNT == PolicyTable::Count, "the canonical form holds every table");

// The policy as it is measured.
struct MeasuredPolicy {
  const USB_POLICY_BOARD_DESCRIPTOR *Board;
  const USB_POLICY_MEASUREMENT_BLOCK *Block;
  UINT8 SetupEnable, SetupSubOption;
  // The record's six tables in its order; NULL where the record's is.
  // Each holds at least the descriptor's count of entries.
  const VOID *Tables[PolicyTable::Count];
};

// The record's setup bytes and table pointers.
MeasuredPolicy PolicyOf(const USB_POLICY_PROTOCOL &Record, const USB_POLICY_BOARD_DESCRIPTOR &Board,
                        const USB_POLICY_MEASUREMENT_BLOCK &Block);

// The canonical form's size when every table is present: what a buffer
// must hold for any record of that board.
constexpr UINTN LargestCanonicalFormSize(const UINT16 (&Counts)[PolicyTable::Count]) {
  UINTN Size = sizeof(USB_POLICY_CANONICAL_HEADER);
  for (UINTN Table = 0; Table < PolicyTable::Count; ++Table) {
    Size += Counts[Table] * PolicyTables[Table].EntrySize;
  }
  return Size;
}

// The policy's canonical form's size.
UINTN CanonicalFormSize(const MeasuredPolicy &Policy);

// Writes the canonical form into Buffer and returns its size; 0, with
// nothing written, when Size is smaller than that.
UINTN WriteCanonicalForm(const MeasuredPolicy &Policy, UINT8 *Buffer, UINTN Size);

// The event data that names a canonical form of CanonicalSize bytes.
void WriteMeasurementEvent(const MeasuredPolicy &Policy, UINT32 CanonicalSize, USB_POLICY_MEASUREMENT_EVENT &Event);

}  // namespace UsbPolicy

#endif  // USB_POLICY_POLICY_MEASUREMENT_H_
