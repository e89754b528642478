// SPDX-License-Identifier: BSD-2-Clause-Patent
// The built driver image as firmware sees it: its PE32+ headers, sections
// and symbols (from the linker map).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/inspect/PeImage.h"
#include "policy/BoardDescriptor.h"
#include "policy/Board.h"

namespace {

using namespace UsbPolicyInspect::Pe;

constexpr uint16_t SubsystemBootServiceDriver = 11;
constexpr uint16_t RelocsStripped = 0x0001;
constexpr uint16_t DynamicBase = 0x0040;
constexpr uint16_t NxCompat = 0x0100;
constexpr uint32_t ScnExecute = SectionExecutable;
constexpr uint32_t ScnWrite = SectionWritable;
constexpr uint32_t DebugTypeCodeView = 2;

// One entry of the debug directory.
struct DebugEntry {
  uint32_t Type, SizeOfData, AddressOfRawData, PointerToRawData;
};

// Turns the directory's address into a file offset through the section that holds it, then reads
// the entries from the file bytes. A missing directory, or an address in no section, gives an
// empty list, so a caller that needs an entry must count what it gets.
std::vector<DebugEntry> DebugEntries(const Image &I) {
  std::vector<DebugEntry> Entries;
  if (I.Directories.size() <= DebugDirectory) return Entries;
  const auto [Rva, Size] = I.Directories[DebugDirectory];
  const Section *S = I.SectionAt(Rva);
  if (S == nullptr) return Entries;
  const size_t Offset = S->RawOffset + (Rva - S->VirtualAddress);
  // Entries are 28 bytes long and a shorter tail is ignored: a Size of 60 yields entries at 0 and
  // 28, then stops at 56 because 84 exceeds 60.
  for (uint32_t At = 0; At + 28 <= Size; At += 28) {
    // The braces fill DebugEntry by position, so these reads must keep the order of its fields.
    Entries.push_back({I.Read<uint32_t>(Offset + At + 12), I.Read<uint32_t>(Offset + At + 16),
                       I.Read<uint32_t>(Offset + At + 20), I.Read<uint32_t>(Offset + At + 24)});
  }
  return Entries;
}

// Public symbols of the linker map: name -> virtual address.
std::map<std::string, uint64_t> MapSymbols(const std::string &Path) {
  std::map<std::string, uint64_t> Symbols;
  // A map that cannot be opened yields no lines and so an empty result, which the fixtures report
  // as unreadable.
  std::ifstream File(Path);
  for (std::string Line; std::getline(File, Line);) {
    std::istringstream Words(Line);
    std::string Location, Name, Address;
    // "0001:00000000   Name   0000000140001000   Object": section:offset,
    // the symbol, its virtual address.
    if (Words >> Location >> Name >> Address && Location.size() == 13 && Location[4] == ':' && Address.size() == 16 &&
        Address.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
      // The test above admits exactly 16 hex digits, so stoull can neither throw nor overflow
      // here. A name listed twice keeps the address from its last line.
      Symbols[Name] = std::stoull(Address, nullptr, 16);
    }
  }
  return Symbols;
}

// Each boot-service driver the project ships, as firmware sees it.
struct ShippedDriver {
  // Used as the test name's suffix, where gtest accepts only letters, digits and underscores, and
  // needs it to be unique.
  const char *Name;
  const char *Image;
  const char *Map;
  // Looked up in the map by exact match, so it must be spelled as the linker prints it.
  const char *Entry;
};

class BootServiceDriver : public testing::TestWithParam<ShippedDriver> {
 protected:
  void SetUp() override {
    I = Load(GetParam().Image);
    Symbols = MapSymbols(GetParam().Map);
    // A fatal failure in SetUp makes gtest skip the test body, which is why these are ASSERTs.
    ASSERT_FALSE(I.Bytes.empty()) << "cannot read " << GetParam().Image;
    ASSERT_FALSE(Symbols.empty()) << "cannot read " << GetParam().Map;
  }
  Image I;
  std::map<std::string, uint64_t> Symbols;
};

TEST_P(BootServiceDriver, IsAPe32PlusBootServiceDriverForX64) {
  EXPECT_EQ(MachineX64, I.Machine);
  EXPECT_EQ(Pe32PlusMagic, I.Magic);
  EXPECT_EQ(SubsystemBootServiceDriver, I.Subsystem);
}

// Map addresses include the image base, while the header's entry point is relative to it. With a
// base of 0x140000000, a map address of 0x140001000 must appear in the header as 0x1000.
TEST_P(BootServiceDriver, EntersAtItsEntryPoint) {
  const std::string Entry = GetParam().Entry;
  // Stops here when the name is missing, since at() below would throw.
  ASSERT_TRUE(Symbols.count(Entry)) << "no " << Entry << " in " << GetParam().Map;
  EXPECT_EQ(Symbols.at(Entry) - I.ImageBase, I.EntryPoint);
  const Section *Text = I.SectionAt(I.EntryPoint);
  ASSERT_NE(nullptr, Text);
  EXPECT_TRUE(Text->Characteristics & ScnExecute);
}

// UEFI firmware resolves no import table and chooses the load address itself, so the driver must
// import nothing and must keep its relocations.
TEST_P(BootServiceDriver, RelocatableWithoutImports) {
  // The relocation entry has the higher index of the two read here, so this one bound covers the
  // import entry as well.
  ASSERT_GT(I.Directories.size(), size_t{BaseRelocationDirectory});
  EXPECT_EQ(0u, I.Directories[ImportDirectory].second) << "the image imports nothing";
  EXPECT_GT(I.Directories[BaseRelocationDirectory].second, 0u) << "base relocations present";
  EXPECT_FALSE(I.Characteristics & RelocsStripped);
  EXPECT_TRUE(I.DllCharacteristics & DynamicBase);
}

// Page protection applies to whole 4 KiB pages, so two sections sharing a page could not have
// different rights.
TEST_P(BootServiceDriver, SectionsAreAlignedAndNeverWritableAndExecutable) {
  EXPECT_EQ(4096u, I.SectionAlignment);
  EXPECT_TRUE(I.DllCharacteristics & NxCompat);
  // With no sections the loop would pass without checking anything.
  ASSERT_FALSE(I.Sections.empty());
  for (const Section &S : I.Sections) {
    EXPECT_EQ(0u, S.VirtualAddress % 4096) << S.Name;
    EXPECT_FALSE((S.Characteristics & ScnWrite) && (S.Characteristics & ScnExecute)) << S.Name;
  }
}

// A zero base also makes the map's addresses equal to offsets from the start of the loaded image.
TEST_P(BootServiceDriver, LinkedAtBaseZero) {
  // No preferred address for the loader to try first: it places the image
  // wherever pages are free and applies the relocations.
  EXPECT_EQ(0u, I.ImageBase);
}

// A driver added to this list gets all the BootServiceDriver tests.
INSTANTIATE_TEST_SUITE_P(Shipped, BootServiceDriver,
                         testing::Values(ShippedDriver{"UsbPolicyDxe", USB_POLICY_DRIVER_IMAGE, USB_POLICY_DRIVER_MAP,
                                                       "PolicyEntryPoint"},
                                         ShippedDriver{"UsbPolicyFilterDxe", USB_POLICY_FILTER_IMAGE,
                                                       USB_POLICY_FILTER_MAP, "UsbPolicyFilterEntryPoint"}),
                         [](const testing::TestParamInfo<ShippedDriver> &Info) { return Info.param.Name; });

// The policy driver's own properties.
class DriverImage : public testing::Test {
 protected:
  void SetUp() override {
    I = Load(USB_POLICY_DRIVER_IMAGE);
    Symbols = MapSymbols(USB_POLICY_DRIVER_MAP);
    ASSERT_FALSE(I.Bytes.empty()) << "cannot read " << USB_POLICY_DRIVER_IMAGE;
    ASSERT_FALSE(Symbols.empty()) << "cannot read " << USB_POLICY_DRIVER_MAP;
  }
  Image I;
  std::map<std::string, uint64_t> Symbols;
};

// Picks the tables out by the scope in their decorated names: the MSVC scheme writes a variable X
// of namespace UsbPolicyBoard as ?X@UsbPolicyBoard@@ followed by its type.
TEST_F(DriverImage, BuiltinTablesAreReadOnly) {
  unsigned Tables = 0;
  for (const auto &[Name, Address] : Symbols) {
    if (Name.find("@UsbPolicyBoard@@") == std::string::npos) continue;
    ++Tables;
    const Section *S = I.SectionAt(static_cast<uint32_t>(Address - I.ImageBase));
    ASSERT_NE(nullptr, S) << Name;
    EXPECT_FALSE(S->Characteristics & ScnWrite) << Name << " in " << S->Name;
  }
  // Guards the loop above: if the scope were renamed, no symbol would match and nothing would be
  // checked.
  EXPECT_EQ(6u, Tables) << "the six built-in tables";
}

TEST_F(DriverImage, CarriesTheDescriptorOfItsBoard) {
  // Found by its signature, once, 8-byte aligned in read-only data, with the
  // counts and CombineSubOption this build was configured with.
  const uint8_t Signature[8] = USB_POLICY_BOARD_SIGNATURE;
  const std::vector<size_t> Found =
      ReadOnlyOccurrences(I, Signature, sizeof Signature, 8, sizeof(USB_POLICY_BOARD_DESCRIPTOR));
  ASSERT_EQ(1u, Found.size());
  USB_POLICY_BOARD_DESCRIPTOR D;
  std::memcpy(&D, I.Bytes.data() + Found[0], sizeof D);
  EXPECT_EQ(sizeof D, D.Size);
  EXPECT_EQ(USB_POLICY_BOARD_REVISION, D.Revision);
  EXPECT_STREQ(USB_POLICY_BOARD_NAME, D.Board);
  EXPECT_EQ(UsbPolicy::CombineSubOption, D.CombineSubOption);
  for (unsigned Table = 0; Table < UsbPolicy::PolicyTable::Count; ++Table) {
    EXPECT_EQ(UsbPolicy::TableCounts[Table], DescriptorCount(D, Table)) << UsbPolicy::PolicyTables[Table].Name;
  }
}

TEST_F(DriverImage, CodeViewEntryNamesTheImageWithoutAPath) {
  unsigned CodeView = 0;
  for (const DebugEntry &Entry : DebugEntries(I)) {
    if (Entry.Type != DebugTypeCodeView) continue;
    ++CodeView;
    // The loader reads the record through its address, so it must be loaded,
    // in a read-only section, and where the file offset says.
    const Section *S = I.SectionAt(Entry.AddressOfRawData);
    ASSERT_NE(nullptr, S) << "CodeView record outside every section";
    EXPECT_FALSE(S->Characteristics & ScnWrite) << S->Name;
    // The same mapping DebugEntries uses: in a section at address 0x3000 with file offset 0x2000,
    // a record at 0x3040 must be at 0x2040 in the file.
    EXPECT_EQ(S->RawOffset + (Entry.AddressOfRawData - S->VirtualAddress), Entry.PointerToRawData);
    // The fixed part takes 4 + 16 + 4 bytes and an empty name still needs its terminator. This
    // also keeps SizeOfData - 24 below from wrapping.
    ASSERT_GE(Entry.SizeOfData, 24u + 1u);
    // Widened to 64 bits so that a large offset plus size cannot wrap and pass.
    ASSERT_LE(Entry.PointerToRawData + uint64_t{Entry.SizeOfData}, I.Bytes.size());
    const char *Record = reinterpret_cast<const char *>(I.Bytes.data() + Entry.PointerToRawData);
    // RSDS: signature, GUID, age, then the program database's name.
    EXPECT_EQ("RSDS", std::string(Record, 4));
    // strnlen stops at the end of the record if the name has no terminator, and the size check
    // then fails by one. For the expected 16-character name the record is 24 + 16 + 1 = 41 bytes.
    const std::string Name(Record + 24, strnlen(Record + 24, Entry.SizeOfData - 24));
    EXPECT_EQ(Entry.SizeOfData, 24u + Name.size() + 1) << "name ends with the record";
    EXPECT_EQ("UsbPolicyDxe.pdb", Name) << "file name only, no build path";
  }
  EXPECT_EQ(1u, CodeView) << "one CodeView entry in the debug directory";
}

TEST_F(DriverImage, SymbolFileHoldsTheSameCodeAndDataAtTheSameOffsets) {
  // This local image hides the fixture's symbol map of the same name for the rest of the test.
  const Image Symbols = Load(USB_POLICY_DRIVER_SYMBOLS);
  ASSERT_FALSE(Symbols.Bytes.empty()) << "cannot read " << USB_POLICY_DRIVER_SYMBOLS;
  EXPECT_EQ(I.ImageBase, Symbols.ImageBase);
  EXPECT_EQ(I.EntryPoint, Symbols.EntryPoint);
  const std::vector<uint8_t> Memory = I.Loaded(), SymbolMemory = Symbols.Loaded();
  // Only the debug directory and the records it points at may differ (the
  // symbol file's CodeView record names no program database).
  std::vector<bool> Skip(std::max(Memory.size(), SymbolMemory.size()), false);
  for (const Image *Each : {static_cast<const Image *>(&I), &Symbols}) {
    const auto [Rva, Size] = Each->Directories.size() > DebugDirectory ? Each->Directories[DebugDirectory]
                                                                       : std::pair<uint32_t, uint32_t>{0, 0};
    for (uint32_t At = Rva; At < Rva + Size && At < Skip.size(); ++At) Skip[At] = true;
    for (const DebugEntry &Entry : DebugEntries(*Each)) {
      for (uint32_t At = Entry.AddressOfRawData; At < Entry.AddressOfRawData + Entry.SizeOfData && At < Skip.size();
           ++At) {
        Skip[At] = true;
      }
    }
  }
  for (const Section &S : I.Sections) {
    SCOPED_TRACE(S.Name);
    // SectionAt accepts an address anywhere inside a section, so the twin's start is compared
    // separately below.
    const Section *Twin = Symbols.SectionAt(S.VirtualAddress);
    ASSERT_NE(nullptr, Twin);
    EXPECT_EQ(S.Name, Twin->Name);
    EXPECT_EQ(S.VirtualAddress, Twin->VirtualAddress);
    unsigned Differing = 0;
    for (uint32_t At = S.VirtualAddress; At < S.VirtualAddress + S.VirtualSize; ++At) {
      // A byte past the end of either layout counts as zero, so zeros that only one of them stores
      // are no difference.
      const uint8_t Mine = At < Memory.size() ? Memory[At] : 0;
      const uint8_t Theirs = At < SymbolMemory.size() ? SymbolMemory[At] : 0;
      if (!Skip[At] && Mine != Theirs) ++Differing;
    }
    EXPECT_EQ(0u, Differing) << "bytes that differ between the image and its symbol file";
  }
}

// ---- One version: the project's ----

std::string FileText(const std::string &Path) {
  // Binary mode keeps the bytes as they are on disk, which matters because an .efi file is
  // searched too. A file that cannot be opened gives an empty string.
  std::ifstream File(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), {});
}

// The value of "Key = value" in an EDK2 [Defines] section.
std::string DefineOf(const std::string &Text, const std::string &Key) {
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);) {
    std::istringstream Words(Line);
    std::string Name, Equals, Value;
    // Splitting at whitespace requires spaces around the equals sign, drops a carriage return at
    // the line's end and returns just the first word of the value. The first matching line wins,
    // whatever section it is in.
    if (Words >> Name >> Equals >> Value && Name == Key && Equals == "=") return Value;
  }
  // Returned in place of a value so that the failing comparison prints the missing key.
  return "(no " + Key + ")";
}

TEST(ProjectVersion, EveryArtefactCarriesIt) {
  const std::string Version = USB_POLICY_PROJECT_VERSION;
  const std::string MajorMinor =
      std::to_string(USB_POLICY_PROJECT_VERSION_MAJOR) + "." + std::to_string(USB_POLICY_PROJECT_VERSION_MINOR);
  const std::string Uefi = USB_POLICY_UEFI_BINARY_DIR;
  for (const char *Name : {"UsbPolicyDxe.efi", "tools/usbpolicy.efi", "tools/QemuPlatformDxe.efi",
                           "examples/UsbPolicyDxeExample.efi", "examples/usbpolicy.efi"}) {
    SCOPED_TRACE(Name);
    const Image I = Load(Uefi + "/" + Name);
    ASSERT_FALSE(I.Bytes.empty());
    // The PE header has only a major and a minor number for the image version, so nothing finer
    // can be compared here.
    EXPECT_EQ(MajorMinor, std::to_string(I.MajorImageVersion) + "." + std::to_string(I.MinorImageVersion))
        << "the PE image version";
  }
  const std::string Package = Uefi + "/edk2/UsbPolicyPkg";
  EXPECT_EQ(MajorMinor, DefineOf(FileText(Package + "/UsbPolicyPkg.dec"), "PACKAGE_VERSION"));
  EXPECT_EQ(Version + "-" + USB_POLICY_BOARD_NAME,
            DefineOf(FileText(Package + "/UsbPolicyDxe/UsbPolicyDxe.inf"), "VERSION_STRING"))
      << "the policy driver's version names its board";
  EXPECT_EQ(Version, DefineOf(FileText(Package + "/QemuPlatformDxe/QemuPlatformDxe.inf"), "VERSION_STRING"));
  EXPECT_NE(std::string::npos, FileText(Uefi + "/tools/usbpolicy.efi").find(Version)) << "the tool's --version string";
  // Position 0 means the heading must open the file, not merely occur in it.
  EXPECT_EQ(0u, FileText(USB_POLICY_CHANGELOG).find("# Changelog")) << "the changelog";
  // The line break and the closing space pin down the whole version: 1.2 is not satisfied by a
  // heading for 1.20.
  EXPECT_NE(std::string::npos, FileText(USB_POLICY_CHANGELOG).find("\n## " + Version + " "))
      << "the changelog has an entry for this version";
}

}  // namespace
