// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shell tool's command line: one subcommand per operation, each with the
// operation's arguments, and the shell's usual options, fully parsed before
// anything is called.
#ifndef USB_POLICY_TOOLS_COMMAND_LINE_H_
#define USB_POLICY_TOOLS_COMMAND_LINE_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

enum class Subcommand { Dump, Setup, Controller, Port, Device, Setting, Index, Scan, Log };

struct Command {
  bool Help = false;     // -?, -h or --help: the usage, and nothing else
  bool Version = false;  // --version, and nothing else
  Subcommand Which = Subcommand::Dump;
  bool Explain = false;                              // --explain or -e: queries only
  bool Sfo = false;                                  // -sfo: standard-format output
  bool Page = false;                                 // -b: page the output
  UINT32 Selector = 0;                               // setup
  UINT32 Scope = 0;                                  // controller, port, index; device uses its low 16 bits
  UINT16 ControllerId = 0;                           // controller, port
  UINT8 PortPath[USB_POLICY_PORT_PATH_LENGTH] = {};  // port, padded with 0xFF
  UINT16 VendorId = 0, ProductId = 0;                // device, setting
  UINT8 Class = 0, SubClass = 0, Protocol = 0;       // device
  UINT16 Interface = 0;                              // setting
  UINT32 SettingId = 0;                              // setting
  UINTN Index = 0;                                   // index
};

// A one-line reason why a command line was refused.
struct CommandError {
  char Text[160];
};

// Parses Argv[1..Argc-1] (Argv[0] is the program). Options may stand
// anywhere; an option that does not apply to the subcommand, an argument
// too many, and a number that does not fit its argument are errors. Numbers
// are decimal or hexadecimal with a 0x prefix. On false, Error names the
// argument at fault and Out is not to be used.
bool ParseCommandLine(UINTN Argc, const CHAR16 *const *Argv, Command &Out, CommandError &Error);

extern const char *const UsageText[];

#endif
