// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs one benchmark case, or one start-up path of the entry against the
// simulated firmware, a given number of times. Under
// valgrind --tool=callgrind --toggle-collect=<function> the collected
// instruction count divided by the repetitions is the cost of one call.
//   policy_instructions list
//   policy_instructions <case name> <repetitions>
//   policy_instructions entry-new-record|entry-take-over <repetitions>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>

#include "Cases.h"
#include "SimFirmware.h"
#include "driver/PolicyEntry.h"
#include "driver/PolicyMemory.h"
#include "driver/ServiceContext.h"
#include "Guid/SystemSetupVariable.h"

namespace {

int RunEntry(bool TakeOver, long Repetitions) {
  USB_POLICY_PROTOCOL Foreign = UsbPolicyBench::BuiltinRecord();
  for (long Round = 0; Round < Repetitions; ++Round) {
    gServiceContext = SERVICE_CONTEXT{};
    Sim::Firmware Firmware;
    std::vector<UINT8> Setup(SYSTEM_SETUP_DATA_SIZE, 0);
    Setup[26] = 1;
    Firmware.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, Setup);
    if (TakeOver) Firmware.AddProtocol(gUsbPolicyProtocolGuid, &Foreign);
    if (PolicyEntryPoint(Firmware.ImageHandle(), Firmware.SystemTable()) != EFI_SUCCESS) return 1;
  }
  return 0;
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc == 2 && std::strcmp(Argv[1], "list") == 0) {
    for (const UsbPolicyBench::Case &One : UsbPolicyBench::Cases)
      std::printf("%s %llu\n", One.Name, static_cast<unsigned long long>(One.EntriesScanned));
    return 0;
  }
  if (Argc != 3) {
    std::fprintf(stderr, "usage: %s list | <case> <repetitions>\n", Argv[0]);
    return 2;
  }
  const long Repetitions = std::atol(Argv[2]);
  if (std::strcmp(Argv[1], "entry-new-record") == 0) return RunEntry(false, Repetitions);
  if (std::strcmp(Argv[1], "entry-take-over") == 0) return RunEntry(true, Repetitions);
  for (const UsbPolicyBench::Case &One : UsbPolicyBench::Cases) {
    if (std::strcmp(One.Name, Argv[1]) != 0) continue;
    USB_POLICY_PROTOCOL Record = UsbPolicyBench::BuiltinRecord();
    USB_POLICY_PROTOCOL *volatile This = &Record;
    EFI_STATUS Sink = 0;
    for (long Round = 0; Round < Repetitions; ++Round) Sink ^= One.Run(This);
    std::printf("%llx\n", static_cast<unsigned long long>(Sink));
    return 0;
  }
  std::fprintf(stderr, "no case %s\n", Argv[1]);
  return 2;
}
