// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/PeImage.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tools/inspect/Text.h"

namespace UsbPolicyInspect {
namespace Pe {
namespace {

// Reads PE headers in two stages: Parse collects the fields and stops at the first structural
// problem, and LoadProblem then judges whether the collected values describe an image that can be
// placed. Relocations are walked straight from the file's bytes through ReadRva, so they can be
// checked without building the memory image. Loaded and a ForEachRelocation call that changes
// memory belong after LoadProblem has returned an empty string.
constexpr uint32_t PageSize = 4096;
constexpr size_t CoffHeaderSize = 20;
constexpr size_t SectionHeaderSize = 40;
// The optional header of a PE32+ image up to its data directories.
constexpr size_t OptionalFixedSize = 112;
constexpr uint32_t MaximumDirectories = 16;
constexpr uint16_t MaximumSections = 96;
constexpr unsigned RelocationAbsolute = 0;
constexpr unsigned RelocationDir64 = 10;

// Length bytes at Rva as the loader lays the image out: the raw data of the
// section that holds them, zeros past it (and outside every section).
void ReadRva(const Image &I, uint64_t Rva, void *Into, size_t Length) {
  auto *Out = static_cast<uint8_t *>(Into);
  std::memset(Out, 0, Length);
  // Byte by byte, because a range may cross from one section into the next or from raw data into
  // the zeros after it.
  for (size_t Byte = 0; Byte < Length; ++Byte) {
    const uint64_t At = Rva + Byte;
    // The sum may pass 32 bits; casting it unchecked would wrap to a low address and read the
    // wrong section.
    const Section *S = At <= UINT32_MAX ? I.SectionAt(static_cast<uint32_t>(At)) : nullptr;
    if (S == nullptr) continue;
    const uint64_t InSection = At - S->VirtualAddress;
    if (InSection < S->RawSize && S->RawOffset + InSection < I.Bytes.size())
      Out[Byte] = I.Bytes[S->RawOffset + InSection];
  }
}

}  // namespace

const Section *Image::SectionAt(uint32_t Rva) const {
  for (const Section &S : Sections) {
    // Written as a subtraction because address plus size can wrap in 32 bits: 0xFFFFF000 + 0x2000
    // would give 0x1000. If sections overlap, the first in table order wins.
    if (Rva >= S.VirtualAddress && Rva - S.VirtualAddress < S.VirtualSize) return &S;
  }
  return nullptr;
}

std::vector<uint8_t> Image::Loaded() const {
  uint64_t End = SizeOfImage;
  for (const Section &S : Sections) {
    // Raw size counts here too, so the buffer can be longer than SizeOfImage: a section at 0x3000
    // with raw size 0x1200 needs 0x4200 bytes even if SizeOfImage is 0x4000.
    End = std::max<uint64_t>(End, uint64_t{S.VirtualAddress} + std::max(S.VirtualSize, S.RawSize));
  }
  // Bounds the allocation whatever sizes the headers claim.
  End = std::min<uint64_t>(End, MaximumImageSize);
  std::vector<uint8_t> Memory(End, 0);
  for (const Section &S : Sections) {
    // Raw bytes past VirtualSize are left out, and memory past RawSize keeps its zeros. The file's
    // headers are not copied, so their range stays zero as well.
    const uint64_t Length = std::min(S.VirtualSize, S.RawSize);
    if (uint64_t{S.VirtualAddress} + Length <= Memory.size() && uint64_t{S.RawOffset} + Length <= Bytes.size()) {
      std::memcpy(Memory.data() + S.VirtualAddress, Bytes.data() + S.RawOffset, Length);
    }
  }
  return Memory;
}

Image Parse(std::vector<uint8_t> Bytes) {
  Image I;
  I.Bytes = std::move(Bytes);
  if (I.Bytes.size() < 0x40 || I.Read<uint16_t>(0) != 0x5A4D) {
    I.HeaderProblem = "no PE image: no MZ header";
    return I;
  }
  const size_t Pe = I.Read<uint32_t>(0x3C);
  // The offset comes from the file unchecked; past the end Read gives 0, which fails this
  // comparison.
  if (I.Read<uint32_t>(Pe) != 0x00004550) {
    I.HeaderProblem = "no PE image: no PE signature at the offset the MZ header gives (" + Hex(Pe) + ")";
    return I;
  }
  const size_t Coff = Pe + 4;
  I.Machine = I.Read<uint16_t>(Coff);
  const uint16_t SectionCount = I.Read<uint16_t>(Coff + 2);
  const uint16_t OptionalSize = I.Read<uint16_t>(Coff + 16);
  I.Characteristics = I.Read<uint16_t>(Coff + 18);
  const size_t Optional = Coff + CoffHeaderSize;
  // These offsets are those of a PE32+ header. Magic is only recorded here, so with another magic
  // the fields below mean nothing until LoadProblem refuses the image.
  I.Magic = I.Read<uint16_t>(Optional);
  I.EntryPoint = I.Read<uint32_t>(Optional + 16);
  I.ImageBase = I.Read<uint64_t>(Optional + 24);
  I.SectionAlignment = I.Read<uint32_t>(Optional + 32);
  I.MajorImageVersion = I.Read<uint16_t>(Optional + 44);
  I.MinorImageVersion = I.Read<uint16_t>(Optional + 46);
  I.SizeOfImage = I.Read<uint32_t>(Optional + 56);
  I.SizeOfHeaders = I.Read<uint32_t>(Optional + 60);
  I.Subsystem = I.Read<uint16_t>(Optional + 68);
  I.DllCharacteristics = I.Read<uint16_t>(Optional + 70);
  const size_t Headers = Optional + OptionalSize;
  if (OptionalSize < OptionalFixedSize || Headers > I.Bytes.size()) {
    I.HeaderProblem = "the optional header (" + Hex(OptionalSize) + " bytes) is short or runs past the file";
    return I;
  }
  const uint32_t DirectoryCount = I.Read<uint32_t>(Optional + 108);
  // The count is limited before it is used for sizes. Sixteen directories need 112 + 8 * 16 = 240
  // bytes of optional header.
  if (DirectoryCount > MaximumDirectories || OptionalFixedSize + 8 * size_t{DirectoryCount} > OptionalSize) {
    I.HeaderProblem = "NumberOfRvaAndSizes " + Hex(DirectoryCount) + " does not fit the optional header";
    return I;
  }
  for (uint32_t Index = 0; Index < DirectoryCount; ++Index) {
    I.Directories.emplace_back(I.Read<uint32_t>(Optional + 112 + 8 * Index),
                               I.Read<uint32_t>(Optional + 116 + 8 * Index));
  }
  // The table follows the optional header's stated size, not the end of the directories.
  I.SectionTable = Headers;
  if (SectionCount > MaximumSections || Headers + SectionHeaderSize * SectionCount > I.Bytes.size()) {
    I.HeaderProblem = "the section table (" + std::to_string(SectionCount) + " sections) runs past the file";
    return I;
  }
  for (uint16_t Index = 0; Index < SectionCount; ++Index) {
    const size_t At = Headers + SectionHeaderSize * Index;
    Section S;
    // A name of 8 characters has no terminating zero, so the length is bounded at 8.
    S.Name.assign(reinterpret_cast<const char *>(I.Bytes.data() + At),
                  strnlen(reinterpret_cast<const char *>(I.Bytes.data() + At), 8));
    S.VirtualSize = I.Read<uint32_t>(At + 8);
    S.VirtualAddress = I.Read<uint32_t>(At + 12);
    S.RawSize = I.Read<uint32_t>(At + 16);
    S.RawOffset = I.Read<uint32_t>(At + 20);
    S.Characteristics = I.Read<uint32_t>(At + 36);
    I.Sections.push_back(S);
  }
  return I;
}

// A file that cannot be read ends up with the same "no MZ header" problem as one that is no PE
// file.
Image Load(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::vector<uint8_t> Bytes(std::istreambuf_iterator<char>(File), {});
  return Parse(std::move(Bytes));
}

std::string LoadProblem(const Image &I) {
  // This comes first because a failed Parse may have left later fields, directories or sections
  // unread.
  if (!I.HeaderProblem.empty()) return I.HeaderProblem;
  if (I.Magic != Pe32PlusMagic) return "not a PE32+ image (optional header magic " + Hex(I.Magic) + ")";
  if (I.Machine != MachineX64) return "not an x64 image (machine " + Hex(I.Machine) + ")";
  if (I.SizeOfImage == 0 || I.SizeOfImage > MaximumImageSize) {
    return "SizeOfImage " + Hex(I.SizeOfImage) + " is 0 or larger than " + Hex(MaximumImageSize);
  }
  const uint64_t SectionTableEnd = I.SectionTable + SectionHeaderSize * I.Sections.size();
  if (I.SizeOfHeaders < SectionTableEnd || I.SizeOfHeaders > I.Bytes.size() || I.SizeOfHeaders > I.SizeOfImage) {
    return "SizeOfHeaders " + Hex(I.SizeOfHeaders) + " does not cover the headers, or runs past the file or the image";
  }
  if (I.SectionAlignment == 0 || I.SectionAlignment % PageSize != 0) {
    return "SectionAlignment " + Hex(I.SectionAlignment) + " is no multiple of the page size";
  }
  // Sections in address order, page-aligned, after the headers, inside the
  // image, each with its raw data inside the file, none overlapping.
  uint64_t Previous = I.SizeOfHeaders;
  for (const Section &S : I.Sections) {
    const std::string Name = "section '" + Escaped(S.Name) + "'";
    // Start is 64 bits wide, so End cannot wrap.
    const uint64_t Start = S.VirtualAddress, End = Start + S.VirtualSize;
    if (Start % PageSize != 0) return Name + ": VirtualAddress " + Hex(Start) + " is not page-aligned";
    // One comparison enforces both order and separation, as Previous is the end of the headers or
    // of the last section. After a section ending at 0x2200, the next aligned start accepted is
    // 0x3000.
    if (Start < Previous) return Name + ": overlaps the headers or the section before it";
    if (End > I.SizeOfImage) return Name + ": runs past SizeOfImage " + Hex(I.SizeOfImage);
    // Only the bytes that would be copied must be in the file; raw size beyond VirtualSize is not
    // held against it.
    const uint64_t Copied = std::min(S.VirtualSize, S.RawSize);
    if (uint64_t{S.RawOffset} + Copied > I.Bytes.size()) return Name + ": its raw data runs past the file";
    Previous = End;
  }
  const Section *Entry = I.SectionAt(I.EntryPoint);
  if (Entry == nullptr || (Entry->Characteristics & SectionExecutable) == 0) {
    return "the entry point " + Hex(I.EntryPoint) + " is not in an executable section";
  }
  // A missing or empty relocation directory is accepted.
  if (I.Directories.size() > BaseRelocationDirectory) {
    const auto [Rva, Size] = I.Directories[BaseRelocationDirectory];
    if (Size != 0 && uint64_t{Rva} + Size > I.SizeOfImage) {
      return "the base relocation directory (" + Hex(Rva) + ", " + Hex(Size) + " bytes) runs past the image";
    }
  }
  // A walk with a fixup that does nothing checks every entry before anything is changed.
  return ForEachRelocation(I, [](uint32_t) {});
}

std::string ForEachRelocation(const Image &I, const std::function<void(uint32_t Target)> &Fixup) {
  if (I.Directories.size() <= BaseRelocationDirectory) return "";
  const auto [Rva, Size] = I.Directories[BaseRelocationDirectory];
  // Offset never passes Size, because each block is checked against what is left, so the
  // subtraction cannot wrap. Fewer than 8 trailing bytes are ignored.
  for (uint32_t Offset = 0; Size - Offset >= 8 && Offset < Size;) {
    uint32_t Block[2];  // the page's RVA and the block's size
    ReadRva(I, uint64_t{Rva} + Offset, Block, sizeof Block);
    const uint32_t Page = Block[0], BlockSize = Block[1];
    // A block smaller than its own header is refused; a size of 0 would otherwise keep the loop at
    // the same offset forever.
    if (BlockSize < 8 || BlockSize > Size - Offset) {
      return "malformed base relocation block at " + Hex(Offset) + " (" + Hex(BlockSize) + " bytes)";
    }
    for (uint32_t Item = 8; Item + 2 <= BlockSize; Item += 2) {
      uint16_t Entry = 0;
      ReadRva(I, uint64_t{Rva} + Offset + Item, &Entry, sizeof Entry);
      // Entry 0xA123 on page 0x2000 has type 10 and target 0x2123.
      const unsigned Type = Entry >> 12;
      const uint64_t Target = uint64_t{Page} + (Entry & 0xFFF);
      if (Type == RelocationAbsolute) continue;
      if (Type != RelocationDir64) return "unsupported base relocation type " + std::to_string(Type);
      // The first test keeps the subtraction from wrapping. With SizeOfImage 0x5000, 0x4FF8 is the
      // last target accepted.
      if (Target > I.SizeOfImage || I.SizeOfImage - Target < 8) {
        return "a base relocation's target " + Hex(Target) + " is not 8 bytes inside SizeOfImage " + Hex(I.SizeOfImage);
      }
      // Earlier targets have already been passed to Fixup when a later entry fails, so a caller
      // that cannot undo its changes should check the image first.
      Fixup(static_cast<uint32_t>(Target));
    }
    Offset += BlockSize;
  }
  return "";
}

std::vector<size_t> ReadOnlyOccurrences(const Image &I, const void *Pattern, size_t Length, size_t Alignment,
                                        size_t Room) {
  std::vector<size_t> Found;
  for (const Section &S : I.Sections) {
    if ((S.Characteristics & (SectionWritable | SectionExecutable)) != 0) continue;
    // Only what the file holds: a section's raw data may run short of it.
    if (S.RawOffset > I.Bytes.size()) continue;
    // VirtualSize limits the search too, as raw bytes past it are not part of the loaded section.
    const size_t Raw = std::min<size_t>({S.RawSize, S.VirtualSize, I.Bytes.size() - S.RawOffset});
    // Room <= Raw guards the subtraction in a section too small for a match. Alignment must not be
    // 0, or the loop would not advance. With Raw 0x48, Room 0x40 and Alignment 8, offsets 0 and 8
    // are tried.
    for (size_t At = 0; Room <= Raw && At <= Raw - Room; At += Alignment) {
      if (std::memcmp(I.Bytes.data() + S.RawOffset + At, Pattern, Length) == 0) Found.push_back(S.RawOffset + At);
    }
  }
  return Found;
}

}  // namespace Pe
}  // namespace UsbPolicyInspect
