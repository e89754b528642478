// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shipped driver image, loaded into this process and run against the
// simulated firmware. A consumer may call through the published record at
// any moment, from a timer event at any TPL, so while the image rewrites the
// operation slots of a live record this test looks at them after every
// single instruction the image (and the firmware it calls) executes: each
// slot must hold either its old or its new pointer, never a mix, and the
// slots must change one at a time in slot order.
#include <signal.h>

#include <cstring>

#include "DriverFixture.h"
#include "tools/inspect/ImageLoader.h"

namespace {

using namespace UsbPolicyTest;
using UsbPolicyInspect::LoadedImage;

constexpr unsigned SlotCount = 6;
constexpr unsigned AllNew = (1u << SlotCount) - 1;

// What the observer saw; written only by the SIGTRAP handler while the
// image runs, read by the test afterwards.
struct SlotWatch {
  const volatile UINT64 *Slots = nullptr;
  UINT64 Old[SlotCount] = {};
  UINT64 New[SlotCount] = {};
  unsigned State = 0;  // bit i: slot i holds its new pointer
  unsigned Torn = 0;   // instruction boundaries at which a slot held neither
  UINT64 TornValue = 0;
  unsigned Steps = 0;
  unsigned Sequence[64] = {};  // every distinct state, in order
  unsigned Length = 0;
};
SlotWatch gWatch;

void Observe(int, siginfo_t *, void *) {
  SlotWatch &W = gWatch;
  ++W.Steps;
  unsigned State = 0;
  for (unsigned Slot = 0; Slot < SlotCount; ++Slot) {
    const UINT64 Value = W.Slots[Slot];
    if (Value == W.New[Slot]) {
      State |= 1u << Slot;
    } else if (Value != W.Old[Slot]) {
      if (W.Torn++ == 0) W.TornValue = Value;
      return;
    }
  }
  if (State != W.State && W.Length < sizeof W.Sequence / sizeof W.Sequence[0]) W.Sequence[W.Length++] = State;
  W.State = State;
}

// Runs the image's entry with the trap flag set: the CPU raises SIGTRAP
// after every instruction until the flag is cleared again.
EFI_STATUS SteppedEntry(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE Image, EFI_SYSTEM_TABLE *System) {
  struct sigaction Action = {}, Previous = {};
  Action.sa_sigaction = Observe;
  Action.sa_flags = SA_SIGINFO;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGTRAP, &Action, &Previous);
  __asm__ volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
  const EFI_STATUS Status = Entry(Image, System);
  __asm__ volatile("pushfq\n\tandq $~0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
  sigaction(SIGTRAP, &Previous, nullptr);
  return Status;
}

// The states a record passes through when its slots are written one whole
// pointer at a time, slot 0 first: 000001, 000011, ..., 111111.
std::vector<unsigned> InSlotOrder() {
  std::vector<unsigned> States;
  for (unsigned Slot = 0; Slot < SlotCount; ++Slot) States.push_back((2u << Slot) - 1);
  return States;
}

// ...and back, when the old pointers are put back in the same order.
std::vector<unsigned> AndRestoredInSlotOrder() {
  std::vector<unsigned> States = InSlotOrder();
  for (unsigned Slot = 0; Slot < SlotCount; ++Slot) States.push_back(AllNew & ~((2u << Slot) - 1));
  return States;
}

TEST(ShippedImage, RewritesTheSlotsOfALiveRecordWholeAndInSlotOrder) {
  struct {
    const char *Name;
    bool ReinstallFails;
    EFI_STATUS Status;
    std::vector<unsigned> States;
  } const Cases[] = {
      {"take-over", false, EFI_SUCCESS, InSlotOrder()},
      {"failed reinstallation puts the old slots back", true, EFI_ACCESS_DENIED, AndRestoredInSlotOrder()},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    LoadedImage Fresh(
        UsbPolicyInspect::Pe::Load(USB_POLICY_DRIVER_IMAGE));  // the image's globals start zeroed for each load
    ASSERT_TRUE(Fresh.Loaded()) << Fresh.Error();
    Sim::Firmware Firmware;
    ForeignProducer Foreign;
    // Distinct old pointers in every slot, so that every byte of a slot
    // tells old from new.
    UINT64 *Slots = reinterpret_cast<UINT64 *>(&Foreign.Record);
    for (unsigned Slot = 0; Slot < SlotCount; ++Slot) Slots[Slot] = 0x00007F1234560000ULL + 0x1111 * (Slot + 1);
    Firmware.AddProtocol(gUsbPolicyProtocolGuid, &Foreign.Record);
    if (Case.ReinstallFails) Firmware.Fail(Sim::Call::ReinstallProtocolInterface, EFI_ACCESS_DENIED);

    gWatch = SlotWatch{};
    gWatch.Slots = Slots;
    std::memcpy(gWatch.Old, Slots, sizeof gWatch.Old);
    // The new pointers are the image's own operations; find them by a
    // plain run of a second load against a second record.
    {
      LoadedImage Probe(UsbPolicyInspect::Pe::Load(USB_POLICY_DRIVER_IMAGE));
      Sim::Firmware ProbeFirmware;
      ForeignProducer ProbeRecord;
      ProbeFirmware.AddProtocol(gUsbPolicyProtocolGuid, &ProbeRecord.Record);
      ASSERT_STATUS(EFI_SUCCESS, Probe.EntryPoint()(ProbeFirmware.ImageHandle(), ProbeFirmware.SystemTable()));
      const UINT64 *ProbeSlots = reinterpret_cast<const UINT64 *>(&ProbeRecord.Record);
      for (unsigned Slot = 0; Slot < SlotCount; ++Slot) {
        const UINT64 Offset = ProbeSlots[Slot] - reinterpret_cast<UINT64>(Probe.ImageBase());
        ASSERT_LT(Offset, Probe.ImageSize()) << "slot " << Slot << " points into the image";
        gWatch.New[Slot] = Offset + reinterpret_cast<UINT64>(Fresh.ImageBase());
      }
    }
    Sim::Firmware::Current = &Firmware;

    const EFI_STATUS Status = SteppedEntry(Fresh.EntryPoint(), Firmware.ImageHandle(), Firmware.SystemTable());
    EXPECT_STATUS(Case.Status, Status);
    EXPECT_GT(gWatch.Steps, 100u) << "the entry ran single-stepped";
    EXPECT_EQ(0u, gWatch.Torn) << "a consumer saw a slot holding 0x" << std::hex << gWatch.TornValue
                               << ", neither its old nor its new pointer";
    EXPECT_EQ(Case.States, std::vector<unsigned>(gWatch.Sequence, gWatch.Sequence + gWatch.Length))
        << "states as bit masks of the slots holding the image's operations";
  }
}

}  // namespace
