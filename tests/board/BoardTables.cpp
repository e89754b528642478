// SPDX-License-Identifier: BSD-2-Clause-Patent
// The six tables and CombineSubOption of one board header, for the round
// trip: compiled once per board, with USB_POLICY_TEST_BOARD naming the
// header and USB_POLICY_TEST_TABLES the function that gives its tables.
#include <iterator>

#include "policy/Board.h"
#include "policy/Matching.h"
#include "tools/board/SourceCompiler.h"

// Each board defines a struct of the same name, UsbPolicyBoard: one of this
// translation unit's own, so that the boards of the others stay apart. (The
// headers boards include are included above, so that their guards keep
// them out of it.)
namespace {
#include USB_POLICY_TEST_BOARD
}  // namespace

UsbPolicySource::CompiledTables USB_POLICY_TEST_TABLES();

UsbPolicySource::CompiledTables USB_POLICY_TEST_TABLES() {
  using Board = UsbPolicyBoard;
  UsbPolicySource::CompiledTables Tables;
  Tables.Controllers.assign(std::begin(Board::ControllerTable), std::end(Board::ControllerTable));
  Tables.Ports.assign(std::begin(Board::PortTable), std::end(Board::PortTable));
  Tables.Devices.assign(std::begin(Board::DeviceTable), std::end(Board::DeviceTable));
  Tables.Class0.assign(std::begin(Board::Class0SettingTable), std::end(Board::Class0SettingTable));
  Tables.Class1.assign(std::begin(Board::Class1SettingTable), std::end(Board::Class1SettingTable));
  Tables.Class2.assign(std::begin(Board::Class2SettingTable), std::end(Board::Class2SettingTable));
  Tables.CombineSubOption = Board::CombineSubOption;
  return Tables;
}
