// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the on-target test programs share: the firmware tables they run
// with, a tagged allocator that records every request, the "System"
// variable, loading a driver image, and the checks of a published record.
// Every program reports through Report.h and ends with Report::Finish.
#ifndef USB_POLICY_TESTS_FIRMWARE_TEST_SUPPORT_H_
#define USB_POLICY_TESTS_FIRMWARE_TEST_SUPPORT_H_

#include "Report.h"
#include "uefi/LoadedImage.h"
#include "uefi/UefiSpec.h"
#include "Protocol/TaggedAllocator.h"
#include "Protocol/UsbPolicy.h"
#include "model/RecordSlots.h"

namespace OnTarget {

extern EFI_HANDLE gImage;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Keeps the firmware tables, stops the watchdog and reports that the
// scenario has started.
void Start(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, const char *Scenario);

void Fill(VOID *Buffer, UINTN Size, UINT8 Value);
bool Same(const VOID *Left, const VOID *Right, UINTN Size);

// ---- A tagged allocator that records every request ----

struct AllocationRecord {
  UINT8 Owner, Block, Flag;
  UINTN Size;
  VOID *Buffer;
};
extern AllocationRecord gAllocations[8];
extern UINTN gAllocationCount;

// Installs the recording allocator on a new handle (boot-services pool
// memory, handed out filled with 0xCC so that the driver must zero it).
void InstallAllocator();
// The driver asked for tags 04 01 to 04 04 with the sizes of the record and
// of the three setting-table copies, in that order.
void CheckAllocations();

void SetSystemVariable(UINT8 Enable, UINT8 SubOption);

// ---- Loading a driver image ----

struct LoadedDriver {
  EFI_STATUS Status;  // the entry's result, or LoadImage's when that failed
  UINTN Base;
  UINTN Size;
};

// LoadImage from a buffer, then StartDriver.
LoadedDriver LoadDriverImage(const UINT8 *Image, UINTN Size);
// Starts the image that LoadImage gave Handle, and reports where it lies
// and what its entry returned.
LoadedDriver StartDriver(EFI_HANDLE Handle);
// Where an image the firmware loaded lies, with the status its entry gave.
LoadedDriver DriverOf(const EFI_LOADED_IMAGE_PROTOCOL &Image, EFI_STATUS Status = EFI_SUCCESS);
bool InDriver(const LoadedDriver &Driver, const VOID *Pointer);

// ---- The published record ----

// Handles that carry the protocol, in the firmware's order.
UINTN PolicyHandles(EFI_HANDLE *Handles, UINTN Capacity);
USB_POLICY_PROTOCOL *RecordOn(EFI_HANDLE Handle);
using PolicyModel::AllOperationsSet;
// The one record published: checks that exactly one handle carries the
// protocol and that the record's six operations lie in Driver's image.
// NULL (after a failed check) when not.
USB_POLICY_PROTOCOL *OnlyRecordFrom(const LoadedDriver &Driver);

// Reads "System" as the platform left it (69 bytes, checked) into Enable and
// SubOption, its bytes 26 and 27, which must be non-zero to be worth
// comparing with.
void ReadSystemSetupBytes(UINT8 &Enable, UINT8 &SubOption);

// Checks the setup bytes Enable and SubOption, then CheckModelAnswers.
void CheckBuiltinAnswers(USB_POLICY_PROTOCOL *Record, UINT8 Enable, UINT8 SubOption);

// Asks every case of the shared case table through the record and checks
// each answer against the model over the record's own tables: the expected
// answers follow the build's configuration (and a taken-over record's
// tables), never a listing of the default tables.
void CheckModelAnswers(USB_POLICY_PROTOCOL *Record);

// ExitBootServices with a fresh memory map (retried when the map changes).
bool ExitBootServices();

}  // namespace OnTarget

#endif
