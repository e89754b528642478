// SPDX-License-Identifier: BSD-2-Clause-Patent
// A PE32+ image file read into its headers and section table, for the
// image checks and the host loader. Reading never goes past the file: a
// field beyond its end reads as 0.
#ifndef USB_POLICY_TESTS_PE_IMAGE_H_
#define USB_POLICY_TESTS_PE_IMAGE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace UsbPolicyTest::Pe {

// Parses a PE32+ file into plain fields and a section list, which the address lookup and the
// memory layout then work from. Load goes from the DOS header to the PE signature, the headers,
// the directories and the section table. It reports no error: an unreadable file leaves Bytes
// empty, and one without the expected signatures keeps its bytes but has no sections, so callers
// must check.
constexpr uint16_t Pe32PlusMagic = 0x20B;
enum { ImportDirectory = 1, BaseRelocationDirectory = 5, DebugDirectory = 6 };

struct Section {
  std::string Name;
  uint32_t VirtualAddress, VirtualSize, Characteristics;
  uint32_t RawSize = 0, RawOffset = 0;
};

struct Image {
  std::vector<uint8_t> Bytes;
  uint16_t Machine = 0, Characteristics = 0, Magic = 0, Subsystem = 0, DllCharacteristics = 0;
  uint16_t MajorImageVersion = 0, MinorImageVersion = 0;
  uint32_t EntryPoint = 0, SectionAlignment = 0, SizeOfImage = 0, SizeOfHeaders = 0;
  uint64_t ImageBase = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Directories;
  std::vector<Section> Sections;

  template <typename T>
  T Read(size_t Offset) const {
    T Value{};
    // Copied because an offset need not be aligned for T. The bytes are taken in host order, so
    // the host must be little-endian like the file.
    if (Offset + sizeof(T) <= Bytes.size()) std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
    return Value;
  }

  const Section *SectionAt(uint32_t Rva) const {
    for (const Section &S : Sections) {
      // The end is exclusive and follows the virtual size: a section at 0x1000 of size 0x200 holds
      // 0x11FF but not 0x1200.
      if (Rva >= S.VirtualAddress && Rva < S.VirtualAddress + S.VirtualSize) return &S;
    }
    return nullptr;
  }

  // The image as the loader lays it out (before relocation): each section's
  // raw data at its address, zeros elsewhere.
  std::vector<uint8_t> Loaded() const {
    uint32_t End = 0;
    for (const Section &S : Sections) End = std::max(End, S.VirtualAddress + std::max(S.VirtualSize, S.RawSize));
    std::vector<uint8_t> Memory(End, 0);
    for (const Section &S : Sections) {
      // Raw data beyond the virtual size is file padding and stays out. With a virtual size of
      // 0x300 and a raw size of 0x200, 0x200 bytes are copied and 0x100 stay zero.
      const uint32_t Length = std::min(S.VirtualSize, S.RawSize);
      // A section whose data runs past the end of the file is left as zeros.
      if (S.RawOffset + uint64_t{Length} <= Bytes.size()) {
        std::memcpy(Memory.data() + S.VirtualAddress, Bytes.data() + S.RawOffset, Length);
      }
    }
    return Memory;
  }
};

inline Image Load(const std::string &Path) {
  Image I;
  std::ifstream File(Path, std::ios::binary);
  I.Bytes.assign(std::istreambuf_iterator<char>(File), {});
  if (I.Bytes.size() < 0x40 || I.Read<uint16_t>(0) != 0x5A4D) return I;
  const size_t Pe = I.Read<uint32_t>(0x3C);
  if (I.Read<uint32_t>(Pe) != 0x00004550) return I;
  const size_t Coff = Pe + 4;
  I.Machine = I.Read<uint16_t>(Coff);
  const uint16_t SectionCount = I.Read<uint16_t>(Coff + 2);
  const uint16_t OptionalSize = I.Read<uint16_t>(Coff + 16);
  I.Characteristics = I.Read<uint16_t>(Coff + 18);
  const size_t Optional = Coff + 20;
  // Stored but not checked, while the offsets below are those of PE32+, so a caller should compare
  // Magic before relying on them.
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
  const uint32_t DirectoryCount = I.Read<uint32_t>(Optional + 108);
  for (uint32_t Index = 0; Index < DirectoryCount; ++Index) {
    I.Directories.emplace_back(I.Read<uint32_t>(Optional + 112 + 8 * Index),
                               I.Read<uint32_t>(Optional + 116 + 8 * Index));
  }
  // The section table follows the optional header's declared size, not the last directory read.
  const size_t Headers = Optional + OptionalSize;
  for (uint16_t Index = 0; Index < SectionCount; ++Index) {
    const size_t At = Headers + 40 * Index;
    if (At + 40 > I.Bytes.size()) break;
    Section S;
    // An eight-character name fills its field without a terminator, hence the limit.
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

}  // namespace UsbPolicyTest::Pe

#endif  // USB_POLICY_TESTS_PE_IMAGE_H_
