// SPDX-License-Identifier: BSD-2-Clause-Patent
// Builds small firmware inputs for the inspector's tests, laid out as the PI
// specification lays out volumes, files and sections (and as the platform
// build's flash image nests them: the driver's file in a volume inside an
// LZMA section inside a file of an outer volume). Each piece is bytes, so a
// test can damage any of them.
#ifndef USB_POLICY_TESTS_INSPECT_FIRMWARE_BUILDER_H_
#define USB_POLICY_TESTS_INSPECT_FIRMWARE_BUILDER_H_

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "uefi/FirmwareFileSystem.h"

namespace InspectTest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(File), {});
}

inline void Put(Bytes &Into, size_t At, const void *Value, size_t Size) {
  if (Into.size() < At + Size) Into.resize(At + Size);
  std::memcpy(Into.data() + At, Value, Size);
}
template <typename T>
void Put(Bytes &Into, size_t At, T Value) {
  Put(Into, At, &Value, sizeof Value);
}
inline void Append(Bytes &Into, const Bytes &More) { Into.insert(Into.end(), More.begin(), More.end()); }

inline void Put24(Bytes &Into, size_t At, uint32_t Value) {
  for (int Byte = 0; Byte < 3; ++Byte) Into[At + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
}

// ---- Sections ----

// A leaf section; Large gives it the 8-byte header with the extended size.
inline Bytes Section(uint8_t Type, const Bytes &Data, bool Large = false) {
  const size_t Header = Large ? 8 : 4;
  Bytes S(Header, 0);
  S[3] = Type;
  Put24(S, 0, Large ? 0xFFFFFFu : static_cast<uint32_t>(Header + Data.size()));
  if (Large) Put<uint32_t>(S, 4, static_cast<uint32_t>(Header + Data.size()));
  Append(S, Data);
  return S;
}

inline Bytes Ucs2(const std::string &Text) {
  Bytes Wide;
  for (const char C : Text) {
    Wide.push_back(static_cast<uint8_t>(C));
    Wide.push_back(0);
  }
  Wide.push_back(0);
  Wide.push_back(0);
  return Wide;
}

inline Bytes UserInterface(const std::string &Name) { return Section(EFI_SECTION_USER_INTERFACE, Ucs2(Name)); }

inline Bytes Version(uint16_t Build, const std::string &Text) {
  Bytes Data;
  Put<uint16_t>(Data, 0, Build);
  Append(Data, Ucs2(Text));
  return Section(EFI_SECTION_VERSION, Data);
}

// Sections one after the other, each 4-byte-aligned.
inline Bytes Sections(const std::vector<Bytes> &List) {
  Bytes All;
  for (const Bytes &One : List) {
    while (All.size() % 4 != 0) All.push_back(0);
    Append(All, One);
  }
  return All;
}

// An LZMA stream as EDK2 writes it: properties, the 64-bit decoded size,
// the data.
inline Bytes Lzma(const Bytes &Plain) {
  lzma_options_lzma Options;
  lzma_lzma_preset(&Options, 6);
  Options.dict_size = 1u << 20;
  lzma_stream Stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&Stream, &Options) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder");
  Bytes Out(Plain.size() + Plain.size() / 2 + 1024);
  Stream.next_in = Plain.data();
  Stream.avail_in = Plain.size();
  Stream.next_out = Out.data();
  Stream.avail_out = Out.size();
  if (lzma_code(&Stream, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
  Out.resize(Stream.total_out);
  lzma_end(&Stream);
  // The alone encoder writes an unknown size; EDK2's streams carry it.
  Put<uint64_t>(Out, 5, Plain.size());
  return Out;
}

// A GUID-defined section around Data (DataOffset right after the header).
inline Bytes Guided(const EFI_GUID &Definition, const Bytes &Data, uint16_t Attributes) {
  Bytes Fields;
  Put(Fields, 0, Definition);
  Put<uint16_t>(Fields, 16, 24);
  Put<uint16_t>(Fields, 18, Attributes);
  Append(Fields, Data);
  return Section(EFI_SECTION_GUID_DEFINED, Fields);
}

inline Bytes LzmaSection(const Bytes &InnerSections) {
  return Guided(gLzmaCustomDecompressGuid, Lzma(InnerSections), EFI_GUIDED_SECTION_PROCESSING_REQUIRED);
}

// ---- Files ----

struct FileOptions {
  uint8_t Type = 0x07;  // EFI_FV_FILETYPE_DRIVER
  uint8_t Attributes = 0;
  bool ErasePolarity = true;
};

// A file whose header and data checksums are right.
inline Bytes File(const EFI_GUID &Name, const Bytes &Data, FileOptions O = {}) {
  const bool Large = (O.Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
  const size_t Header = Large ? 32 : 24;
  Bytes F(Header, 0);
  Put(F, 0, Name);
  F[18] = O.Type;
  F[19] = O.Attributes;
  if (Large) {
    Put<uint64_t>(F, 24, Header + Data.size());
  } else {
    Put24(F, 20, static_cast<uint32_t>(Header + Data.size()));
  }
  uint8_t Sum = 0;
  for (const uint8_t Byte : F) Sum = static_cast<uint8_t>(Sum + Byte);
  F[16] = static_cast<uint8_t>(-Sum);
  if ((O.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
    uint8_t DataSum = 0;
    for (const uint8_t Byte : Data) DataSum = static_cast<uint8_t>(DataSum + Byte);
    F[17] = static_cast<uint8_t>(-DataSum);
  } else {
    F[17] = FFS_FIXED_CHECKSUM;
  }
  const uint8_t Valid = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  F[23] = O.ErasePolarity ? static_cast<uint8_t>(~Valid) : Valid;
  Append(F, Data);
  return F;
}

// Recomputes a file's header checksum after a test changed its header.
inline void FixFileHeader(Bytes &Volume, size_t At, size_t Header = 24) {
  Volume[At + 16] = 0;
  uint8_t Sum = 0;
  for (size_t Byte = 0; Byte < Header; ++Byte) {
    if (Byte != 17 && Byte != 23) Sum = static_cast<uint8_t>(Sum + Volume[At + Byte]);
  }
  Volume[At + 16] = static_cast<uint8_t>(-Sum);
}

// ---- Volumes ----

struct VolumeOptions {
  bool Ffs3 = false;
  bool ExtendedHeader = true;
  uint32_t BlockSize = 0x1000;
};

constexpr size_t VolumeHeaderLength = 72;  // the fixed part, one block map entry and the terminator

// Recomputes a volume header's checksum after a test changed it.
inline void FixVolumeHeader(Bytes &Volume, size_t At = 0) {
  const uint16_t Length = static_cast<uint16_t>(Volume[At + 48] | Volume[At + 49] << 8);
  Put<uint16_t>(Volume, At + 50, 0);
  uint16_t Sum = 0;
  for (size_t Word = 0; Word < Length; Word += 2)
    Sum = static_cast<uint16_t>(Sum + (Volume[At + Word] | Volume[At + Word + 1] << 8));
  Put<uint16_t>(Volume, At + 50, static_cast<uint16_t>(-Sum));
}

// A volume of Files, each 8-byte-aligned, where a file whose attributes ask
// for data alignment gets a pad file in front as needed; erased (0xFF) up
// to a whole number of blocks. Offsets: where each file landed.
inline Bytes Volume(const std::vector<Bytes> &Files, VolumeOptions O = {}, std::vector<size_t> *Offsets = nullptr) {
  Bytes V(VolumeHeaderLength, 0);
  Put(V, 16, O.Ffs3 ? gEfiFirmwareFileSystem3Guid : gEfiFirmwareFileSystem2Guid);
  Put<uint32_t>(V, 40, EFI_FVH_SIGNATURE);
  Put<uint32_t>(V, 44, 0x0004FEFF);  // erase polarity 1 among the usual attributes
  Put<uint16_t>(V, 48, VolumeHeaderLength);
  V[55] = EFI_FVH_REVISION;
  if (O.ExtendedHeader) {
    Put<uint16_t>(V, 52, VolumeHeaderLength);
    const EFI_GUID Name = {0x1234ABCD, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    Put(V, VolumeHeaderLength, Name);
    Put<uint32_t>(V, VolumeHeaderLength + 16, 20);
  }
  for (const Bytes &F : Files) {
    while (V.size() % 8 != 0) V.push_back(0xFF);
    const uint8_t Attributes = F[19];
    const size_t Header = (Attributes & FFS_ATTRIB_LARGE_FILE) != 0 ? 32 : 24;
    static const size_t Alignments[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
    const size_t Alignment = Alignments[(Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3];
    if ((V.size() + Header) % Alignment != 0) {
      size_t Pad = 24;
      while ((V.size() + Pad + Header) % Alignment != 0) Pad += 8;
      const EFI_GUID PadName = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
      FileOptions PadFile;
      PadFile.Type = EFI_FV_FILETYPE_FFS_PAD;
      Append(V, File(PadName, Bytes(Pad - 24, 0xFF), PadFile));
    }
    if (Offsets != nullptr) Offsets->push_back(V.size());
    Append(V, F);
  }
  while (V.size() % O.BlockSize != 0 || V.size() == 0) V.push_back(0xFF);
  Put<uint64_t>(V, 32, V.size());
  Put<uint32_t>(V, 56, static_cast<uint32_t>(V.size() / O.BlockSize));
  Put<uint32_t>(V, 60, O.BlockSize);
  FixVolumeHeader(V);
  return V;
}

// The platform build's shape: the driver's file in an inner volume, which
// lies in an LZMA section of a volume-image file of the outer volume; an
// FFS3 volume with a large file after it, as a flash image holds them.
struct Flash {
  Bytes Image;
  size_t OuterFile = 0;     // the outer volume's file that holds the LZMA section
  size_t SecondVolume = 0;  // where the second volume starts
};

inline Flash FlashWith(const Bytes &DriverFile) {
  const Bytes Inner = Volume({DriverFile});
  const Bytes Compressed = LzmaSection(
      Sections({Section(EFI_SECTION_RAW, Bytes(16, 0x5A)), Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Inner)}));
  const EFI_GUID OuterName = {0x9E21FD93, 0x9C72, 0x4C15, {0x8C, 0x4B, 0xE7, 0x7F, 0x1D, 0xB2, 0xD7, 0x92}};
  FileOptions VolumeImage;
  VolumeImage.Type = 0x0B;  // EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE
  std::vector<size_t> Offsets;
  Flash F;
  F.Image = Volume({File(OuterName, Compressed, VolumeImage)}, {}, &Offsets);
  F.OuterFile = Offsets[0];
  F.SecondVolume = F.Image.size();
  const EFI_GUID LargeName = {0x0BADF11E, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}};
  FileOptions LargeFile;
  LargeFile.Type = EFI_FV_FILETYPE_FREEFORM;
  LargeFile.Attributes = FFS_ATTRIB_LARGE_FILE | FFS_ATTRIB_CHECKSUM | 0x08;  // data aligned to 16
  VolumeOptions Ffs3;
  Ffs3.Ffs3 = true;
  Ffs3.ExtendedHeader = false;
  Append(F.Image, Volume({File(LargeName, Section(EFI_SECTION_RAW, Bytes(300, 0x11), true), LargeFile)}, Ffs3));
  return F;
}

// The driver's file: depex, PE32, user interface and version sections.
inline Bytes DriverFile(const EFI_GUID &Name, const Bytes &Image) {
  return File(Name, Sections({Section(EFI_SECTION_DXE_DEPEX, {0x08}), Section(EFI_SECTION_PE32, Image),
                              UserInterface("UsbPolicyDxe"), Version(7, "0.1.0")}));
}

}  // namespace InspectTest

#endif  // USB_POLICY_TESTS_INSPECT_FIRMWARE_BUILDER_H_
