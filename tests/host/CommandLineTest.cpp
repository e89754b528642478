// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shell tool's argument parser and its output over a record (the tool
// built for the default configuration).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PolicyFixture.h"
#include "ToolOutputFixture.h"
#include "model/TableEntries.h"
#include "tools/usbpolicy/CommandLine.h"

namespace {

using UsbPolicyTest::Has;
using UsbPolicyTest::HasLineWith;
using UsbPolicyTest::Joined;
using UsbPolicyTest::RunTool;
using UsbPolicyTest::ToolRun;

// Checks the shell tool in two halves: how it reads its arguments, and what it prints for a query
// over a record. Parse hands a word list to ParseCommandLine and keeps the verdict, the parsed
// Command and the error text. The output tests bypass the parser: they fill a Command themselves,
// or through Port, and pass it to RunTool with a record from BuiltinRecord. Some of them first
// replace a table or an operation in that record, so that the tool meets answers its tables do not
// explain. The last test checks the status conversion alone.
struct Parsed {
  bool Ok;
  Command Result;
  std::string Error;
};

// Argv borrows the characters of Words, so its pointers hold only while the caller's list lives.
// The program name takes slot 0, which makes the count 1 even when Words is empty.
Parsed Parse(const std::vector<std::u16string> &Words) {
  std::vector<const CHAR16 *> Argv{u"usbpolicy"};
  for (const std::u16string &Word : Words) Argv.push_back(Word.c_str());
  Parsed P;
  CommandError Error;
  P.Ok = ParseCommandLine(Argv.size(), Argv.data(), P.Result, Error);
  // Copied into a std::string because Error ends with this function.
  P.Error = Error.Text;
  return P;
}

TEST(CommandLine, AcceptsEverySubcommand) {
  {
    // No words at all means a dump.
    Parsed P = Parse({});
    ASSERT_TRUE(P.Ok);
    EXPECT_EQ(Subcommand::Dump, P.Result.Which);
  }
  {
    // The 0xFF between 2 and 3 is a path byte like the others and keeps its place; the three bytes
    // not given are filled after it.
    Parsed P = Parse({u"port", u"0x10", u"0xa0", u"2", u"0xFF", u"3", u"--explain"});
    ASSERT_TRUE(P.Ok) << P.Error;
    EXPECT_EQ(Subcommand::Port, P.Result.Which);
    EXPECT_TRUE(P.Result.Explain);
    EXPECT_EQ(0x10u, P.Result.Scope);
    EXPECT_EQ(0xA0, P.Result.ControllerId);
    const UINT8 Path[6] = {2, 0xFF, 3, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(Path, P.Result.PortPath, 6)) << "padded with 0xFF";
  }
  {
    // Options stand both before the subcommand and after its last argument. Decimal and
    // hexadecimal mix freely: 65535 is read as 0xFFFF, the top of this subcommand's scope range.
    Parsed P = Parse({u"-e", u"-sfo", u"device", u"65535", u"0x04BB", u"0x0364", u"8", u"6", u"0x50", u"-b"});
    ASSERT_TRUE(P.Ok) << P.Error;
    EXPECT_TRUE(P.Result.Explain) << "options may stand anywhere";
    EXPECT_TRUE(P.Result.Sfo);
    EXPECT_TRUE(P.Result.Page);
    EXPECT_EQ(0xFFFFu, P.Result.Scope);
    EXPECT_EQ(0x04BB, P.Result.VendorId);
    EXPECT_EQ(0x50, P.Result.Protocol);
  }
  {
    // Both numbers sit at the top of their range: 255 fills a byte and 0xFFFFFFFF fills 32 bits.
    Parsed P = Parse({u"setting", u"1", u"2", u"255", u"0xFFFFFFFF"});
    ASSERT_TRUE(P.Ok) << P.Error;
    EXPECT_EQ(255, P.Result.Interface);
    EXPECT_EQ(0xFFFFFFFFu, P.Result.SettingId);
  }
  {
    // The largest 64-bit number must survive without overflow, and the comparison relies on a
    // 64-bit UINTN. The refusal cases below hold the next number up, 18446744073709551616.
    Parsed P = Parse({u"index", u"0xFFFFFFFFFFFFFFFF", u"3"});
    ASSERT_TRUE(P.Ok) << P.Error;
    EXPECT_EQ(~UINTN{0}, P.Result.Index);
  }
  for (const char16_t *Help : {u"-?", u"-h", u"--help"}) EXPECT_TRUE(Parse({Help}).Result.Help);
  EXPECT_TRUE(Parse({u"--version"}).Result.Version);
  EXPECT_TRUE(Parse({u"-sfo", u"dump"}).Ok);
  EXPECT_EQ(Subcommand::Setup, Parse({u"setup", u"255"}).Result.Which);
  EXPECT_EQ(Subcommand::Controller, Parse({u"controller", u"0", u"0xFFFF"}).Result.Which);
}

// The range belongs to the subcommand as well as to the argument name: <scope> goes up to
// 0xFFFFFFFF for controller and port, but only to 0xFFFF for device. The help and version options
// must be the only word, and the error names the first other word, even one that stands before the
// option.
TEST(CommandLine, RefusesBadArgumentsNamingThem) {
  struct {
    std::vector<std::u16string> Words;
    const char *Error;
  } const Cases[] = {
      {{u"frobnicate"}, "unknown subcommand 'frobnicate' (try -?)"},
      {{u"--verbose"}, "unknown option '--verbose' (try -?)"},
      {{u"setup"}, "missing argument <selector>"},
      {{u"setup", u"0x100000000"}, "<selector>: '0x100000000' is not a number from 0 to 0xFFFFFFFF"},
      {{u"setup", u"1", u"2"}, "unexpected argument '2'"},
      {{u"controller", u"0", u"0x10000"}, "<controller-id>: '0x10000' is not a number from 0 to 0xFFFF"},
      {{u"controller", u"-1", u"0"}, "<scope>: '-1' is not a number from 0 to 0xFFFFFFFF"},
      {{u"port", u"-1", u"0xA0", u"2"}, "<scope>: '-1' is not a number from 0 to 0xFFFFFFFF"},
      {{u"port", u"0", u"0xA0"}, "missing argument <path-byte>"},
      {{u"port", u"0", u"0xA0", u"256"}, "<path-byte>: '256' is not a number from 0 to 0xFF"},
      {{u"port", u"0", u"0xA0", u"1", u"2", u"3", u"4", u"5", u"6", u"7"}, "unexpected argument '7'"},
      {{u"device", u"0x10000", u"1", u"2", u"3", u"4", u"5"}, "<scope>: '0x10000' is not a number from 0 to 0xFFFF"},
      {{u"device", u"0", u"1", u"2", u"3", u"4"}, "missing argument <protocol>"},
      {{u"setting", u"1", u"2", u"0x", u"4"}, "<interface>: '0x' is not a number"},
      {{u"setting", u"1", u"2", u"3", u"12ab"}, "<setting-id>: '12ab' is not a number"},
      {{u"index", u"18446744073709551616", u"0"}, "<index>: '18446744073709551616' is not a number"},
      {{u"index", u""}, "<index>: '' is not a number"},
      {{u"dump", u"extra"}, "unexpected argument 'extra'"},
      {{u"dump", u"--explain"}, "--explain applies to a query, not to dump"},
      {{u"-e"}, "--explain applies to a query, not to dump"},
      {{u"-h", u"extra"}, "'-h' stands alone: unexpected argument 'extra'"},
      {{u"port", u"junk", u"--help"}, "'--help' stands alone: unexpected argument 'port'"},
      {{u"--version", u"-sfo"}, "'--version' stands alone: unexpected argument '-sfo'"},
      {{u"-?", u"--version"}, "'-?' stands alone: unexpected argument '--version'"},
  };
  for (const auto &Case : Cases) {
    const Parsed P = Parse(Case.Words);
    SCOPED_TRACE(Case.Error);
    EXPECT_FALSE(P.Ok);
    // A position of 0 means the message starts with the expected text. Rows can therefore leave
    // off the end, as "<index>: '' is not a number" does, and still fix the argument name and the
    // quoted word.
    EXPECT_EQ(0u, P.Error.find(Case.Error)) << "got: " << P.Error;
  }
}

// ---- The tool's output over a record ----

Command Port(UINT16 ControllerId, std::initializer_list<UINT8> Path, bool Explain = true) {
  Command Query;
  Query.Which = Subcommand::Port;
  Query.Explain = Explain;
  Query.ControllerId = ControllerId;
  // The whole path is filled before the copy, so {0x05} becomes 05 FF FF FF FF FF. Path must not
  // be longer than PortPath, since the copy goes by the length of Path.
  std::memset(Query.PortPath, 0xFF, sizeof Query.PortPath);
  std::copy(Path.begin(), Path.end(), Query.PortPath);
  return Query;
}

// Covers three outcomes of one record: an entry matches, no entry matches, and the setting id
// selects no table to search.
TEST(PolicyTool, ExplainsWhichEntryAnswered) {
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord(1, 2);
  Command Query;
  Query.Explain = true;

  Query.Which = Subcommand::Device;  // all zero: entry 2 is shadowed by entry 1
  ToolRun Run = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Run.Out, "-> EFI_SUCCESS")) << Joined(Run.Out);
  EXPECT_TRUE(HasLineWith(Run.Out, {"DeviceTable", "#0x1", "matched"})) << Joined(Run.Out);
  // All six keys print as *, so this entry matches any device and those after it are never
  // reached.
  EXPECT_TRUE(Has(Run.Out, "    #0x01  Scope *  VendorId *  ProductId *  Class *  SubClass *  Protocol *  Flag 0x01"))
      << Joined(Run.Out);

  // Port 5 has no entry, so the explanation has to give the status and the default in place of a
  // matching row.
  Run = RunTool(Port(0x00A0, {0x05}), &Record);
  EXPECT_TRUE(Has(Run.Out, "-> EFI_NOT_FOUND")) << Joined(Run.Out);
  EXPECT_TRUE(HasLineWith(Run.Out, {"no PortTable entry", "EFI_NOT_FOUND", "default 1"})) << Joined(Run.Out);
  // The answer agrees with the tables here, so the tool must not blame a hook for it.
  EXPECT_FALSE(Has(Run.Out, "override hook")) << Joined(Run.Out);

  // Query still has Explain set from the first part; only the subcommand and the setting id
  // change.
  Query.Which = Subcommand::Setting;
  Query.SettingId = 0x0300;
  Run = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Run.Out, "select no table")) << Joined(Run.Out);
}

// Selector 2 yields the sub-option only while SetupEnable is 1: with the sub-option at 2, the
// answer is 0x02 for enable 1 and 0x00 for enable 0. Selector 4 is not among the known ones, so
// nothing is written.
TEST(PolicyTool, NamesTheBranchOfEachSetupSelector) {
  struct {
    UINT8 Enable;
    UINT32 Selector;
    std::initializer_list<std::string> Explained;
    const char *Value;
  } const Cases[] = {
      // What each explanation must say: the selector, what answers it, and why.
      {1, 1, {"selector", "1", "SetupEnable"}, "Value 0x01"},
      {1, 2, {"selector 2", "SetupSubOption", "SetupEnable is 1"}, "Value 0x02"},
      {0, 2, {"selector 2", "0", "SetupEnable is 1"}, "Value 0x00"},
      {1, 3, {"selector 3", "SetupEnable", "CombineSubOption 0"}, "Value 0x01"},
      {2, 3, {"selector 3", "SetupEnable", "not 1"}, "Value 0x02"},
      {1, 4, {"1, 2, 3 and 255"}, "Value not written"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "SetupEnable " << unsigned{Case.Enable} << ", selector " << Case.Selector);
    // The sub-option stays 2 in every row. A value of 0x02 can thus come from it (selector 2) or
    // from SetupEnable 2 (selector 3), and only the explanation tells the two apart.
    USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord(Case.Enable, 2);
    Command Query;
    Query.Which = Subcommand::Setup;
    Query.Selector = Case.Selector;
    Query.Explain = true;
    const ToolRun Run = RunTool(Query, &Record);
    EXPECT_TRUE(HasLineWith(Run.Out, Case.Explained)) << Joined(Run.Out);
    EXPECT_TRUE(Has(Run.Out, std::string("  ") + Case.Value)) << Joined(Run.Out);
    EXPECT_FALSE(Has(Run.Out, "override hook")) << Joined(Run.Out);
  }
}

TEST(PolicyTool, NoticesAnAnswerThatIsNotTheTables) {
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord();
  // The lambda captures nothing, so it converts to the plain function pointer the slot holds. It
  // answers 7 for port 2, where the table entry says 0x00, and that difference is what the tool
  // has to notice.
  Record.GetPortPolicy = [](USB_POLICY_PROTOCOL *, UINT32, UINT16, UINT8 *, UINT8 *Value) EFIAPI -> EFI_STATUS {
    *Value = 7;
    return EFI_SUCCESS;
  };
  const ToolRun Run = RunTool(Port(0x00A0, {0x02}), &Record);
  EXPECT_TRUE(Has(Run.Out, "  Value 0x07")) << Joined(Run.Out);
  EXPECT_TRUE(Has(Run.Out, "override hook answered")) << Joined(Run.Out);
}

TEST(PolicyTool, AnOutputTheOperationLeftAloneIsNotWritten) {
  // Outputs that the operation did not write show as such, whatever the
  // tool's own starting value: a refused setting query, a controller with
  // no matching entry, and a device value when only the flag is written.
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord();
  Command Setting;
  Setting.Which = Subcommand::Setting;
  Setting.SettingId = 0x100;
  Setting.Interface = 0x100;
  ToolRun Run = RunTool(Setting, &Record);
  EXPECT_TRUE(Has(Run.Out, "-> EFI_INVALID_PARAMETER")) << Joined(Run.Out);
  EXPECT_TRUE(Has(Run.Out, "  Value not written")) << Joined(Run.Out);

  // The only entry asks for controller 0x0042 in scope 3, which the default query does not name.
  // Record keeps a pointer to this array, so the array must live through the runs below.
  const CONTROLLER_POLICY_ENTRY None[1] = {PolicyModel::ControllerEntry({.ControllerId = 0x0042, .Scope = 3})};
  Record.ControllerTable = None;
  Command Controller;
  Controller.Which = Subcommand::Controller;
  Run = RunTool(Controller, &Record);
  EXPECT_TRUE(Has(Run.Out, "  Flag not written  Value not written")) << Joined(Run.Out);

  // Flag gets the very byte the tool starts with, so a comparison with that one starting value
  // would take it for untouched. Value is left alone, and the same output line must show the
  // difference.
  Record.GetDevicePolicy = [](USB_POLICY_PROTOCOL *, UINT16, UINT16, UINT16, UINT8, UINT8, UINT8, UINT8 *Flag, UINT16 *)
                               EFIAPI -> EFI_STATUS {
    *Flag = 0xA5;  // the tool's first pattern: written all the same
    return EFI_SUCCESS;
  };
  Command Device;
  Device.Which = Subcommand::Device;
  Run = RunTool(Device, &Record);
  EXPECT_TRUE(Has(Run.Out, "  Flag 0xA5  Value not written")) << Joined(Run.Out);
}

TEST(PolicyTool, StandardFormatRecords) {
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord(1, 2);
  // Port turns Explain on, so the answer record is followed by an Explain record and the matching
  // table row.
  Command Query = Port(0x00A0, {0x02});
  Query.Sfo = true;
  ToolRun Run = RunTool(Query, &Record);
  // Stops the test here when nothing was printed, because Run.Out[0] below needs a first line.
  ASSERT_FALSE(Run.Out.empty());
  EXPECT_EQ("GetPortPolicy,\"EFI_SUCCESS\",\"0x0\",\"0x00A0\",\"02 FF FF FF FF FF\",\"0x00\"", Run.Out[0]);
  EXPECT_TRUE(Has(Run.Out, "Explain,\"PortTable entry #0x1 matched first:\"")) << Joined(Run.Out);
  EXPECT_TRUE(Has(Run.Out, "PortTable,\"0x1\",\"0x00A0\",\"*\",\"02 FF FF FF FF FF\",\"0x00\"")) << Joined(Run.Out);

  Command Setting;
  Setting.Which = Subcommand::Setting;
  Setting.SettingId = 0x65;
  Setting.Sfo = true;
  Run = RunTool(Setting, &Record);
  // The first line must be the answer itself. Its last field stays in place but empty, so the
  // number of fields does not depend on the outcome.
  EXPECT_EQ("GetDeviceSetting,\"EFI_NOT_FOUND\",\"0x0000\",\"0x0000\",\"0x0000\",\"0x65\",\"\"", Run.Out.at(0))
      << "an output not written is an empty field";

  Command Dump;
  Dump.Sfo = true;
  Run = RunTool(Dump, &Record);
  EXPECT_TRUE(Has(Run.Out, "Configuration,\"Default\",\"0x0\"")) << Joined(Run.Out);
  // The expected text stops after the second 0x, so the digits that follow are not checked.
  EXPECT_TRUE(Has(Run.Out, "Table,\"PortTable\",\"0x1E\",\"0x")) << Joined(Run.Out);
  EXPECT_TRUE(
      Has(Run.Out, "DeviceTable,\"0x2\",\"0x0\",\"0x0000\",\"0x0000\",\"0x00\",\"0x00\",\"0x00\",\"0x00\",\"0x0000\""))
      << Joined(Run.Out);
}

TEST(PolicyTool, RefusesAnEmptySlotAndDumpsMissingTables) {
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord();
  // This is the slot that the dump below calls 0x5, counting from zero.
  Record.GetControllerByIndex = nullptr;
  Record.DeviceTable = nullptr;
  Command Query;
  Query.Which = Subcommand::Index;
  // With no function to call, the query ends in an error and prints no partial answer.
  ToolRun Run = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Run.Err, "slot for this operation is NULL")) << Joined(Run.Err);
  EXPECT_TRUE(Run.Out.empty()) << "errors go to standard error";
  EXPECT_EQ(EFI_UNSUPPORTED, Run.Status);

  // A dump goes on past the same gaps: it reports the empty slot and the NULL table, then still
  // lists the controller entries and the configuration.
  Query.Which = Subcommand::Dump;
  Run = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Run.Out, "operation slot 0x5 is NULL")) << Joined(Run.Out);
  EXPECT_TRUE(Has(Run.Out, "DeviceTable (3 entries scanned): NULL")) << Joined(Run.Out);
  EXPECT_TRUE(Has(Run.Out, "  #0x00  ControllerId *  Scope *  Flag 0x01")) << Joined(Run.Out);
  EXPECT_TRUE(Has(Run.Out, "board Default, CombineSubOption 0x0")) << Joined(Run.Out);
}

// UEFI error codes set the top bit of the status. On a 64-bit build EFI_NOT_FOUND is
// 0x800000000000000E, which leaves 14 once that bit is gone.
TEST(PolicyTool, ShellStatusIsTheOperationsWithoutTheErrorBit) {
  EXPECT_EQ(0u, ShellStatusOf(EFI_SUCCESS));
  EXPECT_EQ(2u, ShellStatusOf(EFI_INVALID_PARAMETER));
  EXPECT_EQ(3u, ShellStatusOf(EFI_UNSUPPORTED));
  EXPECT_EQ(14u, ShellStatusOf(EFI_NOT_FOUND));
}

}  // namespace
