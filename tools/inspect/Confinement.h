// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs untrusted code in a child process that is confined before that code
// runs: a seccomp filter that lets the child write to its answer pipe and
// exit and nothing else, a processor-time limit, an address-space limit,
// no core dumps and no file growth, and a wall-clock timeout after which
// the parent kills it. Every signal that ends such a run (a fault, a
// refused system call, the time limit) is turned into a failure message on
// the pipe first, so that the parent can say what happened. The parent
// reads the pipe as untrusted input: framed messages, each bounded, all of
// them together bounded.
#ifndef USB_POLICY_TOOLS_INSPECT_CONFINEMENT_H_
#define USB_POLICY_TOOLS_INSPECT_CONFINEMENT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace UsbPolicyInspect {

struct ConfinementLimits {
  unsigned ProcessorSeconds = 10;               // RLIMIT_CPU (SIGXCPU, one second later SIGKILL)
  unsigned GraceSeconds = 2;                    // the parent's timeout: ProcessorSeconds plus this, of wall time
  size_t HeapBytes = size_t{64} << 20;          // the heap reserved before the filter; it cannot grow after it
  size_t AddressSpaceSlack = size_t{16} << 20;  // RLIMIT_AS: the mapped size when confined plus this
  size_t MaximumAnswer = size_t{64} << 20;      // all messages of one run together
};

// Whether the seccomp filter of this build also lets the sanitizer runtime
// manage memory, query its signal stack and report on standard error (a
// sanitizer build's allocator maps memory as it goes); see Confine.
bool SanitizerRuntimeAllowed();

// ---- In the child ----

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
// name) and kills the process for one of another architecture. CodeStart and CodeSize name the
// untrusted code, so that reports can say whether an instruction lies in
// it. When any step fails it reports that and ends the process: nothing
// untrusted runs unconfined.
void Confine(int AnswerDescriptor, const void *CodeStart, size_t CodeSize, const ConfinementLimits &Limits);

// ---- In the parent ----

struct Message {
  uint16_t Type;
  std::vector<uint8_t> Payload;
};

struct ChildOutcome {
  std::vector<Message> Messages;
  bool Exited = false;  // with ExitCode; else killed by Signal
  int ExitCode = 0;
  int Signal = 0;
  bool TimedOut = false;        // the parent killed it
  std::string ProtocolProblem;  // what was wrong with what it wrote (then it was killed)
};

// Forks; the child runs Work(answer descriptor) and exits 0 when Work
// returns. The parent collects the child's messages, each at most
// MaximumMessage bytes, until the pipe closes or the timeout.
ChildOutcome RunChild(const std::function<void(int AnswerDescriptor)> &Work, const ConfinementLimits &Limits,
                      size_t MaximumMessage);

// "SIGSEGV", "SIGSYS", ... or "signal N".
std::string SignalName(int Signal);
// The x86-64 system call's name, or "system call N".
std::string SystemCallName(uint64_t Number);
// One sentence for a failure report, e.g. "faulted (SIGSEGV) at address
// 0x0, instruction at image offset 0x1234". ServiceName names unknown
// services.
std::string DescribeFailure(const FailureReport &Report,
                            const std::function<std::string(bool Runtime, uint64_t Slot)> &ServiceName);

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_CONFINEMENT_H_
