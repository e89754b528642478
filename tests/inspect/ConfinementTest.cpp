// SPDX-License-Identifier: BSD-2-Clause-Patent
// The confined child on its own: what the seccomp filter refuses, the heap
// that cannot grow, the processor-time limit, and the parent's checks of
// what a child writes. And the simulated firmware's unknown services, each
// of which names itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "sim/SimFirmware.h"
#include "tools/inspect/Confinement.h"

namespace {

using namespace UsbPolicyInspect;

// Runs Work confined and returns the failure the child reported ("" when
// it reported none).
std::string Confined(const std::function<void(int Answer)> &Work, ConfinementLimits Limits = {}) {
  const ChildOutcome Outcome = RunChild(
      [&](int Answer) {
        Confine(Answer, nullptr, 0, Limits);
        Work(Answer);
      },
      Limits, 4096);
  for (const Message &M : Outcome.Messages) {
    if (M.Type != FailureMessage || M.Payload.size() != sizeof(FailureReport)) continue;
    FailureReport Report;
    std::memcpy(&Report, M.Payload.data(), sizeof Report);
    return DescribeFailure(Report, [](bool, uint64_t) { return std::string("?"); });
  }
  return Outcome.ProtocolProblem;
}

TEST(Confinement, RefusesEverySystemCallButWritingItsAnswersAndExiting) {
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
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_NE(std::string::npos, Confined(Case.Work).find(Case.Reported)) << Confined(Case.Work);
  }
  EXPECT_EQ("", Confined([](int) { AnswerPipe::Send(1, "answer", 6); })) << "writing answers and exiting pass";
}

// An allocation the compiler cannot drop: its memory is written and kept.
void Allocate(size_t Bytes) {
  void *Block = malloc(Bytes);
  __asm__ volatile("" : : "r"(Block) : "memory");
  if (Block != nullptr) std::memset(Block, 1, Bytes);
  __asm__ volatile("" : : "r"(Block) : "memory");
}

TEST(Confinement, TheHeapCannotGrowOnceConfined) {
  if (SanitizerRuntimeAllowed()) GTEST_SKIP() << "the sanitizer's allocator maps memory as it goes";
  ConfinementLimits Limits;
  Limits.HeapBytes = size_t{8} << 20;
  const std::string Small = Confined([](int) { Allocate(size_t{4} << 20); }, Limits);
  EXPECT_EQ("", Small) << "within the reserve";
  const std::string Large = Confined([](int) { Allocate(size_t{32} << 20); }, Limits);
  EXPECT_NE(std::string::npos, Large.find("ran out of memory")) << Large;
}

TEST(Confinement, ProcessorTimeIsLimited) {
  ConfinementLimits Limits;
  Limits.ProcessorSeconds = 1;
  const std::string Loop = Confined(
      [](int) {
        for (;;) __asm__ volatile("");
      },
      Limits);
  EXPECT_NE(std::string::npos, Loop.find("ran out of processor time (1 s)")) << Loop;
}

TEST(Confinement, WhatTheChildWritesIsChecked) {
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
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Problem = Confined(Case.Work);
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
