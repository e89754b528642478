// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/ConfinedRun.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <span>
#include <type_traits>

#include "sim/SimFirmware.h"
#include "tools/inspect/ImageLoader.h"
#include "tools/inspect/Text.h"
#include "tools/usbpolicy/PolicyTool.h"
#include "tools/usbpolicy/TextOut.h"
#include "uefi/StatusNames.h"
#include "Guid/SystemSetupVariable.h"

namespace UsbPolicyInspect {
namespace {

using UsbPolicy::PolicyTable;
using UsbPolicy::PolicyTables;

// ---- The request: what the helper gets on its standard input ----

constexpr uint8_t RequestMagic[8] = {'U', 'S', 'B', 'P', 'R', 'U', 'N', '1'};
static_assert(std::is_trivially_copyable_v<Command>, "probes travel as bytes");

// The helper's request, as it reads it.
struct HelperRequest {
  RunRequest::Job Job = RunRequest::Job::Command;
  ConfinementLimits Limits;
  bool HasSetup = false;
  uint8_t SetupEnable = 0, SetupSubOption = 0;
  USB_POLICY_BOARD_DESCRIPTOR Descriptor = {};
  std::vector<std::u16string> Arguments;
  std::vector<Command> Probes;
  std::vector<uint8_t> Image;
};

// Builds the request in memory. Put copies a value's own bytes, so the program that writes a
// request and the helper that reads it must agree on the layout of each type sent.
class RequestWriter {
 public:
  template <typename T>
  void Put(const T &Value) {
    static_assert(std::is_trivially_copyable_v<T>);
    PutBytes(&Value, sizeof Value);
  }
  void PutBytes(const void *Data, size_t Length) {
    const auto *From = static_cast<const uint8_t *>(Data);
    Bytes.insert(Bytes.end(), From, From + Length);
  }
  std::vector<uint8_t> Bytes;
};

// Takes values off the front of the request in the order RequestWriter put them. A read that asks
// for more than is left returns false, and leaves both the target and the position as they were.
class RequestReader {
 public:
  explicit RequestReader(std::span<const uint8_t> Data) : Rest(Data) {}
  template <typename T>
  bool Get(T &Value) {
    return GetBytes(&Value, sizeof Value);
  }
  bool GetBytes(void *Into, size_t Length) {
    if (Rest.size() < Length) return false;
    // An empty target may have a null pointer, which memcpy does not accept even for a length of
    // 0.
    if (Length != 0) std::memcpy(Into, Rest.data(), Length);
    Rest = Rest.subspan(Length);
    return true;
  }
  size_t Left() const { return Rest.size(); }

 private:
  std::span<const uint8_t> Rest;
};

// Header, limits, setup, descriptor; the arguments (a count, then each as
// its length in UCS-2 units and its units); the probes (a count, then each
// Command's bytes); the image's bytes to the end.
std::vector<uint8_t> RequestBytes(const DriverImage &Driver, const RunRequest &Request) {
  // ParseRequest reads these fields in the same order and without tags, so a change here needs the
  // same change there.
  RequestWriter W;
  W.Put(RequestMagic);
  W.Put(static_cast<uint32_t>(Request.What));
  W.Put(Request.Limits);
  // The fourth byte is a filler that ParseRequest reads and ignores.
  const uint8_t Setup[4] = {Request.HasSetup ? uint8_t{1} : uint8_t{0}, Request.SetupEnable, Request.SetupSubOption, 0};
  W.Put(Setup);
  W.Put(Driver.Descriptor);
  W.Put(static_cast<uint64_t>(Request.Arguments.size()));
  for (const std::u16string &Word : Request.Arguments) {
    W.Put(static_cast<uint64_t>(Word.size()));
    W.PutBytes(Word.data(), Word.size() * sizeof(char16_t));
  }
  W.Put(static_cast<uint64_t>(Request.Probes.size()));
  for (const Command &Probe : Request.Probes) W.Put(Probe);
  // The image has no length in front of it: whatever follows the probes is the image, so it has to
  // come last.
  W.PutBytes(Driver.Pe.Bytes.data(), Driver.Pe.Bytes.size());
  // W.Bytes is a member, which a plain return would copy, image and all.
  return std::move(W.Bytes);
}

// Returns false at the first field that is short or out of range; Out may then be partly filled
// and is not to be used.
bool ParseRequest(std::span<const uint8_t> Bytes, HelperRequest &Out) {
  RequestReader R(Bytes);
  uint8_t Magic[8];
  uint32_t Job = 0;
  uint8_t Setup[4];
  uint64_t Count = 0;
  // The tests run left to right, so each value is read before it is compared. An argument takes at
  // least its 8-byte length, so a Count above the bytes left cannot be true and is refused before
  // the loop starts.
  if (!R.Get(Magic) || std::memcmp(Magic, RequestMagic, sizeof Magic) != 0 || !R.Get(Job) ||
      Job < static_cast<uint32_t>(RunRequest::Job::Command) || Job > static_cast<uint32_t>(RunRequest::Job::Answers) ||
      !R.Get(Out.Limits) || !R.Get(Setup) || !R.Get(Out.Descriptor) || !R.Get(Count) || Count > R.Left()) {
    return false;
  }
  Out.Job = static_cast<RunRequest::Job>(Job);
  Out.HasSetup = Setup[0] != 0;
  Out.SetupEnable = Setup[1];
  Out.SetupSubOption = Setup[2];
  for (uint64_t Word = 0; Word < Count; ++Word) {
    uint64_t Length = 0;
    // Dividing what is left, rather than multiplying Length, keeps the test from overflowing: a
    // Length of 2^63 times 2 would wrap to 0 and pass. The test also bounds the allocation on the
    // next line by the size of the request.
    if (!R.Get(Length) || Length > R.Left() / sizeof(char16_t)) return false;
    std::u16string Text(Length, u'\0');
    if (!R.GetBytes(Text.data(), Length * sizeof(char16_t))) return false;
    Out.Arguments.push_back(std::move(Text));
  }
  if (!R.Get(Count) || Count > R.Left() / sizeof(Command)) return false;
  Out.Probes.resize(Count);
  // The count was checked against the bytes left, so these reads cannot run short and their
  // results need no test.
  for (Command &Probe : Out.Probes) R.Get(Probe);
  Out.Image.resize(R.Left());
  return R.GetBytes(Out.Image.data(), Out.Image.size());
}

// ---- The answers: what the helper writes on its standard output ----

enum MessageType : uint16_t {
  // These numbers travel through the pipe, so both ends must share them. AnswerReader also takes
  // FailureMessage, which is not one of this list.
  OutLine = 1,       // a line of the tool's standard output
  ErrLine = 2,       // a line of its standard error
  ShellStatus = 3,   // UINT64: the tool's exit status
  EntryStatus = 4,   // EFI_STATUS: the entry point failed
  NoRecord = 5,      // the entry point succeeded but published nothing
  RecordFacts = 6,   // FactsPayload
  TableBytes = 7,    // TableHeader, then the table's bytes
  ProbeAnswer = 8,   // UINT32 probe, then the tool's lines
  Done = 9,          // the job is complete
  LoadProblem = 10,  // the loader's reason (no image code has run)
};

// Bit n of Slots says that the n-th function pointer in SendFacts's list is not null. Reserved is
// sent as 0.
struct FactsPayload {
  uint8_t SetupEnable, SetupSubOption, Slots, Reserved;
};

// Which is the table's position. Present is 0 for a table the record holds as NULL, and then no
// bytes follow the header.
struct TableHeader {
  uint32_t Which;
  uint32_t Present;
};

// The longest reason LoadProblem carries.
constexpr size_t MaximumLoadProblem = 200;

// ---- In the helper ----

void SendLine(void *Context, const char *Line) {
  // The context is not a pointer to anything: RunCommand stores the message type itself in it, so
  // one function serves both OutLine and ErrLine.
  const uint16_t Type = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Context));
  AnswerPipe::Send(Type, Line, std::strlen(Line));
}

// The text is cut because the parent refuses a longer LoadProblem: of a reason of 250 characters,
// the first 200 are sent.
void SendProblem(const std::string &Why) {
  AnswerPipe::Send(LoadProblem, Why.data(), std::min(Why.size(), MaximumLoadProblem));
}

// Called through Sim::OnUnknownService when the image uses a service the simulated firmware does
// not have. Address carries the choice of table (1 runtime, 0 boot) and Number the slot, from
// which the parent's ServiceName finds a name.
void ReportUnknownService(bool Runtime, unsigned Slot) {
  FailureReport Report = {};
  Report.Kind = static_cast<uint32_t>(FailureKind::UnknownService);
  Report.Address = Runtime ? 1 : 0;
  Report.Number = Slot;
  AnswerPipe::Fail(Report);
}

// With several handles the record on the first one is used, while HandleCount still tells how many
// there are. With none the result is null and the count 0.
USB_POLICY_PROTOCOL *FindRecord(void *Context, UINTN *HandleCount) {
  Sim::Firmware &Firmware = *static_cast<Sim::Firmware *>(Context);
  const std::vector<EFI_HANDLE> Handles = Firmware.HandlesWith(gUsbPolicyProtocolGuid);
  *HandleCount = Handles.size();
  return Handles.empty() ? nullptr
                         : static_cast<USB_POLICY_PROTOCOL *>(Firmware.InterfaceOn(Handles[0], gUsbPolicyProtocolGuid));
}

// Ends a confined run: what is pending goes to the pipe, and the process
// exits without running a destructor (which would give memory back to the
// kernel, a system call the confinement refuses).
[[noreturn]] void End() {
  AnswerPipe::Flush();
  ExitProcess(0);
}

// The tool's configuration from the image's descriptor (which the parent
// checked), with the record's controller table as the built-in one: the
// driver completed no other producer's record.
ToolConfiguration ConfigurationOf(const HelperRequest &Request, const char *Board, const USB_POLICY_PROTOCOL &Record) {
  ToolConfiguration Configuration = {};
  Configuration.Board = Board;
  Configuration.CombineSubOption = Request.Descriptor.CombineSubOption;
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    Configuration.Counts[Table] = DescriptorCount(Request.Descriptor, Table);
  }
  Configuration.ControllerTable = Record.ControllerTable;
  return Configuration;
}

// What the job needs, allocated before the confinement (the heap is
// reserved then, but nothing of this needs to wait).
struct Prepared {
  std::vector<const CHAR16 *> Argv;
  std::vector<uint8_t> Scratch;  // a table message: its header and the largest table
  std::string Lines;             // a probe's answer
};

// Argv points into the strings of Request.Arguments, so Request must outlive the result and its
// arguments must not change. Serve meets this, since it does not return.
Prepared Prepare(const HelperRequest &Request) {
  Prepared P;
  for (const std::u16string &Word : Request.Arguments) P.Argv.push_back(Word.c_str());
  size_t Largest = 0;
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    // The scratch buffer is sized for the largest table, as SendFacts sends one at a time: tables
    // of 10 entries of 24 bytes and 4 of 16 need 240 bytes, and with the 8-byte header 248.
    Largest = std::max<size_t>(Largest, DescriptorCount(Request.Descriptor, Table) * PolicyTables[Table].EntrySize);
  }
  P.Scratch.resize(sizeof(TableHeader) + Largest);
  P.Lines.reserve(4096);
  return P;
}

// Each line of output leaves as a message of its own as the tool writes it, and the exit status
// follows as the last answer.
void RunCommand(Prepared &P, Sim::Firmware &Firmware, const ToolConfiguration &Configuration) {
  TextOut Out(SendLine, reinterpret_cast<void *>(uintptr_t{OutLine}));
  TextOut Err(SendLine, reinterpret_cast<void *>(uintptr_t{ErrLine}));
  const ToolHost Host = {FindRecord, nullptr, &Firmware, nullptr, nullptr};  // no USB stack, no variables
  const uint64_t Exit = RunCommandLine(P.Argv.size(), P.Argv.data(), Out, Err, Host, Configuration);
  AnswerPipe::Send(ShellStatus, &Exit, sizeof Exit);
}

// Sends the record's facts first, then one message for each table, present or not, because
// AnswerReader counts the job complete once it has seen them all.
void SendFacts(Prepared &P, const USB_POLICY_PROTOCOL &Record, const ToolConfiguration &Configuration) {
  const void *Slots[] = {reinterpret_cast<const void *>(Record.GetSetupOption),
                         reinterpret_cast<const void *>(Record.GetControllerPolicy),
                         reinterpret_cast<const void *>(Record.GetPortPolicy),
                         reinterpret_cast<const void *>(Record.GetDevicePolicy),
                         reinterpret_cast<const void *>(Record.GetDeviceSetting),
                         reinterpret_cast<const void *>(Record.GetControllerByIndex)};
  FactsPayload Facts = {Record.SetupEnable, Record.SetupSubOption, 0, 0};
  // With the first and the fourth pointer set, Slots becomes 1 + 8 = 9.
  for (unsigned Slot = 0; Slot < 6; ++Slot) Facts.Slots |= Slots[Slot] != nullptr ? 1u << Slot : 0u;
  AnswerPipe::Send(RecordFacts, &Facts, sizeof Facts);
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    const void *Entries = UsbPolicy::RecordTable(Record, Table);
    const TableHeader Header = {Table, Entries != nullptr ? 1u : 0u};
    // Uses the descriptor's counts, from which Prepare also sized the scratch buffer, so header
    // and entries fit without a new allocation. The record itself has no part in the length.
    const size_t Bytes = Entries != nullptr ? Configuration.Counts[Table] * PolicyTables[Table].EntrySize : 0;
    std::memcpy(P.Scratch.data(), &Header, sizeof Header);
    if (Bytes != 0) std::memcpy(P.Scratch.data() + sizeof Header, Entries, Bytes);
    AnswerPipe::Send(TableBytes, P.Scratch.data(), sizeof Header + Bytes);
  }
}

void AnswerProbes(Prepared &P, const std::vector<Command> &Probes, USB_POLICY_PROTOCOL *Record,
                  const ToolConfiguration &Configuration) {
  auto Collect = [](void *Context, const char *Line) {
    std::string &Into = *static_cast<std::string *>(Context);
    // P.Lines begins with the 4 bytes of the probe's number, so a size above 4 means that text is
    // already there and needs a line break before the next line: "a" then "b" gives "a\nb".
    if (Into.size() > sizeof(uint32_t)) Into.push_back('\n');
    Into += Line;
  };
  for (uint32_t Probe = 0; Probe < Probes.size(); ++Probe) {
    // Starts the message afresh with the probe's number, by which the parent files the answer.
    // Reusing the string keeps the memory Prepare reserved.
    P.Lines.assign(reinterpret_cast<const char *>(&Probe), sizeof Probe);
    TextOut Out(Collect, &P.Lines), Err(Collect, &P.Lines);
    ToolOutput Output = {Out, Err, false};
    RunQuery(Probes[Probe], Record, Configuration, Output);
    // Sent even when the query wrote no line, for the parent waits for one answer to each probe.
    AnswerPipe::Send(ProbeAnswer, P.Lines.data(), P.Lines.size());
  }
}

// Everything before Confine may use the heap and the kernel freely: no
// image code has run yet. After it, the image's entry point and the job.
[[noreturn]] void Serve(HelperRequest &Request) {
  LoadedImage Image(Pe::Parse(std::move(Request.Image)));
  // The loader's reason is sent and the run ends without Done; the parent then reports this
  // reason, as the first failure noted.
  if (!Image.Loaded()) {
    SendProblem(Image.Error());
    End();
  }
  Sim::Firmware Firmware;
  if (Request.HasSetup) {
    // The variable is zero but for the two bytes the request gives. Without HasSetup it is not
    // created at all, so the driver finds none.
    std::vector<UINT8> Setup(SYSTEM_SETUP_DATA_SIZE, 0);
    Setup[SYSTEM_SETUP_USB_ENABLE_OFFSET] = Request.SetupEnable;
    Setup[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = Request.SetupSubOption;
    Firmware.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, Setup);
  }
  Sim::OnUnknownService = ReportUnknownService;
  // The name may fill its array without a terminating zero, so the search for its end stops at the
  // array's size.
  const std::string Board(Request.Descriptor.Board, strnlen(Request.Descriptor.Board, sizeof Request.Descriptor.Board));
  Prepared P = Prepare(Request);

  Confine(AnswerDescriptor, Image.ImageBase(), Image.ImageSize(), Request.Limits);

  // The first of the image's code to run, which is why the variable, the unknown-service hook and
  // the prepared buffers all come before Confine.
  const EFI_STATUS Status = Image.EntryPoint()(Firmware.ImageHandle(), Firmware.SystemTable());
  if (Status != EFI_SUCCESS) {
    AnswerPipe::Send(EntryStatus, &Status, sizeof Status);
    End();
  }
  UINTN Handles = 0;
  USB_POLICY_PROTOCOL *Record = FindRecord(&Firmware, &Handles);
  if (Record == nullptr) {
    AnswerPipe::Send(NoRecord, nullptr, 0);
    End();
  }
  const ToolConfiguration Configuration = ConfigurationOf(Request, Board.c_str(), *Record);
  // ParseRequest has already refused a job number outside the range from Command to Answers.
  switch (Request.Job) {
    case RunRequest::Job::Command: RunCommand(P, Firmware, Configuration); break;
    case RunRequest::Job::Facts: SendFacts(P, *Record, Configuration); break;
    case RunRequest::Job::Answers: AnswerProbes(P, Request.Probes, Record, Configuration); break;
  }
  // Tells the parent that the job ran to its end; without it, a run that stopped halfway through
  // its answers counts as ended early.
  AnswerPipe::Send(Done, nullptr, 0);
  End();
}

// ---- In the parent: what the helper wrote, checked ----

bool Printable(std::span<const uint8_t> Text, bool NewLines) {
  // Accepts the ASCII characters from space to tilde, so escape sequences, tabs and bytes above
  // 0x7E from the helper do not reach the caller's text. Line breaks are accepted for a probe's
  // answer, which joins several lines into one message.
  return std::all_of(Text.begin(), Text.end(),
                     [&](uint8_t C) { return (C >= 0x20 && C < 0x7F) || (NewLines && C == '\n'); });
}

// The range is tested before the cast, since a slot of 2^32 + 1 would otherwise narrow to 1 and
// get the name of another service. A slot without a name is written as "(slot 300)".
std::string ServiceName(bool Runtime, uint64_t Slot) {
  const char *Name = Slot > 0xFF ? nullptr
                     : Runtime   ? Sim::RuntimeServiceName(static_cast<unsigned>(Slot))
                                 : Sim::BootServiceName(static_cast<unsigned>(Slot));
  return Name != nullptr ? Name : "(slot " + std::to_string(Slot) + ")";
}

std::string StatusText(EFI_STATUS Status) {
  const char *Name = StatusName(Status);
  return Name != nullptr ? Name : Hex(Status);
}

// Copies the value out because the payload need not be aligned for T. The caller must have checked
// that the payload holds at least sizeof(T) bytes.
template <typename T>
T Read(std::span<const uint8_t> Payload) {
  T Value;
  std::memcpy(&Value, Payload.data(), sizeof Value);
  return Value;
}

// The helper's messages, taken one at a time: each must be of a type the
// job asks for, of its size, and not one more than the job needs. What the
// run failed with is noted (the first reason wins).
class AnswerReader {
 public:
  // Keeps references to all three arguments, so they must outlive the reader. Answers gets its
  // full size here, which lets TakeAnswer store by probe number in whatever order they come.
  AnswerReader(const DriverImage &Image, const RunRequest &Asked, RunResult &Into)
      : Driver(Image), Request(Asked), Result(Into), Answered(Asked.Probes.size(), false) {
    Result.Answers.assign(Request.Probes.size(), "");
  }

  // False refuses the message as one the helper should not have sent. A failure that is properly
  // reported is a good message: it is noted in the result and gives true.
  bool Take(uint16_t Type, std::span<const uint8_t> P) {
    // After Done only a failure is still accepted, and as it fills Result.Failure, RunDriver
    // reports the run as failed even though Done had come.
    if (Finished && Type != FailureMessage) return false;
    switch (Type) {
      case OutLine:
      case ErrLine:
        if (!For(RunRequest::Job::Command) || P.size() > TextOut::LineLength || !Printable(P, false)) return false;
        (Type == OutLine ? Result.Out : Result.Err).emplace_back(P.begin(), P.end());
        return true;
      case ShellStatus:
        if (!For(RunRequest::Job::Command) || P.size() != sizeof(uint64_t) || HaveStatus) return false;
        Result.ShellStatus = Read<uint64_t>(P);
        // The assignment is also the result, so the flag is set and the message accepted in one
        // step; a second status is then refused above.
        return HaveStatus = true;
      case EntryStatus:
        if (P.size() != sizeof(EFI_STATUS)) return false;
        return Note("the driver's entry point returned " + StatusText(Read<EFI_STATUS>(P)) +
                    ": it published no record");
      case NoRecord: return P.empty() && Note("the driver's entry point returned EFI_SUCCESS but published no record");
      case LoadProblem:
        if (P.size() > MaximumLoadProblem || !Printable(P, false)) return false;
        return Note("the image could not be loaded: " + std::string(P.begin(), P.end()));
      case RecordFacts: return TakeFacts(P);
      case TableBytes: return TakeTable(P);
      case ProbeAnswer: return TakeAnswer(P);
      // Done is accepted whether or not the answers are in; RunDriver asks Complete for that
      // afterwards.
      case Done: return P.empty() && (Finished = true);
      case FailureMessage:
        if (P.size() != sizeof(FailureReport)) return false;
        return Note("the image " + DescribeFailure(Read<FailureReport>(P), ServiceName));
    }
    return false;
  }

  // Whether every answer the job needs has come.
  bool Complete() const {
    switch (Request.What) {
      case RunRequest::Job::Command: return HaveStatus;
      case RunRequest::Job::Facts:
        return HaveFacts && std::find(TablesSeen.begin(), TablesSeen.end(), false) == TablesSeen.end();
      // With no probes asked there is nothing left to find, and the job is complete from the
      // start.
      case RunRequest::Job::Answers: return std::find(Answered.begin(), Answered.end(), false) == Answered.end();
    }
    return false;
  }

  bool Finished = false;

 private:
  bool For(RunRequest::Job Job) const { return Request.What == Job; }

  // Returns true so that a case in Take can note a reason and accept the message in one
  // expression.
  bool Note(const std::string &Why) {
    if (Result.Failure.empty()) Result.Failure = Why;
    return true;
  }

  bool TakeFacts(std::span<const uint8_t> P) {
    if (!For(RunRequest::Job::Facts) || P.size() != sizeof(FactsPayload) || HaveFacts) return false;
    const FactsPayload F = Read<FactsPayload>(P);
    Result.Record.SetupEnable = F.SetupEnable;
    Result.Record.SetupSubOption = F.SetupSubOption;
    // SendFacts has six slots, so the two bits above them are dropped.
    Result.Record.Slots = F.Slots & 0x3F;
    return HaveFacts = true;
  }

  // A table: exactly the descriptor's count of entries, or none for NULL,
  // each table once.
  bool TakeTable(std::span<const uint8_t> P) {
    if (!For(RunRequest::Job::Facts) || P.size() < sizeof(TableHeader)) return false;
    const TableHeader H = Read<TableHeader>(P);
    // Which comes from the helper and is tested before it indexes TablesSeen; the order of these
    // tests matters.
    if (H.Which >= PolicyTable::Count || H.Present > 1 || TablesSeen[H.Which]) return false;
    // The size expected comes from the parent's own reading of the image, not from the message: 3
    // entries of 16 bytes need a payload of 8 + 48 = 56 bytes, no more and no less.
    const size_t Expected = H.Present != 0 ? size_t{Driver.Count(H.Which)} * PolicyTables[H.Which].EntrySize : 0;
    if (P.size() - sizeof H != Expected) return false;
    TablesSeen[H.Which] = true;
    // A table sent as absent is marked as seen, but its place in the result is left as it was.
    if (H.Present != 0) Result.Record.Tables[H.Which] = std::vector<uint8_t>(P.begin() + sizeof H, P.end());
    return true;
  }

  bool TakeAnswer(std::span<const uint8_t> P) {
    if (!For(RunRequest::Job::Answers) || P.size() < sizeof(uint32_t)) return false;
    const uint32_t Probe = Read<uint32_t>(P);
    // The number is checked against the probes asked before it is used as an index, and a second
    // answer to the same probe is refused.
    if (Probe >= Request.Probes.size() || Answered[Probe] || !Printable(P.subspan(sizeof Probe), true)) return false;
    Answered[Probe] = true;
    Result.Answers[Probe].assign(P.begin() + sizeof Probe, P.end());
    return true;
  }

  const DriverImage &Driver;
  const RunRequest &Request;
  RunResult &Result;
  bool HaveStatus = false, HaveFacts = false;
  std::array<bool, PolicyTable::Count> TablesSeen = {};
  std::vector<bool> Answered;
};

// Why a run that ended without its answers ended.
std::string EndedEarly(const ChildOutcome &Outcome) {
  // RunDriver has dealt with a timeout before it calls this, so a SIGKILL described here is one
  // that Collect did not report as such.
  if (Outcome.Exited)
    return "the confined run ended (exit status " + std::to_string(Outcome.ExitCode) + ") before it had answered";
  return "the confined run was killed by " + SignalName(Outcome.Signal) + " before it had answered" +
         (Outcome.Signal == SIGKILL  ? " (the processor-time limit)"
          : Outcome.Signal == SIGSYS ? " (a system call of another architecture)"
                                     : "");
}

}  // namespace

// Runs the job in a helper process and gathers its answers. A caller must look at Failure first:
// when it is set, Out, Err, Record or Answers may still hold what arrived before the run went
// wrong.
RunResult RunDriver(const DriverImage &Driver, const RunRequest &Request) {
  RunResult Result;
  Child Running;
  std::string Error;
  if (Request.Helper.empty()) {
    Result.Failure = "no helper program is named to run the image in";
    return Result;
  }
  if (!SpawnHelper(Request.Helper, HelperMode, RequestBytes(Driver, Request), Running, Error)) {
    Result.Failure = Error;
    return Result;
  }
  AnswerReader Reader(Driver, Request, Result);
  const ChildOutcome Outcome = Collect(Running, Request.Limits, [&](uint16_t Type, std::span<const uint8_t> Payload) {
    return Reader.Take(Type, Payload);
  });
  // The first reason that applies is kept. A broken protocol or a timeout replaces what the reader
  // noted, while the later cases fill Failure only if it is still empty, so a cause such as a
  // failed entry point is not hidden by the early end that follows from it.
  if (!Outcome.ProtocolProblem.empty()) {
    Result.Failure = "the confined run was stopped: " + Outcome.ProtocolProblem;
  } else if (Outcome.TimedOut) {
    Result.Failure = "the image did not finish: it " + Outcome.TimeProblem + ", and the confined run was killed";
  } else if (Result.Failure.empty() && !Reader.Finished) {
    Result.Failure = EndedEarly(Outcome);
  } else if (Result.Failure.empty() && !Reader.Complete()) {
    Result.Failure = "the confined run ended without all of its answers";
  } else if (Result.Failure.empty() && (!Outcome.Exited || Outcome.ExitCode != 0)) {
    Result.Failure = "the confined run ended with " +
                     (Outcome.Exited ? "exit status " + std::to_string(Outcome.ExitCode) : SignalName(Outcome.Signal));
  }
  return Result;
}

int ServeConfinedRun() {
  // The pipe is opened before the request is read, so that a request that cannot be read can still
  // be reported through it.
  AnswerPipe::Open(AnswerDescriptor);
  HelperRequest Request;
  {
    // The raw request lives in this inner block, so its memory is given back before Serve runs;
    // Request holds its own copies.
    std::vector<uint8_t> Bytes;
    if (!ReadRequest(Bytes) || !ParseRequest(Bytes, Request)) {
      SendProblem("the confined run's request could not be read");
      End();
    }
  }
  // Serve ends the process itself, which is why no return follows and why Request stays alive for
  // as long as the image runs.
  Serve(Request);
}

}  // namespace UsbPolicyInspect
