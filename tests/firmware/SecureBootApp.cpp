// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target Secure Boot scenario: booted, signed, as the boot program of
// Secure Boot firmware whose db holds the test key. It loads three copies
// of the driver from its own disk: the unsigned image and a signed one with
// one byte changed after signing must both be refused with a security
// status before the driver runs; the signed image must load and publish a
// record that answers as the built-in tables do.
//
// The images are loaded by their device paths, as files of this disk, and
// not from buffers: the firmware chooses its verification policy by where
// an image comes from. An image from a firmware volume is always trusted,
// OVMF trusts PCI option ROMs without checking, and a file on a block
// device (a fixed disk here) is checked against db and dbx and denied on a
// violation. A buffer with no device path is checked too, but loading by
// path is what a boot manager and the shell do with a driver on disk.
#include "DiskImages.h"
#include "uefi/GlobalVariable.h"

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;
using Report::CheckValue;

bool SecureBootEnforced() {
  static CHAR16 Name[] = EFI_SECURE_BOOT_MODE_NAME;
  UINT8 Mode = 0;
  UINTN Size = sizeof Mode;
  const EFI_STATUS Status = gRT->GetVariable(Name, &gEfiGlobalVariableGuid, nullptr, &Size, &Mode);
  return Status == EFI_SUCCESS && Size == 1 && Mode == 1;
}

// The firmware must refuse the image before its entry runs: LoadImage gives
// EFI_ACCESS_DENIED (no handle), or EFI_SECURITY_VIOLATION with a handle that
// StartImage then refuses. Either way nothing may be published and the
// driver must not have asked the allocator for anything.
void ExpectRefused(const CHAR16 *Name, const char *What) {
  Report::Text("driver ");
  Report::Text(What);
  Report::Text(": LoadImage returned ");
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status = LoadFromDisk(Name, &Handle);
  Report::Hex(Status);
  Report::Text("\n");
  Check(Status == EFI_ACCESS_DENIED || Status == EFI_SECURITY_VIOLATION, What);
  if (Status == EFI_SECURITY_VIOLATION && Handle != nullptr) {
    CheckStatus(EFI_SECURITY_VIOLATION, gBS->StartImage(Handle, nullptr, nullptr), "StartImage of a refused image");
  }
  if (Handle != nullptr) gBS->UnloadImage(Handle);
  EFI_HANDLE Handles[4];
  CheckValue(0, PolicyHandles(Handles, 4), "no record published");
  CheckValue(0, gAllocationCount, "the refused driver never ran");
}

void LoadSigned() {
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status = LoadFromDisk(u"UsbPolicyDxe.signed.efi", &Handle);
  CheckStatus(EFI_SUCCESS, Status, "LoadImage of the signed driver");
  if (EFI_ERROR(Status)) return;
  const LoadedDriver Driver = StartDriver(Handle);
  CheckStatus(EFI_SUCCESS, Driver.Status, "entry of the signed driver");
  USB_POLICY_PROTOCOL *P = OnlyRecordFrom(Driver);
  if (P == nullptr) return;
  CheckAllocations();
  CheckBuiltinAnswers(P, 1, 2);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI SecureBootTestMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  Start(ImageHandle, SystemTable, "secure-boot");
  // Without enforcement every image loads, and the refusals below would
  // fail for want of a check rather than show one.
  Check(SecureBootEnforced(), "SecureBoot variable is 1");
  InstallAllocator();
  SetSystemVariable(1, 2);
  ExpectRefused(u"UsbPolicyDxe.efi", "unsigned");
  ExpectRefused(u"UsbPolicyDxe.tampered.efi", "tampered");
  LoadSigned();
  Report::Finish("secure-boot");
}
