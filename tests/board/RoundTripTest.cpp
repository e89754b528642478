// SPDX-License-Identifier: BSD-2-Clause-Patent
// The reverse direction: a source written from a board's six tables compiles
// back to the same table bytes and CombineSubOption, for the default board,
// the example board, the test boards and the board this tree is built for.
// Each board's lint findings are printed (docs/integrating.md lists them).
#include <gtest/gtest.h>

#include <cstring>

#include "SourceFixture.h"
#include "tools/board/SourceExport.h"

struct BoardTablesEntry {
  const char *Name;
  UsbPolicySource::CompiledTables (*Tables)();
};
extern const BoardTablesEntry BoardTablesList[];
extern const size_t BoardTablesCount;
// A case is named by its board.
inline void PrintTo(const BoardTablesEntry &Board, std::ostream *Out) { *Out << Board.Name; }

namespace {

using namespace UsbPolicySourceTest;

template <typename Entry>
void ExpectSameBytes(const std::vector<Entry> &Expected, const std::vector<Entry> &Actual, const char *Table) {
  ASSERT_EQ(Expected.size(), Actual.size()) << Table;
  for (size_t Index = 0; Index < Expected.size(); ++Index) {
    EXPECT_EQ(0, std::memcmp(&Expected[Index], &Actual[Index], sizeof(Entry))) << Table << "[" << Index << "]";
  }
}

class RoundTrip : public testing::TestWithParam<BoardTablesEntry> {};

// The tables as an image holds them: their bytes, which the inspector reads.
CompiledTables ThroughBytes(const CompiledTables &Tables) {
  std::array<std::vector<uint8_t>, 6> Bytes;
  auto Put = [&](size_t Index, const auto &Table) {
    const auto *First = reinterpret_cast<const uint8_t *>(Table.data());
    Bytes[Index].assign(First, First + Table.size() * sizeof(Table[0]));
  };
  Put(0, Tables.Controllers);
  Put(1, Tables.Ports);
  Put(2, Tables.Devices);
  Put(3, Tables.Class0);
  Put(4, Tables.Class1);
  Put(5, Tables.Class2);
  CompiledTables Out;
  std::string Error;
  EXPECT_TRUE(TablesFromBytes(Bytes, Tables.CombineSubOption, Out, Error)) << Error;
  return Out;
}

TEST_P(RoundTrip, GivesTheSameTables) {
  const CompiledTables Original = ThroughBytes(GetParam().Tables());
  std::string Error;
  const std::string Text = SourceFromTables(Original, GetParam().Name, "its header", Error);
  ASSERT_TRUE(Error.empty()) << Error;
  const Compiled Again = CompileText(Text);
  ASSERT_FALSE(HasErrors(Again.Parse)) << Listed(Again.Parse) << Text;
  ExpectSameBytes(Original.Controllers, Again.Tables.Controllers, "ControllerTable");
  ExpectSameBytes(Original.Ports, Again.Tables.Ports, "PortTable");
  ExpectSameBytes(Original.Devices, Again.Tables.Devices, "DeviceTable");
  ExpectSameBytes(Original.Class0, Again.Tables.Class0, "Class0SettingTable");
  ExpectSameBytes(Original.Class1, Again.Tables.Class1, "Class1SettingTable");
  ExpectSameBytes(Original.Class2, Again.Tables.Class2, "Class2SettingTable");
  EXPECT_EQ(Original.CombineSubOption, Again.Tables.CombineSubOption);
  std::printf("lint of board %s written as a source:\n%s", GetParam().Name, Listed(Again.Lint).c_str());
}

INSTANTIATE_TEST_SUITE_P(Boards, RoundTrip, testing::ValuesIn(BoardTablesList, BoardTablesList + BoardTablesCount),
                         [](const testing::TestParamInfo<BoardTablesEntry> &Info) { return Info.param.Name; });

TEST(Export, RefusesWhatNoSourceGives) {
  CompiledTables Tables = BoardTablesList[0].Tables();
  std::string Error;
  Tables.Ports[0].Reserved[1] = 1;
  EXPECT_EQ("", SourceFromTables(Tables, "X", "a test", Error));
  EXPECT_NE(std::string::npos, Error.find("reserved bytes")) << Error;
  std::array<std::vector<uint8_t>, 6> Bytes;
  Bytes[1].resize(sizeof(PORT_POLICY_ENTRY) + 1);
  EXPECT_FALSE(TablesFromBytes(Bytes, 0, Tables, Error));
  EXPECT_NE(std::string::npos, Error.find("PortTable holds 17 bytes")) << Error;
  Tables = BoardTablesList[0].Tables();
  Tables.Devices.clear();
  EXPECT_EQ("", SourceFromTables(Tables, "X", "a test", Error));
  EXPECT_NE(std::string::npos, Error.find("no entries")) << Error;
}

}  // namespace
