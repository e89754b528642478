// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy.efi: finds the published USB_POLICY_PROTOCOL record and answers
// and explains queries from the UEFI shell prompt. Output goes to standard
// output, errors to standard error, and the exit status is a SHELL_STATUS
// that the shell reports as %lasterror%.
#include "uefi/UefiSpec.h"
#include "Protocol/UsbPolicy.h"
#include "tools/usbpolicy/LogCommand.h"
#include "tools/usbpolicy/PolicyTool.h"
#include "tools/usbpolicy/Scan.h"
#include "tools/usbpolicy/TextOut.h"
#include "uefi/Shell.h"
#include "uefi/ShellParameters.h"

namespace {

constexpr UINTN LineLength = TextOut::LineLength;

// A line as UCS-2 with CR LF, the shell's text form.
UINTN Widen(const char *Line, CHAR16 (&Wide)[LineLength + 3]) {
  UINTN Length = 0;
  while (Line[Length] != 0 && Length < LineLength) {
    Wide[Length] = static_cast<CHAR16>(static_cast<unsigned char>(Line[Length]));
    ++Length;
  }
  Wide[Length++] = u'\r';
  Wide[Length++] = u'\n';
  Wide[Length] = 0;
  return Length;
}

// Standard output: the console, which the shell redirects and pages.
void ConsoleLine(void *Context, const char *Line) {
  auto *Console = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *>(Context);
  CHAR16 Wide[LineLength + 3];
  Widen(Line, Wide);
  Console->OutputString(Console, Wide);
}

struct ErrorStream {
  EFI_SHELL_PROTOCOL *Shell;
  SHELL_FILE_HANDLE Handle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console;  // without a shell protocol
};

// Standard error: the shell's StdErr handle, written through the shell.
void ErrorLine(void *Context, const char *Line) {
  auto *Stream = static_cast<ErrorStream *>(Context);
  CHAR16 Wide[LineLength + 3];
  const UINTN Length = Widen(Line, Wide);
  if (Stream->Shell != nullptr && Stream->Handle != nullptr) {
    UINTN Size = Length * sizeof(CHAR16);
    Stream->Shell->WriteFile(Stream->Handle, &Size, Wide);
  } else {
    Stream->Console->OutputString(Stream->Console, Wide);
  }
}

// What the command line's run asks of the firmware.
struct ToolFirmware {
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_SHELL_PROTOCOL *Shell;  // NULL without a shell protocol
  EFI_HANDLE Image;
};

// How many handles carry the protocol (the size the firmware asks for
// tells, even when the buffer is short); the record used is the one
// LocateProtocol gives, as for any consumer.
USB_POLICY_PROTOCOL *FindRecord(void *Context, UINTN *HandleCount) {
  EFI_BOOT_SERVICES *BootServices = static_cast<ToolFirmware *>(Context)->BootServices;
  EFI_HANDLE Handles[8];
  UINTN Size = sizeof Handles;
  const EFI_STATUS Search = BootServices->LocateHandle(ByProtocol, &gUsbPolicyProtocolGuid, nullptr, &Size, Handles);
  *HandleCount = Search == EFI_SUCCESS || Search == EFI_BUFFER_TOO_SMALL ? Size / sizeof(EFI_HANDLE) : 0;
  VOID *Interface = nullptr;
  if (*HandleCount == 0 || BootServices->LocateProtocol(&gUsbPolicyProtocolGuid, nullptr, &Interface) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<USB_POLICY_PROTOCOL *>(Interface);
}

void EnablePaging(void *Context) {
  EFI_SHELL_PROTOCOL *Shell = static_cast<ToolFirmware *>(Context)->Shell;
  if (Shell != nullptr) Shell->EnablePageBreak();
}

UINTN Scan(void *Context, USB_POLICY_PROTOCOL *Record, ToolOutput &Output) {
  auto *Firmware = static_cast<ToolFirmware *>(Context);
  return ScanUsb(Firmware->BootServices, Firmware->Image, Record, Output);
}

// The log as the variable holds it, read into a buffer of the log's whole
// budget (the filter never publishes more).
UINTN ReadLog(void *Context, ToolOutput &Output) {
  return ReadDecisionLog(static_cast<ToolFirmware *>(Context)->RuntimeServices, Output);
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
  Interface = nullptr;
  ErrorStream Stream = {nullptr, Parameters->StdErr, SystemTable->ConOut};
  if (BootServices->LocateProtocol(&gEfiShellProtocolGuid, nullptr, &Interface) == EFI_SUCCESS) {
    Stream.Shell = static_cast<EFI_SHELL_PROTOCOL *>(Interface);
  }
  TextOut Err(ErrorLine, &Stream);

  ToolFirmware Firmware = {BootServices, SystemTable->RuntimeServices, Stream.Shell, ImageHandle};
  const ToolHost Host = {FindRecord, EnablePaging, &Firmware, Scan, ReadLog};
  return RunCommandLine(Parameters->Argc, Parameters->Argv, Out, Err, Host);
}
