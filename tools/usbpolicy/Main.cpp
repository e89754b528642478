// usbpolicy.efi: finds the published USB_POLICY_PROTOCOL record and answers
// and explains queries from the UEFI shell prompt.
#include "uefi/UefiSpec.h"
#include "Protocol/UsbPolicy.h"
#include "tools/usbpolicy/CommandLine.h"
#include "tools/usbpolicy/PolicyTool.h"
#include "tools/usbpolicy/TextOut.h"
#include "uefi/ShellParameters.h"

namespace {

void ConsoleLine(void *Context, const char *Line) {
  auto *Console = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *>(Context);
  CHAR16 Wide[208];
  UINTN Length = 0;
  while (Line[Length] != 0 && Length < 204) {
    Wide[Length] = static_cast<CHAR16>(static_cast<unsigned char>(Line[Length]));
    ++Length;
  }
  Wide[Length++] = u'\r';
  Wide[Length++] = u'\n';
  Wide[Length] = 0;
  Console->OutputString(Console, Wide);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UsbPolicyToolMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  TextOut Out(ConsoleLine, SystemTable->ConOut);

  VOID *Interface = nullptr;
  if (BootServices->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, &Interface) != EFI_SUCCESS ||
      Interface == nullptr) {
    Out.Text("usbpolicy: run me from the UEFI shell").Line();
    return EFI_UNSUPPORTED;
  }
  auto *Parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Interface);

  Command Query;
  CommandError Error;
  if (!ParseCommandLine(Parameters->Argc, Parameters->Argv, Query, Error)) {
    Out.Text("usbpolicy: ").Text(Error.Text).Line();
    return EFI_INVALID_PARAMETER;
  }
  if (Query.Which == Subcommand::Help) {
    PrintUsage(Out);
    return EFI_SUCCESS;
  }

  // How many handles carry the protocol (the size the firmware asks for
  // tells, even when the buffer is short); the record used is the one
  // LocateProtocol gives, as for any consumer.
  EFI_HANDLE Handles[8];
  UINTN Size = sizeof Handles;
  const EFI_STATUS Search = BootServices->LocateHandle(ByProtocol, &gUsbPolicyProtocolGuid, nullptr, &Size, Handles);
  const UINTN Count = Search == EFI_SUCCESS || Search == EFI_BUFFER_TOO_SMALL ? Size / sizeof(EFI_HANDLE) : 0;
  Interface = nullptr;
  if (Count == 0 || BootServices->LocateProtocol(&gUsbPolicyProtocolGuid, nullptr, &Interface) != EFI_SUCCESS ||
      Interface == nullptr) {
    Out.Text("usbpolicy: no handle carries USB_POLICY_PROTOCOL (is UsbPolicyDxe.efi loaded?)").Line();
    return EFI_NOT_FOUND;
  }
  auto *Record = static_cast<USB_POLICY_PROTOCOL *>(Interface);
  if (Query.Which == Subcommand::Dump) {
    DumpRecord(Record, Count, Out);
    return EFI_SUCCESS;
  }
  return RunQuery(Query, Record, Out);
}
