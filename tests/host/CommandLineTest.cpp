// The shell tool's argument parser and its output over a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PolicyFixture.h"
#include "tools/usbpolicy/CommandLine.h"
#include "tools/usbpolicy/PolicyTool.h"

namespace {

struct Parsed {
  bool Ok;
  Command Result;
  std::string Error;
};

Parsed Parse(const std::vector<std::u16string> &Words) {
  std::vector<const CHAR16 *> Argv{u"usbpolicy"};
  for (const std::u16string &Word : Words) Argv.push_back(Word.c_str());
  Parsed P;
  CommandError Error;
  P.Ok = ParseCommandLine(Argv.size(), Argv.data(), P.Result, Error);
  P.Error = Error.Text;
  return P;
}

TEST(CommandLine, AcceptsEverySubcommand) {
  {
    Parsed P = Parse({});
    ASSERT_TRUE(P.Ok);
    EXPECT_EQ(Subcommand::Dump, P.Result.Which);
  }
  {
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
    Parsed P = Parse({u"-e", u"device", u"65535", u"0x04BB", u"0x0364", u"8", u"6", u"0x50"});
    ASSERT_TRUE(P.Ok) << P.Error;
    EXPECT_TRUE(P.Result.Explain) << "options may come first";
    EXPECT_EQ(0xFFFFu, P.Result.Scope);
    EXPECT_EQ(0x04BB, P.Result.VendorId);
    EXPECT_EQ(0x50, P.Result.Protocol);
  }
  {
    Parsed P = Parse({u"setting", u"1", u"2", u"255", u"0xFFFFFFFF"});
    ASSERT_TRUE(P.Ok) << P.Error;
    EXPECT_EQ(255, P.Result.Interface);
    EXPECT_EQ(0xFFFFFFFFu, P.Result.SettingId);
  }
  {
    Parsed P = Parse({u"index", u"0xFFFFFFFFFFFFFFFF", u"3"});
    ASSERT_TRUE(P.Ok) << P.Error;
    EXPECT_EQ(~UINTN{0}, P.Result.Index);
  }
  EXPECT_EQ(Subcommand::Help, Parse({u"port", u"junk", u"--help"}).Result.Which) << "help wins";
  EXPECT_EQ(Subcommand::Setup, Parse({u"setup", u"255"}).Result.Which);
  EXPECT_EQ(Subcommand::Controller, Parse({u"controller", u"0", u"0xFFFF"}).Result.Which);
}

TEST(CommandLine, RefusesBadArgumentsNamingThem) {
  struct {
    std::vector<std::u16string> Words;
    const char *Error;
  } const Cases[] = {
      {{u"frobnicate"}, "unknown subcommand 'frobnicate'"},
      {{u"--verbose"}, "unknown option '--verbose'"},
      {{u"setup"}, "missing argument <selector>"},
      {{u"setup", u"0x100000000"}, "<selector>: '0x100000000' is not a number from 0 to 0xFFFFFFFF"},
      {{u"setup", u"1", u"2"}, "unexpected argument '2'"},
      {{u"controller", u"0", u"0x10000"}, "<controller-id>: '0x10000' is not a number from 0 to 0xFFFF"},
      {{u"controller", u"-1", u"0"}, "unknown option '-1'"},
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
  };
  for (const auto &Case : Cases) {
    const Parsed P = Parse(Case.Words);
    SCOPED_TRACE(Case.Error);
    EXPECT_FALSE(P.Ok);
    EXPECT_EQ(0u, P.Error.find(Case.Error)) << "got: " << P.Error;
  }
}

// ---- The tool's output over a record ----

std::vector<std::string> RunTool(const Command &Query, USB_POLICY_PROTOCOL *Record, EFI_STATUS *Status = nullptr) {
  std::vector<std::string> Lines;
  TextOut Out([](void *Context, const char *Line) { static_cast<std::vector<std::string> *>(Context)->push_back(Line); },
              &Lines);
  const EFI_STATUS Result = Query.Which == Subcommand::Dump ? (DumpRecord(Record, 1, Out), EFI_SUCCESS)
                                                            : RunQuery(Query, Record, Out);
  if (Status != nullptr) *Status = Result;
  return Lines;
}

bool Has(const std::vector<std::string> &Lines, const std::string &Wanted) {
  for (const std::string &Line : Lines) {
    if (Line.find(Wanted) != std::string::npos) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string> &Lines) {
  std::string All;
  for (const std::string &Line : Lines) All += Line + "\n";
  return All;
}

TEST(PolicyTool, ExplainsWhichEntryAnswered) {
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord(1, 2);
  Command Query;
  Query.Explain = true;

  Query.Which = Subcommand::Device;  // all zero: entry 2 is shadowed by entry 1
  std::vector<std::string> Lines = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Lines, "-> EFI_SUCCESS")) << Joined(Lines);
  EXPECT_TRUE(Has(Lines, "DeviceTable entry #1 matched first")) << Joined(Lines);

  Query.Which = Subcommand::Port;
  Query.ControllerId = 0x00A0;
  const UINT8 Unlisted[6] = {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(Query.PortPath, Unlisted, 6);
  Lines = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Lines, "-> EFI_NOT_FOUND")) << Joined(Lines);
  EXPECT_TRUE(Has(Lines, "default 1 for an unlisted port")) << Joined(Lines);
  EXPECT_FALSE(Has(Lines, "override hook")) << Joined(Lines);

  Query.Which = Subcommand::Setting;
  Query.SettingId = 0x0300;
  Lines = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Lines, "select no table")) << Joined(Lines);
}

TEST(PolicyTool, NoticesAnAnswerThatIsNotTheTables) {
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord();
  Record.GetPortPolicy = [](USB_POLICY_PROTOCOL *, UINT32, UINT16, UINT8 *, UINT8 *Value) EFIAPI -> EFI_STATUS {
    *Value = 7;
    return EFI_SUCCESS;
  };
  Command Query;
  Query.Which = Subcommand::Port;
  Query.Explain = true;
  Query.ControllerId = 0x00A0;
  const UINT8 Listed[6] = {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(Query.PortPath, Listed, 6);
  const std::vector<std::string> Lines = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Lines, "  Value 7")) << Joined(Lines);
  EXPECT_TRUE(Has(Lines, "override hook answered")) << Joined(Lines);
}

TEST(PolicyTool, RefusesAnEmptySlotAndDumpsMissingTables) {
  USB_POLICY_PROTOCOL Record = UsbPolicyTest::BuiltinRecord();
  Record.GetControllerByIndex = nullptr;
  Record.DeviceTable = nullptr;
  Command Query;
  Query.Which = Subcommand::Index;
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_TRUE(Has(RunTool(Query, &Record, &Status), "slot for this operation is NULL"));
  EXPECT_EQ(EFI_UNSUPPORTED, Status);

  Query.Which = Subcommand::Dump;
  const std::vector<std::string> Lines = RunTool(Query, &Record);
  EXPECT_TRUE(Has(Lines, "operation slot 5 is NULL")) << Joined(Lines);
  EXPECT_TRUE(Has(Lines, "DeviceTable (3 entries scanned): NULL")) << Joined(Lines);
  EXPECT_TRUE(Has(Lines, "  #0   ControllerId *  Scope *  Flag 1")) << Joined(Lines);
}

}  // namespace
