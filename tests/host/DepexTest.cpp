// SPDX-License-Identifier: BSD-2-Clause-Patent
// The staged EDK2 package's dependency expressions, read as the DXE
// dispatcher reads them: each DXE_DEPEX file is decoded as a PI dependency
// expression and evaluated over the protocols the firmware may have
// installed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "uefi/PiDxe.h"
#include "Protocol/TaggedAllocator.h"
#include "Protocol/UsbPolicy.h"

namespace {

// PI DXE dependency expression opcodes.
enum Opcode : uint8_t { Before = 0, After, Push, And, Or, Not, True, False, End, Sor };

struct Instruction {
  uint8_t Op;
  EFI_GUID Guid;  // for PUSH
};

// Decodes a whole expression: an empty result with Error set when the bytes
// are not one well-formed expression ending in END and nothing after it.
std::vector<Instruction> Decode(const std::vector<uint8_t> &Bytes, std::string &Error) {
  std::vector<Instruction> Program;
  const auto Fail = [&](std::string Why) {
    Error = std::move(Why);
    return std::vector<Instruction>{};
  };
  size_t Depth = 0;
  for (size_t At = 0; At < Bytes.size();) {
    const uint8_t Op = Bytes[At++];
    Instruction I{Op, {}};
    switch (Op) {
      case Push:
        if (At + sizeof(EFI_GUID) > Bytes.size()) return Fail("PUSH without a whole GUID");
        std::memcpy(&I.Guid, &Bytes[At], sizeof(EFI_GUID));
        At += sizeof(EFI_GUID);
        ++Depth;
        break;
      case True:
      case False: ++Depth; break;
      case And:
      case Or:
        if (Depth < 2) return Fail("AND/OR with fewer than two operands");
        --Depth;
        break;
      case Not:
        if (Depth < 1) return Fail("NOT without an operand");
        break;
      case Sor:
        if (At != 1) return Fail("SOR not first");
        break;
      case End:
        if (Depth != 1) return Fail("END does not leave exactly one value");
        if (At != Bytes.size()) return Fail("bytes after END");
        Program.push_back(I);
        return Program;
      default: return Fail("opcode " + std::to_string(Op) + " is not for this driver");
    }
    Program.push_back(I);
  }
  return Fail("no END");
}

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof A) == 0; }

// Evaluates a decoded expression with the given protocols installed.
bool Satisfied(const std::vector<Instruction> &Program, const std::vector<const EFI_GUID *> &Installed) {
  std::vector<bool> Stack;
  for (const Instruction &I : Program) {
    bool Top;
    switch (I.Op) {
      case Push:
        Top = false;
        for (const EFI_GUID *G : Installed) Top = Top || SameGuid(*G, I.Guid);
        Stack.push_back(Top);
        break;
      case True: Stack.push_back(true); break;
      case False: Stack.push_back(false); break;
      case And:
      case Or:
        Top = Stack.back();
        Stack.pop_back();
        Stack.back() = I.Op == And ? (Stack.back() && Top) : (Stack.back() || Top);
        break;
      case Not: Stack.back() = !Stack.back(); break;
      case End: return Stack.back();
    }
  }
  return false;
}

std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(File), {}};
}

struct ModuleCase {
  const char *Module;
  const EFI_GUID *First;   // NULL for TRUE
  const EFI_GUID *Second;  // NULL for a depex of one protocol
};

// What each module's INF [Depex] says: "<First> AND <Second>", "<First>",
// or TRUE: the filter waits for nothing, not even the record.
const ModuleCase Modules[] = {
    {"UsbPolicyDxe", &gTaggedAllocatorProtocolGuid, &gEfiVariableArchProtocolGuid},
    {"UsbPolicyFilterDxe", nullptr, nullptr},
    {"QemuPlatformDxe", &gEfiVariableArchProtocolGuid, &gEfiVariableWriteArchProtocolGuid},
};

std::string StagedDepex(const char *Module) {
  return std::string(USB_POLICY_STAGED_PACKAGE) + "/" + Module + "/" + Module + ".depex";
}

TEST(StagedDepex, IsPushPushAndEndOverOurGuids) {
  for (const ModuleCase &Case : Modules) {
    SCOPED_TRACE(Case.Module);
    const std::vector<uint8_t> Bytes = ReadFile(StagedDepex(Case.Module));
    std::string Error;
    const std::vector<Instruction> Program = Decode(Bytes, Error);
    ASSERT_EQ("", Error);
    if (Case.First == nullptr) {
      EXPECT_EQ((std::vector<uint8_t>{True, End}), Bytes);
      continue;
    }
    EXPECT_EQ(Push, Program[0].Op);
    EXPECT_TRUE(SameGuid(*Case.First, Program[0].Guid));
    if (Case.Second == nullptr) {
      ASSERT_EQ(1 + sizeof(EFI_GUID) + 1, Bytes.size());
      ASSERT_EQ(2u, Program.size());
      EXPECT_EQ(End, Program[1].Op);
      continue;
    }
    ASSERT_EQ(2 * (1 + sizeof(EFI_GUID)) + 2, Bytes.size());
    ASSERT_EQ(4u, Program.size());
    EXPECT_EQ(Push, Program[1].Op);
    EXPECT_TRUE(SameGuid(*Case.Second, Program[1].Guid));
    EXPECT_EQ(And, Program[2].Op);
    EXPECT_EQ(End, Program[3].Op);
  }
}

// The dispatcher may start the module only once every protocol it names is
// there.
TEST(StagedDepex, HoldsOnlyWithEveryProtocol) {
  static const EFI_GUID Unrelated = gEfiCpuIoProtocolGuid;
  for (const ModuleCase &Case : Modules) {
    SCOPED_TRACE(Case.Module);
    std::string Error;
    const std::vector<Instruction> Program = Decode(ReadFile(StagedDepex(Case.Module)), Error);
    ASSERT_EQ("", Error);
    if (Case.First == nullptr) {
      EXPECT_TRUE(Satisfied(Program, {}));
      continue;
    }
    EXPECT_FALSE(Satisfied(Program, {}));
    EXPECT_FALSE(Satisfied(Program, {&Unrelated}));
    if (Case.Second == nullptr) {
      EXPECT_TRUE(Satisfied(Program, {&Unrelated, Case.First}));
      continue;
    }
    EXPECT_FALSE(Satisfied(Program, {Case.First, &Unrelated}));
    EXPECT_FALSE(Satisfied(Program, {Case.Second}));
    EXPECT_TRUE(Satisfied(Program, {Case.Second, &Unrelated, Case.First}));
  }
}

// The decoder refuses what the dispatcher would not evaluate as intended, so
// a damaged file fails the checks above rather than passing them.
TEST(StagedDepex, DecoderRefusesMalformedExpressions) {
  std::vector<uint8_t> Good = ReadFile(StagedDepex("UsbPolicyDxe"));
  ASSERT_FALSE(Good.empty());
  struct {
    const char *Name;
    std::vector<uint8_t> Bytes;
  } const Cases[] = {
      {"empty", {}},
      {"no END", std::vector<uint8_t>(Good.begin(), Good.end() - 1)},
      {"bytes after END",
       [&] {
         auto B = Good;
         B.push_back(End);
         return B;
       }()},
      {"truncated GUID", std::vector<uint8_t>(Good.begin(), Good.begin() + 10)},
      {"AND of one operand", {Push, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, And, End}},
      {"two values left", {True, True, End}},
      {"BEFORE", {Before, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, End}},
  };
  for (const auto &Case : Cases) {
    std::string Error;
    EXPECT_TRUE(Decode(Case.Bytes, Error).empty()) << Case.Name;
    EXPECT_NE("", Error) << Case.Name;
  }
}

}  // namespace
