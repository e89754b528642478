// SPDX-License-Identifier: BSD-2-Clause-Patent
// A PE32+ image file read into its headers and section table: for the image
// checks, the host loader and the inspector, which reads images it does not
// trust. Reading never goes past the file (a field beyond its end reads as
// 0), and LoadProblem says whether the headers describe an image that can be
// laid out and relocated without reading or writing outside it.
#ifndef USB_POLICY_TOOLS_INSPECT_PE_IMAGE_H_
#define USB_POLICY_TOOLS_INSPECT_PE_IMAGE_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace UsbPolicyInspect {
namespace Pe {

constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr uint16_t MachineX64 = 0x8664;
enum { ImportDirectory = 1, BaseRelocationDirectory = 5, DebugDirectory = 6 };
// Section characteristics.
constexpr uint32_t SectionExecutable = 0x20000000;
constexpr uint32_t SectionWritable = 0x80000000;

// The largest image the loader places (the driver is a few pages).
constexpr uint32_t MaximumImageSize = 64u << 20;

struct Section {
  std::string Name;  // as the file holds it: up to 8 bytes, any of them
  uint32_t VirtualAddress = 0, VirtualSize = 0, Characteristics = 0;
  uint32_t RawSize = 0, RawOffset = 0;
};

struct Image {
  std::vector<uint8_t> Bytes;
  uint16_t Machine = 0, Characteristics = 0, Magic = 0, Subsystem = 0, DllCharacteristics = 0;
  uint16_t MajorImageVersion = 0, MinorImageVersion = 0;
  uint32_t EntryPoint = 0, SectionAlignment = 0, SizeOfImage = 0, SizeOfHeaders = 0;
  uint64_t ImageBase = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Directories;  // RVA and size of each data directory
  std::vector<Section> Sections;
  // Where the section table starts in the file, and why the headers could
  // not be read (empty when they were).
  size_t SectionTable = 0;
  std::string HeaderProblem;

  template <typename T>
  T Read(size_t Offset) const {
    T Value{};
    if (Offset <= Bytes.size() && Bytes.size() - Offset >= sizeof(T))
      std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
    return Value;
  }

  // The section whose memory holds Rva, or NULL.
  const Section *SectionAt(uint32_t Rva) const;

  // The image as the loader lays it out (before relocation): each section's
  // raw data at its address, zeros elsewhere, SizeOfImage bytes in all. Only
  // for an image without a LoadProblem.
  std::vector<uint8_t> Loaded() const;
};

// Reads the headers of the PE file in Bytes (HeaderProblem says what is
// missing when they cannot be read).
Image Parse(std::vector<uint8_t> Bytes);
// The same for a file; an unreadable file gives an image without bytes.
Image Load(const std::string &Path);

// Empty when the image is a PE32+ image for x64 that the loader can place:
// headers, sections and the relocation directory inside the file and the
// image, sections page-aligned and not overlapping, the entry point in an
// executable section, every base relocation sound (ForEachRelocation).
// Otherwise what is wrong, naming the field (names as Escaped gives them).
std::string LoadProblem(const Image &I);

// Walks the base relocations as the file holds them: blocks of 16-bit
// entries (type in the top 4 bits) against a 4 KiB page, each block inside
// the directory, only absolute (padding) and 64-bit entries, and each
// 64-bit target's 8 bytes inside SizeOfImage. Calls Fixup with the RVA of
// each 64-bit target and returns "", or stops at the first that is not so
// and returns why. The directory's bytes are read from the sections' raw
// data (zeros past it, as the loader lays them out).
std::string ForEachRelocation(const Image &I, const std::function<void(uint32_t Target)> &Fixup);

// The file offsets at which Pattern's Length bytes occur in the raw data of
// the image's read-only sections (neither writable nor executable), at
// offsets from the section's start that are multiples of Alignment, with at
// least Room bytes (Room >= Length) of the section's data from there on.
std::vector<size_t> ReadOnlyOccurrences(const Image &I, const void *Pattern, size_t Length, size_t Alignment,
                                        size_t Room);

}  // namespace Pe
}  // namespace UsbPolicyInspect

#endif  // USB_POLICY_TOOLS_INSPECT_PE_IMAGE_H_
