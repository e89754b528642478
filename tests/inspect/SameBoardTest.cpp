// SPDX-License-Identifier: BSD-2-Clause-Patent
// The inspector answers as the shell tool does: its dump and queries over a
// board's built image (INSPECT_BOARD_IMAGE) equal the shell tool's own
// output over a host build of the same board (the board this test is built
// with), addresses aside. Built for the default board and for the board
// whose six counts all differ, where the image's descriptor giving one
// table's count for another's would show in the dump.
#include <gtest/gtest.h>

#include <sstream>

#include "InspectorRun.h"
#include "PolicyFixture.h"
#include "ToolOutputFixture.h"

namespace {

using namespace InspectTest;

USB_POLICY_PROTOCOL *HostRecord(void *Context, UINTN *HandleCount) {
  *HandleCount = 1;
  return static_cast<USB_POLICY_PROTOCOL *>(Context);
}

// The shell tool's lines for a command line, over the host build's record
// with the given setup bytes.
std::vector<std::string> ShellTool(const std::vector<std::string> &Words, UINT8 Enable = 0, UINT8 SubOption = 0) {
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord(Enable, SubOption);
  std::vector<std::u16string> Wide{u"usbpolicy"};
  for (const std::string &Word : Words) Wide.emplace_back(Word.begin(), Word.end());
  std::vector<const CHAR16 *> Argv;
  for (const std::u16string &Word : Wide) Argv.push_back(Word.c_str());
  std::vector<std::string> Out;
  TextOut StandardOut(UsbPolicyTest::CollectLine, &Out), StandardError(UsbPolicyTest::CollectLine, &Out);
  const ToolHost Host = {HostRecord, nullptr, &Record, nullptr, nullptr};
  RunCommandLine(Argv.size(), Argv.data(), StandardOut, StandardError, Host);
  return Out;
}

std::vector<std::string> Split(const std::string &Line) {
  std::istringstream Words(Line);
  std::vector<std::string> Split;
  for (std::string Word; Words >> Word;) Split.push_back(Word);
  return Split;
}

TEST(InspectorAnswers, AreTheShellToolsOverTheSameBoard) {
  // The demo's queries, and more of every kind.
  const char *const Commands[] = {
      "dump",
      "-sfo dump",
      "setup 1 --explain",
      "setup 2 --explain",
      "setup 3 --explain",
      "setup 0 --explain",
      "controller 0 0x0010 --explain",
      "port 0 0x00A0 0x02 --explain",
      "port 0 0x00A0 0x05 --explain",
      "port 0 0xFFFF 0 0 0 0 0 0 --explain",
      "device 0 0x04BB 0x0364 0 0 0 --explain",
      "device 0 0 0 0 0 0 --explain",
      "setting 0x04BB 0x0364 0 0x61 --explain",
      "setting 0 0 0 0x100 --explain",
      "setting 0 0 0x100 0x100 --explain",
      "setting 0 0 0 0x300 --explain",
      "index 0 1 --explain",
      "-sfo port 0 0xA0 2 --explain",
      // The last entries of the distinct-count board's setting tables.
      "setting 0x0781 0x5567 255 0x104 --explain",
      "setting 0x1D6B 0x0003 0 0x201 --explain",
  };
  for (const char *Command : Commands) {
    SCOPED_TRACE(Command);
    std::vector<std::string> Arguments = Split(Command);
    const std::vector<std::string> Expected = WithoutAddresses(ShellTool(Arguments));
    Arguments.insert(Arguments.begin(), "--quiet");
    Arguments.push_back(INSPECT_BOARD_IMAGE);
    const Outcome R = Inspect(Arguments);
    ASSERT_TRUE(R.Err.empty()) << R.AllErr();
    EXPECT_EQ(Expected, WithoutAddresses(R.Out));
  }
  // With a System variable, as a platform's.
  const Outcome Setup = Inspect({"--quiet", "--setup", "1", "2", "setup", "2", "--explain", INSPECT_BOARD_IMAGE});
  EXPECT_EQ(ShellTool({"setup", "2", "--explain"}, 1, 2), Setup.Out);
}

}  // namespace
