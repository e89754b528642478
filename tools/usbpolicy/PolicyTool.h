// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the shell tool does: run a command line, and with a parsed command
// and a located record dump the record's tables, or run one query through
// the record and, on request, explain the answer with the policy service's
// own matching code and rules. The image's entry point only supplies the
// firmware's side (ToolHost). What it knows of the driver it explains comes
// as a run-time configuration (ToolConfiguration): the shell tool is built
// with the driver's configuration and passes that build's; the host
// inspector reads it out of the driver image it runs.
#ifndef USB_POLICY_TOOLS_POLICY_TOOL_H_
#define USB_POLICY_TOOLS_POLICY_TOOL_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"
#include "policy/Tables.h"
#include "tools/usbpolicy/CommandLine.h"
#include "tools/usbpolicy/TextOut.h"

// Where the tool's output goes, and in which form: text lines, or with -sfo
// standard-format records (one quoted, comma-separated record per line,
// after a first line ShellCommand,"usbpolicy").
struct ToolOutput {
  TextOut &Out;
  TextOut &Err;  // standard error: what went wrong
  bool Sfo;
};

// The driver's configuration, as far as the tool needs it: the counts its
// operations scan each table to, CombineSubOption, its built-in controller
// table (GetControllerByIndex answers from it, not from the record) and the
// board's name.
struct ToolConfiguration {
  const char *Board;
  UINT32 CombineSubOption;
  UINTN Counts[UsbPolicy::PolicyTable::Count];     // by the tables' position (policy/Tables.h)
  const CONTROLLER_POLICY_ENTRY *ControllerTable;  // the controller count's entries; NULL when not known

  UINTN Count(UsbPolicy::PolicyTable::Id Table) const { return Counts[Table]; }
};

// The configuration the tool was built with (ToolConfiguration.cpp, compiled
// for each driver configuration the build makes).
const ToolConfiguration &BuiltConfiguration();

// HandleCount: how many handles carry the protocol (Record is the one that
// LocateProtocol gives).
void DumpRecord(USB_POLICY_PROTOCOL *Record, UINTN HandleCount, const ToolConfiguration &Configuration,
                ToolOutput &Output);

// Calls the command's operation through Record and prints the status and
// every output, and "not written" for an output the operation left alone.
// Returns the operation's status; EFI_UNSUPPORTED, with a message on
// standard error, when the record's slot for the operation is NULL (nothing
// is called then).
EFI_STATUS RunQuery(const Command &Query, USB_POLICY_PROTOCOL *Record, const ToolConfiguration &Configuration,
                    ToolOutput &Output);

// One table entry's fields as dump shows them, without its position (for
// tools that show entries of their own, such as the inspector's diff).
void ShowEntryFields(TextOut &Out, const CONTROLLER_POLICY_ENTRY &Entry);
void ShowEntryFields(TextOut &Out, const PORT_POLICY_ENTRY &Entry);
void ShowEntryFields(TextOut &Out, const DEVICE_POLICY_ENTRY &Entry);
void ShowEntryFields(TextOut &Out, const DEVICE_SETTING_ENTRY &Entry);
void ShowEntryFields(TextOut &Out, const INTERFACE_SETTING_ENTRY &Entry);

// The same with the configuration the tool was built with.
void DumpRecord(USB_POLICY_PROTOCOL *Record, UINTN HandleCount, ToolOutput &Output);
EFI_STATUS RunQuery(const Command &Query, USB_POLICY_PROTOCOL *Record, ToolOutput &Output);

// The shell status the tool exits with for an operation's status: the
// status with bit 63 clear, so EFI_SUCCESS gives SHELL_SUCCESS, EFI_NOT_FOUND
// SHELL_NOT_FOUND (0xE), EFI_UNSUPPORTED SHELL_UNSUPPORTED (0x3) and
// EFI_INVALID_PARAMETER SHELL_INVALID_PARAMETER (0x2).
UINTN ShellStatusOf(EFI_STATUS Status);

// What a run of the command line needs from where it runs.
struct ToolHost {
  // The record that LocateProtocol gives, with in *HandleCount how many
  // handles carry the protocol; NULL when none does. Asked only once the
  // command line has parsed and asks for the record.
  USB_POLICY_PROTOCOL *(*FindRecord)(void *Context, UINTN *HandleCount);
  // Turns on the shell's page breaks for -b; NULL where nothing pages.
  void (*EnablePaging)(void *Context);
  void *Context;
  // Runs scan over Record and returns its shell status; NULL where there is
  // no USB stack to scan.
  UINTN (*Scan)(void *Context, USB_POLICY_PROTOCOL *Record, ToolOutput &Output);
  // Reads the filter's decision log and prints it (usbpolicy log), returning
  // its shell status; NULL where there are no firmware variables.
  UINTN (*ReadLog)(void *Context, ToolOutput &Output);
};

// Runs one command line (Argv[0] is the tool's name): the usage for -?, the
// version for --version, else the dump, the scan or the query over the
// host's record.
// Returns the shell status the tool exits with: SHELL_INVALID_PARAMETER for
// a bad argument (nothing is called then), SHELL_NOT_STARTED when no record
// is published, ShellStatusOf the operation's status for a query, else
// SHELL_SUCCESS.
UINTN RunCommandLine(UINTN Argc, const CHAR16 *const *Argv, TextOut &Out, TextOut &Err, const ToolHost &Host,
                     const ToolConfiguration &Configuration);
// The same with the configuration the tool was built with.
UINTN RunCommandLine(UINTN Argc, const CHAR16 *const *Argv, TextOut &Out, TextOut &Err, const ToolHost &Host);

#endif
