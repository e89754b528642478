// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs a driver image's code for callgrind to count: a benchmark case called
// a given number of times through the record the image published, or the
// image's entry point over the simulated firmware.
//   image_instructions <image.efi> list | list-per-entry
//   image_instructions <image.efi> <case> <calls>
//   image_instructions <image.efi> entry-new-record|entry-take-over
// The first line printed is "image <first> <end>": the addresses the image
// occupies in this run. scripts/bench.sh runs this program under
//   valgrind --tool=callgrind --toggle-collect=MeasuredCalls (or MeasuredEntry)
//            --dump-instr=yes --compress-pos=no
// and sums the instructions whose addresses lie in that range: exactly the
// instructions the image executed, with nothing of this program's own loop
// or of the simulated firmware (the image has no symbols in this process,
// so callgrind cannot tell its code apart by name).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Cases.h"
#include "PublishedImage.h"

// The functions callgrind collects in; named in C so that the command line
// can name them.
extern "C" [[gnu::noinline]] EFI_STATUS MeasuredCalls(const UsbPolicyBench::Case &One, USB_POLICY_PROTOCOL *Record,
                                                      long Calls) {
  EFI_STATUS Status = 0;
  for (long Call = 0; Call < Calls; ++Call) Status = One.Run(Record);
  return Status;
}

extern "C" [[gnu::noinline]] EFI_STATUS MeasuredEntry(EFI_IMAGE_ENTRY_POINT Entry, Sim::Firmware &Firmware) {
  return Entry(Firmware.ImageHandle(), Firmware.SystemTable());
}

namespace {

void PrintRange(const UsbPolicyInspect::LoadedImage &Image) {
  const auto First = reinterpret_cast<unsigned long long>(Image.ImageBase());
  std::printf("image 0x%llx 0x%llx\n", First, First + Image.ImageSize());
}

template <size_t Count>
void List(const UsbPolicyBench::Case (&Table)[Count]) {
  for (const UsbPolicyBench::Case &One : Table)
    std::printf("%s %llu %llu\n", One.Name, static_cast<unsigned long long>(One.EntriesScanned),
                static_cast<unsigned long long>(One.CheckInstructions));
}

const UsbPolicyBench::Case *Named(const char *Name) {
  for (const UsbPolicyBench::Case &One : UsbPolicyBench::Cases)
    if (std::strcmp(One.Name, Name) == 0) return &One;
  for (const UsbPolicyBench::Case &One : UsbPolicyBench::PerEntryCases)
    if (std::strcmp(One.Name, Name) == 0) return &One;
  return nullptr;
}

int RunEntry(const char *Path, bool TakeOver) {
  UsbPolicyInspect::LoadedImage Image(UsbPolicyInspect::Pe::Load(Path));
  if (!Image.Loaded()) {
    std::fprintf(stderr, "%s\n", Image.Error().c_str());
    return 1;
  }
  Sim::Firmware Firmware;
  UsbPolicyBench::PrepareFirmware(Firmware);
  USB_POLICY_PROTOCOL Foreign{};
  if (TakeOver) Firmware.AddProtocol(gUsbPolicyProtocolGuid, &Foreign);
  PrintRange(Image);
  const EFI_STATUS Status = MeasuredEntry(Image.EntryPoint(), Firmware);
  std::printf("status 0x%llx\n", static_cast<unsigned long long>(Status));
  return Status == EFI_SUCCESS ? 0 : 1;
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc < 3) {
    std::fprintf(stderr,
                 "usage: %s <image.efi> list | list-per-entry | <case> <calls> | entry-new-record | entry-take-over\n",
                 Argv[0]);
    return 2;
  }
  const char *Path = Argv[1];
  const char *What = Argv[2];
  if (std::strcmp(What, "list") == 0) {
    List(UsbPolicyBench::Cases);
    return 0;
  }
  if (std::strcmp(What, "list-per-entry") == 0) {
    List(UsbPolicyBench::PerEntryCases);
    return 0;
  }
  if (std::strcmp(What, "entry-new-record") == 0) return RunEntry(Path, false);
  if (std::strcmp(What, "entry-take-over") == 0) return RunEntry(Path, true);
  const UsbPolicyBench::Case *One = Named(What);
  if (One == nullptr) {
    std::fprintf(stderr, "no case %s\n", What);
    return 2;
  }
  UsbPolicyBench::PublishedImage Published(Path);
  if (!Published.Ready()) {
    std::fprintf(stderr, "%s\n", Published.Error().c_str());
    return 1;
  }
  PrintRange(Published.Loaded());
  const EFI_STATUS Status = MeasuredCalls(*One, Published.Record(), Argc > 3 ? std::atol(Argv[3]) : 1);
  std::printf("status 0x%llx\n", static_cast<unsigned long long>(Status));
  return 0;
}
