// SPDX-License-Identifier: BSD-2-Clause-Patent
// demo_transcript: what the README's demo (scripts/demo.nsh) must print in
// the UEFI shell, for the configuration this build was made with.
//   demo_transcript <demo.nsh> <usbpolicy.man>
// Runs each usbpolicy command of the script through the shell tool's own
// code over a record whose operations are the independent model's (tests/
// model), with the configured tables and the setup bytes that
// QemuPlatformDxe writes, and prints the lines the transcript must hold, in
// order: each command as the shell echoes it, then its output. The shell's
// own commands of the script are answered as the shell answers them:
// %lasterror% with the last command's status, type with what that command
// wrote to a file, help (and -?, which the shell turns into help) with the
// man page's NAME line. Addresses are masked (WithoutAddress); check-demo.sh
// writes the target's transcript the same way.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PolicyFixture.h"
#include "ToolOutputFixture.h"
#include "model/PolicyModel.h"
#include "tools/usbpolicy/PolicyTool.h"

namespace {

// QemuPlatformDxe's "System": SetupEnable 1, SetupSubOption 2.
constexpr UINT8 PlatformSetupEnable = 1;
constexpr UINT8 PlatformSetupSubOption = 2;

// The record the demo's tool finds: the model, as the one published.
USB_POLICY_PROTOCOL *FindModel(void *Context, UINTN *HandleCount) {
  *HandleCount = 1;
  return static_cast<USB_POLICY_PROTOCOL *>(Context);
}

// Addresses print as "at <address>", and in the standard format the
// record's and the tables' address fields as "<address>", as check-demo.sh
// writes the target's.
std::string WithoutAddress(const std::string &Line) {
  const size_t At = Line.find(" at 0x");
  if (At != std::string::npos) return Line.substr(0, At) + " at <address>";
  if (Line.rfind("UsbPolicyRecord,\"0x", 0) == 0)
    return "UsbPolicyRecord,\"<address>" + Line.substr(Line.find('"', 17));
  if (Line.rfind("Table,\"", 0) == 0) {
    const size_t Last = Line.rfind(",\"");
    if (Line.compare(Last, 4, ",\"0x") == 0) return Line.substr(0, Last) + ",\"<address>\"";
  }
  return Line;
}

std::string ManName(const char *ManFile) {
  std::ifstream Man(ManFile);
  for (std::string Line; std::getline(Man, Line);) {
    if (Line.rfind(".SH NAME", 0) == 0 && std::getline(Man, Line)) return Line;
  }
  return "(no NAME section in " + std::string(ManFile) + ")";
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: %s <demo.nsh> <usbpolicy.man>\n", Argv[0]);
    return 2;
  }
  USB_POLICY_PROTOCOL Model =
      PolicyModel::ModelRecordOver(UsbPolicyTest::BuiltinRecord(PlatformSetupEnable, PlatformSetupSubOption));

  const std::string Name = ManName(Argv[2]);
  std::map<std::string, std::vector<std::string>> Files;
  UINTN LastStatus = 0;
  std::ifstream Script(Argv[1]);
  for (std::string Line; std::getline(Script, Line);) {
    // The shell skips blank lines and comments without echoing them.
    if (Line.empty() || Line[0] == '#') continue;
    std::printf("FS0:\\> %s\n", Line.c_str());
    std::istringstream Words(Line);
    std::vector<std::string> Argument;
    for (std::string Word; Words >> Word;) Argument.push_back(Word);
    if (Argument[0] == "help" || (Argument[0] == "usbpolicy" && Argument.size() == 2 && Argument[1] == "-?")) {
      std::printf("%s\n", Name.c_str());
      LastStatus = 0;
      continue;
    }
    if (Argument[0] == "echo") {
      for (UINTN Index = 1; Index < Argument.size(); ++Index) {
        if (Argument[Index] == "%lasterror%") {
          char Text[24];
          std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(LastStatus));
          Argument[Index] = Text;
        }
        std::printf("%s%s", Index > 1 ? " " : "", Argument[Index].c_str());
      }
      std::printf("\n");
      continue;
    }
    if (Argument[0] == "type") {
      for (const std::string &Written : Files[Argument[1]]) std::printf("%s\n", Written.c_str());
      LastStatus = 0;
      continue;
    }

    // A usbpolicy command, with its standard error perhaps sent to a file.
    std::string ErrorFile;
    std::vector<std::u16string> Wide;
    for (UINTN Index = 1; Index < Argument.size(); ++Index) {
      if (Argument[Index] == "2>" && Index + 1 < Argument.size()) {
        ErrorFile = Argument[++Index];
        continue;
      }
      Wide.emplace_back(Argument[Index].begin(), Argument[Index].end());
    }
    std::vector<const CHAR16 *> Arguments{u"usbpolicy"};
    for (const std::u16string &Word : Wide) Arguments.push_back(Word.c_str());

    std::vector<std::string> Out, Err;
    TextOut StandardOut(UsbPolicyTest::CollectLine, &Out), StandardError(UsbPolicyTest::CollectLine, &Err);
    const ToolHost Host = {FindModel, nullptr, &Model, nullptr, nullptr};
    LastStatus = RunCommandLine(Arguments.size(), Arguments.data(), StandardOut, StandardError, Host);
    for (std::string &Printed : Out) std::printf("%s\n", WithoutAddress(Printed).c_str());
    if (ErrorFile.empty()) {
      for (const std::string &Printed : Err) std::printf("%s\n", Printed.c_str());
    } else {
      Files[ErrorFile] = Err;
    }
  }
  return 0;
}
