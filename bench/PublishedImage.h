// SPDX-License-Identifier: BSD-2-Clause-Patent
// A driver image as the benchmarks measure it: the built .efi file loaded
// into this process by the host image loader, its entry point run over the
// simulated firmware, and the record it published. The benchmarks then call
// the image's own code through the record's function pointers: the bytes
// that ship, not a host compilation of their sources.
#ifndef USB_POLICY_BENCH_PUBLISHED_IMAGE_H_
#define USB_POLICY_BENCH_PUBLISHED_IMAGE_H_

#include <cstring>
#include <string>
#include <vector>

#include "sim/SimFirmware.h"
#include "tools/inspect/ImageLoader.h"
#include "tools/inspect/PeImage.h"
#include "Guid/SystemSetupVariable.h"
#include "policy/Board.h"
#include "policy/BoardDescriptor.h"

namespace UsbPolicyBench {

// Sets up the firmware a new record is built in: the allocator and "System"
// with SetupEnable 1 and SetupSubOption 2.
inline void PrepareFirmware(Sim::Firmware &Firmware) {
  std::vector<UINT8> Setup(SYSTEM_SETUP_DATA_SIZE, 0);
  Setup[26] = 1;
  Setup[27] = 2;
  Firmware.PutVariable(SYSTEM_SETUP_VARIABLE_NAME, gSystemSetupVariableGuid, Setup);
}

// Whether the image file holds exactly one board descriptor, found by its
// signature as the tools find it; *Descriptor gets it.
inline bool DescriptorIn(const UsbPolicyInspect::Pe::Image &File, USB_POLICY_BOARD_DESCRIPTOR *Descriptor) {
  static constexpr UINT8 Signature[8] = USB_POLICY_BOARD_SIGNATURE;
  const std::vector<size_t> At =
      UsbPolicyInspect::Pe::ReadOnlyOccurrences(File, Signature, sizeof Signature, 8, sizeof *Descriptor);
  if (At.size() != 1) return false;
  std::memcpy(Descriptor, File.Bytes.data() + At[0], sizeof *Descriptor);
  return true;
}

// Whether the image was built for the board this program was compiled
// with, whose counts the cases' entries scanned come from.
inline bool BuiltForThisBoard(const USB_POLICY_BOARD_DESCRIPTOR &D) {
  for (unsigned Table = 0; Table < UsbPolicy::PolicyTable::Count; ++Table) {
    if (DescriptorCount(D, Table) != UsbPolicy::TableCounts[Table]) return false;
  }
  return D.CombineSubOption == UsbPolicy::CombineSubOption;
}

class PublishedImage {
 public:
  explicit PublishedImage(const std::string &Path) : File(UsbPolicyInspect::Pe::Load(Path)), Image(File) {
    if (!Image.Loaded()) {
      Why = Image.Error();
      return;
    }
    USB_POLICY_BOARD_DESCRIPTOR Descriptor;
    if (!DescriptorIn(File, &Descriptor) || !BuiltForThisBoard(Descriptor)) {
      Why = Path + " is not built for the board " USB_POLICY_BOARD_NAME;
      return;
    }
    PrepareFirmware(Firmware);
    const EFI_STATUS Status = Image.EntryPoint()(Firmware.ImageHandle(), Firmware.SystemTable());
    const std::vector<EFI_HANDLE> Handles = Firmware.HandlesWith(gUsbPolicyProtocolGuid);
    if (Status != EFI_SUCCESS || Handles.size() != 1) {
      Why = "the image's entry point published no record";
      return;
    }
    Published = static_cast<USB_POLICY_PROTOCOL *>(Firmware.InterfaceOn(Handles[0], gUsbPolicyProtocolGuid));
  }

  bool Ready() const { return Published != nullptr; }
  const std::string &Error() const { return Why; }
  USB_POLICY_PROTOCOL *Record() const { return Published; }
  const UsbPolicyInspect::LoadedImage &Loaded() const { return Image; }

 private:
  UsbPolicyInspect::Pe::Image File;
  UsbPolicyInspect::LoadedImage Image;
  Sim::Firmware Firmware;
  USB_POLICY_PROTOCOL *Published = nullptr;
  std::string Why;
};

}  // namespace UsbPolicyBench

#endif  // USB_POLICY_BENCH_PUBLISHED_IMAGE_H_
