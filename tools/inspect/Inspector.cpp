// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/Inspector.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "policy/Matching.h"
#include "policy/Tables.h"
#include "tools/board/SourceExport.h"
#include "tools/inspect/BoardExport.h"
#include "tools/inspect/ConfinedRun.h"
#include "tools/inspect/Evidence.h"
#include "tools/inspect/Text.h"
#include "tools/usbpolicy/PolicyTool.h"
#include "tools/usbpolicy/TextOut.h"

namespace UsbPolicyInspect {

// Parses the inspector's command line, finds the policy driver in an input, has RunDriver run it,
// and prints or compares what the run returned. Inspect strips the options first, then looks the
// first remaining word up in Commands; a word not listed there goes to RunTool, which hands the
// words to the shell tool's own parser. Find fills a DriverImage and Request turns the options
// into a RunRequest. diff and export keep a run's record in Facts, and diff then runs both drivers
// a second time with probes built from both records. Answers go to Output.Out, while refusals,
// failures and the picked file go to Output.Err.
const char *const InspectorUsage[] = {
    "NAME",
    "    usbpolicy-inspect - reads the USB policy out of a built image or a flash image",
    "",
    "SYNOPSIS",
    "    usbpolicy-inspect [options] [dump] [-sfo] INPUT",
    "    usbpolicy-inspect [options] setup <selector> [--explain] [-sfo] INPUT",
    "    usbpolicy-inspect [options] controller <scope> <controller-id> [--explain] [-sfo] INPUT",
    "    usbpolicy-inspect [options] port <scope> <controller-id> <path-byte>... [--explain] [-sfo] INPUT",
    "    usbpolicy-inspect [options] device <scope> <vendor> <product> <class> <subclass> <protocol> [--explain] "
    "[-sfo] "
    "INPUT",
    "    usbpolicy-inspect [options] setting <vendor> <product> <interface> <setting-id> [--explain] [-sfo] INPUT",
    "    usbpolicy-inspect [options] index <index> <scope> [--explain] [-sfo] INPUT",
    "    usbpolicy-inspect [options] diff INPUT-A INPUT-B",
    "    usbpolicy-inspect [options] export [--source] INPUT",
    "    usbpolicy-inspect [options] measurement INPUT",
    "    usbpolicy-inspect log [-sfo] FILE",
    "    usbpolicy-inspect --help | --version",
    "",
    "DESCRIPTION",
    "    INPUT is a regular file: UsbPolicyDxe.efi as built, an FFS file, a firmware volume or a whole flash image",
    "    (such as OVMF_CODE.fd): the inspector walks its volumes, files and sections (LZMA-compressed",
    "    sections and volumes inside sections included), checking every size, offset and checksum,",
    "    and picks the policy driver's firmware file by its name. It says on standard error which",
    "    file it picked. The driver image is then loaded and its entry point run over a simulated",
    "    firmware in a confined child process, and the answers are the image's own, its override",
    "    hooks included. The counts the tables are scanned to, CombineSubOption and the board's name",
    "    come from the board descriptor in the image.",
    "",
    "    dump and the six queries are the shell tool usbpolicy's, with its output, its standard-",
    "    format records (-sfo) and its explanations (--explain). diff prints one line per",
    "    difference of two inputs' configuration, setup bytes, table entries and answers to the",
    "    queries their entries name (every entry's keys, the four setup selectors, every index),",
    "    each as 'what: A | B', and nothing for equal inputs. export prints the tables as a board",
    "    configuration file that, built, gives the same tables (override hooks are code and cannot",
    "    be exported: the file keeps the declining defaults); with --source, as a policy source",
    "    (TOML, as usbpolicy-board compiles it), with names invented for the controllers it names.",
    "",
    "    measurement prints the TPM event the driver logs into PCR 1 for the record it publishes",
    "    (with --setup, for those setup bytes): the event data, the canonical form's fields and its",
    "    SHA-1, SHA-256, SHA-384 and SHA-512 digests, which are the event's digests in the TCG event",
    "    log. log decodes a saved decision log: the bytes of the UsbPolicyDecisionLog variable as",
    "    efivarfs gives them (4 attribute bytes first), as usbpolicy log prints it.",
    "",
    "OPTIONS",
    "    --file GUID          the firmware file to take (default: UsbPolicyDxe's FILE_GUID)",
    "    --setup E S          run with a \"System\" variable whose bytes 26 and 27 are E and S",
    "                         (default: no such variable; the driver then reads 0 and 0)",
    "    --time-limit S       processor seconds for the confined run (default 10)",
    "    --memory-limit MIB   heap for the confined run (default 64)",
    "    --quiet              do not say which file was picked",
    "    Numbers are decimal, or hexadecimal with 0x. Options may stand anywhere.",
    "",
    "CONFINEMENT",
    "    The image runs in a freshly executed helper (this program with --confined-run): an empty",
    "    environment, its request on standard input and its answers on standard output, no other",
    "    descriptor, nothing of another input. It is confined before the image's first instruction",
    "    runs: a seccomp filter allows write() to its answer pipe, exit() and exit_group() and nothing",
    "    else (any other system call ends the run and is reported by name); processor time is limited",
    "    (RLIMIT_CPU, then SIGKILL a second later), so is its address space (RLIMIT_AS: what it has",
    "    mapped once confined plus 16 MiB of stack), its heap is reserved beforehand and cannot grow,",
    "    core dumps and file writes are off, and the parent kills it once it has used 2 s of processor",
    "    time past its limit. A fault, a loop, a call of a firmware service the simulation does not",
    "    provide and a system call are each reported by name. What the child writes is checked",
    "    before use, and the parent keeps at most 64 MiB of it (each message counted with 64 bytes).",
    "    A sanitizer build also lets the sanitizer runtime manage memory (never executable, within",
    "    the address-space limit plus the heap's size), query its signal stack and report on",
    "    standard error.",
    "",
    "EXIT STATUS",
    "    0    dump or export ran, or the query's operation returned EFI_SUCCESS",
    "    2    a refused command line; for a query also EFI_INVALID_PARAMETER",
    "    3, 14 ...  a query's status as the shell tool's (EFI_UNSUPPORTED, EFI_NOT_FOUND, ...; 63 above 62)",
    "    64   the input cannot be read (not a regular file, missing, ...), is damaged, or holds no",
    "         loadable policy driver",
    "    65   the driver's confined run failed (named on standard error)",
    "    diff: 0 equal, 1 different, 2 any error",
    "",
    "EXAMPLES",
    "    usbpolicy-inspect dump build/platform/stock/OVMF_CODE.fd",
    "    usbpolicy-inspect port 0 0xA0 2 --explain build/uefi/UsbPolicyDxe.efi",
    "    usbpolicy-inspect diff old/OVMF_CODE.fd new/OVMF_CODE.fd",
    "    usbpolicy-inspect export build/uefi/examples/UsbPolicyDxeExample.efi > MyBoard.h",
    "    usbpolicy-inspect export --source build/uefi/UsbPolicyDxe.efi > Default.toml",
    nullptr,
};

namespace {

const char *const Program = "usbpolicy-inspect";

using UsbPolicy::PolicyTable;
using UsbPolicy::PolicyTables;

using Options = InspectorOptions;

// Returns the usage status so that a command can print and leave in one statement. ParseOptions,
// which returns a bool, drops that status with a comma expression and returns false instead.
int Refused(const InspectorOutput &Output, const std::string &Why) {
  Output.Err(std::string(Program) + ": " + Why + " (try --help)");
  return ExitUsage;
}

// Accepts a whole word as a number from 0 to Maximum and leaves Value untouched when it refuses.
// The sign is tested first because strtoull accepts one and would wrap "-1" round to the largest
// value instead of failing.
bool ParseNumber(const std::string &Text, uint64_t Maximum, uint64_t &Value) {
  if (Text.empty() || Text[0] == '-' || Text[0] == '+') return false;
  char *End = nullptr;
  errno = 0;
  // The base is given outright, so a leading zero does not mean octal: "010" is ten and "0x10" is
  // sixteen. Only a lower-case "0x" selects base 16; "0X10" is read in base 10, stops at the X and
  // is refused below.
  const unsigned long long Parsed = std::strtoull(Text.c_str(), &End, Text.rfind("0x", 0) == 0 ? 16 : 10);
  // errno catches a value too large for the type, End at the start means no digits, and a
  // character left at End means trailing text. "12k" stops at the k and is refused.
  if (errno != 0 || End == Text.c_str() || *End != 0 || Parsed > Maximum) return false;
  Value = Parsed;
  return true;
}

// The shell tool's command line for the words between the inspector's
// options and the input.
std::vector<std::u16string> ToolWords(const std::vector<std::string> &Words) {
  // The first word stands where a command line has the program's name, so the real words begin at
  // position 1.
  std::vector<std::u16string> Wide{u"usbpolicy"};
  // Each byte becomes one UTF-16 unit without any decoding, which gives the right text for ASCII
  // only. RunTool therefore checks the characters before it sends these words to the driver's run.
  for (const std::string &Word : Words) Wide.emplace_back(Word.begin(), Word.end());
  return Wide;
}

// Tries the words on the shell tool's parser and has no other effect than filling Parsed or Error,
// so InputMissing can use it to test guesses about where the command ends.
bool ParsesAsToolCommand(const std::vector<std::string> &Words, Command &Parsed, CommandError &Error) {
  const std::vector<std::u16string> Wide = ToolWords(Words);
  std::vector<const CHAR16 *> Argv;
  // The pointers are taken once Wide is complete. Taking them while it still grew could leave them
  // dangling, since a reallocation moves the strings and short ones keep their characters inside
  // the object.
  for (const std::u16string &Word : Wide) Argv.push_back(Word.c_str());
  return ParseCommandLine(Argv.size(), Argv.data(), Parsed, Error);
}

// Carries over what the options say for every kind of run. The parts that belong to one job are
// left to the caller: RunTool adds Arguments and RunDiff adds Probes.
RunRequest Request(const Options &O, RunRequest::Job What) {
  RunRequest R;
  R.What = What;
  R.HasSetup = O.HasSetup;
  R.SetupEnable = O.SetupEnable;
  R.SetupSubOption = O.SetupSubOption;
  R.Limits = O.Limits;
  R.Helper = O.Helper;
  return R;
}

// Prints the reason itself when it fails, so a caller only has to choose the exit status.
bool Find(const std::string &Input, const Options &O, const InspectorOutput &Output, DriverImage &Driver) {
  std::string Error;
  if (!FindDriver(Input, O.File, Driver, Error)) {
    Output.Err(std::string(Program) + ": " + Error);
    return false;
  }
  // This goes to the error output so that the standard output holds nothing but answers and can be
  // redirected or compared.
  if (!O.Quiet) Output.Err(std::string(Program) + ": " + Driver.Picked());
  return true;
}

// ---- The query commands and dump ----

// Whether the last word belongs to the tool's command rather than naming
// the input: a subcommand's or an option's word, or the word without which
// the words before it would not form a command.
bool InputMissing(const std::vector<std::string> &Words) {
  // These words are taken as part of a command even where the rest would not parse, so "port" as
  // the last word yields the message about the missing input rather than a parser error. Words
  // must not be empty here; RunTool tests that first.
  static const char *const ToolWordsOnly[] = {"dump",  "setup", "controller", "port",      "device", "setting",
                                              "index", "scan",  "-sfo",       "--explain", "-e",     "-b"};
  const std::string &Last = Words.back();
  for (const char *Word : ToolWordsOnly) {
    if (Last == Word) return true;
  }
  Command Parsed;
  CommandError Error;
  // The last word is held to be an argument when the command parses with it and fails without it.
  // By the usage text, "setup 1" is complete but "setup" alone lacks its selector, so the 1 is no
  // input. When both forms parse, the last word is taken as the input's name.
  return ParsesAsToolCommand(Words, Parsed, Error) &&
         !ParsesAsToolCommand(std::vector<std::string>(Words.begin(), Words.end() - 1), Parsed, Error);
}

// Checks everything about the command line before it opens the input, so a mistyped query is
// reported without a search of a flash image or a run of the driver.
int RunTool(const std::vector<std::string> &Words, const Options &O, const InspectorOutput &Output) {
  if (Words.empty() || InputMissing(Words)) return Refused(Output, "no input named: the input is the last word");
  const std::string &Input = Words.back();
  const std::vector<std::string> ToolPart(Words.begin(), Words.end() - 1);
  // Only the tool's words are checked; the input's path may hold other bytes, since it is not
  // widened for the driver's run.
  for (const std::string &Word : ToolPart) {
    for (const char C : Word) {
      if (static_cast<unsigned char>(C) >= 0x7F || static_cast<unsigned char>(C) < 0x20) {
        Output.Err(std::string(Program) + ": the argument '" + Escaped(Word) + "' is not plain ASCII");
        return ExitUsage;
      }
    }
  }
  // This parse serves to refuse a bad command here and to read the Page flag. The run gets the
  // words themselves, not Parsed.
  Command Parsed;
  CommandError Error;
  if (!ParsesAsToolCommand(ToolPart, Parsed, Error)) {
    Output.Err(std::string(Program) + ": " + Error.Text);
    return ExitUsage;
  }
  if (Parsed.Page) {
    Output.Err(std::string(Program) + ": -b pages in the UEFI shell; here, use a pager");
    return ExitUsage;
  }
  DriverImage Driver;
  if (!Find(Input, O, Output, Driver)) return ExitInput;
  RunRequest R = Request(O, RunRequest::Job::Command);
  R.Arguments = ToolWords(ToolPart);
  const RunResult Run = RunDriver(Driver, R);
  // A failure means that the run itself broke down, which differs from a query that ran and
  // returned an error status; the latter prints its lines below and sets the exit status.
  if (!Run.Failure.empty()) {
    Output.Err(std::string(Program) + ": " + Driver.Source + ": " + Run.Failure);
    return ExitImage;
  }
  // The two streams come back as separate lists, so all standard output lines are printed before
  // the first error line, whatever order the tool wrote them in.
  for (const std::string &Line : Run.Out) Output.Out(Line);
  for (const std::string &Line : Run.Err) Output.Err(Line);
  // Statuses up to 62 pass through unchanged, so 14 exits with 14. Larger ones share one code,
  // which keeps them apart from the codes 64 and 65 that report trouble with the input or the run.
  return Run.ShellStatus <= 62 ? static_cast<int>(Run.ShellStatus) : ExitOtherStatus;
}

// ---- diff ----

struct Facts {
  // Driver describes the picked image, with the board descriptor's counts and CombineSubOption;
  // Record holds what its run reported, with the tables as raw bytes. ReadFacts fills both, and
  // Record is meaningful only after it has returned 0.
  DriverImage Driver;
  RecordFacts Record;

  // A table that the record gives as NULL counts as having no entries here, even if the descriptor
  // states a count. Driver.Count gives the descriptor's number regardless, so the two can differ.
  size_t Count(unsigned Table) const { return Record.Tables[Table].has_value() ? Driver.Count(Table) : 0; }
  // Position must be below Count(Table), and Entry must be the type of that table: neither is
  // checked, and a NULL table has no bytes to read.
  template <typename Entry>
  Entry At(unsigned Table, size_t Position) const {
    Entry One;
    // Copying the bytes out gives the caller an entry of its own, with no demand on how the byte
    // vector is aligned.
    std::memcpy(&One, Record.Tables[Table]->data() + Position * sizeof(Entry), sizeof(Entry));
    return One;
  }
};

// 0, ExitInput or ExitImage.
int ReadFacts(const std::string &Input, const Options &O, const InspectorOutput &Output, Facts &F) {
  // Both failures have been printed by the time this returns, so callers must not report them
  // again. RunExport passes the status on, while RunDiff replaces it with its own error status.
  if (!Find(Input, O, Output, F.Driver)) return ExitInput;
  RunResult Run = RunDriver(F.Driver, Request(O, RunRequest::Job::Facts));
  if (!Run.Failure.empty()) {
    Output.Err(std::string(Program) + ": " + F.Driver.Source + ": " + Run.Failure);
    return ExitImage;
  }
  F.Record = std::move(Run.Record);
  return 0;
}

// Receives text from TextOut, with Context pointing to the string that collects it. No line end is
// added, so the result can stand inside one line of diff.
void CollectText(void *Context, const char *Line) { *static_cast<std::string *>(Context) += Line; }

// One entry as dump shows its fields, or "(none)" past the table's end.
std::string EntryText(const Facts &F, unsigned Table, size_t Position) {
  if (Position >= F.Count(Table)) return "(none)";
  std::string Text;
  {
    // Out keeps a pointer to Text, and the inner block ends its life before Text is returned.
    TextOut Out(CollectText, &Text);
    // The table's number is known only at run time, while reading an entry needs its type.
    // VisitTable calls the generic lambda with the type that belongs to the number, and that type
    // selects the right At and ShowEntryFields.
    UsbPolicy::VisitTable(
        Table, [&](auto Type) { ShowEntryFields(Out, F.At<typename decltype(Type)::Entry>(Table, Position)); });
    Out.Line();
  }
  return Text;
}

// Compares raw bytes, so the entry's type is not needed and every byte counts, shown or not. A
// position past the end in both inputs counts as the same; past the end in only one, as different.
bool SameEntry(const Facts &A, const Facts &B, unsigned Table, size_t Position) {
  const bool InA = Position < A.Count(Table), InB = Position < B.Count(Table);
  if (InA != InB) return false;
  if (!InA) return true;
  const size_t Size = PolicyTables[Table].EntrySize;
  return std::memcmp(A.Record.Tables[Table]->data() + Position * Size, B.Record.Tables[Table]->data() + Position * Size,
                     Size) == 0;
}

// The query each kind of entry names: its keys as the query's arguments.
Command ProbeFor(const CONTROLLER_POLICY_ENTRY &E) {
  // Only the keys of this query are set. The other fields keep the defaults of a fresh Command,
  // which lets ProbeList recognise two equal queries by their bytes.
  Command C;
  C.Which = Subcommand::Controller;
  C.Scope = E.Scope;
  C.ControllerId = E.ControllerId;
  return C;
}
// The whole path array is copied, whatever the length of the path in use, so that probes for equal
// paths have equal bytes.
Command ProbeFor(const PORT_POLICY_ENTRY &E) {
  Command C;
  C.Which = Subcommand::Port;
  C.Scope = E.Scope;
  C.ControllerId = E.ControllerId;
  std::memcpy(C.PortPath, E.PortPath, sizeof C.PortPath);
  return C;
}
// The query's scope is cut to its low 16 bits, the width with which TablesAnswer looks it up. A
// scope of 0x10002 is asked as 2, so entries that differ only above those bits lead to the same
// probe.
Command ProbeFor(const DEVICE_POLICY_ENTRY &E) {
  Command C;
  C.Which = Subcommand::Device;
  C.Scope = E.Scope & 0xFFFF;
  C.VendorId = E.VendorId;
  C.ProductId = E.ProductId;
  C.Class = E.Class;
  C.SubClass = E.SubClass;
  C.Protocol = E.Protocol;
  return C;
}
// The IDs are narrowed to the 16 bits a query carries, so 0x12345 is asked as 0x2345. The
// interface keeps its default, as these entries have none.
Command ProbeFor(const DEVICE_SETTING_ENTRY &E) {
  Command C;
  C.Which = Subcommand::Setting;
  C.VendorId = static_cast<UINT16>(E.VendorId);
  C.ProductId = static_cast<UINT16>(E.ProductId);
  C.SettingId = E.SettingId;
  return C;
}
// Gives the same subcommand as the device setting entries. Which table answers is decided by the
// setting ID and not by the table the entry came from, so a probe may be looked up in another
// table.
Command ProbeFor(const INTERFACE_SETTING_ENTRY &E) {
  Command C;
  C.Which = Subcommand::Setting;
  C.VendorId = E.VendorId;
  C.ProductId = E.ProductId;
  C.Interface = E.Interface;
  C.SettingId = E.SettingId;
  return C;
}

// Probes, each once: two that ask the same (every field a query of its
// subcommand reads alike) are one.
class ProbeList {
 public:
  // The key strings together the raw bytes of the fields. Each has a fixed width, so no separator
  // is needed. Hashing or comparing whole Commands would bring in padding and fields left out
  // here, such as Page. A new field that changes a query's answer has to be added to the key, or
  // different probes would merge into one.
  void Add(const Command &C) {
    std::string Key(1, static_cast<char>(C.Which));
    // Taking the field by reference keeps PortPath an array, so sizeof covers all its bytes and
    // not just a pointer.
    auto Put = [&](const auto &Field) { Key.append(reinterpret_cast<const char *>(&Field), sizeof Field); };
    Put(C.Selector);
    Put(C.Scope);
    Put(C.ControllerId);
    Put(C.PortPath);
    Put(C.VendorId);
    Put(C.ProductId);
    Put(C.Class);
    Put(C.SubClass);
    Put(C.Protocol);
    Put(C.Interface);
    Put(C.SettingId);
    Put(C.Index);
    // insert reports whether the key was new, so the first of several equal probes is kept and
    // List stays in the order of adding.
    if (Seen.insert(std::move(Key)).second) List.push_back(C);
  }
  std::vector<Command> List;

 private:
  std::set<std::string> Seen;
};

// The queries that the entries of either input's tables name, the four
// setup selectors and every index of either controller table.
std::vector<Command> Probes(const Facts &A, const Facts &B) {
  // Both inputs feed one list, so an entry that only one of them has is still asked of both
  // drivers.
  ProbeList Probes;
  for (const UINT32 Selector : {1u, 2u, 3u, 255u}) {
    Command C;
    C.Which = Subcommand::Setup;
    C.Selector = Selector;
    Probes.Add(C);
  }
  // The entry type that ForEachTable supplies selects the ProbeFor overload as well as the layout
  // At reads.
  UsbPolicy::ForEachTable([&](auto Type) {
    for (const Facts *F : {&A, &B}) {
      for (size_t P = 0; P < F->Count(Type.Id); ++P) {
        Probes.Add(ProbeFor(F->template At<typename decltype(Type)::Entry>(Type.Id, P)));
      }
    }
  });
  for (const Facts *F : {&A, &B}) {
    for (size_t P = 0; P < F->Count(PolicyTable::Controller); ++P) {
      Command C;
      C.Which = Subcommand::Index;
      C.Index = P;
      // The scope is that of the entry at this index. If entry 0 has scope 0 in one input and 1 in
      // the other, index 0 is asked twice, once with each scope; equal scopes merge into one
      // probe.
      C.Scope = F->At<CONTROLLER_POLICY_ENTRY>(PolicyTable::Controller, P).Scope;
      Probes.Add(C);
    }
  }
  // List is a member and not a local variable, so without the move the return would copy it.
  return std::move(Probes.List);
}

// Points into the bytes that F owns, so the result must not outlive F or a change to its record. A
// NULL table and an empty one both give nullptr.
template <typename Entry>
const Entry *TableOf(const Facts &F, unsigned Table) {
  const std::optional<std::vector<uint8_t>> &Bytes = F.Record.Tables[Table];
  return Bytes.has_value() && !Bytes->empty() ? reinterpret_cast<const Entry *>(Bytes->data()) : nullptr;
}

// What the tables alone (with the setup bytes and CombineSubOption) answer
// to a probe, by the policy's own matching rules: the entry that matches,
// or why none does. Two inputs whose tables answer a probe alike but whose
// drivers do not differ in code (an override hook), which diff reports;
// answers that follow from entries that differ, diff leaves to those
// entries' lines.
std::string TablesAnswer(const Command &Q, const Facts &F) {
  using namespace UsbPolicy;
  // Turns a pointer into its position in the table: an entry 24 bytes in, at 12 bytes each, is
  // "2". Found must point into Table unless it is null, in which case no subtraction is made.
  auto Position = [](const void *Found, const void *Table, size_t Size) {
    return Found == nullptr
               ? std::string("none")
               : std::to_string((static_cast<const uint8_t *>(Found) - static_cast<const uint8_t *>(Table)) / Size);
  };
  // The bytes go into the answer next to the position, so two inputs agree only if the same
  // position matches and its entry is identical. A matching entry that merely moved counts as a
  // different answer.
  auto EntryBytes = [&](const void *Found, size_t Size) {
    return Found == nullptr ? std::string() : std::string(static_cast<const char *>(Found), Size);
  };
  switch (Q.Which) {
    case Subcommand::Setup: {
      // The answer names the kind of result and, where that result comes from a setup byte, the
      // byte itself. Other kinds get 0, so a difference in a setup byte they do not use has no
      // effect.
      const SetupAnswer Answer = SetupAnswerFor(Q.Selector, F.Record.SetupEnable, F.Driver.Descriptor.CombineSubOption);
      const uint8_t Value = Answer == SetupAnswer::SetupEnable      ? F.Record.SetupEnable
                            : Answer == SetupAnswer::SetupSubOption ? F.Record.SetupSubOption
                                                                    : 0;
      return std::to_string(static_cast<int>(Answer)) + " " + std::to_string(Value);
    }
    case Subcommand::Controller: {
      const auto *Table = TableOf<CONTROLLER_POLICY_ENTRY>(F, PolicyTable::Controller);
      const auto *Found = FindControllerEntry(Table, F.Driver.Count(PolicyTable::Controller), Q.Scope, Q.ControllerId);
      // sizeof does not evaluate its operand, so this holds for a null Found too.
      return Position(Found, Table, sizeof *Found) + EntryBytes(Found, sizeof *Found);
    }
    case Subcommand::Port: {
      const auto *Table = TableOf<PORT_POLICY_ENTRY>(F, PolicyTable::Port);
      const auto *Found = FindPortEntry(Table, F.Driver.Count(PolicyTable::Port), Q.Scope, Q.ControllerId, Q.PortPath);
      return Position(Found, Table, sizeof *Found) + EntryBytes(Found, sizeof *Found);
    }
    case Subcommand::Device: {
      const auto *Table = TableOf<DEVICE_POLICY_ENTRY>(F, PolicyTable::Device);
      const auto *Found = FindDeviceEntry(Table, F.Driver.Count(PolicyTable::Device), static_cast<UINT16>(Q.Scope),
                                          Q.VendorId, Q.ProductId, Q.Class, Q.SubClass, Q.Protocol);
      return Position(Found, Table, sizeof *Found) + EntryBytes(Found, sizeof *Found);
    }
    case Subcommand::Setting: {
      // The setting ID alone decides which table is searched, or that none is.
      const SettingKind Kind = SettingKindOf(Q.SettingId);
      if (Kind == SettingKind::InterfaceSetting) {
        if (!InterfaceAccepted(Q.Interface)) return "refused";
        const auto *Table = TableOf<INTERFACE_SETTING_ENTRY>(F, PolicyTable::Class1Setting);
        const auto *Found = FindInterfaceSettingEntry(Table, F.Driver.Count(PolicyTable::Class1Setting), Q.VendorId,
                                                      Q.ProductId, Q.Interface, Q.SettingId);
        return Position(Found, Table, sizeof *Found) + EntryBytes(Found, sizeof *Found);
      }
      // This text is the same for every input, so a difference between the drivers' real answers
      // to such a probe is reported.
      if (Kind == SettingKind::NoLookup) return "no lookup";
      // Every kind still left here that is not Class2Setting belongs to the class 0 table, whose
      // lookup takes Kind as an extra argument.
      const unsigned Which =
          Kind == SettingKind::Class2Setting ? PolicyTable::Class2Setting : PolicyTable::Class0Setting;
      const auto *Table = TableOf<DEVICE_SETTING_ENTRY>(F, Which);
      const auto *Found =
          Which == PolicyTable::Class2Setting
              ? FindDeviceSettingEntry(Table, F.Driver.Count(Which), Q.VendorId, Q.ProductId, Q.SettingId)
              : FindClass0SettingEntry(Table, F.Driver.Count(Which), Kind, Q.VendorId, Q.ProductId, Q.SettingId);
      return Position(Found, Table, sizeof *Found) + EntryBytes(Found, sizeof *Found);
    }
    case Subcommand::Index: {
      const auto *Table = TableOf<CONTROLLER_POLICY_ENTRY>(F, PolicyTable::Controller);
      // Both tests have to precede the indexing below, which needs a table that exists and an
      // index that it hands out.
      if (!IndexHandedOut(F.Driver.Count(PolicyTable::Controller), Q.Index) || Table == nullptr)
        return "not handed out";
      return std::to_string(static_cast<int>(CheckIndexedEntry(Table[Q.Index], Q.Scope))) +
             EntryBytes(&Table[Q.Index], sizeof Table[Q.Index]);
    }
    // Probes creates none of these three; they are listed so that the switch names them openly.
    case Subcommand::Dump:
    case Subcommand::Scan:
    case Subcommand::Log: break;
  }
  return "";
}

// "GetPortPolicy(...) -> EFI_SUCCESS\n  Value 0x00" as the call and its
// answer "EFI_SUCCESS  Value 0x00".
std::pair<std::string, std::string> CallAndAnswer(const std::string &Text) {
  // min turns npos into the text's length, so a text without a line end is one whole first line.
  const size_t LineEnd = std::min(Text.find('\n'), Text.size());
  const std::string First = Text.substr(0, LineEnd);
  const size_t Arrow = First.find(" -> ");
  std::string Call = Arrow == std::string::npos ? First : First.substr(0, Arrow);
  std::string Answer = Arrow == std::string::npos ? "" : First.substr(Arrow + 4);
  // At stands on a line end, and each round takes the line after it. In "a -> b\n  c" the first
  // line ends at 6, the next end is 10, and substr(7, 3) gives "  c"; without its indent it joins
  // the answer as "b  c".
  for (size_t At = LineEnd; At < Text.size();) {
    const size_t Next = std::min(Text.find('\n', At + 1), Text.size());
    std::string Line = Text.substr(At + 1, Next - At - 1);
    // For a line of spaces the search gives npos and erase clears the whole line, so the test
    // below skips it.
    Line.erase(0, Line.find_first_not_of(' '));
    if (!Line.empty()) Answer += "  " + Line;
    At = Next;
  }
  return {Call, Answer};
}

int RunDiff(const std::vector<std::string> &Words, const Options &O, const InspectorOutput &Output) {
  if (Words.size() != 2) return Refused(Output, "diff compares two inputs: diff INPUT-A INPUT-B");
  Facts A, B;
  // Any failure gives the status 2, because 1 is taken by inputs that differ. If the first input
  // fails, the second is not read.
  if (ReadFacts(Words[0], O, Output, A) != 0 || ReadFacts(Words[1], O, Output, B) != 0) return ExitUsage;
  std::vector<std::string> Lines;
  // Lines are collected and printed only at the end, so a run that fails later leaves no partial
  // list that could pass for a full comparison.
  auto Differ = [&](const std::string &What, const std::string &Left, const std::string &Right) {
    if (Left != Right) Lines.push_back(What + ": " + Left + " | " + Right);
  };
  Differ("board", A.Driver.Board, B.Driver.Board);
  Differ("CombineSubOption", Hex(A.Driver.Descriptor.CombineSubOption), Hex(B.Driver.Descriptor.CombineSubOption));
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    Differ(std::string(PolicyTables[Table].Name) + " entries scanned", std::to_string(A.Driver.Count(Table)),
           std::to_string(B.Driver.Count(Table)));
  }
  Differ("SetupEnable", Hex(A.Record.SetupEnable, 2), Hex(B.Record.SetupEnable, 2));
  Differ("SetupSubOption", Hex(A.Record.SetupSubOption, 2), Hex(B.Record.SetupSubOption, 2));
  Differ("operation slots holding a pointer", Hex(A.Record.Slots, 2), Hex(B.Record.Slots, 2));
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    const char *Name = PolicyTables[Table].Name;
    Differ(Name, A.Record.Tables[Table] ? "present" : "NULL", B.Record.Tables[Table] ? "present" : "NULL");
    // Goes up to the longer table: with counts of 3 and 5, positions 3 and 4 show "(none)" for the
    // first input.
    const size_t Positions = std::max(A.Driver.Count(Table), B.Driver.Count(Table));
    for (size_t Position = 0; Position < Positions; ++Position) {
      // Whether a line is written depends on the bytes and not on the two texts, unlike the lines
      // that go through Differ.
      if (SameEntry(A, B, Table, Position)) continue;
      Lines.push_back(std::string(Name) + " #" + Hex(Position, 2) + ": " + EntryText(A, Table, Position) + " | " +
                      EntryText(B, Table, Position));
    }
  }
  RunRequest Asking = Request(O, RunRequest::Job::Answers);
  // Both runs get the same list, which is why the answers at one position of AnswersA and AnswersB
  // belong to the same probe.
  Asking.Probes = Probes(A, B);
  const RunResult AnswersA = RunDriver(A.Driver, Asking), AnswersB = RunDriver(B.Driver, Asking);
  for (const auto *Run : {&AnswersA, &AnswersB}) {
    if (!Run->Failure.empty()) {
      // The address tells which of the two runs failed, and so which input to name.
      Output.Err(std::string(Program) + ": " + (Run == &AnswersA ? A : B).Driver.Source + ": " + Run->Failure);
      return ExitUsage;
    }
  }
  for (size_t Probe = 0; Probe < Asking.Probes.size(); ++Probe) {
    // A probe that the tables themselves answer differently is left out. For the rest the tables
    // agree, so if the answers still differ, the cause is in the drivers' code.
    if (TablesAnswer(Asking.Probes[Probe], A) != TablesAnswer(Asking.Probes[Probe], B)) continue;
    // The call is the label of the line and is taken from the first input; only the answers are
    // compared.
    const auto [Call, Left] = CallAndAnswer(AnswersA.Answers[Probe]);
    const auto Right = CallAndAnswer(AnswersB.Answers[Probe]).second;
    Differ(Call, Left, Right);
  }
  for (const std::string &Line : Lines) Output.Out(Line);
  return Lines.empty() ? 0 : ExitDifferent;
}

// ---- export ----

// The tables as a policy source, through the same writer usbpolicy-board
// users have (tools/board/SourceExport.h): entries no rule says are written
// as they are, so that the source compiles back to the same bytes.
std::vector<std::string> SourceFile(const BoardTables &Tables, std::string &Error) {
  // Reports failure through Error, which RunExport tests. The name is checked first because it is
  // written into the source.
  if (!BoardNameAccepted(Tables.Board)) {
    Error = "the board name '" + Escaped(Tables.Board) + "' is not one a build accepts";
    return {};
  }
  UsbPolicySource::CompiledTables Compiled;
  if (!UsbPolicySource::TablesFromBytes(Tables.Bytes, Tables.CombineSubOption, Compiled, Error)) return {};
  const std::string Text = UsbPolicySource::SourceFromTables(Compiled, Tables.Board, "a driver image", Error);
  // An empty text is treated as a failure, and Error is left as the writer set it.
  if (Text.empty()) return {};
  std::vector<std::string> Lines;
  for (size_t Start = 0; Start < Text.size();) {
    // Without a further line end, End is npos, substr takes the rest, and Start moves to the end
    // of the text. "a\nb\n" gives the two lines "a" and "b" with no empty third one, while blank
    // lines in between are kept.
    const size_t End = Text.find('\n', Start);
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End == std::string::npos ? Text.size() : End + 1;
  }
  return Lines;
}

int RunExport(const std::vector<std::string> &Arguments, const Options &O, const InspectorOutput &Output) {
  std::vector<std::string> Words;
  bool Source = false;
  for (const std::string &Word : Arguments) {
    // ParseOptions does not know this word and passes it on, so it is picked out here and may
    // stand before or after the input.
    if (Word == "--source") {
      Source = true;
    } else {
      Words.push_back(Word);
    }
  }
  if (Words.size() != 1) return Refused(Output, "export reads one input: export [--source] INPUT");
  Facts F;
  if (const int Status = ReadFacts(Words[0], O, Output, F); Status != 0) return Status;
  BoardTables Tables;
  Tables.Board = F.Driver.Board;
  Tables.CombineSubOption = F.Driver.Descriptor.CombineSubOption;
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    // One NULL table stops the whole export, since a file without it would not describe the same
    // record.
    if (!F.Record.Tables[Table].has_value()) {
      Output.Err(std::string(Program) + ": " + F.Driver.Source + ": the record's " + PolicyTables[Table].Name +
                 " is NULL: nothing to export");
      return ExitImage;
    }
    Tables.Bytes[Table] = *F.Record.Tables[Table];
  }
  std::string Error;
  const std::vector<std::string> Lines = Source ? SourceFile(Tables, Error) : BoardFile(Tables, Error);
  // Error decides, not the number of lines. Nothing has reached the standard output yet, so a
  // failed export writes no partial file.
  if (!Error.empty()) {
    Output.Err(std::string(Program) + ": " + F.Driver.Source + ": " + Error);
    return ExitImage;
  }
  for (const std::string &Line : Lines) Output.Out(Line);
  return 0;
}

// The inspector's own commands (InspectorCommand).
const InspectorCommand Commands[] = {
    {"diff", RunDiff},
    {"export", RunExport},
    {"measurement", RunMeasurement},
    {"log", RunLog},
};

// The options, wherever they stand; the other words in Words. False (the
// refusal printed) for a refused option.
bool ParseOptions(const std::vector<std::string> &Arguments, Options &O, std::vector<std::string> &Words, bool &Help,
                  bool &Version, const InspectorOutput &Output) {
  // Goes through all the arguments even after --help, so a bad option later on is still refused.
  // When an option is repeated, the last value holds.
  for (size_t At = 0; At < Arguments.size(); ++At) {
    const std::string &Word = Arguments[At];
    const bool HasValue = At + 1 < Arguments.size();
    uint64_t Value = 0, Second = 0;
    if (Word == "--help" || Word == "-h" || Word == "-?") {
      Help = true;
    } else if (Word == "--version") {
      Version = true;
    } else if (Word == "--quiet") {
      O.Quiet = true;
    } else if (Word == "--file") {
      // HasValue is tested first so that the next argument is read only if it exists. The step
      // below then skips the value, which would otherwise end up in Words.
      if (!HasValue || !ParseGuid(Arguments[At + 1], O.File)) return Refused(Output, "--file needs a GUID"), false;
      ++At;
    } else if (Word == "--setup") {
      // The bound is written as a sum because size() is unsigned, and subtracting from it would
      // wrap round for short lists.
      if (At + 2 >= Arguments.size() || !ParseNumber(Arguments[At + 1], 0xFF, Value) ||
          !ParseNumber(Arguments[At + 2], 0xFF, Second)) {
        return Refused(Output, "--setup needs two numbers from 0 to 0xFF"), false;
      }
      O.HasSetup = true;
      O.SetupEnable = static_cast<uint8_t>(Value);
      O.SetupSubOption = static_cast<uint8_t>(Second);
      At += 2;
    } else if (Word == "--time-limit") {
      // ParseNumber sets only an upper bound, so zero has to be refused separately.
      if (!HasValue || !ParseNumber(Arguments[At + 1], 600, Value) || Value == 0) {
        return Refused(Output, "--time-limit needs seconds from 1 to 600"), false;
      }
      O.Limits.ProcessorSeconds = static_cast<unsigned>(Value);
      ++At;
    } else if (Word == "--memory-limit") {
      if (!HasValue || !ParseNumber(Arguments[At + 1], 4096, Value) || Value < 8) {
        return Refused(Output, "--memory-limit needs MiB from 8 to 4096"), false;
      }
      // Shifting by 20 turns MiB into bytes: 64 becomes 67108864. The cast comes first so that the
      // shift is done in the type of the result.
      O.Limits.HeapBytes = static_cast<size_t>(Value) << 20;
      ++At;
    } else {
      // Unknown words are kept even if they begin with a dash, since -sfo, --explain and --source
      // are for the commands to read. A mistyped option is therefore refused later, by the command
      // that gets it.
      Words.push_back(Word);
    }
  }
  return true;
}

}  // namespace

// The default GUID and the helper are set before the options are parsed, so that --file can
// replace the GUID.
int Inspect(const std::vector<std::string> &Arguments, const InspectorOutput &Output) {
  Options O;
  O.File = PolicyDriverFileGuid();
  O.Helper = Output.Helper;
  std::vector<std::string> Words;
  bool Help = false, Version = false;
  if (!ParseOptions(Arguments, O, Words, Help, Version, Output)) return ExitUsage;
  if (Help || Version) {
    // Words left over are refused here, so "--help dump" does not silently ignore the command.
    if (!Words.empty() || (Help && Version)) return Refused(Output, "--help and --version stand alone");
    if (Help) {
      for (const char *const *Line = InspectorUsage; *Line != nullptr; ++Line) Output.Out(*Line);
    } else {
      Output.Out(std::string(Program) + " " USB_POLICY_VERSION);
    }
    return 0;
  }
  // Needed before the lookup below, which reads the first word.
  if (Words.empty()) return Refused(Output, "no input named");
  for (const InspectorCommand &Known : Commands) {
    // Only the first word selects a command, and it is removed before the call. A word such as
    // "diff" is thus always the command there and not an input's name.
    if (Words[0] == Known.Word) return Known.Run(std::vector<std::string>(Words.begin() + 1, Words.end()), O, Output);
  }
  return RunTool(Words, O, Output);
}

}  // namespace UsbPolicyInspect
