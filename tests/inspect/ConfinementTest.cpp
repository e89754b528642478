// SPDX-License-Identifier: BSD-2-Clause-Patent
// The confinement on its own, in a forked child: what the seccomp filter
// refuses, the heap that cannot grow, the address-space bound, the
// processor-time limit, and the parent's checks of what a child writes.
// And the simulated firmware's unknown services, each of which names
// itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <span>

#include "sim/SimFirmware.h"
#include "tools/inspect/Confinement.h"

namespace {

using namespace UsbPolicyInspect;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizerBuild = true;
#elif defined(__has_feature)
constexpr bool SanitizerBuild = __has_feature(address_sanitizer);
#else
constexpr bool SanitizerBuild = false;
#endif

struct ConfinedRun {
  std::string Failure;                // what the child reported, or how its run ended ("" for a clean run)
  std::vector<std::string> Messages;  // the payloads of its other messages
};

// Runs Work in a forked child, confined, and collects what it writes with
// the inspector's own reading of a child's pipe.
ConfinedRun Confined(const std::function<void(int Answer)> &Work, ConfinementLimits Limits = {}) {
  if (Limits.MaximumMessage == ConfinementLimits{}.MaximumMessage) Limits.MaximumMessage = 4096;
  int Pipe[2];
  EXPECT_EQ(0, pipe2(Pipe, O_CLOEXEC));
  std::fflush(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    Confine(Pipe[1], nullptr, 0, Limits);
    Work(Pipe[1]);
    AnswerPipe::Flush();
    ExitProcess(0);
  }
  close(Pipe[1]);
  ConfinedRun Run;
  const ChildOutcome Outcome = Collect({Pid, Pipe[0]}, Limits, [&](uint16_t Type, std::span<const uint8_t> Payload) {
    if (Type == FailureMessage && Payload.size() == sizeof(FailureReport)) {
      FailureReport Report;
      std::memcpy(&Report, Payload.data(), sizeof Report);
      Run.Failure = DescribeFailure(Report, [](bool, uint64_t) { return std::string("?"); });
    } else {
      Run.Messages.emplace_back(Payload.begin(), Payload.end());
    }
    return true;
  });
  if (Run.Failure.empty()) Run.Failure = Outcome.ProtocolProblem;
  if (Run.Failure.empty() && Outcome.TimedOut) Run.Failure = Outcome.TimeProblem;
  if (Run.Failure.empty() && !Outcome.Exited) Run.Failure = "killed by " + SignalName(Outcome.Signal);
  return Run;
}

// A system call by number, as code that knows nothing of the C library
// would make it.
long RawCall(long Number, long First = 0, long Second = 0, long Third = 0) {
  return syscall(Number, First, Second, Third);
}

// The helper is started with nothing of the parent's: standard input its
// request, standard output its pipe (in a sanitizer build standard error
// too), an empty environment and its mode as its one argument; a
// descriptor the parent holds open without close-on-exec stays behind.
TEST(Confinement, TheHelperStartsWithItsRequestAndPipeAlone) {
  const int Leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(Leaked, 0);
  Child Started;
  std::string Error;
  ASSERT_TRUE(SpawnHelper(INSPECT_HELPER_PROBE, "--confined-run", std::vector<uint8_t>(123, 0x5A), Started, Error))
      << Error;
  std::string Report;
  Collect(Started, {}, [&](uint16_t, std::span<const uint8_t> Payload) {
    Report.assign(Payload.begin(), Payload.end());
    return true;
  });
  close(Leaked);
  EXPECT_EQ(std::string(SanitizerBuild ? "descriptors 0 1 2" : "descriptors 0 1") +
                ", environment 0, arguments --confined-run, request 123 bytes",
            Report);
}

TEST(Confinement, RefusesEverySystemCallButWritingItsAnswersAndExiting) {
  alignas(4096) static unsigned char Page[4096];
  const struct {
    const char *Name;
    std::function<void(int)> Work;
    const char *Reported;
  } Cases[] = {
      {"getpid", [](int) { (void)getpid(); }, "refuses: getpid (number 39)"},
      {"open a file", [](int) { (void)open("/etc/hostname", O_RDONLY); }, "refuses: openat"},
      {"write to standard output", [](int) { (void)write(STDOUT_FILENO, "x", 1); }, "refuses: write (number 1)"},
      {"run a program",
       [](int) {
         char *const None[] = {nullptr};
         execve("/bin/true", None, None);
       },
       "refuses: execve"},
      // Moving the program break: as the heap's own growth it is the memory
      // limit, either way refused.
      {"brk", [](int) { (void)RawCall(SYS_brk, 0); }, "brk"},
      {"make memory executable",
       [](int) { (void)RawCall(SYS_mprotect, reinterpret_cast<long>(Page), sizeof Page, PROT_READ | PROT_EXEC); },
       "refuses: mprotect (number 10)"},
      {"an x32 system call", [](int) { (void)RawCall(0x40000000 | SYS_getpid); },
       "refuses: getpid of the x32 ABI (number 0x40000027)"},
      // int 0x80 enters the kernel's i386 ABI, where 20 is getpid (and 20 on
      // x86-64 is writev): another architecture, so the process is killed.
      {"a system call of another architecture",
       [](int) {
         long Number = 20;
         __asm__ volatile("int $0x80" : "+a"(Number) : : "memory");
       },
       "killed by SIGSYS"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Failure = Confined(Case.Work).Failure;
    EXPECT_NE(std::string::npos, Failure.find(Case.Reported)) << Failure;
  }
  EXPECT_EQ("", Confined([](int) { AnswerPipe::Send(1, "answer", 6); }).Failure) << "writing answers and exiting pass";
}

// An allocation the compiler cannot drop: its memory is written and kept.
void Allocate(size_t Bytes) {
  void *Block = malloc(Bytes);
  // Hands the pointer to code the compiler cannot see through, so malloc stays; the second one
  // after memset does the same for the written bytes.
  __asm__ volatile("" : : "r"(Block) : "memory");
  if (Block != nullptr) std::memset(Block, 1, Bytes);
  __asm__ volatile("" : : "r"(Block) : "memory");
}

TEST(Confinement, TheHeapCannotGrowOnceConfined) {
  if (SanitizerBuild) GTEST_SKIP() << "the sanitizer's allocator maps memory as it goes";
  ConfinementLimits Limits;
  Limits.HeapBytes = size_t{8} << 20;
  const std::string Small = Confined([](int) { Allocate(size_t{4} << 20); }, Limits).Failure;
  EXPECT_EQ("", Small) << "within the reserve";
  const std::string Large = Confined([](int) { Allocate(size_t{32} << 20); }, Limits).Failure;
  EXPECT_NE(std::string::npos, Large.find("ran out of memory")) << Large;
}

// In a sanitizer build the filter lets the runtime map memory; the
// address-space limit still bounds it.
TEST(Confinement, NoLargeMappingOnceConfined) {
  const ConfinedRun Run = Confined([](int) {
    void *Block = mmap(nullptr, size_t{2} << 30, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block != MAP_FAILED) AnswerPipe::Send(1, "mapped", 6);
  });
  EXPECT_TRUE(Run.Messages.empty()) << "a 2 GiB mapping succeeded";
}

TEST(Confinement, ProcessorTimeIsLimited) {
  ConfinementLimits Limits;
  Limits.ProcessorSeconds = 1;
  const std::string Loop = Confined(
                               [](int) {
                                 for (;;) __asm__ volatile("");
                               },
                               Limits)
                               .Failure;
  EXPECT_NE(std::string::npos, Loop.find("ran out of processor time (1 s)")) << Loop;
}

TEST(Confinement, WhatTheChildWritesIsChecked) {
  ConfinementLimits Small;
  Small.MaximumAnswer = 64 << 10;
  const struct {
    const char *Name;
    std::function<void(int)> Work;
    const char *Problem;
  } Cases[] = {
      {"a message too long", [](int) { AnswerPipe::Send(1, std::string(5000, 'x').data(), 5000); },
       "malformed message"},
      {"a message of no known type", [](int) { AnswerPipe::Send(0, nullptr, 0); }, "malformed message (type 0"},
      {"half a message",
       [](int Answer) {
         const unsigned char Header[8] = {1, 0, 0, 0, 100, 0, 0, 0};
         (void)!write(Answer, Header, sizeof Header);
       },
       "cut short"},
      // 2000 empty messages are 16 KB on the pipe, but each costs the parent
      // its keeping: more than the 64 KiB allowed.
      {"many empty messages",
       [](int) {
         for (int Message = 0; Message < 2000; ++Message) AnswerPipe::Send(1, nullptr, 0);
       },
       "wrote more than 65536 bytes (each message counted with 64 bytes"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Problem = Confined(Case.Work, Small).Failure;
    EXPECT_NE(std::string::npos, Problem.find(Case.Problem)) << Problem;
  }
}

TEST(SimulatedFirmware, EveryUnimplementedServiceNamesItself) {
  static std::vector<std::string> Called;
  const Sim::UnknownServiceHandler Before = Sim::OnUnknownService;
  Sim::OnUnknownService = [](bool Runtime, unsigned Slot) {
    Called.push_back((Runtime ? Sim::RuntimeServiceName(Slot) : Sim::BootServiceName(Slot)));
  };
  Sim::Firmware Firmware;
  const struct {
    const void *Table;
    unsigned Slots;
  } Tables[] = {{Firmware.SystemTable()->BootServices, Sim::BootServiceSlots},
                {Firmware.SystemTable()->RuntimeServices, Sim::RuntimeServiceSlots}};
  std::set<std::string> Implemented = {"CreateEvent",
                                       "CloseEvent",
                                       "InstallProtocolInterface",
                                       "ReinstallProtocolInterface",
                                       "UninstallProtocolInterface",
                                       "HandleProtocol",
                                       "LocateHandle",
                                       "LocateProtocol",
                                       "SetMem",
                                       "GetVariable",
                                       "SetVariable",
                                       "ConvertPointer",
                                       "RegisterProtocolNotify",
                                       "CreateEventEx"};
  for (const auto &Table : Tables) {
    for (unsigned Slot = 0; Slot < Table.Slots; ++Slot) {
      const bool Runtime = Table.Slots == Sim::RuntimeServiceSlots;
      const std::string Name = Runtime ? Sim::RuntimeServiceName(Slot) : Sim::BootServiceName(Slot);
      VOID *Pointer = nullptr;
      std::memcpy(&Pointer, static_cast<const UINT8 *>(Table.Table) + 24 + 8 * Slot, sizeof Pointer);
      ASSERT_NE(nullptr, Pointer) << Name << " is NULL";
      if (Implemented.count(Name) != 0) continue;
      Called.clear();
      const EFI_STATUS Status = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(Pointer)();
      EXPECT_EQ(EFI_UNSUPPORTED, Status) << Name;
      EXPECT_EQ(std::vector<std::string>{Name}, Called) << "the slot names its own service";
    }
  }
  Sim::OnUnknownService = Before;
}

}  // namespace
