// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbpolicy-board's command line: its statuses, its named errors, and that a
// source with an error writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/board/BoardTool.h"

namespace {

using namespace UsbPolicySource;

// What one in-process run of the tool left behind: its status, and the lines of each stream kept
// apart, so that a test can tell results from complaints.
struct ToolRun {
  int Status;
  std::vector<std::string> Out, Err;
  // Matches a part of any one line, so a case can name just the words it cares about; text split
  // over two lines is not found.
  bool ErrHas(const std::string &Text) const {
    for (const std::string &Line : Err) {
      if (Line.find(Text) != std::string::npos) return true;
    }
    return false;
  }
};

ToolRun Board(const std::vector<std::string> &Arguments) {
  ToolRun Result;
  // Both callbacks hold Result by reference, so it has to be declared before them and outlive the
  // run.
  const ToolOutput Output = {[&](const std::string &Line) { Result.Out.push_back(Line); },
                             [&](const std::string &Line) { Result.Err.push_back(Line); }};
  Result.Status = RunBoardTool(Arguments, Output);
  return Result;
}

class BoardTool : public testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the running test's name, so tests of this fixture do not see each other's
    // files.
    Folder = std::filesystem::path(testing::TempDir()) /
             ("board-tool-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Emptied before use rather than after: a header left by an earlier run would upset the checks
    // on whether one exists.
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
  }
  std::string Write(const std::string &Name, const std::string &Text) {
    const auto Path = Folder / Name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool opens the path.
    std::ofstream(Path) << Text;
    return Path.string();
  }
  std::filesystem::path Folder;
};

TEST_F(BoardTool, RefusesABadCommandLineByName) {
  // No case creates the file it names, yet each expects the usage status: the command line is
  // judged before the input is missed. 0x10000 is one past the largest scope accepted.
  const struct {
    std::vector<std::string> Arguments;
    const char *Says;
  } Cases[] = {
      {{}, "no command"},
      {{"build", "x.toml"}, "unknown command 'build'"},
      {{"lint"}, "lint needs a file"},
      {{"lint", "x.toml", "-o", "y.h"}, "-o applies to compile and generate"},
      {{"compile", "x.toml", "--filter-scope", "0x10000"}, "no number from 0 to 0xFFFF"},
      {{"compile", "x.toml", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"generate", "scan.txt", "--werror"}, "apply to compile and lint"},
  };
  for (const auto &Case : Cases) {
    const ToolRun Result = Board(Case.Arguments);
    EXPECT_EQ(ToolUsage, Result.Status) << Case.Says;
    EXPECT_TRUE(Result.ErrHas(Case.Says)) << Case.Says;
  }
  EXPECT_EQ(ToolSucceeded, Board({"--help"}).Status);
  EXPECT_EQ(ToolNoInput, Board({"lint", (Folder / "missing.toml").string()}).Status);
}

TEST_F(BoardTool, CompileWritesNothingWhileTheSourceHasAnError) {
  const std::string Bad = Write("Bad.toml", "default = \"allow\"\n[[rule]]\nrefuse = { connector = \"front\" }\n");
  const std::string Header = (Folder / "Bad.h").string();
  const ToolRun Result = Board({"compile", Bad, "-o", Header});
  EXPECT_EQ(ToolFindings, Result.Status);
  EXPECT_TRUE(Result.ErrHas("Bad.toml:3: error: unknown connector 'front'"));
  EXPECT_FALSE(std::filesystem::exists(Header));
}

TEST_F(BoardTool, CompileIntoAFolderNamesTheHeaderAfterTheBoard) {
  // The file name and the board name differ on purpose here: FrontPanel.h can only come from the
  // board key.
  const std::string Good = Write("front-panel.toml", "board = \"FrontPanel\"\ndefault = \"allow\"\n");
  const ToolRun Result = Board({"compile", Good, "--into", Folder.string()});
  ASSERT_EQ(ToolSucceeded, Result.Status);
  ASSERT_EQ(1u, Result.Out.size());
  EXPECT_EQ((Folder / "FrontPanel.h").string(), Result.Out[0]);
  EXPECT_TRUE(std::filesystem::exists(Folder / "FrontPanel.h"));
}

TEST_F(BoardTool, LintCountsFindingsAndWerrorFailsOnWarnings) {
  // The rule allows a device that the default allows already; the source still compiles, with one
  // warning.
  const std::string Warned =
      Write("Warned.toml", "default = \"allow\"\n[[rule]]\nallow = { device = \"0627:0001\" }\n");
  const ToolRun Plain = Board({"lint", Warned});
  EXPECT_EQ(ToolSucceeded, Plain.Status);
  ASSERT_FALSE(Plain.Out.empty());
  EXPECT_NE(std::string::npos, Plain.Out.back().find("0 errors, 1 warning"));
  // Same file, same finding: only the option turns the status from success to findings.
  EXPECT_EQ(ToolFindings, Board({"lint", Warned, "--werror"}).Status);
}

}  // namespace
