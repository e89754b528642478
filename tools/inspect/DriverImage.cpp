// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/DriverImage.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/SimFirmware.h"
#include "tools/inspect/ImageLoader.h"
#include "tools/usbpolicy/TextOut.h"
#include "uefi/StatusNames.h"
#include "Guid/SystemSetupVariable.h"

#ifndef USB_POLICY_DXE_FILE_GUID
#error "USB_POLICY_DXE_FILE_GUID must give the policy driver's FILE_GUID"
#endif

namespace UsbPolicyInspect {
namespace {

// The child's messages (FailureMessage is the confinement's own).
enum MessageType : uint16_t {
  OutLine = 1,       // a line of the tool's standard output
  ErrLine = 2,       // a line of its standard error
  ShellStatus = 3,   // UINT64: the tool's exit status
  EntryStatus = 4,   // EFI_STATUS: the entry point failed
  NoRecord = 5,      // the entry point succeeded but published nothing
  RecordFacts = 6,   // FactsPayload
  Table = 7,         // TableHeader, then the table's bytes
  ProbeAnswer = 8,   // UINT32 probe, then the tool's lines
  Done = 9,          // the job is complete
  LoadProblem = 10,  // the loader's reason (no image code has run)
};

struct FactsPayload {
  uint8_t SetupEnable, SetupSubOption, Slots, Reserved;
  uint32_t Handles;
};

struct TableHeader {
  uint32_t Which;
  uint32_t Present;
};

constexpr size_t MaximumMessage = size_t{4} << 20;
constexpr size_t MaximumInput = size_t{1} << 30;

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

std::string StatusText(EFI_STATUS Status) {
  const char *Name = StatusName(Status);
  return Name != nullptr ? Name : Hex(Status);
}

// ---- In the child ----

void SendLine(void *Context, const char *Line) {
  const uint16_t Type = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Context));
  AnswerPipe::Send(Type, Line, std::strlen(Line));
}

void ReportUnknownService(bool Runtime, unsigned Slot) {
  FailureReport Report = {};
  Report.Kind = static_cast<uint32_t>(FailureKind::UnknownService);
  Report.Address = Runtime ? 1 : 0;
  Report.Number = Slot;
  AnswerPipe::Fail(Report);
}

struct ChildState {
  Sim::Firmware *Firmware;
};

USB_POLICY_PROTOCOL *FindRecord(void *Context, UINTN *HandleCount) {
  Sim::Firmware &Firmware = *static_cast<ChildState *>(Context)->Firmware;
  const std::vector<EFI_HANDLE> Handles = Firmware.HandlesWith(gUsbPolicyProtocolGuid);
  *HandleCount = Handles.size();
  return Handles.empty() ? nullptr
                         : static_cast<USB_POLICY_PROTOCOL *>(Firmware.InterfaceOn(Handles[0], gUsbPolicyProtocolGuid));
}

const void *TablePointer(const USB_POLICY_PROTOCOL &Record, unsigned Table) {
  switch (Table) {
    case Controllers: return Record.ControllerTable;
    case Ports: return Record.PortTable;
    case Devices: return Record.DeviceTable;
    case Class0Settings: return Record.Class0SettingTable;
    case Class1Settings: return Record.Class1SettingTable;
    case Class2Settings: return Record.Class2SettingTable;
  }
  return nullptr;
}

// Ends a confined run: what is pending goes to the pipe, and the process
// exits without running a destructor (which would give memory back to the
// kernel, a system call the confinement refuses).
[[noreturn]] void End() {
  AnswerPipe::Flush();
  ExitProcess(0);
}

// Everything before Confine may use the heap and the kernel freely: no
// image code has run yet. After it, the image's entry point and the job.
void ChildJob(const DriverImage &Driver, const RunRequest &Request, int AnswerDescriptor) {
  AnswerPipe::Open(AnswerDescriptor);
  LoadedImage Image(Driver.Pe);
  if (!Image.Loaded()) {
    AnswerPipe::Send(LoadProblem, Image.Error().data(), std::min<size_t>(Image.Error().size(), 200));
    return;
  }
  Sim::Firmware Firmware;
  if (Request.HasSetup) {
    std::vector<UINT8> Setup(SYSTEM_SETUP_DATA_SIZE, 0);
    Setup[SYSTEM_SETUP_USB_ENABLE_OFFSET] = Request.SetupEnable;
    Setup[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET] = Request.SetupSubOption;
    Firmware.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, Setup);
  }
  Sim::OnUnknownService = ReportUnknownService;
  ChildState State = {&Firmware};
  size_t Largest = 0;
  for (unsigned Table = 0; Table < TableCount; ++Table)
    Largest = std::max(Largest, Driver.Count(Table) * EntrySize(Table));
  std::vector<uint8_t> Scratch(sizeof(TableHeader) + Largest);
  std::vector<std::u16string> Words = Request.Arguments;
  std::vector<const CHAR16 *> Argv;
  for (const std::u16string &Word : Words) Argv.push_back(Word.c_str());
  std::string Lines;
  Lines.reserve(4096);

  Confine(AnswerDescriptor, Image.ImageBase(), Image.ImageSize(), Request.Limits);

  const EFI_STATUS Status = Image.EntryPoint()(Firmware.ImageHandle(), Firmware.SystemTable());
  if (Status != EFI_SUCCESS) {
    AnswerPipe::Send(EntryStatus, &Status, sizeof Status);
    End();
  }
  UINTN HandleCount = 0;
  USB_POLICY_PROTOCOL *Record = FindRecord(&State, &HandleCount);
  if (Record == nullptr) {
    AnswerPipe::Send(NoRecord, nullptr, 0);
    End();
  }
  const ToolConfiguration Configuration = {
      .Board = Driver.Board.c_str(),
      .CombineSubOption = Driver.Descriptor.CombineSubOption,
      .ControllerCount = Driver.Count(Controllers),
      .PortCount = Driver.Count(Ports),
      .DeviceCount = Driver.Count(Devices),
      .Class0SettingCount = Driver.Count(Class0Settings),
      .Class1SettingCount = Driver.Count(Class1Settings),
      .Class2SettingCount = Driver.Count(Class2Settings),
      // The driver completed no other producer's record, so the record's
      // controller table is its built-in one.
      .ControllerTable = Record->ControllerTable,
  };
  switch (Request.What) {
    case RunRequest::Job::Command: {
      TextOut Out(SendLine, reinterpret_cast<void *>(uintptr_t{OutLine}));
      TextOut Err(SendLine, reinterpret_cast<void *>(uintptr_t{ErrLine}));
      const ToolHost Host = {FindRecord, nullptr, &State, nullptr, nullptr};  // no USB stack to scan
      const uint64_t Exit = RunCommandLine(Argv.size(), Argv.data(), Out, Err, Host, Configuration);
      AnswerPipe::Send(ShellStatus, &Exit, sizeof Exit);
      break;
    }
    case RunRequest::Job::Facts: {
      const void *Slots[] = {reinterpret_cast<const void *>(Record->GetSetupOption),
                             reinterpret_cast<const void *>(Record->GetControllerPolicy),
                             reinterpret_cast<const void *>(Record->GetPortPolicy),
                             reinterpret_cast<const void *>(Record->GetDevicePolicy),
                             reinterpret_cast<const void *>(Record->GetDeviceSetting),
                             reinterpret_cast<const void *>(Record->GetControllerByIndex)};
      FactsPayload Facts = {Record->SetupEnable, Record->SetupSubOption, 0, 0, static_cast<uint32_t>(HandleCount)};
      for (unsigned Slot = 0; Slot < 6; ++Slot) Facts.Slots |= Slots[Slot] != nullptr ? 1u << Slot : 0u;
      AnswerPipe::Send(RecordFacts, &Facts, sizeof Facts);
      for (unsigned Table = 0; Table < TableCount; ++Table) {
        const void *Entries = TablePointer(*Record, Table);
        const TableHeader Header = {Table, Entries != nullptr ? 1u : 0u};
        const size_t Bytes = Entries != nullptr ? Driver.Count(Table) * EntrySize(Table) : 0;
        std::memcpy(Scratch.data(), &Header, sizeof Header);
        if (Bytes != 0) std::memcpy(Scratch.data() + sizeof Header, Entries, Bytes);
        AnswerPipe::Send(MessageType::Table, Scratch.data(), sizeof Header + Bytes);
      }
      break;
    }
    case RunRequest::Job::Answers: {
      auto Collect = [](void *Context, const char *Line) {
        std::string &Into = *static_cast<std::string *>(Context);
        if (!Into.empty()) Into.push_back('\n');
        Into += Line;
      };
      for (uint32_t Probe = 0; Probe < Request.Probes.size(); ++Probe) {
        Lines.assign(reinterpret_cast<const char *>(&Probe), sizeof Probe);
        std::string Text;
        TextOut Out(Collect, &Text), Err(Collect, &Text);
        ToolOutput Output = {Out, Err, false};
        RunQuery(Request.Probes[Probe], Record, Configuration, Output);
        Lines += Text;
        AnswerPipe::Send(ProbeAnswer, Lines.data(), Lines.size());
      }
      break;
    }
  }
  AnswerPipe::Send(Done, nullptr, 0);
  End();
}

// ---- In the parent: what the child wrote, checked ----

bool Printable(const std::vector<uint8_t> &Text, size_t From, bool NewLines) {
  for (size_t At = From; At < Text.size(); ++At) {
    const uint8_t C = Text[At];
    if (!((C >= 0x20 && C < 0x7F) || (NewLines && C == '\n'))) return false;
  }
  return true;
}

std::string ServiceName(bool Runtime, uint64_t Slot) {
  const char *Name = Slot > 0xFF ? nullptr
                     : Runtime   ? Sim::RuntimeServiceName(static_cast<unsigned>(Slot))
                                 : Sim::BootServiceName(static_cast<unsigned>(Slot));
  return Name != nullptr ? Name : "(slot " + std::to_string(Slot) + ")";
}

}  // namespace

const EFI_GUID &PolicyDriverFileGuid() {
  static const EFI_GUID Guid = [] {
    EFI_GUID Parsed = {};
    ParseGuid(USB_POLICY_DXE_FILE_GUID, Parsed);
    return Parsed;
  }();
  return Guid;
}

const char *TableName(unsigned Table) {
  static const char *const Names[TableCount] = {"ControllerTable",    "PortTable",          "DeviceTable",
                                                "Class0SettingTable", "Class1SettingTable", "Class2SettingTable"};
  return Table < TableCount ? Names[Table] : "?";
}

size_t EntrySize(unsigned Table) {
  static const size_t Sizes[TableCount] = {sizeof(CONTROLLER_POLICY_ENTRY), sizeof(PORT_POLICY_ENTRY),
                                           sizeof(DEVICE_POLICY_ENTRY),     sizeof(DEVICE_SETTING_ENTRY),
                                           sizeof(INTERFACE_SETTING_ENTRY), sizeof(DEVICE_SETTING_ENTRY)};
  return Table < TableCount ? Sizes[Table] : 0;
}

unsigned DriverImage::Count(unsigned Table) const {
  const uint16_t Counts[TableCount] = {Descriptor.ControllerCount,    Descriptor.PortCount,
                                       Descriptor.DeviceCount,        Descriptor.Class0SettingCount,
                                       Descriptor.Class1SettingCount, Descriptor.Class2SettingCount};
  return Table < TableCount ? Counts[Table] : 0;
}

std::string DriverImage::Picked() const {
  std::string Text = Source + ": " + InputKindName(Kind);
  if (Kind != InputKind::PeImage) {
    Text += " (" + std::to_string(Volumes) + (Volumes == 1 ? " volume, " : " volumes, ") + std::to_string(Files) +
            (Files == 1 ? " file)" : " files)");
    Text += "; the policy driver is file " + GuidText(File.Name);
    if (!File.UserInterface.empty()) Text += " \"" + File.UserInterface + "\"";
    if (File.HasVersion) Text += " version " + File.Version + " (build " + std::to_string(File.BuildNumber) + ")";
    Text += " at " + File.Where;
    if (SameName > 1) Text += " (the first of " + std::to_string(SameName) + " files of that name)";
  }
  return Text + "; board " + Board;
}

bool FindDriver(const std::string &Path, const EFI_GUID &Wanted, DriverImage &Driver, std::string &Error) {
  std::ifstream File(Path, std::ios::binary | std::ios::ate);
  if (!File) {
    Error = Path + ": cannot read the file";
    return false;
  }
  const std::streamoff Size = File.tellg();
  if (Size < 0 || static_cast<uint64_t>(Size) > MaximumInput) {
    Error = Path + ": larger than " + std::to_string(MaximumInput >> 20) + " MiB";
    return false;
  }
  std::vector<uint8_t> Input(static_cast<size_t>(Size));
  File.seekg(0);
  File.read(reinterpret_cast<char *>(Input.data()), Size);
  if (!File) {
    Error = Path + ": cannot read the file";
    return false;
  }
  return FindDriverIn(Input, Path, Wanted, Driver, Error);
}

bool FindDriverIn(const std::vector<uint8_t> &Input, const std::string &Name, const EFI_GUID &Wanted,
                  DriverImage &Driver, std::string &Error, const WalkLimits &Limits) {
  Driver = DriverImage{};
  Driver.Source = Name;
  WalkResult Walk = WalkFirmware(Input, Wanted, Limits);
  Driver.Kind = Walk.Kind;
  Driver.Volumes = Walk.Volumes;
  Driver.Files = Walk.Files.size();
  if (!Walk.Error.empty()) {
    Error = Name + ": " + Walk.Error;
    return false;
  }
  for (FirmwareFile &Candidate : Walk.Files) {
    if (!SameGuid(Candidate.Name, Wanted)) continue;
    if (Driver.SameName++ == 0) Driver.File = std::move(Candidate);
  }
  if (Driver.SameName == 0) {
    Error = Name + ": no policy driver: no file named " + GuidText(Wanted) + " among the " +
            std::to_string(Walk.Files.size()) + " files of the " + InputKindName(Walk.Kind);
    if (!Walk.Unread.empty()) {
      Error += " (" + std::to_string(Walk.Unread.size()) + " encapsulated sections could not be opened, the first " +
               Walk.Unread.front() + ")";
    }
    return false;
  }
  if (!Driver.File.HasPe32) {
    Error = Name + ": no PE32 section in the policy driver's file " + GuidText(Wanted);
    return false;
  }
  Driver.Pe = Pe::Parse(std::move(Driver.File.Pe32));
  Driver.File.Pe32.clear();
  const std::string Problem = Pe::LoadProblem(Driver.Pe);
  if (!Problem.empty()) {
    Error = Name + ": the policy driver's image is not a PE image the inspector can load: " + Problem;
    return false;
  }

  // The board descriptor: its signature 8-byte-aligned in read-only data,
  // exactly once.
  const uint8_t Signature[8] = USB_POLICY_BOARD_SIGNATURE;
  const std::vector<size_t> Offsets =
      Pe::ReadOnlyOccurrences(Driver.Pe, Signature, sizeof Signature, 8, sizeof Driver.Descriptor);
  const size_t Found = Offsets.size();
  if (Found == 1) {
    std::memcpy(&Driver.Descriptor, Driver.Pe.Bytes.data() + Offsets[0], sizeof Driver.Descriptor);
  } else {
    Error = Name + (Found == 0 ? ": no board descriptor: the image's read-only data holds no USBPOLBD descriptor "
                                 "(not a policy driver image, or one built before images carried it)"
                               : ": more than one board descriptor in the image");
    return false;
  }
  const USB_POLICY_BOARD_DESCRIPTOR &D = Driver.Descriptor;
  const size_t NameLength = strnlen(D.Board, sizeof D.Board);
  bool NamePrintable = NameLength < sizeof D.Board && NameLength > 0;
  for (size_t At = 0; At < NameLength; ++At) NamePrintable = NamePrintable && D.Board[At] > 0x20 && D.Board[At] < 0x7F;
  if (D.Size != sizeof D || D.Revision != USB_POLICY_BOARD_REVISION || !NamePrintable) {
    Error = Name + ": bad board descriptor: size " + std::to_string(D.Size) + ", revision " +
            std::to_string(D.Revision) + (NamePrintable ? "" : ", a board name that is not printable text");
    return false;
  }
  Driver.Board.assign(D.Board, NameLength);
  return true;
}

namespace {

// One message of the child, checked; false when it is malformed.
bool Take(const Message &M, const DriverImage &Driver, const RunRequest &Request, RunResult &Result,
          std::array<bool, TableCount> &TablesSeen, std::vector<bool> &Answered, bool &Finished, bool &HaveStatus,
          bool &HaveFacts) {
  const std::vector<uint8_t> &P = M.Payload;
  auto Note = [&](const std::string &Why) {
    if (Result.Failure.empty()) Result.Failure = Why;
    return true;
  };
  switch (M.Type) {
    case OutLine:
    case ErrLine:
      if (P.size() > TextOut::LineLength || !Printable(P, 0, false)) return false;
      (M.Type == OutLine ? Result.Out : Result.Err).emplace_back(P.begin(), P.end());
      return true;
    case ShellStatus:
      if (P.size() != sizeof(uint64_t)) return false;
      std::memcpy(&Result.ShellStatus, P.data(), sizeof(uint64_t));
      HaveStatus = true;
      return true;
    case EntryStatus: {
      EFI_STATUS Status = 0;
      if (P.size() != sizeof Status) return false;
      std::memcpy(&Status, P.data(), sizeof Status);
      return Note("the driver's entry point returned " + StatusText(Status) + ": it published no record");
    }
    case NoRecord: return Note("the driver's entry point returned EFI_SUCCESS but published no record");
    case LoadProblem:
      if (!Printable(P, 0, false)) return false;
      return Note("the image could not be loaded: " + std::string(P.begin(), P.end()));
    case RecordFacts: {
      FactsPayload F;
      if (P.size() != sizeof F || HaveFacts) return false;
      std::memcpy(&F, P.data(), sizeof F);
      Result.Record.SetupEnable = F.SetupEnable;
      Result.Record.SetupSubOption = F.SetupSubOption;
      Result.Record.Slots = F.Slots & 0x3F;
      Result.Record.Handles = F.Handles;
      HaveFacts = true;
      return true;
    }
    case Table: {
      TableHeader H;
      if (P.size() < sizeof H) return false;
      std::memcpy(&H, P.data(), sizeof H);
      if (H.Which >= TableCount || H.Present > 1 || TablesSeen[H.Which]) return false;
      const size_t Expected = H.Present != 0 ? size_t{Driver.Count(H.Which)} * EntrySize(H.Which) : 0;
      if (P.size() - sizeof H != Expected) return false;
      TablesSeen[H.Which] = true;
      if (H.Present != 0) Result.Record.Tables[H.Which] = std::vector<uint8_t>(P.begin() + sizeof H, P.end());
      return true;
    }
    case ProbeAnswer: {
      uint32_t Probe = 0;
      if (P.size() < sizeof Probe) return false;
      std::memcpy(&Probe, P.data(), sizeof Probe);
      if (Probe >= Request.Probes.size() || Answered[Probe] || !Printable(P, sizeof Probe, true)) return false;
      Answered[Probe] = true;
      Result.Answers[Probe].assign(P.begin() + sizeof Probe, P.end());
      return true;
    }
    case Done: Finished = true; return true;
    case FailureMessage: {
      FailureReport Report;
      if (P.size() != sizeof Report) return false;
      std::memcpy(&Report, P.data(), sizeof Report);
      return Note("the image " + DescribeFailure(Report, ServiceName));
    }
  }
  return false;
}

}  // namespace

RunResult RunDriver(const DriverImage &Driver, const RunRequest &Request) {
  RunResult Result;
  const ChildOutcome Outcome = RunChild([&](int AnswerDescriptor) { ChildJob(Driver, Request, AnswerDescriptor); },
                                        Request.Limits, MaximumMessage);
  bool Finished = false, HaveStatus = false, HaveFacts = false;
  std::array<bool, TableCount> TablesSeen = {};
  std::vector<bool> Answered(Request.Probes.size(), false);
  Result.Answers.assign(Request.Probes.size(), "");
  for (const Message &M : Outcome.Messages) {
    if (!Take(M, Driver, Request, Result, TablesSeen, Answered, Finished, HaveStatus, HaveFacts)) {
      Result.Failure = "the confined run wrote a malformed message (type " + std::to_string(M.Type) + ", " +
                       std::to_string(M.Payload.size()) + " bytes)";
      return Result;
    }
  }
  if (!Outcome.ProtocolProblem.empty()) {
    Result.Failure = "the confined run was stopped: " + Outcome.ProtocolProblem;
  } else if (Outcome.TimedOut) {
    Result.Failure = "the image did not finish within " +
                     std::to_string(Request.Limits.ProcessorSeconds + Request.Limits.GraceSeconds) +
                     " s: the confined run was killed";
  }
  if (!Result.Failure.empty()) return Result;
  if (!Finished) {
    Result.Failure =
        Outcome.Exited
            ? "the confined run ended (exit status " + std::to_string(Outcome.ExitCode) + ") before it had answered"
            : "the confined run was killed by " + SignalName(Outcome.Signal) + " before it had answered" +
                  (Outcome.Signal == SIGKILL  ? " (the processor-time limit)"
                   : Outcome.Signal == SIGSYS ? " (a system call of another architecture)"
                                              : "");
    return Result;
  }
  bool Complete = true;
  switch (Request.What) {
    case RunRequest::Job::Command: Complete = HaveStatus; break;
    case RunRequest::Job::Facts:
      Complete = HaveFacts && std::find(TablesSeen.begin(), TablesSeen.end(), false) == TablesSeen.end();
      break;
    case RunRequest::Job::Answers:
      Complete = std::find(Answered.begin(), Answered.end(), false) == Answered.end();
      break;
  }
  if (!Complete) {
    Result.Failure = "the confined run ended without all of its answers";
  } else if (!Outcome.Exited || Outcome.ExitCode != 0) {
    Result.Failure = "the confined run ended with " +
                     (Outcome.Exited ? "exit status " + std::to_string(Outcome.ExitCode) : SignalName(Outcome.Signal));
  }
  return Result;
}

}  // namespace UsbPolicyInspect
