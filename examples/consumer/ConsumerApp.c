/* UsbPolicyConsumer.efi: the example consumer as a UEFI application that
 * prints what it learnt. */
#include "UsbPolicyConsumer.h"

static void Print(EFI_SYSTEM_TABLE *SystemTable, const char *Label, EFI_STATUS Status, UINT64 Value) {
  CHAR16 Line[96];
  UINTN Length = 0;
  int Shift;
  while (*Label != 0 && Length < 60) {
    Line[Length++] = (CHAR16)*Label++;
  }
  Line[Length++] = EFI_ERROR(Status) ? '!' : ' ';
  Line[Length++] = '0';
  Line[Length++] = 'x';
  for (Shift = 60; Shift >= 0; Shift -= 4) {
    const unsigned Digit = (unsigned)((Value >> Shift) & 0xF);
    if (Digit != 0 || Shift == 0 || Line[Length - 1] != 'x') {
      Line[Length++] = (CHAR16)(Digit < 10 ? '0' + Digit : 'A' + Digit - 10);
    }
  }
  Line[Length++] = '\r';
  Line[Length++] = '\n';
  Line[Length] = 0;
  SystemTable->ConOut->OutputString(SystemTable->ConOut, Line);
}

EFI_STATUS EFIAPI UsbPolicyConsumerMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  USB_POLICY_CONSUMER_RESULT Result;
  EFI_STATUS Status;
  (void)ImageHandle;
  Status = UsbPolicyConsumerRun(SystemTable->BootServices, &Result);
  if (EFI_ERROR(Status)) {
    Print(SystemTable, "no USB_POLICY_PROTOCOL record:", Status, Status);
    return Status;
  }
  Print(SystemTable, "setup enable:", Result.SetupStatus, Result.SetupEnable);
  Print(SystemTable, "controller 00A0 flag:", Result.ControllerStatus, Result.Controller.Flag);
  Print(SystemTable, "controller 00A0 port 2 policy:", Result.PortStatus, Result.PortPolicy);
  Print(SystemTable, "device 04BB:0364 flag:", Result.DeviceStatus, Result.DeviceFlag);
  Print(SystemTable, "setting 0x61:", Result.SettingStatus, Result.Setting);
  Print(SystemTable, "controller index 0 address:", Result.IndexStatus, Result.Address.Address);
  return EFI_SUCCESS;
}
