// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/ImageLoader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace UsbPolicyInspect {
namespace {

constexpr size_t PageSize = 4096;

int ProtectionOf(uint32_t Characteristics) {
  int Protection = PROT_READ;
  if (Characteristics & Pe::SectionWritable) Protection |= PROT_WRITE;
  if (Characteristics & Pe::SectionExecutable) Protection |= PROT_EXEC;
  return Protection;
}

}  // namespace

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
  Base = static_cast<uint8_t *>(Memory);
  Size = File.SizeOfImage;
  Entry = File.EntryPoint;
  // Each section's raw data at its address, and the headers in front (both
  // inside the image: LoadProblem checked).
  const std::vector<uint8_t> Laid = File.Loaded();
  std::memcpy(Base, Laid.data(), std::min(Laid.size(), Size));
  std::memcpy(Base, File.Bytes.data(), File.SizeOfHeaders);
  Relocate(File);
  Protect(File);
}

// Base relocations, as Pe::ForEachRelocation reads them from the file
// (LoadProblem has checked every block and target).
void LoadedImage::Relocate(const Pe::Image &File) {
  const uint64_t Delta = reinterpret_cast<uint64_t>(Base) - File.ImageBase;
  Pe::ForEachRelocation(File, [&](uint32_t Target) {
    uint64_t Value = 0;
    std::memcpy(&Value, Base + Target, 8);
    Value += Delta;
    std::memcpy(Base + Target, &Value, 8);
  });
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

EFI_IMAGE_ENTRY_POINT LoadedImage::EntryPoint() const {
  // Loaded() is asked rather than Base, which stays set after a failed relocation.
  return Loaded() ? reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Base + Entry) : nullptr;
}

}  // namespace UsbPolicyInspect
