// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs the filter's code for callgrind to count, over the host tests' small
// USB world (tests/host/UsbFixture.h): an xHCI with a device at hub depth 1,
// 2 and 3 (a stick on a root port, a keyboard behind one hub, a stick behind
// two) and sixteen more sticks behind a hub of their own, so that the
// firmware holds 24 USB interfaces, as a well-populated machine does.
//   filter_decisions list
//   filter_decisions <case> <repetitions>
// A case is what the firmware's ConnectController asks of the filter for one
// interface (connect-allowed-N: Supported, and Start when Supported says
// yes; connect-refused-N: the same for an interface its port refuses, then
// Stop, outside the count) or one decision on its own (decide-N). The
// first line printed is the firmware calls one repetition made.
// bench/filter-instructions.sh runs this program under
//   valgrind --tool=callgrind --toggle-collect=MeasuredFilterWork
// and reports the instructions of every function inside the count and of
// the filter's own (filter/*.cpp), per repetition.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UsbFixture.h"
#include "filter/FilterDriver.h"
#include "filter/UsbDecision.h"
#include "uefi/DriverBinding.h"

namespace {

using UsbWorld::PolicyScript;

enum class Work { Decide, ConnectAllowed, ConnectRefused };

struct Bench {
  Bench() {
    World.PublishRecord();
    Xhci = World.AddController(0x14);
    Targets[0] = World.AddInterface(Xhci, {0x00}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50);
    World.AddInterface(Xhci, {0x01}, 0, 0x0409, 0x55AA, USB_CLASS_HUB, 0, 0);
    Targets[1] = World.AddInterface(Xhci, {0x01, 0x00}, 0, 0x0627, 0x0001, 0x03, 0x01, 0x01);
    World.AddInterface(Xhci, {0x01, 0x01}, 0, 0x0409, 0x55AA, USB_CLASS_HUB, 0, 0);
    Targets[2] = World.AddInterface(Xhci, {0x01, 0x01, 0x00}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50);
    World.AddInterface(Xhci, {0x02}, 0, 0x0409, 0x55AA, USB_CLASS_HUB, 0, 0);
    for (UINT8 Port = 0; Port < 16; ++Port) World.AddInterface(Xhci, {0x02, Port}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50);
    if (UsbPolicyFilterEntryPoint(World.ImageHandle(), World.SystemTable()) != EFI_SUCCESS) std::abort();
    Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(
        World.InterfaceOn(World.ImageHandle(), gEfiDriverBindingProtocolGuid));
  }

  // Each target's own port refused, or nothing listed.
  void RefuseTargets(bool Refuse) {
    World.Script = {};
    if (!Refuse) return;
    World.Script.Port = [](UINT16, const std::array<UINT8, 6> &Path) {
      const bool Own = Path[0] == 0x00 || (Path[0] == 0x01 && Path[1] != 0xFF && Path[1] != 0x01) ||
                       (Path[0] == 0x01 && Path[1] == 0x01 && Path[2] != 0xFF);
      return Own ? PolicyScript::Reply{EFI_SUCCESS, 0, 0} : PolicyScript::Reply{};
    };
  }

  UsbWorld::World World;
  EFI_HANDLE Xhci = nullptr;
  EFI_HANDLE Targets[3] = {};
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  UsbFilter::Decision Made;
};

struct Case {
  const char *Name;
  Work What;
  unsigned Depth;
};

const Case Cases[] = {
    {"decide-1", Work::Decide, 1},
    {"decide-2", Work::Decide, 2},
    {"decide-3", Work::Decide, 3},
    {"connect-allowed-1", Work::ConnectAllowed, 1},
    {"connect-allowed-2", Work::ConnectAllowed, 2},
    {"connect-allowed-3", Work::ConnectAllowed, 3},
    {"connect-refused-1", Work::ConnectRefused, 1},
    {"connect-refused-2", Work::ConnectRefused, 2},
    {"connect-refused-3", Work::ConnectRefused, 3},
};

EFI_STATUS Once(Bench &B, const Case &C) {
  EFI_HANDLE Handle = B.Targets[C.Depth - 1];
  if (C.What == Work::Decide) {
    const UsbFilter::Firmware Firmware = {B.World.Services(), B.World.ImageHandle()};
    UsbFilter::Decide(Firmware, Handle, UsbFilter::HandleKind::Interface, &B.World.UsbOf(Handle).Protocol,
                      UsbFilter::LocateRecord(Firmware), B.Made);
    return static_cast<EFI_STATUS>(B.Made.Result);
  }
  // As ConnectController asks a driver: Start only after Supported said yes.
  EFI_STATUS Status = B.Binding->Supported(B.Binding, Handle, nullptr);
  if (Status == EFI_SUCCESS) Status = B.Binding->Start(B.Binding, Handle, nullptr);
  return Status;
}

}  // namespace

// The function callgrind collects in; named in C so that the command line
// can name it.
extern "C" [[gnu::noinline]] EFI_STATUS MeasuredFilterWork(Bench &B, const Case &C, bool &Started) {
  const EFI_STATUS Status = Once(B, C);
  Started = C.What != Work::Decide && Status == EFI_SUCCESS;
  return Status;
}

int main(int Count, char **Arguments) {
  if (Count == 2 && std::strcmp(Arguments[1], "list") == 0) {
    for (const Case &C : Cases) std::printf("%s\n", C.Name);
    return 0;
  }
  if (Count != 3) {
    std::fprintf(stderr, "usage: filter_decisions list | <case> <repetitions>\n");
    return 2;
  }
  const Case *Chosen = nullptr;
  for (const Case &C : Cases) {
    if (std::strcmp(C.Name, Arguments[1]) == 0) Chosen = &C;
  }
  const long Repetitions = std::strtol(Arguments[2], nullptr, 10);
  if (Chosen == nullptr || Repetitions <= 0) {
    std::fprintf(stderr, "filter_decisions: no case '%s' or no repetitions\n", Arguments[1]);
    return 2;
  }
  Bench B;
  B.RefuseTargets(Chosen->What == Work::ConnectRefused);
  UINTN FirstCalls = 0;
  for (long Repetition = 0; Repetition < Repetitions; ++Repetition) {
    const UINTN Before = B.World.Firmware.CallLog().size();
    bool Started = false;
    MeasuredFilterWork(B, *Chosen, Started);
    if (Repetition == 0) FirstCalls = B.World.Firmware.CallLog().size() - Before;
    // Outside the count: let go of what Start took, for the next round, as
    // the bus driver asks (the filter declines an application's request).
    if (Started) {
      const EFI_TPL Old = B.World.Firmware.RaiseTpl(TPL_CALLBACK);
      B.Binding->Stop(B.Binding, B.Targets[Chosen->Depth - 1], 0, nullptr);
      B.World.Firmware.RestoreTpl(Old);
    }
    B.World.Script.Asked.clear();
  }
  std::printf("firmware-calls %llu\n", static_cast<unsigned long long>(FirstCalls));
  return 0;
}
