// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/Confinement.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

#include "tools/inspect/Text.h"

#if defined(__SANITIZE_ADDRESS__)
// This compiler announces the address sanitizer with a macro of its own. The value is 0 or 1 in
// every build, so the code below can test it with an ordinary if and both branches are still
// compiled.
#define USB_POLICY_INSPECT_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in a nested #if because a compiler without __has_feature could not parse
// it in the #elif line itself.
#define USB_POLICY_INSPECT_SANITIZER 1
#endif
#endif
#ifndef USB_POLICY_INSPECT_SANITIZER
#define USB_POLICY_INSPECT_SANITIZER 0
#endif

// The signal path stays out of the sanitizer's reach: before a call that
// does not return, its instrumentation looks up the stack it runs on, which
// on the signal stack means reading /proc, a system call the filter refuses.
#define USB_POLICY_SIGNAL_PATH __attribute__((no_sanitize("address", "undefined")))

namespace UsbPolicyInspect {

// Generated from the system's <asm/unistd_64.h> (SystemCallNames.cpp).
const char *SystemCallNameOf(uint64_t Number);

namespace {

// PutHeader writes this layout and RunChild parses it, so the two must change together.
constexpr size_t HeaderSize = 8;  // type (16 bits), reserved (16 bits), length (32 bits)

// ---- The child's side: no heap, no stdio ----

int gAnswer = -1;
// Static storage lets the child queue and send answers, even from the signal handler, without
// asking the allocator for anything.
alignas(16) unsigned char gBuffer[64 * 1024];
size_t gUsed = 0;     // bytes of whole messages in gBuffer
// Kept outside WriteAll so that a flush cut off by a signal can be taken up by the handler after
// the bytes already recorded as written.
size_t gFlushed = 0;  // of those, already written
// The range of the code under inspection, set by Confine. The handler uses it to tell that code's
// own system calls from the allocator's, and copies it into the report for DescribeFailure.
uint64_t gCodeStart = 0, gCodeSize = 0;
// Kept for the handler, which reports the limit itself as the number of seconds.
uint64_t gProcessorSeconds = 0;
// A stack of its own lets the handler run even when the fault is an overflow of the normal stack.
alignas(16) unsigned char gSignalStack[64 * 1024];

// The kernel's calls themselves, not the C library's (a sanitizer
// runtime's _exit checks for leaks, which takes system calls the filter
// refuses).
ssize_t WriteRaw(int Descriptor, const void *Bytes, size_t Length) {
  return syscall(SYS_write, Descriptor, Bytes, Length);
}

// Writes until Length bytes are out, since a pipe may take only part of them. Done moves on after
// each write and belongs to the caller, who can therefore resume: with Length 100 and Done 60 only
// the last 40 bytes are written.
void WriteAll(const unsigned char *Bytes, size_t Length, size_t &Done) {
  while (Done < Length) {
    const ssize_t Written = WriteRaw(gAnswer, Bytes + Done, Length - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) ExitProcess(4);  // the parent is gone
    Done += static_cast<size_t>(Written);
  }
}

// Fields are copied in the machine's byte order, which both ends share because the reader is the
// parent process. On x86-64, type 2 with 5 bytes gives 02 00 00 00 05 00 00 00.
void PutHeader(unsigned char *Into, uint16_t Type, size_t Length) {
  const uint16_t Reserved = 0;
  const uint32_t Size = static_cast<uint32_t>(Length);
  std::memcpy(Into, &Type, 2);
  std::memcpy(Into + 2, &Reserved, 2);
  std::memcpy(Into + 4, &Size, 4);
}

// Subtracting instead of adding start and size avoids overflow at the top of the address space.
// With start 0x1000 and size 0x200, 0x11FF is inside and 0x1200 is outside.
bool InCode(uint64_t Address) { return Address >= gCodeStart && Address - gCodeStart < gCodeSize; }

// Turns a signal into a FailureReport and ends the process through AnswerPipe::Fail. It never
// returns to the interrupted code, so a faulting instruction is not run again.
USB_POLICY_SIGNAL_PATH void OnSignal(int Signal, siginfo_t *Info, void *Context) {
  FailureReport Report = {};
  Report.Signal = Signal;
  Report.CodeStart = gCodeStart;
  Report.CodeSize = gCodeSize;
  const auto *Machine = static_cast<const ucontext_t *>(Context);
  Report.Instruction = Machine != nullptr ? static_cast<uint64_t>(Machine->uc_mcontext.gregs[REG_RIP]) : 0;
  if (Signal == SIGSYS) {
    Report.Number = static_cast<uint64_t>(Info->si_syscall);
    // For a refused system call the signal information names the call's own address, which
    // replaces the one taken from the machine context.
    Report.Instruction = reinterpret_cast<uint64_t>(Info->si_call_addr);
    // The heap asking the kernel for more (the allocator's brk or mmap, not
    // the untrusted code's) is the memory limit.
    const bool HeapGrowth = Report.Number == SYS_brk || Report.Number == SYS_mmap;
    // The same two calls made from inside the inspected code are reported as refused system calls,
    // which is why the address decides along with the number.
    Report.Kind = static_cast<uint32_t>(HeapGrowth && !InCode(Report.Instruction) ? FailureKind::OutOfMemory
                                                                                  : FailureKind::SystemCall);
  } else if (Signal == SIGXCPU) {
    Report.Kind = static_cast<uint32_t>(FailureKind::TimeLimit);
    Report.Number = gProcessorSeconds;
  } else if (Signal == SIGABRT) {
    Report.Kind = static_cast<uint32_t>(FailureKind::Abort);
  } else {
    Report.Kind = static_cast<uint32_t>(FailureKind::Fault);
    // For memory faults such as SIGSEGV this is the address that was accessed, as opposed to the
    // instruction that accessed it.
    Report.Address = reinterpret_cast<uint64_t>(Info->si_addr);
  }
  AnswerPipe::Fail(Report);
}

// ---- The seccomp filter ----

// A BPF program with forward jumps to three ends.
class FilterProgram {
 public:
  // The special labels are negative so that they cannot be confused with instruction indices,
  // which start at 0.
  enum Target : int { Next = -1, Allow = -2, Trap = -3, Kill = -4 };

  // Loads a 32-bit word of seccomp_data into the accumulator, where it stays until the next Load.
  // Several comparisons can therefore follow one Load.
  void Load(uint32_t Offset) { Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Offset), Next, Next); }
  // The two offsets in the instruction stay 0 until Finish computes them from the labels.
  void IfEqual(uint32_t Value, int True, int False) {
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Value, 0, 0), True, False);
  }
  void IfAnyBit(uint32_t Bits, int True, int False) {
    Add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, Bits, 0, 0), True, False);
  }
  // Emits a jump to one of the shared ends rather than a return instruction. An unconditional jump
  // has a 32-bit offset, so it reaches an end however far away it is.
  void Return(int End) { Add(BPF_STMT(BPF_JMP | BPF_JA | BPF_K, 0), End, Next); }
  // A label: the index of the next instruction.
  int Here() const { return static_cast<int>(Code.size()); }

  // Resolves the jumps; false when one is too long for BPF.
  bool Finish(std::vector<sock_filter> &Out) {
    // The three returns go right behind the program, at Ends, Ends + 1 and Ends + 2, in the order
    // that Resolve assumes.
    const int Ends = Here();
    Out = Code;
    Out.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    Out.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    Out.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    // BPF counts a jump from the instruction after it: at index 5, label 9 becomes 3 and Next
    // becomes 0.
    auto Resolve = [&](int At, int Label) -> int {
      const int To = Label == Next    ? At + 1
                     : Label == Allow ? Ends
                     : Label == Trap  ? Ends + 1
                     : Label == Kill  ? Ends + 2
                                      : Label;
      return To - (At + 1);
    };
    for (int At = 0; At < Ends; ++At) {
      const int True = Resolve(At, Targets[At].first), False = Resolve(At, Targets[At].second);
      if (BPF_CLASS(Out[At].code) == BPF_JMP && BPF_OP(Out[At].code) == BPF_JA) {
        if (True < 0) return false;
        Out[At].k = static_cast<uint32_t>(True);
      } else if (BPF_CLASS(Out[At].code) == BPF_JMP) {
        // Conditional jumps store each distance in eight bits, hence the limit of 255. A negative
        // distance is a backward jump, which BPF does not have. A placeholder label of 0 that was
        // never patched also comes out negative and is caught here.
        if (True < 0 || True > 255 || False < 0 || False > 255) return false;
        Out[At].jt = static_cast<uint8_t>(True);
        Out[At].jf = static_cast<uint8_t>(False);
      }
    }
    return true;
  }

  // Each instruction's two jump labels (true, false): an end, Next, or the
  // index of an instruction further on, which a forward jump may patch in
  // once that instruction exists.
  std::vector<std::pair<int, int>> Targets;

 private:
  // Code and Targets grow together, so an index from Here is valid in both.
  void Add(sock_filter Instruction, int True, int False) {
    Code.push_back(Instruction);
    Targets.emplace_back(True, False);
  }
  std::vector<sock_filter> Code;
};

// System call arguments are 64 bits wide but BPF loads 32 at a time. On little-endian x86-64 the
// low half comes first, so argument 2 lies at 16 + 8 * 2 = 32 and its high half at 36.
constexpr uint32_t ArgumentLow(unsigned Index) {
  return static_cast<uint32_t>(offsetof(struct seccomp_data, args) + 8 * Index);
}

// write to the answer pipe, exit and exit_group; in a sanitizer build also
// the runtime's memory management (never executable) and its reports on
// standard error. Everything else traps (SIGSYS), on another architecture
// the process is killed.
bool BuildFilter(int Answer, std::vector<sock_filter> &Out) {
  FilterProgram P;
  // The architecture is checked before the number, because the same number means different calls
  // on different architectures.
  P.Load(offsetof(struct seccomp_data, arch));
  P.IfEqual(AUDIT_ARCH_X86_64, FilterProgram::Next, FilterProgram::Kill);
  P.Load(offsetof(struct seccomp_data, nr));
  P.IfEqual(SYS_exit_group, FilterProgram::Allow, FilterProgram::Next);
  P.IfEqual(SYS_exit, FilterProgram::Allow, FilterProgram::Next);
  // Forward labels: the write check and the executable-memory check follow
  // this block; their positions are patched in once known.
  const int WriteJump = P.Here();
  // The 0 is a placeholder for the write check, whose index is patched in once it is known.
  P.IfEqual(SYS_write, 0, FilterProgram::Next);
  int MemoryJumps[2] = {-1, -1}, AltStackJump = -1;
  if (USB_POLICY_INSPECT_SANITIZER) {
    for (const uint32_t Call : {SYS_munmap, SYS_madvise, SYS_mremap}) {
      P.IfEqual(Call, FilterProgram::Allow, FilterProgram::Next);
    }
    // The runtime asks whether it runs on the signal stack (a query: no
    // new stack).
    AltStackJump = P.Here();
    P.IfEqual(SYS_sigaltstack, 0, FilterProgram::Next);
    MemoryJumps[0] = P.Here();
    P.IfEqual(SYS_mmap, 0, FilterProgram::Next);
    MemoryJumps[1] = P.Here();
    P.IfEqual(SYS_mprotect, 0, FilterProgram::Next);
  }
  // Calls that matched nothing above fall through to here, so a call has to be listed to be let
  // through.
  P.Return(FilterProgram::Trap);
  // Patches the earlier jump to land on the next instruction. The Trap just before keeps unmatched
  // calls from running into this check.
  P.Targets[WriteJump].first = P.Here();
  P.Load(ArgumentLow(0));
  P.IfEqual(static_cast<uint32_t>(Answer), FilterProgram::Allow, FilterProgram::Next);
  // The accumulator still holds the descriptor, so no second Load is needed.
  if (USB_POLICY_INSPECT_SANITIZER) P.IfEqual(STDERR_FILENO, FilterProgram::Allow, FilterProgram::Next);
  P.Return(FilterProgram::Trap);
  if (USB_POLICY_INSPECT_SANITIZER) {
    P.Targets[MemoryJumps[0]].first = P.Here();
    P.Targets[MemoryJumps[1]].first = P.Here();
    // The protection flags are the third argument of both mmap and mprotect, which lets the two
    // share one check.
    P.Load(ArgumentLow(2));
    P.IfAnyBit(PROT_EXEC, FilterProgram::Trap, FilterProgram::Allow);
    // sigaltstack is a query when its first argument, the new stack, is null. Both halves must be
    // zero: 0x100000000 has a zero low half and is not null.
    P.Targets[AltStackJump].first = P.Here();
    P.Load(ArgumentLow(0));
    P.IfEqual(0, FilterProgram::Next, FilterProgram::Trap);
    P.Load(ArgumentLow(0) + 4);
    P.IfEqual(0, FilterProgram::Allow, FilterProgram::Trap);
  }
  return P.Finish(Out);
}

// A step of the confinement failed: nothing untrusted may run.
[[noreturn]] void Refuse(unsigned Step) {
  FailureReport Report = {};
  Report.Kind = static_cast<uint32_t>(FailureKind::Unconfined);
  // Address carries the step and Number the errno, as DescribeFailure reads them for this kind.
  // With no failed call behind a step, the errno is whatever was left over.
  Report.Address = Step;
  Report.Number = static_cast<uint64_t>(errno);
  AnswerPipe::Fail(Report);
}

// The process's mapped size now, from /proc/self/statm.
size_t MappedBytes() {
  const int File = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (File < 0) return 0;
  char Text[128] = {};
  const ssize_t Length = read(File, Text, sizeof Text - 1);
  close(File);
  if (Length <= 0) return 0;
  size_t Pages = 0;
  // The first number in statm is the total size in pages, and parsing stops at the space after it.
  // 2500 pages of 4096 bytes give 10240000.
  for (ssize_t At = 0; At < Length && Text[At] >= '0' && Text[At] <= '9'; ++At) Pages = Pages * 10 + (Text[At] - '0');
  return Pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

// Also empties the buffer, which after a fork could hold bytes queued by the parent.
void AnswerPipe::Open(int Descriptor) {
  gAnswer = Descriptor;
  gUsed = gFlushed = 0;
}

// Starts at gFlushed rather than 0, so bytes recorded as sent by an interrupted flush are not sent
// again.
void AnswerPipe::Flush() {
  WriteAll(gBuffer, gUsed, gFlushed);
  gUsed = gFlushed = 0;
}

// Queues a message, flushing first when it would not fit behind those already there. A payload of
// 65528 bytes just fills the 65536-byte buffer with its header; one byte more is written directly,
// after the flush, so messages keep their order.
void AnswerPipe::Send(uint16_t Type, const void *Payload, size_t Length) {
  if (gUsed + HeaderSize + Length > sizeof gBuffer) Flush();
  if (HeaderSize + Length > sizeof gBuffer) {
    unsigned char Header[HeaderSize];
    PutHeader(Header, Type, Length);
    size_t Done = 0;
    WriteAll(Header, HeaderSize, Done);
    Done = 0;
    WriteAll(static_cast<const unsigned char *>(Payload), Length, Done);
    return;
  }
  PutHeader(gBuffer + gUsed, Type, Length);
  // An empty message may come with a null payload, which memcpy must not be given.
  if (Length != 0) std::memcpy(gBuffer + gUsed + HeaderSize, Payload, Length);
  // Moves on only after header and payload are in place, which keeps gUsed a count of whole
  // messages.
  gUsed += HeaderSize + Length;
}

// Sends what was queued before the failure first, so the parent still gets the messages that led
// up to it. The report is the last message, and the exit code 3 is separate from the 4 of a failed
// write.
USB_POLICY_SIGNAL_PATH void AnswerPipe::Fail(const FailureReport &Report) {
  Flush();
  Send(FailureMessage, &Report, sizeof Report);
  Flush();
  ExitProcess(3);
}

// The loop lets the function never return even though the compiler sees syscall as an ordinary
// call that may.
void ExitProcess(int Status) {
  for (;;) syscall(SYS_exit_group, Status);
}

void Confine(int Answers, const void *CodeStart, size_t CodeSize, const ConfinementLimits &Limits) {
  AnswerPipe::Open(Answers);
  gCodeStart = reinterpret_cast<uint64_t>(CodeStart);
  gCodeSize = CodeSize;
  gProcessorSeconds = Limits.ProcessorSeconds;

  // Nothing open but the answer pipe (and, for a sanitizer's reports,
  // standard error).
  const int Keep = USB_POLICY_INSPECT_SANITIZER ? STDERR_FILENO : -1;
  for (int Descriptor = 0; Descriptor < 3; ++Descriptor) {
    if (Descriptor != Answers && Descriptor != Keep) close(Descriptor);
  }
  if (Answers > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(Answers - 1), 0u);
  syscall(SYS_close_range, static_cast<unsigned>(Answers + 1), ~0u, 0u);

  const rlimit None = {0, 0};
  const rlimit Processor = {Limits.ProcessorSeconds, Limits.ProcessorSeconds + 1};
  if (setrlimit(RLIMIT_CORE, &None) != 0 || setrlimit(RLIMIT_FSIZE, &None) != 0 ||
      setrlimit(RLIMIT_CPU, &Processor) != 0) {
    Refuse(1);
  }
  if (!USB_POLICY_INSPECT_SANITIZER) {
    // The heap, reserved now: every allocation from here on comes from it,
    // none from a new mapping, and a free never gives memory back.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    mallopt(M_TOP_PAD, 0);
    void *Reserve = malloc(Limits.HeapBytes);
    // Kept from the compiler, which may drop an allocation that is only
    // freed: the point is the kernel call it makes.
    __asm__ volatile("" : : "r"(Reserve) : "memory");
    if (Reserve == nullptr) Refuse(2);
    free(Reserve);
  }
  // What is mapped now, plus the slack; a sanitizer's allocator maps memory
  // as it goes (its shadow and its heap's range are reserved already, and
  // count), so it gets the heap's size on top.
  const size_t Mapped = MappedBytes();
  const size_t Room = Limits.AddressSpaceSlack + (USB_POLICY_INSPECT_SANITIZER ? Limits.HeapBytes : 0);
  const rlimit AddressSpace = {Mapped + Room, Mapped + Room};
  if (Mapped == 0 || setrlimit(RLIMIT_AS, &AddressSpace) != 0) Refuse(3);

  const stack_t Stack = {gSignalStack, 0, sizeof gSignalStack};
  if (sigaltstack(&Stack, nullptr) != 0) Refuse(4);
  struct sigaction Action = {};
  Action.sa_sigaction = OnSignal;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&Action.sa_mask);
  for (const int Signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGXCPU, SIGABRT}) {
    if (sigaction(Signal, &Action, nullptr) != 0) Refuse(5);
  }
  sigset_t Unblocked;
  sigemptyset(&Unblocked);
  if (sigprocmask(SIG_SETMASK, &Unblocked, nullptr) != 0) Refuse(6);

  std::vector<sock_filter> Code;
  if (!BuildFilter(Answers, Code)) Refuse(7);
  const sock_fprog Program = {static_cast<unsigned short>(Code.size()), Code.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Refuse(8);
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &Program) != 0) Refuse(9);
}

namespace {

// A descriptor moved above the standard three, so that placing the
// helper's own standard input and output cannot overwrite it.
int AboveStandard(int Descriptor) {
  if (Descriptor < 0 || Descriptor > STDERR_FILENO) return Descriptor;
  const int Moved = fcntl(Descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(Descriptor);
  return Moved;
}

// A sealed in-memory file holding Bytes, read from its start.
int SealedFile(const std::vector<uint8_t> &Bytes, std::string &Error) {
  const int File = AboveStandard(memfd_create("usbpolicy-inspect request", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (File < 0) {
    Error = std::string("cannot make the request's file: ") + std::strerror(errno);
    return -1;
  }
  for (size_t Done = 0; Done < Bytes.size();) {
    const ssize_t Written = write(File, Bytes.data() + Done, Bytes.size() - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) {
      Error = std::string("cannot write the request: ") + std::strerror(errno);
      close(File);
      return -1;
    }
    Done += static_cast<size_t>(Written);
  }
  if (fcntl(File, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      lseek(File, 0, SEEK_SET) != 0) {
    Error = std::string("cannot seal the request: ") + std::strerror(errno);
    close(File);
    return -1;
  }
  return File;
}

// Seconds of processor time the process has used (user and system), from
// its clock; 0 when it cannot be read (it has gone).
double ProcessorTime(clockid_t Clock, bool Known) {
  timespec Used = {};
  if (!Known || clock_gettime(Clock, &Used) != 0) return 0;
  return static_cast<double>(Used.tv_sec) + static_cast<double>(Used.tv_nsec) / 1e9;
}

// Reads what the pipe holds into Pending and hands each whole message to
// Take. False, with Problem set, when the child's writing is malformed or
// too much.
class MessageReader {
 public:
  MessageReader(const ConfinementLimits &Bounds, const MessageHandler &Handler) : Limits(Bounds), Take(Handler) {}

  // False when Problem is set; Closed once the pipe has ended.
  bool Read(int Descriptor, bool &Closed) {
    uint8_t Chunk[65536];
    const ssize_t Length = read(Descriptor, Chunk, sizeof Chunk);
    if (Length < 0) return errno == EINTR || errno == EAGAIN;
    if (Length == 0) {
      Closed = true;
      if (!Pending.empty()) Problem = "its last message is cut short";
      return Problem.empty();
    }
    Pending.insert(Pending.end(), Chunk, Chunk + Length);
    size_t At = 0;
    while (Problem.empty() && Pending.size() - At >= HeaderSize) {
      uint16_t Type = 0;
      uint32_t Size = 0;
      std::memcpy(&Type, Pending.data() + At, 2);
      std::memcpy(&Size, Pending.data() + At + 4, 4);
      const size_t Largest = Type == FailureMessage ? sizeof(FailureReport) : Limits.MaximumMessage;
      if (Type == 0 || Type > FailureMessage || Size > Largest) {
        Problem =
            "it wrote a malformed message (type " + std::to_string(Type) + ", " + std::to_string(Size) + " bytes)";
        break;
      }
      if (Pending.size() - At - HeaderSize < Size) break;
      Charged += Size + MessageOverhead;
      if (Charged > Limits.MaximumAnswer) {
        Problem = "it wrote more than " + std::to_string(Limits.MaximumAnswer) + " bytes (each message counted with " +
                  std::to_string(MessageOverhead) + " bytes for its keeping)";
        break;
      }
      if (!Take(Type, std::span<const uint8_t>(Pending.data() + At + HeaderSize, Size))) {
        Problem =
            "it wrote a malformed message (type " + std::to_string(Type) + ", " + std::to_string(Size) + " bytes)";
        break;
      }
      At += HeaderSize + Size;
    }
    Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(At));
    return Problem.empty();
  }

  std::string Problem;

 private:
  const ConfinementLimits &Limits;
  const MessageHandler &Take;
  std::vector<uint8_t> Pending;  // at most one message and one chunk
  size_t Charged = 0;
};

}  // namespace

bool SpawnHelper(const std::string &Program, const char *HelperMode, const std::vector<uint8_t> &Request,
                 Child &Started, std::string &Error) {
  const int RequestFile = SealedFile(Request, Error);
  if (RequestFile < 0) return false;
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    Error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(RequestFile);
    return false;
  }
  Pipe[0] = AboveStandard(Pipe[0]);
  Pipe[1] = AboveStandard(Pipe[1]);
  posix_spawn_file_actions_t Actions;
  posix_spawnattr_t Attributes;
  posix_spawn_file_actions_init(&Actions);
  posix_spawnattr_init(&Attributes);
  posix_spawn_file_actions_adddup2(&Actions, RequestFile, RequestDescriptor);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], AnswerDescriptor);
  if (!USB_POLICY_INSPECT_SANITIZER) posix_spawn_file_actions_addclose(&Actions, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&Actions, STDERR_FILENO + 1);
  sigset_t None, All;
  sigemptyset(&None);
  sigfillset(&All);
  posix_spawnattr_setsigmask(&Attributes, &None);
  posix_spawnattr_setsigdefault(&Attributes, &All);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char Name[] = "usbpolicy-inspect";
  char *const Arguments[] = {Name, const_cast<char *>(HelperMode), nullptr};
  char *const Environment[] = {nullptr};
  pid_t Pid = -1;
  const int Status = posix_spawn(&Pid, Program.c_str(), &Actions, &Attributes, Arguments, Environment);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
  close(RequestFile);
  close(Pipe[1]);
  if (Status != 0) {
    Error = "cannot start the confined run's helper " + Escaped(Program) + ": " + std::strerror(Status);
    close(Pipe[0]);
    return false;
  }
  Started = {Pid, Pipe[0]};
  return true;
}

bool ReadRequest(std::vector<uint8_t> &Request) {
  struct stat Status = {};
  if (fstat(RequestDescriptor, &Status) != 0 || !S_ISREG(Status.st_mode) || Status.st_size < 0) return false;
  Request.assign(static_cast<size_t>(Status.st_size), 0);
  for (size_t Done = 0; Done < Request.size();) {
    const ssize_t Read = read(RequestDescriptor, Request.data() + Done, Request.size() - Done);
    if (Read < 0 && errno == EINTR) continue;
    if (Read <= 0) return false;
    Done += static_cast<size_t>(Read);
  }
  return true;
}

ChildOutcome Collect(const Child &Running, const ConfinementLimits &Limits, const MessageHandler &Take) {
  ChildOutcome Outcome;
  clockid_t Clock = {};
  const bool ClockKnown = clock_getcpuclockid(Running.Pid, &Clock) == 0;
  const double ProcessorLimit = Limits.ProcessorSeconds + Limits.GraceSeconds;
  using Wall = std::chrono::steady_clock;
  const Wall::time_point Deadline = Wall::now() + std::chrono::seconds(Limits.WallSeconds());
  MessageReader Reader(Limits, Take);
  for (bool Closed = false; !Closed;) {
    if (ProcessorTime(Clock, ClockKnown) > ProcessorLimit) {
      Outcome.TimedOut = true;
      Outcome.TimeProblem =
          "used more than " + std::to_string(Limits.ProcessorSeconds + Limits.GraceSeconds) + " s of processor time";
      break;
    }
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Wall::now()).count();
    if (Left <= 0) {
      Outcome.TimedOut = true;
      Outcome.TimeProblem = "ran for " + std::to_string(Limits.WallSeconds()) + " s of wall time";
      break;
    }
    // Awake at least every 100 ms to look at the child's processor time.
    pollfd Wait = {Running.Answers, POLLIN, 0};
    const int Ready = poll(&Wait, 1, static_cast<int>(std::min<long long>(Left, 100)));
    if (Ready <= 0) continue;
    if (!Reader.Read(Running.Answers, Closed)) {
      Outcome.ProtocolProblem = Reader.Problem;
      break;
    }
  }
  if (Outcome.TimedOut || !Outcome.ProtocolProblem.empty()) kill(Running.Pid, SIGKILL);
  close(Running.Answers);
  int Status = 0;
  while (waitpid(Running.Pid, &Status, 0) < 0 && errno == EINTR) {}
  Outcome.Exited = WIFEXITED(Status);
  Outcome.ExitCode = Outcome.Exited ? WEXITSTATUS(Status) : 0;
  Outcome.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
  return Outcome;
}

// sigabbrev_np gives the name without its prefix, SEGV for SIGSEGV, and null for a number it does
// not know.
std::string SignalName(int Signal) {
  const char *Abbreviation = sigabbrev_np(Signal);
  return Abbreviation != nullptr ? std::string("SIG") + Abbreviation : "signal " + std::to_string(Signal);
}

std::string SystemCallName(uint64_t Number) {
  // An x32 call is an x86-64 one with this bit set in its number.
  constexpr uint64_t X32 = 0x40000000;
  const char *Name = SystemCallNameOf(Number & ~X32);
  if (Name == nullptr) return "system call " + std::to_string(Number);
  return (Number & X32) != 0 ? std::string(Name) + " of the x32 ABI" : std::string(Name);
}

std::string DescribeFailure(const FailureReport &Report,
                            const std::function<std::string(bool Runtime, uint64_t Slot)> &ServiceName) {
  const bool InImage =
      Report.Instruction >= Report.CodeStart && Report.Instruction - Report.CodeStart < Report.CodeSize;
  const std::string Where = InImage ? "in the image at offset " + Hex(Report.Instruction - Report.CodeStart)
                                    : "outside the image, at " + Hex(Report.Instruction);
  switch (static_cast<FailureKind>(Report.Kind)) {
    case FailureKind::Fault:
      return "faulted: " + SignalName(Report.Signal) + " at address " + Hex(Report.Address) + ", instruction " + Where;
    case FailureKind::SystemCall:
      return "made a system call the confinement refuses: " + SystemCallName(Report.Number) + " (number " +
             (Report.Number > 0xFFFF ? Hex(Report.Number) : std::to_string(Report.Number)) + "), " + Where;
    case FailureKind::OutOfMemory:
      return "ran out of memory: the heap reserved for the run is used up (the allocator asked for more with " +
             SystemCallName(Report.Number) + ")";
    case FailureKind::TimeLimit:
      return "ran out of processor time (" + std::to_string(Report.Number) + " s): it loops, or takes far too long";
    case FailureKind::UnknownService:
      return "called " + std::string(Report.Address != 0 ? "runtime" : "boot") + " service " +
             ServiceName(Report.Address != 0, Report.Number) + ", which the simulated firmware does not provide";
    case FailureKind::Abort: return "aborted";
    case FailureKind::Unconfined:
      return "could not be confined: step " + std::to_string(Report.Address) + " failed with errno " +
             std::to_string(Report.Number);
  }
  return "failed in an unknown way (kind " + std::to_string(Report.Kind) + ")";
}

}  // namespace UsbPolicyInspect
