// SPDX-License-Identifier: BSD-2-Clause-Patent
// diff over built images, with the expected lines derived from the boards'
// own tables: the default and the example board, the default board and the
// same board with one entry changed, and an image with itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "InspectorRun.h"
#include "tools/inspect/DriverImage.h"
#include "policy/Board.h"  // the mechanism only: this test has no configured board
#include "tools/usbpolicy/PolicyTool.h"
#include "tools/usbpolicy/TextOut.h"

// The boards, each in a namespace of its own. The changed board comes
// first: it includes the default board under another name, so the default
// board is ChangedBoard::UsbPolicyDefaultBoard (a second include of its file
// would be empty).
namespace ChangedBoard {
#include "changed-entry/Default.h"
}
namespace ExampleBoard {
#include "examples/platform/ExampleBoard.h"
}

namespace {

using namespace InspectTest;

// A board's tables as the record holds them.
struct Tables {
  std::string Name;
  UINT32 CombineSubOption;
  std::vector<std::vector<uint8_t>> Bytes;  // by table, in the record's order
  std::vector<size_t> EntrySizes;
};

template <typename Entry, UINTN Count>
std::vector<uint8_t> BytesOf(const Entry (&Table)[Count]) {
  std::vector<uint8_t> Data(sizeof Table);
  std::memcpy(Data.data(), Table, sizeof Table);
  return Data;
}

template <typename Board>
Tables TablesOf(const std::string &Name) {
  Tables T = {Name, Board::CombineSubOption, {}, {}};
#define DIFF_TEST_TABLE(Name, NAME, Entry) T.Bytes.push_back(BytesOf(Board::Name##Table));
  USB_POLICY_TABLE_LIST(DIFF_TEST_TABLE)
#undef DIFF_TEST_TABLE
  for (const UsbPolicy::TableDescription &Table : UsbPolicy::PolicyTables) T.EntrySizes.push_back(Table.EntrySize);
  return T;
}

const char *TableName(unsigned Table) { return UsbPolicy::PolicyTables[Table].Name; }

void Collect(void *Context, const char *Line) { *static_cast<std::string *>(Context) += Line; }

// An entry as dump shows its fields (the shell tool's own formatting).
std::string EntryText(const Tables &T, unsigned Table, size_t Position) {
  const size_t Size = T.EntrySizes[Table];
  if ((Position + 1) * Size > T.Bytes[Table].size()) return "(none)";
  const uint8_t *At = T.Bytes[Table].data() + Position * Size;
  std::string Text;
  TextOut Out(Collect, &Text);
  UsbPolicy::VisitTable(Table, [&](auto Type) {
    typename decltype(Type)::Entry Entry;
    std::memcpy(&Entry, At, sizeof Entry);
    ShowEntryFields(Out, Entry);
  });
  Out.Line();
  return Text;
}

// The inspector's own hex form would check it against itself; this is
// printf's.
std::string Hex(uint64_t Value, int Digits = 0) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

// What diff must print for two images of these boards, run without a
// "System" variable (so with the same setup bytes): the configuration's
// differences, then every entry whose bytes differ. No answer line: the
// boards' hooks answer none of the queries their entries name, and every
// other answer follows from the tables.
std::vector<std::string> ExpectedDiff(const Tables &A, const Tables &B) {
  std::vector<std::string> Lines;
  auto Differ = [&](const std::string &What, const std::string &Left, const std::string &Right) {
    if (Left != Right) Lines.push_back(What + ": " + Left + " | " + Right);
  };
  Differ("board", A.Name, B.Name);
  Differ("CombineSubOption", Hex(A.CombineSubOption), Hex(B.CombineSubOption));
  for (unsigned Table = 0; Table < UsbPolicy::PolicyTable::Count; ++Table) {
    Differ(std::string(TableName(Table)) + " entries scanned",
           std::to_string(A.Bytes[Table].size() / A.EntrySizes[Table]),
           std::to_string(B.Bytes[Table].size() / B.EntrySizes[Table]));
  }
  for (unsigned Table = 0; Table < UsbPolicy::PolicyTable::Count; ++Table) {
    const size_t Size = A.EntrySizes[Table];
    const size_t Positions = std::max(A.Bytes[Table].size(), B.Bytes[Table].size()) / Size;
    for (size_t Position = 0; Position < Positions; ++Position) {
      const bool InA = (Position + 1) * Size <= A.Bytes[Table].size();
      const bool InB = (Position + 1) * Size <= B.Bytes[Table].size();
      if (InA && InB &&
          std::memcmp(A.Bytes[Table].data() + Position * Size, B.Bytes[Table].data() + Position * Size, Size) == 0) {
        continue;
      }
      Lines.push_back(std::string(TableName(Table)) + " #" + Hex(Position, 2) + ": " + EntryText(A, Table, Position) +
                      " | " + EntryText(B, Table, Position));
    }
  }
  return Lines;
}

const Tables DefaultTables = TablesOf<ChangedBoard::UsbPolicyDefaultBoard>(DEFAULT_BOARD_NAME);

TEST(InspectorDiff, ListsExactlyTheDifferencesOfTheDefaultAndTheExampleBoard) {
  const std::vector<std::string> Expected =
      ExpectedDiff(DefaultTables, TablesOf<ExampleBoard::UsbPolicyBoard>(EXAMPLE_BOARD_NAME));
  ASSERT_GT(Expected.size(), 30u) << "the boards differ in most entries";
  const Outcome R = Inspect({"--quiet", "diff", INSPECT_DEFAULT_IMAGE, INSPECT_EXAMPLE_IMAGE});
  EXPECT_EQ(UsbPolicyInspect::ExitDifferent, R.Status) << R.AllErr();
  EXPECT_EQ(Expected, R.Out);
}

TEST(InspectorDiff, OneChangedEntryIsOneLine) {
  const std::vector<std::string> Expected =
      ExpectedDiff(DefaultTables, TablesOf<ChangedBoard::UsbPolicyBoard>(DEFAULT_BOARD_NAME));
  ASSERT_EQ(1u, Expected.size());
  const Outcome R = Inspect({"--quiet", "diff", INSPECT_DEFAULT_IMAGE, INSPECT_CHANGED_IMAGE});
  EXPECT_EQ(UsbPolicyInspect::ExitDifferent, R.Status) << R.AllErr();
  EXPECT_EQ(Expected, R.Out);
}

TEST(InspectorDiff, PrintsNothingForEqualInputs) {
  // The same image, once as it is and once inside a flash image.
  const Bytes Image = ReadFile(INSPECT_DEFAULT_IMAGE);
  const std::string Flash =
      Written("default.fd", FlashWith(DriverFile(UsbPolicyInspect::PolicyDriverFileGuid(), Image)).Image);
  const Outcome R = Inspect({"--quiet", "diff", INSPECT_DEFAULT_IMAGE, Flash});
  EXPECT_EQ(0, R.Status) << R.AllErr();
  EXPECT_TRUE(R.Out.empty()) << R.AllOut();
}

TEST(InspectorDiff, AnInputThatCannotBeReadIsStatusTwo) {
  const Outcome Broken = Inspect({"--quiet", "diff", INSPECT_DEFAULT_IMAGE, Written("empty", Bytes(64, 0))});
  EXPECT_EQ(UsbPolicyInspect::ExitUsage, Broken.Status);
  EXPECT_TRUE(Broken.Out.empty());
}

}  // namespace
