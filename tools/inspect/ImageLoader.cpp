// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/ImageLoader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace UsbPolicyInspect {
namespace {

// Maps a PE32+ image into anonymous memory, rebases it and sets its page protections. Both
// constructors lead to Place, which copies the bytes in, then runs Relocate and, if that succeeds,
// Protect; Relocate must come first because it writes into pages that Protect may make read-only.
// A failure leaves its reason in Why, and Loaded() and EntryPoint() then report no image even if
// memory is already mapped.
constexpr unsigned RelocationAbsolute = 0;
constexpr unsigned RelocationDir64 = 10;
constexpr size_t PageSize = 4096;

int ProtectionOf(uint32_t Characteristics) {
  int Protection = PROT_READ;
  if (Characteristics & Pe::SectionWritable) Protection |= PROT_WRITE;
  if (Characteristics & Pe::SectionExecutable) Protection |= PROT_EXEC;
  return Protection;
}

}  // namespace

LoadedImage::LoadedImage(const std::string &Path) { Place(Pe::Load(Path)); }

LoadedImage::LoadedImage(const Pe::Image &File) { Place(File); }

void LoadedImage::Place(const Pe::Image &File) {
  if (File.Bytes.empty()) {
    Why = "no image (empty or unreadable file)";
    return;
  }
  Why = Pe::LoadProblem(File);
  if (!Why.empty()) return;

  void *Memory = mmap(nullptr, File.SizeOfImage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Memory == MAP_FAILED) {
    Why = "mmap failed";
    return;
  }
  // Base is set only once mmap has succeeded, so the destructor unmaps a real mapping, also after
  // a failed Relocate or Protect.
  Base = static_cast<uint8_t *>(Memory);
  Size = File.SizeOfImage;
  Entry = File.EntryPoint;
  // Each section's raw data at its address, and the headers in front (both
  // inside the image: LoadProblem checked).
  const std::vector<uint8_t> Laid = File.Loaded();
  std::memcpy(Base, Laid.data(), std::min(Laid.size(), Size));
  std::memcpy(Base, File.Bytes.data(), File.SizeOfHeaders);
  if (Relocate(File)) Protect(File);
}

// Base relocations: blocks of 16-bit entries (type in the top 4 bits)
// against a 4 KiB page, every block and every target inside the image.
bool LoadedImage::Relocate(const Pe::Image &File) {
  const auto [RelocationRva, RelocationSize] = File.Directories.size() > Pe::BaseRelocationDirectory
                                                   ? File.Directories[Pe::BaseRelocationDirectory]
                                                   : std::pair<uint32_t, uint32_t>{0, 0};
  const uint8_t *Relocations = Base + RelocationRva;
  // Unsigned arithmetic wraps, so adding Delta is also right when the memory lies below ImageBase.
  const uint64_t Delta = reinterpret_cast<uint64_t>(Base) - File.ImageBase;
  for (uint32_t Offset = 0; RelocationSize - Offset >= 8 && Offset < RelocationSize;) {
    uint32_t Page = 0, BlockSize = 0;
    std::memcpy(&Page, Relocations + Offset, 4);
    std::memcpy(&BlockSize, Relocations + Offset + 4, 4);
    // A size below 8 does not cover the block's own header, and 0 would keep Offset in place
    // forever.
    if (BlockSize < 8 || BlockSize > RelocationSize - Offset) {
      Why = "malformed relocation block";
      return false;
    }
    for (uint32_t Item = 8; Item + 2 <= BlockSize; Item += 2) {
      uint16_t Fixup = 0;
      std::memcpy(&Fixup, Relocations + Offset + Item, 2);
      const unsigned Type = Fixup >> 12;
      // For Page 0x2000, a Fixup of 0xA123 has type 10 and Target 0x2123. The sum is 64 bits wide
      // so that a Page near 4 GiB cannot wrap back into the image.
      const uint64_t Target = uint64_t{Page} + (Fixup & 0xFFF);
      if (Type == RelocationAbsolute) continue;
      if (Type != RelocationDir64) {
        Why = "unsupported relocation type " + std::to_string(Type);
        return false;
      }
      if (Target + 8 > Size) {
        Why = "relocation target outside the image";
        return false;
      }
      uint64_t Value = 0;
      std::memcpy(&Value, Base + Target, 8);
      Value += Delta;
      std::memcpy(Base + Target, &Value, 8);
    }
    Offset += BlockSize;
  }
  return true;
}

// Headers and gaps read-only, each section as its characteristics say
// (LoadProblem checked that sections are page-aligned and do not overlap).
bool LoadedImage::Protect(const Pe::Image &File) {
  if (mprotect(Base, Size, PROT_READ) != 0) {
    Why = "mprotect failed";
    return false;
  }
  for (const Pe::Section &S : File.Sections) {
    // Rounds up to whole pages: a VirtualSize of 0x1234 gives 0x2000. The min below keeps the last
    // section from reaching past Size.
    const size_t Length = (size_t{S.VirtualSize} + PageSize - 1) / PageSize * PageSize;
    if (Length == 0) continue;
    if (mprotect(Base + S.VirtualAddress, std::min(Length, Size - S.VirtualAddress), ProtectionOf(S.Characteristics)) !=
        0) {
      Why = "mprotect failed";
      return false;
    }
  }
  return true;
}

LoadedImage::~LoadedImage() {
  if (Base != nullptr) munmap(Base, Size);
}

bool LoadedImage::Contains(const void *Pointer) const {
  const auto *Byte = static_cast<const uint8_t *>(Pointer);
  return Base != nullptr && Byte >= Base && Byte < Base + Size;
}

EFI_IMAGE_ENTRY_POINT LoadedImage::EntryPoint() const {
  // Loaded() is asked rather than Base, which stays set after a failed relocation.
  return Loaded() ? reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Base + Entry) : nullptr;
}

}  // namespace UsbPolicyInspect
