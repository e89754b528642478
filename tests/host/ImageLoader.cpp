// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ImageLoader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "PeImage.h"

namespace UsbPolicyTest {
namespace {

constexpr unsigned RelocationAbsolute = 0;
constexpr unsigned RelocationDir64 = 10;

}  // namespace

// Failures are recorded in Why rather than thrown. Once Base is set, a later failure still leaves
// the mapping to the destructor, while EntryPoint returns null.
LoadedImage::LoadedImage(const std::string &Path) {
  const Pe::Image File = Pe::Load(Path);
  // The header copy below relies on both size checks: one bounds its source, the other its
  // destination.
  if (File.Magic != Pe::Pe32PlusMagic || File.SizeOfHeaders > File.Bytes.size() ||
      File.SizeOfHeaders > File.SizeOfImage) {
    Why = "no PE32+ image: " + Path;
    return;
  }
  for (const Pe::Section &S : File.Sections) {
    const uint32_t Copied = std::min(S.RawSize, S.VirtualSize);
    // Subtracting after the first comparison avoids a sum that could wrap: 0x1000 + 0xFFFFF000 is
    // 0 in 32 bits.
    if (S.VirtualAddress > File.SizeOfImage || File.SizeOfImage - S.VirtualAddress < S.VirtualSize ||
        S.RawOffset > File.Bytes.size() || File.Bytes.size() - S.RawOffset < Copied) {
      Why = "section outside the image";
      return;
    }
  }

  // Anonymous pages start zeroed, so bytes no section fills read as zero. The kernel picks the
  // address, hence the relocations.
  void *Memory =
      mmap(nullptr, File.SizeOfImage, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Memory == MAP_FAILED) {
    Why = "mmap failed";
    return;
  }
  Base = static_cast<uint8_t *>(Memory);
  Size = File.SizeOfImage;
  Entry = File.EntryPoint;
  // Each section's raw data at its address, and the headers in front.
  const std::vector<uint8_t> Laid = File.Loaded();
  std::memcpy(Base, Laid.data(), std::min<size_t>(Laid.size(), Size));
  std::memcpy(Base, File.Bytes.data(), File.SizeOfHeaders);

  // Base relocations: blocks of 16-bit entries (type in the top 4 bits)
  // against a 4 KiB page.
  const auto [RelocationRva, RelocationSize] = File.Directories.size() > Pe::BaseRelocationDirectory
                                                   ? File.Directories[Pe::BaseRelocationDirectory]
                                                   : std::pair<uint32_t, uint32_t>{0, 0};
  // Unsigned wraparound makes this work even when the mapping lies below the preferred base.
  const uint64_t Delta = reinterpret_cast<uint64_t>(Base) - File.ImageBase;
  for (uint32_t Offset = 0; Offset + 8 <= RelocationSize;) {
    uint32_t Page = 0, BlockSize = 0;
    std::memcpy(&Page, Base + RelocationRva + Offset, 4);
    std::memcpy(&BlockSize, Base + RelocationRva + Offset + 4, 4);
    // A block counts its own 8-byte header; a size of 0 would keep the loop from advancing.
    if (BlockSize < 8 || Offset + BlockSize > RelocationSize) {
      Why = "malformed relocation block";
      return;
    }
    for (uint32_t Item = 8; Item + 2 <= BlockSize; Item += 2) {
      uint16_t Fixup = 0;
      std::memcpy(&Fixup, Base + RelocationRva + Offset + Item, 2);
      // For page 0x2000, entry 0xA018 gives type 10 and target 0x2018.
      const unsigned Type = Fixup >> 12;
      const uint32_t Target = Page + (Fixup & 0xFFF);
      if (Type == RelocationAbsolute) continue;
      if (Type != RelocationDir64 || Target + 8 > Size) {
        Why = "unsupported relocation";
        return;
      }
      uint64_t Value = 0;
      // Copied bytewise because a target need not be 8-byte aligned.
      std::memcpy(&Value, Base + Target, 8);
      Value += Delta;
      std::memcpy(Base + Target, &Value, 8);
    }
    Offset += BlockSize;
  }
  if (Entry >= Size) Why = "entry point outside the image";
}

LoadedImage::~LoadedImage() {
  if (Base != nullptr) munmap(Base, Size);
}

bool LoadedImage::Contains(const void *Pointer) const {
  const auto *Byte = static_cast<const uint8_t *>(Pointer);
  return Base != nullptr && Byte >= Base && Byte < Base + Size;
}

EFI_IMAGE_ENTRY_POINT LoadedImage::EntryPoint() const {
  // Base alone is not enough: after a failed relocation the image is mapped but only partly
  // adjusted.
  return Base != nullptr && Why.empty() ? reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Base + Entry) : nullptr;
}

}  // namespace UsbPolicyTest
