// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/board/BoardTool.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tools/board/PolicySource.h"
#include "tools/board/ScanGenerate.h"
#include "tools/board/SourceCompiler.h"
#include "tools/board/SourceLint.h"

namespace UsbPolicySource {

namespace {

// Printed line by line by Run, which enforces the option rules itself; a change to an option must
// be made in both places.
const char *const Help[] = {
    "usage: usbpolicy-board compile SOURCE [-o HEADER | --into DIR] [--filter-scope N] [--werror]",
    "       usbpolicy-board lint SOURCE [--filter-scope N] [--werror]",
    "       usbpolicy-board generate SCAN [-o SOURCE] [--board NAME]",
    "       usbpolicy-board --help | --version",
    "",
    "Authors a USB policy board from a policy source (TOML, written by connector):",
    "  compile   lints SOURCE and writes the board header the build includes: to HEADER, into",
    "            DIR as <board>.h (and prints that path), or to standard output. Nothing is",
    "            written while the source has an error.",
    "  lint      prints the source's errors and warnings, each with its line.",
    "  generate  writes a starting source from a saved scan (usbpolicy -sfo scan > scan.txt in",
    "            the UEFI shell): the controllers and their port ranges, one connector per root",
    "            port, and rules that allow exactly the devices present (default = \"refuse\").",
    "Options:",
    "  --filter-scope N  the filter's USB_POLICY_FILTER_SCOPE (default 0), which no tag may take",
    "  --werror          warnings count as errors",
    "  --board NAME      the generated source's board name (default: the scan file's name)",
    "Exit status: 0 done; 1 the source has errors (or warnings, with --werror); 2 a refused",
    "command line; 64 an input that cannot be read or an output that cannot be written.",
    "See docs/integrating.md for the source's keys and the lint's checks.",
};

// Binary mode keeps line endings as they are, so WriteIfChanged compares exact bytes. An empty
// file counts as read: the stream insertion then marks only Buffer as failed, while the result
// depends on In.
bool ReadFile(const std::string &Path, std::string &Text) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  std::ostringstream Buffer;
  Buffer << In.rdbuf();
  Text = Buffer.str();
  return !In.bad();
}

// Writes Text to Path unless the file already holds it (the build then sees
// no change and rebuilds nothing).
bool WriteIfChanged(const std::string &Path, const std::string &Text) {
  std::string Old;
  if (ReadFile(Path, Old) && Old == Text) return true;
  // The text goes to a neighbouring file first and is then renamed over Path, so a failed write
  // leaves the old file whole. Being in the same folder, the rename does not have to cross file
  // systems.
  const std::string Temporary = Path + ".new";
  {
    std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
    if (!Out) return false;
    Out << Text;
    // Flushing here brings out write errors, such as a full disk, before the rename. The enclosing
    // block then closes the file.
    if (!Out.flush()) return false;
  }
  std::error_code Failed;
  std::filesystem::rename(Temporary, Path, Failed);
  return !Failed;
}

// An empty string means the option was not given, and Run's checks on combinations rely on that.
struct Options {
  std::string Command, Input, Output, Into, Board;
  UINT16 FilterScope = 0;
  bool Werror = false;
};

class Tool {
 public:
  // Keeps a reference, so To must outlive the tool.
  explicit Tool(const ToolOutput &To) : Output(To) {}

  // Reads the arguments from left to right, then checks the combination, and opens the input last,
  // so a refused command line gives ToolUsage even when the file does not exist. Help and version
  // end the run as soon as they are reached, but an error further left is reported first.
  int Run(const std::vector<std::string> &Arguments) {
    Options Given;
    if (Arguments.empty()) return Usage("no command (compile, lint or generate); --help lists them");
    for (size_t Index = 0; Index < Arguments.size(); ++Index) {
      const std::string &Argument = Arguments[Index];
      // Takes the next argument as it stands, even one that begins with a dash, and moves Index
      // past it so the loop does not read it again. Returns false at the end of the list.
      auto Value = [&](std::string &Into) {
        if (Index + 1 >= Arguments.size()) return false;
        Into = Arguments[++Index];
        return true;
      };
      if (Argument == "-h" || Argument == "--help") {
        for (const char *Line : Help) Output.Out(Line);
        return ToolSucceeded;
      }
      if (Argument == "--version") {
        Output.Out(std::string("usbpolicy-board ") + USB_POLICY_VERSION);
        return ToolSucceeded;
      }
      if (Argument == "-o") {
        if (!Value(Given.Output)) return Usage("-o needs a file");
      } else if (Argument == "--into") {
        if (!Value(Given.Into)) return Usage("--into needs a folder");
      } else if (Argument == "--board") {
        if (!Value(Given.Board)) return Usage("--board needs a name");
      } else if (Argument == "--filter-scope") {
        std::string Text;
        if (!Value(Text)) return Usage("--filter-scope needs a number");
        char *End = nullptr;
        // Base 0 reads 16, 0x10 and 020 as the same number. End shows where reading stopped, so
        // 12k is refused; a value too large for the type comes back as the largest unsigned long
        // and fails the range check.
        const unsigned long Scope = std::strtoul(Text.c_str(), &End, 0);
        if (Text.empty() || *End != 0 || Scope > 0xFFFF) {
          return Usage("--filter-scope '" + Text + "' is no number from 0 to 0xFFFF");
        }
        Given.FilterScope = static_cast<UINT16>(Scope);
      } else if (Argument == "--werror") {
        Given.Werror = true;
      } else if (!Argument.empty() && Argument[0] == '-') {
        return Usage("unknown option '" + Argument + "'");
      } else if (Given.Command.empty()) {
        // The first argument that is not an option is the command and the second the input file;
        // options may stand before, between or after them.
        Given.Command = Argument;
      } else if (Given.Input.empty()) {
        Given.Input = Argument;
      } else {
        return Usage("unexpected argument '" + Argument + "'");
      }
    }
    const bool Compile = Given.Command == "compile", Lint = Given.Command == "lint",
               Generate = Given.Command == "generate";
    if (!Compile && !Lint && !Generate) return Usage("unknown command '" + Given.Command + "'");
    if (Given.Input.empty()) return Usage(Given.Command + " needs a file");
    // Refusing --into together with -o here lets RunSource treat the two as exclusive.
    if (!Given.Into.empty() && (!Compile || !Given.Output.empty())) {
      return Usage("--into applies to compile, without -o");
    }
    if (!Given.Output.empty() && Lint) return Usage("-o applies to compile and generate, not to lint");
    if (!Given.Board.empty() && !Generate) return Usage("--board applies to generate");
    // Compared with the default, so --filter-scope 0 passes here as if it had not been given.
    if (Generate && (Given.Werror || Given.FilterScope != 0)) {
      return Usage("--werror and --filter-scope apply to compile and lint");
    }
    std::string Text;
    if (!ReadFile(Given.Input, Text)) return NoInput("cannot read " + Given.Input);
    return Generate ? RunGenerate(Given, Text) : RunSource(Given, Text);
  }

 private:
  int Usage(const std::string &Why) {
    Output.Err("usbpolicy-board: " + Why);
    return ToolUsage;
  }
  // Serves unreadable inputs and unwritable outputs alike; both end with the same exit status.
  int NoInput(const std::string &Why) {
    Output.Err("usbpolicy-board: " + Why);
    return ToolNoInput;
  }

  // Parses, compiles and lints; prints the findings. False when they stop
  // the command.
  bool Check(const std::string &Name, const std::string &Text, UINT16 FilterScope, bool Werror, bool ToStdout,
             Source &Board, CompiledTables &Tables) {
    Diagnostics Found;
    const std::string Stem = std::filesystem::path(Name).stem().string();
    Board = ParseSource(Text, Stem, Found);
    // Each stage runs only if the ones before it found no error, since compiling needs a sound
    // Board and the lint needs sound Tables. Warnings do not stop the stages and stay in Found.
    if (!HasErrors(Found)) {
      Tables = UsbPolicySource::Compile(Board, FilterScope, Found);
      if (!HasErrors(Found)) {
        const Diagnostics Lint = LintSource(Board, Tables, FilterScope);
        Found.insert(Found.end(), Lint.begin(), Lint.end());
      }
    }
    size_t Errors = 0, Warnings = 0;
    // Findings appear in the order of the stages: parsing, compiling, lint.
    for (const Diagnostic &One : Found) {
      (One.Level == Severity::Error ? Errors : Warnings) += 1;
      (ToStdout ? Output.Out : Output.Err)(Describe(Name, One));
    }
    if (ToStdout) {
      Output.Out(Name + ": board " + Board.Board + ": " + std::to_string(Errors) + " error" + (Errors == 1 ? "" : "s") +
                 ", " + std::to_string(Warnings) + " warning" + (Warnings == 1 ? "" : "s"));
    }
    // With no errors and two warnings this is true, but false under Werror.
    return Errors == 0 && (!Werror || Warnings == 0);
  }

  int RunSource(const Options &Given, const std::string &Text) {
    Source Board;
    CompiledTables Tables;
    const bool Lint = Given.Command == "lint";
    // For lint the findings are the result and go to standard output. For compile they go to the
    // error stream, because standard output may carry the header or its path.
    if (!Check(Given.Input, Text, Given.FilterScope, Given.Werror, Lint, Board, Tables)) {
      if (!Lint) Output.Err("usbpolicy-board: " + Given.Input + ": not compiled: the source has errors");
      return ToolFindings;
    }
    if (Lint) return ToolSucceeded;
    // Passes the source's file name without its folder, so this argument is the same wherever the
    // source tree lies.
    const std::string Header = BoardHeader(Board, Tables, std::filesystem::path(Given.Input).filename().string());
    std::string Path = Given.Output;
    // With --into out and a board named desk, the path is out/desk.h. The name comes from the
    // parsed source, so it is known only after Check.
    if (!Given.Into.empty()) Path = (std::filesystem::path(Given.Into) / (Board.Board + ".h")).string();
    if (Path.empty()) {
      // Output.Out is given one line at a time, so the text is split and the newlines are dropped.
      std::istringstream Lines(Header);
      for (std::string Line; std::getline(Lines, Line);) Output.Out(Line);
      return ToolSucceeded;
    }
    if (!WriteIfChanged(Path, Header)) return NoInput("cannot write " + Path);
    // The path is printed even when the file already held this text, so a calling build script
    // gets it on every successful run.
    if (!Given.Into.empty()) Output.Out(Path);
    return ToolSucceeded;
  }

  int RunGenerate(const Options &Given, const std::string &Bytes) {
    std::string Board = Given.Board;
    // For scans/desk.txt the default board name is desk.
    if (Board.empty()) Board = std::filesystem::path(Given.Input).stem().string();
    std::string Error;
    const std::string Text =
        GenerateSource(ScanLines(Bytes), Board, std::filesystem::path(Given.Input).filename().string(), Error);
    // An empty text is the sign of failure, with the reason in Error.
    if (Text.empty()) {
      Output.Err("usbpolicy-board: " + Given.Input + ": " + Error);
      return ToolFindings;
    }
    // What it writes compiles and passes its own lint; say so if not.
    Source Parsed;
    CompiledTables Tables;
    const std::string Name = Given.Output.empty() ? "(generated)" : Given.Output;
    // Runs the generated text through the same stages as a written source before anything is
    // output. Werror is off, so warnings are shown on the error stream but do not hold the text
    // back.
    if (!Check(Name, Text, 0, false, false, Parsed, Tables)) {
      Output.Err("usbpolicy-board: the generated source does not compile; nothing written");
      return ToolFindings;
    }
    if (Given.Output.empty()) {
      std::istringstream Lines(Text);
      for (std::string Line; std::getline(Lines, Line);) Output.Out(Line);
      return ToolSucceeded;
    }
    if (!WriteIfChanged(Given.Output, Text)) return NoInput("cannot write " + Given.Output);
    return ToolSucceeded;
  }

  const ToolOutput &Output;
};

}  // namespace

// The returned value is the tool's exit status. The Tool lives only for this call, so its
// reference to Output stays valid.
int RunBoardTool(const std::vector<std::string> &Arguments, const ToolOutput &Output) {
  return Tool(Output).Run(Arguments);
}

}  // namespace UsbPolicySource
