// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target negative test: loads a deliberately broken build of the driver
// image (tests/firmware/faults/StrayWriteHooks.h), whose GetSetupOption makes
// one stray write, and calls that operation. Firmware with strict DXE memory
// protection must fault on the write: the runner (run-scenario.sh with
// EXPECT_FAULT=1) passes only on a page fault at the address this program
// announces. When the call returns, the write went unnoticed and the program
// reports a failure.
//   USB_POLICY_STRAY_WRITE  1: through NULL; 2: just past the record
#include "TestSupport.h"

#ifndef USB_POLICY_STRAY_WRITE
#error "USB_POLICY_STRAY_WRITE selects the broken image"
#endif

extern "C" const UINT8 gBrokenDriverImage[];
extern "C" const UINTN gBrokenDriverImageSize;

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;

void StrayWrite() {
  // The record is the allocator's first block, boot-services pool memory:
  // the memory type the hardened profile guards.
  InstallAllocator();
  SetSystemVariable(1, 2);
  const LoadedDriver Driver = LoadDriverImage(gBrokenDriverImage, gBrokenDriverImageSize);
  CheckStatus(EFI_SUCCESS, Driver.Status, "broken driver's entry");
  USB_POLICY_PROTOCOL *P = OnlyRecordFrom(Driver);
  if (Driver.Status != EFI_SUCCESS || P == nullptr) return;
  const UINTN Target = USB_POLICY_STRAY_WRITE == 1 ? 0 : reinterpret_cast<UINTN>(P) + sizeof *P;
  Report::Text("STRAY WRITE AT ");
  Report::Hex(Target);
  Report::Text("\n");
  UINT8 Value = 0;
  P->GetSetupOption(P, 1, &Value);
  Check(false, "the stray write went unnoticed");
}

}  // namespace

extern "C" EFI_STATUS EFIAPI FaultTestMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const char *Name = USB_POLICY_STRAY_WRITE == 1 ? "null-write" : "record-overrun";
  Start(ImageHandle, SystemTable, Name);
  StrayWrite();
  Report::Finish(Name);
}
