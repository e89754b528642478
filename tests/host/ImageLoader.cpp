// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ImageLoader.h"

#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace UsbPolicyTest {
namespace {

constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr unsigned BaseRelocationDirectory = 5;
constexpr unsigned RelocationAbsolute = 0;
constexpr unsigned RelocationDir64 = 10;

template <typename T>
bool Read(const std::vector<uint8_t> &Bytes, size_t Offset, T &Value) {
  if (Offset > Bytes.size() || Bytes.size() - Offset < sizeof(T)) return false;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return true;
}

}  // namespace

LoadedImage::LoadedImage(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), {});
  uint32_t Pe = 0, Signature = 0, SizeOfImage = 0, SizeOfHeaders = 0, DirectoryCount = 0;
  uint16_t Sections = 0, OptionalSize = 0, Magic = 0;
  uint64_t PreferredBase = 0;
  if (!Read(Bytes, 0x3C, Pe) || !Read(Bytes, Pe, Signature) || Signature != 0x00004550) {
    Why = "no PE image: " + Path;
    return;
  }
  const size_t Coff = Pe + 4, Optional = Coff + 20;
  if (!Read(Bytes, Coff + 2, Sections) || !Read(Bytes, Coff + 16, OptionalSize) || !Read(Bytes, Optional, Magic) ||
      Magic != Pe32PlusMagic || !Read(Bytes, Optional + 16, Entry) || !Read(Bytes, Optional + 24, PreferredBase) ||
      !Read(Bytes, Optional + 56, SizeOfImage) || !Read(Bytes, Optional + 60, SizeOfHeaders) ||
      !Read(Bytes, Optional + 108, DirectoryCount) || SizeOfHeaders > Bytes.size() || SizeOfHeaders > SizeOfImage) {
    Why = "no PE32+ image: " + Path;
    return;
  }

  void *Memory = mmap(nullptr, SizeOfImage, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Memory == MAP_FAILED) {
    Why = "mmap failed";
    return;
  }
  Base = static_cast<uint8_t *>(Memory);
  Size = SizeOfImage;
  std::memcpy(Base, Bytes.data(), SizeOfHeaders);

  const size_t Headers = Optional + OptionalSize;
  for (uint16_t Index = 0; Index < Sections; ++Index) {
    const size_t At = Headers + 40 * Index;
    uint32_t VirtualSize = 0, VirtualAddress = 0, RawSize = 0, RawOffset = 0;
    if (!Read(Bytes, At + 8, VirtualSize) || !Read(Bytes, At + 12, VirtualAddress) || !Read(Bytes, At + 16, RawSize) ||
        !Read(Bytes, At + 20, RawOffset)) {
      Why = "truncated section table";
      return;
    }
    const uint32_t Copied = RawSize < VirtualSize ? RawSize : VirtualSize;
    if (VirtualAddress > Size || Size - VirtualAddress < VirtualSize || RawOffset > Bytes.size() ||
        Bytes.size() - RawOffset < Copied) {
      Why = "section outside the image";
      return;
    }
    std::memcpy(Base + VirtualAddress, Bytes.data() + RawOffset, Copied);
  }

  // Base relocations: blocks of 16-bit entries (type in the top 4 bits)
  // against a 4 KiB page.
  uint32_t RelocationRva = 0, RelocationSize = 0;
  if (DirectoryCount > BaseRelocationDirectory) {
    Read(Bytes, Optional + 112 + 8 * BaseRelocationDirectory, RelocationRva);
    Read(Bytes, Optional + 116 + 8 * BaseRelocationDirectory, RelocationSize);
  }
  const uint64_t Delta = reinterpret_cast<uint64_t>(Base) - PreferredBase;
  for (uint32_t Offset = 0; Offset + 8 <= RelocationSize;) {
    uint32_t Page = 0, BlockSize = 0;
    std::memcpy(&Page, Base + RelocationRva + Offset, 4);
    std::memcpy(&BlockSize, Base + RelocationRva + Offset + 4, 4);
    if (BlockSize < 8 || Offset + BlockSize > RelocationSize) {
      Why = "malformed relocation block";
      return;
    }
    for (uint32_t Item = 8; Item + 2 <= BlockSize; Item += 2) {
      uint16_t Fixup = 0;
      std::memcpy(&Fixup, Base + RelocationRva + Offset + Item, 2);
      const unsigned Type = Fixup >> 12;
      const uint32_t Target = Page + (Fixup & 0xFFF);
      if (Type == RelocationAbsolute) continue;
      if (Type != RelocationDir64 || Target + 8 > Size) {
        Why = "unsupported relocation";
        return;
      }
      uint64_t Value = 0;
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
  return Base != nullptr && Why.empty() ? reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Base + Entry) : nullptr;
}

}  // namespace UsbPolicyTest
