// SPDX-License-Identifier: BSD-2-Clause-Patent
// Loads a PE32+ EFI image into this process as firmware would: sections at
// their virtual addresses in fresh zeroed memory, base relocations applied
// for wherever the memory landed, and then each section protected as its
// characteristics say (code read and execute, data read and write, the rest
// read-only). The image's code then runs on the host against the simulated
// firmware: the real bytes that ship, not a host compilation of their
// sources. Used by the tests and by the inspector's confined run.
#ifndef USB_POLICY_TOOLS_INSPECT_IMAGE_LOADER_H_
#define USB_POLICY_TOOLS_INSPECT_IMAGE_LOADER_H_

#include <cstdint>
#include <string>

#include "tools/inspect/PeImage.h"
#include "uefi/UefiSpec.h"

namespace UsbPolicyInspect {

class LoadedImage {
 public:
  // Empty (Loaded() false, Error() says why) when the file is no PE32+
  // image this loader can place (Pe::LoadProblem, which checks the
  // relocations too).
  explicit LoadedImage(const Pe::Image &File);
  ~LoadedImage();
  LoadedImage(const LoadedImage &) = delete;
  LoadedImage &operator=(const LoadedImage &) = delete;

  bool Loaded() const { return Base != nullptr && Why.empty(); }
  const std::string &Error() const { return Why; }
  uint8_t *ImageBase() const { return Base; }
  size_t ImageSize() const { return Size; }

  EFI_IMAGE_ENTRY_POINT EntryPoint() const;

 private:
  void Place(const Pe::Image &File);
  void Relocate(const Pe::Image &File);
  bool Protect(const Pe::Image &File);

  uint8_t *Base = nullptr;
  size_t Size = 0;
  uint32_t Entry = 0;
  std::string Why;
};

}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_IMAGE_LOADER_H_
