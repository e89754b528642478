// SPDX-License-Identifier: BSD-2-Clause-Patent
// The configuration the shell tool was built with: the same board as the
// driver built beside it. The only part of the tool compiled for each
// board.
#include "policy/Board.h"
#include "tools/usbpolicy/PolicyTool.h"

#ifndef USB_POLICY_BOARD_NAME
#error "USB_POLICY_BOARD_NAME must name the board"
#endif

namespace {

constexpr ToolConfiguration Built = {
    .Board = USB_POLICY_BOARD_NAME,
    .CombineSubOption = UsbPolicy::CombineSubOption,
#define USB_POLICY_TOOL_COUNT(Name, NAME, Entry) UsbPolicy::Name##Count,
    .Counts = {USB_POLICY_TABLE_LIST(USB_POLICY_TOOL_COUNT)},
#undef USB_POLICY_TOOL_COUNT
    .ControllerTable = UsbPolicy::Board::ControllerTable,
};

}  // namespace

const ToolConfiguration &BuiltConfiguration() { return Built; }

void DumpRecord(USB_POLICY_PROTOCOL *Record, UINTN HandleCount, ToolOutput &Output) {
  DumpRecord(Record, HandleCount, Built, Output);
}

EFI_STATUS RunQuery(const Command &Query, USB_POLICY_PROTOCOL *Record, ToolOutput &Output) {
  return RunQuery(Query, Record, Built, Output);
}

UINTN RunCommandLine(UINTN Argc, const CHAR16 *const *Argv, TextOut &Out, TextOut &Err, const ToolHost &Host) {
  return RunCommandLine(Argc, Argv, Out, Err, Host, Built);
}
