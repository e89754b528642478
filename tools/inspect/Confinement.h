// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs untrusted code in a child that starts with nothing and is confined
// before that code runs.
//
// The child is a freshly executed helper program (SpawnHelper): an empty
// environment, no argument but the helper's mode, its request as standard
// input (a sealed in-memory file) and its answer pipe as standard output,
// and no other descriptor; nothing of the parent's memory. Before the
// untrusted code's first instruction it confines itself (Confine): a seccomp
// filter that lets it write to its answer pipe and exit and nothing else, a
// processor-time limit, an address-space limit, a heap that cannot grow, no
// core dumps and no file growth. Every signal that ends such a run (a
// fault, a refused system call, the time limit) is turned into a failure
// message on the pipe first, so that the parent can say what happened.
//
// The parent reads the pipe as untrusted input (Collect): framed messages,
// each bounded, all of them together bounded with their bookkeeping
// counted, handed on one at a time and never kept by Collect. It kills the
// child once its processor time passes the limit, or once far more wall
// time than that has passed.
#ifndef USB_POLICY_TOOLS_INSPECT_CONFINEMENT_H_
#define USB_POLICY_TOOLS_INSPECT_CONFINEMENT_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace UsbPolicyInspect {

struct ConfinementLimits {
  unsigned ProcessorSeconds = 10;               // RLIMIT_CPU (SIGXCPU, one second later SIGKILL)
  unsigned GraceSeconds = 2;                    // the parent kills it this much processor time past the limit
  size_t HeapBytes = size_t{64} << 20;          // the heap reserved before the filter; it cannot grow after it
  size_t AddressSpaceSlack = size_t{16} << 20;  // RLIMIT_AS: the mapped size when confined plus this
  size_t MaximumAnswer = size_t{64} << 20;      // all messages of one run together, with MessageOverhead each
  size_t MaximumMessage = size_t{4} << 20;      // one message's payload

  // Whatever its processor time, the parent kills the child after this much
  // wall time (a child that does not get to run at all).
  unsigned WallSeconds() const { return 10 * (ProcessorSeconds + GraceSeconds); }
};

// What each message costs the parent's budget besides its payload: its
// header and what the parent keeps for it (a line's string, its place in a
// list), so that a run of empty messages is bounded like one of full ones.
constexpr size_t MessageOverhead = 64;

// ---- In the child ----

// The helper's descriptors: its request and its answer pipe.
constexpr int RequestDescriptor = 0;
constexpr int AnswerDescriptor = 1;

// Message types 1 to 15 are the caller's; this one is the confinement's.
constexpr uint16_t FailureMessage = 16;

// Why a confined run ended early (FailureMessage's payload).
enum class FailureKind : uint32_t {
  Fault = 1,           // a signal from the processor (Signal, Address, Instruction)
  SystemCall = 2,      // a refused system call (Number, Instruction)
  OutOfMemory = 3,     // the heap needed to grow (Number: the system call)
  TimeLimit = 4,       // the processor-time limit
  UnknownService = 5,  // a firmware service the simulation lacks (Number: slot, Address: 1 for runtime)
  Abort = 6,           // the run aborted itself
  Unconfined = 7,      // a step of the confinement failed (Address: the step, Number: errno)
};

struct FailureReport {
  uint32_t Kind;
  int32_t Signal;
  uint64_t Address;
  uint64_t Instruction;
  uint64_t Number;
  uint64_t CodeStart;  // where the untrusted code lies, to place Instruction
  uint64_t CodeSize;
};

// Writes framed messages to the answer pipe from a static buffer (no heap),
// as whole messages.
class AnswerPipe {
 public:
  static void Open(int Descriptor);
  static void Send(uint16_t Type, const void *Payload, size_t Length);
  static void Flush();
  // Sends a failure and ends the process (exit status 3).
  [[noreturn]] static void Fail(const FailureReport &Report);
};

// Ends the process at once with exit_group, whatever the C library or a
// sanitizer runtime would do at an exit.
[[noreturn]] void ExitProcess(int Status);

// Confines the calling (child) process: closes every descriptor but the
// answer pipe, sets the limits, reserves the heap, installs the signal
// handlers and then the seccomp filter, which allows write to the answer
// pipe, exit and exit_group, traps every other system call (reported by
// name) and kills the process for one of another architecture. In a
// sanitizer build the filter also lets the sanitizer runtime manage memory
// (never executable), query its signal stack and report on standard error,
// and the address-space limit bounds what it maps. CodeStart and CodeSize
// name the untrusted code, so that reports can say whether an instruction
// lies in it. When any step fails it reports that and ends the process:
// nothing untrusted runs unconfined.
void Confine(int Answers, const void *CodeStart, size_t CodeSize, const ConfinementLimits &Limits);

// ---- In the parent ----

// A child whose answers the parent reads.
struct Child {
  pid_t Pid = -1;
  int Answers = -1;  // the read end of its answer pipe
};

// Starts Program as a helper: argv {"usbpolicy-inspect", HelperMode}, no
// environment, Request on its standard input, the answer pipe on its
// standard output, no other descriptor (in a sanitizer build also standard
// error, for the runtime's reports), default signal handling. False, with
// Error set, when it cannot be started.
bool SpawnHelper(const std::string &Program, const char *HelperMode, const std::vector<uint8_t> &Request,
                 Child &Started, std::string &Error);

// The whole of the helper's request, read from its standard input before
// it confines itself; false when it cannot be read.
bool ReadRequest(std::vector<uint8_t> &Request);

struct ChildOutcome {
  bool Exited = false;  // with ExitCode; else killed by Signal
  int ExitCode = 0;
  int Signal = 0;
  bool TimedOut = false;        // the parent killed it (TimeProblem says why)
  std::string TimeProblem;      // "used more than 3 s of processor time", "ran for 30 s of wall time"
  std::string ProtocolProblem;  // what was wrong with what it wrote (then it was killed)
};

// Called with each message as it arrives; false when the message is
// malformed (the child is then killed and the run reports it).
using MessageHandler = std::function<bool(uint16_t Type, std::span<const uint8_t> Payload)>;

// Reads the child's messages until its pipe closes, hands each to Take,
// and waits for it. Kills it on a malformed message, on more than the
// limits allow, and when its processor time passes ProcessorSeconds plus
// GraceSeconds or its wall time WallSeconds. Closes Running.Answers.
ChildOutcome Collect(const Child &Running, const ConfinementLimits &Limits, const MessageHandler &Take);

// "SIGSEGV", "SIGSYS", ... or "signal N".
std::string SignalName(int Signal);
// The x86-64 system call's name ("mkdir of the x32 ABI" for an x32 call),
// or "system call N".
std::string SystemCallName(uint64_t Number);
// One sentence for a failure report, e.g. "faulted (SIGSEGV) at address
// 0x0, instruction at image offset 0x1234". ServiceName names unknown
// services.
std::string DescribeFailure(const FailureReport &Report,
                            const std::function<std::string(bool Runtime, uint64_t Slot)> &ServiceName);

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_CONFINEMENT_H_
