// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/FirmwareFiles.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/inspect/Text.h"
#include "uefi/FirmwareFileSystem.h"

namespace UsbPolicyInspect {
namespace {

using Bytes = std::span<const uint8_t>;

const EFI_GUID &FileSystem2 = gEfiFirmwareFileSystem2Guid;
const EFI_GUID &FileSystem3 = gEfiFirmwareFileSystem3Guid;
const EFI_GUID &LzmaSection = gLzmaCustomDecompressGuid;

// The block map is a variable-length array at the end of the header, so the fixed part stops where
// it begins. WalkVolume reads the map from this offset.
constexpr size_t VolumeFixedSize = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
constexpr size_t LzmaHeaderSize = 13;  // 5 property bytes and the 64-bit size
// Counts files over the whole walk, those of nested volumes included, because they all land in the
// one Result.Files.
constexpr size_t MaximumFiles = 65536;
constexpr size_t MaximumNameLength = 128;

// A field of a structure at At; the caller has checked that it lies inside.
template <typename T>
T Field(Bytes Data, size_t At) {
  // Copies with memcpy because firmware structures sit at arbitrary byte offsets. A read that
  // doesn't fit gives zero instead of touching memory outside Data, and some callers lean on that:
  // WalkFirmware looks for the signature before it knows the input is long enough, and WalkGuided
  // reads its fields before checking the section's size. The bounds test subtracts rather than
  // adds so that a huge At can't wrap.
  T Value{};
  if (At <= Data.size() && Data.size() - At >= sizeof(T)) std::memcpy(&Value, Data.data() + At, sizeof(T));
  return Value;
}

uint32_t Size24(Bytes Data, size_t At) {
  // Little-endian: the bytes 34 12 00 give 0x1234.
  return uint32_t{Field<uint8_t>(Data, At)} | uint32_t{Field<uint8_t>(Data, At + 1)} << 8 |
         uint32_t{Field<uint8_t>(Data, At + 2)} << 16;
}

// Works for an alignment that isn't a power of two as well, but not for 0. AlignUp(0x4D, 8) is
// 0x50, and an aligned value stays as it is.
constexpr size_t AlignUp(size_t Value, size_t Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }

// UCS-2 text as printable ASCII ('?' for anything else), up to its NUL.
std::string Narrow(Bytes Data) {
  std::string Text;
  // Stops at the NUL, at the end of the data or at MaximumNameLength characters, whichever comes
  // first, so a missing terminator is harmless. An odd last byte is ignored.
  for (size_t At = 0; At + 1 < Data.size() && Text.size() < MaximumNameLength; At += 2) {
    const uint16_t Character = Field<uint16_t>(Data, At);
    if (Character == 0) break;
    Text.push_back(Character >= 0x20 && Character < 0x7F ? static_cast<char>(Character) : '?');
  }
  return Text;
}

// The alignment that a file's attributes ask of its data.
size_t DataAlignment(uint8_t Attributes) {
  static const size_t Small[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
  // The three alignment bits form an index from 0 to 7. Attributes 0x10 gives index 2, so 128
  // bytes; with the second alignment bit set as well (0x12) the same index gives 128 KiB << 2, or
  // 512 KiB.
  const unsigned Index = (Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3;
  return (Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0 ? size_t{128 * 1024} << Index : Small[Index];
}

// The file's state: the highest state bit set, with the volume's erase
// polarity taken out.
uint8_t FileState(uint8_t State, bool ErasePolarity) {
  // State bits are set one after another as a file is written, by flipping them away from the
  // erased value. With erase polarity 1, a stored 0xF8 inverts and masks to 0x07, whose highest
  // bit, 0x04, is EFI_FILE_DATA_VALID. The loop takes off the lowest set bit on each pass, so the
  // last one seen is the highest; 0 means that no state bit was set.
  uint8_t Bits = static_cast<uint8_t>(ErasePolarity ? ~State : State) & 0x3F;
  uint8_t Highest = 0;
  while (Bits != 0) {
    Highest = static_cast<uint8_t>(Bits & (~Bits + 1));
    Bits = static_cast<uint8_t>(Bits & (Bits - 1));
  }
  return Highest;
}

// The 8-bit header checksum sums the header to 0 with State and the file
// checksum taken as 0.
bool HeaderSumsToZero(Bytes Header) {
  uint8_t Sum = 0;
  for (size_t At = 0; At < Header.size(); ++At) {
    // State changes after the header checksum is computed, so counting it would break the sum at
    // the next state change. The span's length decides whether the short or the large header is
    // summed.
    if (At == offsetof(EFI_FFS_FILE_HEADER, State) || At == offsetof(EFI_FFS_FILE_HEADER, FileChecksum)) continue;
    Sum = static_cast<uint8_t>(Sum + Header[At]);
  }
  return Sum == 0;
}

bool HasSections(uint8_t Type) {
  // Types outside this range, such as raw and pad files, have no section structure to parse.
  // WalkFile still records them in Result.Files.
  return Type >= EFI_FV_FILETYPE_FREEFORM && Type <= EFI_FV_FILETYPE_MM_CORE_STANDALONE;
}

// Where the walk is, from the input's start: volumes, files and sections,
// kept as steps and put into words only for an error or a file found
// (there are far fewer of those than sections).
class Location {
 public:
  static constexpr uint64_t NoOffset = ~uint64_t{0};
  struct Step {
    const char *What;
    uint64_t Offset;
    const EFI_GUID *Guid;  // a GUID-defined section's definition
  };

  // A step for as long as the scope lasts.
  class Scope {
   public:
    Scope(Location &Where, const char *What, uint64_t Offset = NoOffset, const EFI_GUID *Guid = nullptr) : Path(Where) {
      Path.Steps.push_back({What, Offset, Guid});
    }
    ~Scope() { Path.Steps.pop_back(); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

   private:
    Location &Path;
  };

  // "volume at 0x0 / file at 0x78 / section at 0x0 / LZMA"
  std::string Text() const {
    std::string Out;
    for (const Step &One : Steps) {
      if (!Out.empty()) Out += " / ";
      Out += One.What;
      if (One.Offset != NoOffset) Out += " at " + Hex(One.Offset);
      if (One.Guid != nullptr) Out += " " + GuidText(*One.Guid);
    }
    return Out.empty() ? "input" : Out;
  }

 private:
  std::vector<Step> Steps;
};

// A volume header's fields, read once checked to lie inside the data.
struct VolumeHeader {
  uint64_t Length;
  uint16_t HeaderLength;
  uint16_t ExtHeaderOffset;
  uint32_t Attributes;
};

class Walker {
 public:
  Walker(const EFI_GUID &WantedFile, const WalkLimits &WalkLimits, WalkResult &Into)
      : Wanted(WantedFile), Limits(WalkLimits), Result(Into) {}

  bool Failed() const { return !Result.Error.empty(); }

  // The first error ends the walk: "<where>: <what>".
  void Fail(const std::string &What) {
    if (Result.Error.empty()) Result.Error = Here.Text() + ": " + What;
  }

  // Volumes back to back, or with gaps between them, as in a flash image:
  // every 8-byte-aligned "_FVH" starts a volume, which must then be whole.
  void WalkFlash(Bytes Data) {
    for (size_t At = 0; At + VolumeFixedSize <= Data.size() && !Failed();) {
      if (Field<uint32_t>(Data, At + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) {
        At += 8;
        continue;
      }
      const Location::Scope Volume(Here, "volume", At);
      const size_t Length = WalkVolume(Data.subspan(At), 0);
      At += std::max<size_t>(AlignUp(Length, 8), 8);
    }
    if (!Failed() && Result.Volumes == 0) Fail("no firmware volume, FFS file or PE image in it");
  }

  // One volume at the start of Data (which may run on past it). Returns its
  // length, 0 after an error.
  size_t WalkVolume(Bytes Data, unsigned Depth) {
    if (Depth > Limits.MaximumDepth) {
      Fail("nesting too deep: more than " + std::to_string(Limits.MaximumDepth) + " levels");
      return 0;
    }
    VolumeHeader Header;
    if (!CheckVolumeHeader(Data, Header) || !CheckBlockMap(Data, Header)) return 0;
    ++Result.Volumes;
    const Bytes Volume = Data.first(Header.Length);
    size_t FirstFile = Header.HeaderLength;
    if (Header.ExtHeaderOffset != 0 && !SkipExtendedHeader(Volume, Header, FirstFile)) return 0;
    const EFI_GUID FileSystem = Field<EFI_GUID>(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid));
    const bool Ffs3 = SameGuid(FileSystem, FileSystem3);
    if (!Ffs3 && !SameGuid(FileSystem, FileSystem2)) return Header.Length;  // not a file system of files
    WalkFiles(Volume, AlignUp(FirstFile, 8), (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0, Ffs3, Depth);
    return Failed() ? 0 : Header.Length;
  }

  // The fixed header: the signature, a header length that holds the fixed
  // part, one block map entry and the terminating one in whole 8-byte units
  // inside the volume, the volume inside the data, the checksum, the
  // revision.
  bool CheckVolumeHeader(Bytes Data, VolumeHeader &Header) {
    if (Data.size() < VolumeFixedSize) {
      Fail("truncated volume: " + std::to_string(Data.size()) + " bytes, fewer than its header's fixed part");
      return false;
    }
    if (Field<uint32_t>(Data, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) {
      Fail("no volume: no _FVH signature");
      return false;
    }
    Header.Length = Field<uint64_t>(Data, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
    Header.HeaderLength = Field<uint16_t>(Data, offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
    Header.Attributes = Field<uint32_t>(Data, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes));
    Header.ExtHeaderOffset = Field<uint16_t>(Data, offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset));
    if (Header.HeaderLength < VolumeFixedSize + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY) || Header.HeaderLength % 8 != 0 ||
        Header.HeaderLength > Header.Length) {
      Fail("bad volume header length: HeaderLength " + Hex(Header.HeaderLength) + " (FvLength " + Hex(Header.Length) +
           ")");
      return false;
    }
    if (Header.Length > Data.size()) {
      Fail("truncated volume: FvLength " + Hex(Header.Length) + " but only " + Hex(Data.size()) + " bytes follow");
      return false;
    }
    uint16_t Sum = 0;
    for (size_t At = 0; At < Header.HeaderLength; At += 2) Sum = static_cast<uint16_t>(Sum + Field<uint16_t>(Data, At));
    if (Sum != 0) {
      Fail("bad volume header checksum: the header's words sum to " + Hex(Sum) + ", not 0");
      return false;
    }
    const uint8_t Revision = Field<uint8_t>(Data, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision));
    if (Revision != EFI_FVH_REVISION) {
      Fail("unknown volume header revision " + Hex(Revision));
      return false;
    }
    return true;
  }

  // The block map covers the volume exactly and ends with {0, 0} inside the
  // header.
  bool CheckBlockMap(Bytes Data, const VolumeHeader &Header) {
    uint64_t Mapped = 0;
    bool Terminated = false;
    for (size_t At = VolumeFixedSize; At + sizeof(EFI_FV_BLOCK_MAP_ENTRY) <= Header.HeaderLength;
         At += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
      const uint32_t Blocks = Field<uint32_t>(Data, At), BlockLength = Field<uint32_t>(Data, At + 4);
      if (Blocks == 0 && BlockLength == 0) {
        Terminated = true;
        break;
      }
      if (Blocks == 0 || BlockLength == 0) break;
      Mapped += uint64_t{Blocks} * BlockLength;
    }
    if (!Terminated || Mapped != Header.Length) {
      Fail("bad volume block map: " + std::string(Terminated ? "" : "no terminating entry, ") + "its blocks cover " +
           Hex(Mapped) + " of FvLength " + Hex(Header.Length));
      return false;
    }
    return true;
  }

  // The extended header lies after the fixed one and inside the volume;
  // the files start after it.
  bool SkipExtendedHeader(Bytes Volume, const VolumeHeader &Header, size_t &FirstFile) {
    const size_t Offset = Header.ExtHeaderOffset;
    if (Offset < Header.HeaderLength || Offset > Volume.size() ||
        Volume.size() - Offset < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)) {
      Fail("bad volume extended header: its offset " + Hex(Offset) + " is outside the volume");
      return false;
    }
    const uint32_t Size = Field<uint32_t>(Volume, Offset + offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
    if (Size < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || Size > Volume.size() - Offset) {
      Fail("bad volume extended header: at " + Hex(Offset) + " with " + Hex(Size) + " bytes, past the volume");
      return false;
    }
    FirstFile = Offset + Size;
    return true;
  }

  // The files of a volume, each 8-byte-aligned, up to free space.
  void WalkFiles(Bytes Volume, size_t At, bool ErasePolarity, bool Ffs3, unsigned Depth) {
    const uint8_t Erased = ErasePolarity ? 0xFF : 0x00;
    for (; At < Volume.size() && Volume.size() - At >= sizeof(EFI_FFS_FILE_HEADER) && !Failed();) {
      const Bytes Header = Volume.subspan(At, sizeof(EFI_FFS_FILE_HEADER));
      if (std::all_of(Header.begin(), Header.end(), [&](uint8_t Byte) { return Byte == Erased; })) return;
      const uint8_t State = FileState(Field<uint8_t>(Header, offsetof(EFI_FFS_FILE_HEADER, State)), ErasePolarity);
      // A header still being written, and what follows it, is free space.
      if (State == 0 || State == EFI_FILE_HEADER_CONSTRUCTION) return;
      const Location::Scope File(Here, "file", At);
      const size_t Next = WalkFile(Volume, At, true, Ffs3, State, Depth);
      if (Next == 0) return;
      At = AlignUp(Next, 8);
    }
  }

  // One file of a volume (or, with Volume the file itself and InVolume
  // false, a file on its own, whose data alignment then has nothing to be
  // measured from). Returns the offset just past it, 0 after an error.
  size_t WalkFile(Bytes Volume, size_t At, bool InVolume, bool Ffs3, uint8_t State, unsigned Depth) {
    const uint8_t Attributes = Field<uint8_t>(Volume, At + offsetof(EFI_FFS_FILE_HEADER, Attributes));
    const bool Large = (Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
    const size_t HeaderSize = Large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
    const size_t Room = Volume.size() - At;
    if (Large && !Ffs3) {
      Fail("large file in an FFS2 volume (only FFS3 volumes hold large files)");
      return 0;
    }
    if (Room < HeaderSize) {
      Fail("truncated file: its header runs past the volume");
      return 0;
    }
    const uint64_t Size = Large ? Field<uint64_t>(Volume, At + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize))
                                : Size24(Volume, At + offsetof(EFI_FFS_FILE_HEADER, Size));
    if (Size < HeaderSize) {
      Fail("bad file size " + Hex(Size) + ": smaller than its " + std::to_string(HeaderSize) + "-byte header");
      return 0;
    }
    if (Size > Room) {
      Fail("truncated file: its size " + Hex(Size) + " runs past the volume (" + Hex(Room) + " bytes left)");
      return 0;
    }
    const Bytes File = Volume.subspan(At, Size);
    if (State == EFI_FILE_HEADER_INVALID) return At + Size;  // skipped as firmware skips it
    if (!HeaderSumsToZero(File.first(HeaderSize))) {
      Fail("bad file header checksum");
      return 0;
    }
    // A file whose data was never completed, or that was deleted, is no file.
    if (State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE) return At + Size;

    const Bytes Data = File.subspan(HeaderSize);
    const size_t Alignment = DataAlignment(Attributes);
    if (InVolume && Alignment > 1 && (At + HeaderSize) % Alignment != 0) {
      Fail("misaligned file data: at " + Hex(At + HeaderSize) + " in its volume, the attributes ask for " +
           Hex(Alignment));
      return 0;
    }
    if (!CheckFileData(File, Data, Attributes)) return 0;
    if (Result.Files.size() == MaximumFiles) {
      Fail("too many files: more than " + std::to_string(MaximumFiles));
      return 0;
    }
    FirmwareFile Found;
    Found.Name = Field<EFI_GUID>(File, offsetof(EFI_FFS_FILE_HEADER, Name));
    Found.Type = Field<uint8_t>(File, offsetof(EFI_FFS_FILE_HEADER, Type));
    Found.Where = Here.Text();
    const size_t Index = Result.Files.size();
    Result.Files.push_back(std::move(Found));
    if (HasSections(Result.Files[Index].Type)) WalkSections(Data, Index, Depth);
    return At + Size;
  }

  // The data checksum, or the fixed value of a file without one.
  bool CheckFileData(Bytes File, Bytes Data, uint8_t Attributes) {
    const uint8_t Checksum = Field<uint8_t>(File, offsetof(EFI_FFS_FILE_HEADER, FileChecksum));
    if ((Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
      uint8_t Sum = Checksum;
      for (const uint8_t Byte : Data) Sum = static_cast<uint8_t>(Sum + Byte);
      if (Sum != 0) {
        Fail("bad file data checksum: the data and checksum sum to " + Hex(Sum) + ", not 0");
        return false;
      }
    } else if (Checksum != FFS_FIXED_CHECKSUM) {
      Fail("bad file data checksum: " + Hex(Checksum) + " where a file without one holds " + Hex(FFS_FIXED_CHECKSUM));
      return false;
    }
    return true;
  }

  // A file on its own: any erase polarity, no volume to align to.
  bool WalkLoneFile(Bytes Data) {
    for (const bool ErasePolarity : {true, false}) {
      const uint8_t State = FileState(Field<uint8_t>(Data, offsetof(EFI_FFS_FILE_HEADER, State)), ErasePolarity);
      if (State == EFI_FILE_DATA_VALID || State == EFI_FILE_MARKED_FOR_UPDATE) {
        const Location::Scope File(Here, "file");
        WalkFile(Data, 0, false, true, State, 0);
        return true;
      }
    }
    return false;
  }

  // The sections of a file (or of an encapsulation), each 4-byte-aligned
  // from the start of Data. File is the index of the file they belong to.
  void WalkSections(Bytes Data, size_t File, unsigned Depth) {
    if (Depth > Limits.MaximumDepth) {
      Fail("nesting too deep: more than " + std::to_string(Limits.MaximumDepth) + " levels");
      return;
    }
    for (size_t At = 0; At < Data.size() && !Failed(); At = AlignUp(At, 4)) {
      const Location::Scope Section(Here, "section", At);
      if (++Sections > Limits.MaximumSections) {
        Fail("too many sections: more than " + std::to_string(Limits.MaximumSections) + " in the input");
        return;
      }
      const size_t Room = Data.size() - At;
      if (Room < sizeof(EFI_COMMON_SECTION_HEADER)) {
        Fail("section runs past its file: " + std::to_string(Room) + " bytes, fewer than a section header");
        return;
      }
      uint64_t Size = Size24(Data, At);
      const uint8_t Type = Field<uint8_t>(Data, At + offsetof(EFI_COMMON_SECTION_HEADER, Type));
      size_t HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
      if (Size == EFI_SECTION_SIZE_IN_EXTENSION) {
        HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2);
        if (Room < HeaderSize) {
          Fail("section runs past its file: its large header does not fit");
          return;
        }
        Size = Field<uint32_t>(Data, At + offsetof(EFI_COMMON_SECTION_HEADER2, ExtendedSize));
      }
      if (Size < HeaderSize) {
        Fail("bad section size " + Hex(Size) + ": smaller than its " + std::to_string(HeaderSize) + "-byte header");
        return;
      }
      if (Size > Room) {
        Fail("section runs past its file: size " + Hex(Size) + ", " + Hex(Room) + " bytes left");
        return;
      }
      WalkSection(Data.subspan(At, Size), HeaderSize, Type, File, Depth);
      At += Size;
    }
  }

  void WalkSection(Bytes Section, size_t HeaderSize, uint8_t Type, size_t File, unsigned Depth) {
    const Bytes Body = Section.subspan(HeaderSize);
    FirmwareFile &Owner = Result.Files[File];
    switch (Type) {
      case EFI_SECTION_PE32:
        if (!Owner.HasPe32) {
          Owner.HasPe32 = true;
          if (SameGuid(Owner.Name, Wanted)) Owner.Pe32.assign(Body.begin(), Body.end());
        }
        break;
      case EFI_SECTION_USER_INTERFACE:
        if (Owner.UserInterface.empty()) Owner.UserInterface = Narrow(Body);
        break;
      case EFI_SECTION_VERSION:
        if (!Owner.HasVersion && Body.size() >= sizeof(EFI_VERSION_SECTION_FIELDS)) {
          Owner.HasVersion = true;
          Owner.BuildNumber = Field<uint16_t>(Body, offsetof(EFI_VERSION_SECTION_FIELDS, BuildNumber));
          Owner.Version = Narrow(Body.subspan(sizeof(EFI_VERSION_SECTION_FIELDS)));
        }
        break;
      case EFI_SECTION_DISPOSABLE: WalkSections(Body, File, Depth + 1); break;
      case EFI_SECTION_FIRMWARE_VOLUME_IMAGE: {
        const Location::Scope Volume(Here, "volume");
        WalkVolume(Body, Depth + 1);
        break;
      }
      case EFI_SECTION_COMPRESSION: WalkCompression(Body, File, Depth); break;
      case EFI_SECTION_GUID_DEFINED: WalkGuided(Section, HeaderSize, File, Depth); break;
      default: break;
    }
  }

  void WalkCompression(Bytes Body, size_t File, unsigned Depth) {
    if (Body.size() < sizeof(EFI_COMPRESSION_SECTION_FIELDS)) {
      Fail("bad compression section header: " + std::to_string(Body.size()) + " bytes");
      return;
    }
    const uint8_t Compression = Field<uint8_t>(Body, offsetof(EFI_COMPRESSION_SECTION_FIELDS, CompressionType));
    if (Compression == EFI_NOT_COMPRESSED) {
      const Location::Scope Plain(Here, "uncompressed");
      WalkSections(Body.subspan(sizeof(EFI_COMPRESSION_SECTION_FIELDS)), File, Depth + 1);
    } else {
      Result.Unread.push_back(Here.Text() + " (compression type " + Hex(Compression) + ")");
    }
  }

  void WalkGuided(Bytes Section, size_t HeaderSize, size_t File, unsigned Depth) {
    const size_t Fixed = HeaderSize + sizeof(EFI_GUID_DEFINED_SECTION_FIELDS);
    const uint16_t DataOffset =
        Field<uint16_t>(Section, HeaderSize + offsetof(EFI_GUID_DEFINED_SECTION_FIELDS, DataOffset));
    const uint16_t Attributes =
        Field<uint16_t>(Section, HeaderSize + offsetof(EFI_GUID_DEFINED_SECTION_FIELDS, Attributes));
    if (Section.size() < Fixed || DataOffset < Fixed || DataOffset > Section.size()) {
      Fail("bad GUID-defined section header: DataOffset " + Hex(DataOffset) + " in a section of " +
           Hex(Section.size()) + " bytes");
      return;
    }
    const EFI_GUID Definition =
        Field<EFI_GUID>(Section, HeaderSize + offsetof(EFI_GUID_DEFINED_SECTION_FIELDS, SectionDefinitionGuid));
    const Bytes Data = Section.subspan(DataOffset);
    if (SameGuid(Definition, LzmaSection)) {
      std::vector<uint8_t> Plain;
      if (!Decode(Data, Plain)) return;
      const Location::Scope Lzma(Here, "LZMA");
      WalkSections(Plain, File, Depth + 1);
    } else if ((Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) == 0) {
      const Location::Scope Guided(Here, "GUID-defined", Location::NoOffset, &Definition);
      WalkSections(Data, File, Depth + 1);
    } else {
      Result.Unread.push_back(Here.Text() + " (GUID-defined " + GuidText(Definition) + ")");
    }
  }

  // An LZMA stream in the format EDK2 writes ("lzma alone": properties, the
  // decoded size, the data), decoded to exactly its size.
  bool Decode(Bytes Stream, std::vector<uint8_t> &Out) {
    if (Stream.size() < LzmaHeaderSize) {
      Fail("corrupt LZMA stream: " + std::to_string(Stream.size()) + " bytes, fewer than its header");
      return false;
    }
    const uint64_t Size = Field<uint64_t>(Stream, 5);
    if (Size == UINT64_MAX) {
      Fail("corrupt LZMA stream: it does not say its decoded size");
      return false;
    }
    if (Size > Limits.MaximumStream) {
      Fail("LZMA stream too large: " + Hex(Size) + " decoded bytes, more than " + Hex(Limits.MaximumStream) +
           " for one stream");
      return false;
    }
    if (Size > Limits.MaximumDecoded - Decoded) {
      Fail("LZMA streams too large: " + Hex(Size) + " more decoded bytes after " + Hex(Decoded) + ", more than " +
           Hex(Limits.MaximumDecoded) + " in all");
      return false;
    }
    Decoded += Size;
    Out.assign(Size, 0);
    lzma_stream Decoder = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&Decoder, Limits.MaximumDecoderMemory) != LZMA_OK) {
      Fail("corrupt LZMA stream: no decoder");
      return false;
    }
    Decoder.next_in = Stream.data();
    Decoder.avail_in = Stream.size();
    Decoder.next_out = Out.data();
    Decoder.avail_out = Out.size();
    const lzma_ret Status = lzma_code(&Decoder, LZMA_FINISH);
    const uint64_t Written = Decoder.total_out;
    lzma_end(&Decoder);
    if (Status == LZMA_MEMLIMIT_ERROR) {
      Fail("corrupt LZMA stream: its dictionary needs more memory than the decoder may use");
      return false;
    }
    if (Status != LZMA_STREAM_END || Written != Size) {
      Fail("corrupt LZMA stream: decoding stopped after " + Hex(Written) + " of " + Hex(Size) +
           " bytes (liblzma status " + std::to_string(Status) + ")");
      return false;
    }
    return true;
  }

  Location Here;

 private:
  const EFI_GUID &Wanted;
  const WalkLimits &Limits;
  WalkResult &Result;
  uint64_t Decoded = 0;
  size_t Sections = 0;
};

}  // namespace

std::string GuidText(const EFI_GUID &Guid) {
  // 32 digits, 4 dashes and the NUL.
  char Text[37];
  std::snprintf(Text, sizeof Text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

bool ParseGuid(const std::string &Text, EFI_GUID &Guid) {
  if (Text.size() != 36) return false;
  // The exact length and the four fixed dash positions leave just 32 characters for digits, so
  // Count can't run past the array.
  uint8_t Nibbles[32];
  size_t Count = 0;
  for (size_t At = 0; At < Text.size(); ++At) {
    const char C = Text[At];
    if (At == 8 || At == 13 || At == 18 || At == 23) {
      if (C != '-') return false;
      continue;
    }
    if (C >= '0' && C <= '9') {
      Nibbles[Count++] = static_cast<uint8_t>(C - '0');
    } else if ((C | 0x20) >= 'a' && (C | 0x20) <= 'f') {
      Nibbles[Count++] = static_cast<uint8_t>((C | 0x20) - 'a' + 10);
    } else {
      return false;
    }
  }
  // Joins digits with the most significant first, and positions don't count the dashes.
  // "5F9F4A2F-A7D1-..." gives Data1 0x5F9F4A2F from digits 0 to 7 and Data2 0xA7D1 from digits 8
  // to 11. Guid is written only from here on, so a rejected text leaves it unchanged.
  auto Value = [&](size_t From, size_t Digits) {
    uint64_t V = 0;
    for (size_t Index = From; Index < From + Digits; ++Index) V = V << 4 | Nibbles[Index];
    return V;
  };
  Guid.Data1 = static_cast<UINT32>(Value(0, 8));
  Guid.Data2 = static_cast<UINT16>(Value(8, 4));
  Guid.Data3 = static_cast<UINT16>(Value(12, 4));
  for (size_t Byte = 0; Byte < 8; ++Byte) Guid.Data4[Byte] = static_cast<UINT8>(Value(16 + 2 * Byte, 2));
  return true;
}

// Comparing bytes works because the structure's 16 bytes have no padding between its fields.
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

const char *InputKindName(InputKind Kind) {
  switch (Kind) {
    case InputKind::PeImage: return "PE image";
    case InputKind::FfsFile: return "FFS file";
    case InputKind::Volume: return "firmware volume";
    case InputKind::Flash: return "flash image";
  }
  return "input";
}

WalkResult WalkFirmware(std::span<const uint8_t> Input, const EFI_GUID &Wanted, const WalkLimits &Limits) {
  WalkResult Result;
  Walker Walk(Wanted, Limits, Result);
  if (Input.size() >= 2 && Input[0] == 'M' && Input[1] == 'Z') {
    Result.Kind = InputKind::PeImage;
    FirmwareFile Image;
    Image.Name = Wanted;
    Image.Where = "input";
    Image.HasPe32 = true;
    Image.Pe32.assign(Input.begin(), Input.end());
    Result.Files.push_back(std::move(Image));
    return Result;
  }
  if (Field<uint32_t>(Input, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) == EFI_FVH_SIGNATURE) {
    const uint64_t Length = Field<uint64_t>(Input, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
    Result.Kind = Length >= Input.size() ? InputKind::Volume : InputKind::Flash;
    if (Result.Kind == InputKind::Volume) {
      const Location::Scope Volume(Walk.Here, "volume");
      Walk.WalkVolume(Input, 0);
    } else {
      Walk.WalkFlash(Input);
    }
    return Result;
  }
  // A file on its own: its header sums to 0 and its size is the input's
  // (give or take the padding to 8 bytes).
  if (Input.size() >= sizeof(EFI_FFS_FILE_HEADER) && HeaderSumsToZero(Input.first(sizeof(EFI_FFS_FILE_HEADER)))) {
    const bool Large = (Input[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) != 0;
    const uint64_t Size = Large ? Field<uint64_t>(Input, offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize))
                                : Size24(Input, offsetof(EFI_FFS_FILE_HEADER, Size));
    if (Size <= Input.size() && Input.size() - Size < 8) {
      Result.Kind = InputKind::FfsFile;
      if (Walk.WalkLoneFile(Input.first(Size))) return Result;
    }
  }
  Result.Kind = InputKind::Flash;
  Walk.WalkFlash(Input);
  return Result;
}

}  // namespace UsbPolicyInspect
