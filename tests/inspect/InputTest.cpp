// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the inspector reads: every kind of input it finds the driver in, and
// damaged and hostile inputs, each refused with a named error and a
// non-zero status (under the sanitizers, without reading out of bounds).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "FirmwareBuilder.h"
#include "InspectorRun.h"
#include "tools/inspect/DriverImage.h"
#include "tools/inspect/FirmwareFiles.h"

namespace {

using namespace InspectTest;
using UsbPolicyInspect::PolicyDriverFileGuid;

// Reads the built default board image, from which the accepted inputs and nearly all the damaged
// ones are made. An unreadable file marks the test failed but does not end it, because gtest's
// ASSERT macros cannot be used in a function that returns a value. The caller then goes on with an
// empty buffer.
Bytes DefaultImage() {
  Bytes Image = ReadFile(INSPECT_DEFAULT_IMAGE);
  EXPECT_FALSE(Image.empty()) << "cannot read " << INSPECT_DEFAULT_IMAGE;
  return Image;
}

// Whether every line is printable ASCII: nothing an input says reaches the
// terminal raw.
bool PrintableLines(const std::vector<std::string> &Lines) {
  return std::all_of(Lines.begin(), Lines.end(), [](const std::string &Line) {
    return std::all_of(Line.begin(), Line.end(), [](char C) { return C >= 0x20 && C < 0x7F; });
  });
}

// The file offset of a PE image's RVA (through its section table).
size_t FileOffset(const Bytes &Image, uint32_t Rva) {
  const UsbPolicyInspect::Pe::Image Parsed = UsbPolicyInspect::Pe::Parse(Image);
  const UsbPolicyInspect::Pe::Section *S = Parsed.SectionAt(Rva);
  return S == nullptr ? 0 : S->RawOffset + (Rva - S->VirtualAddress);
}

// The default image with its first base relocation moved to the last four
// bytes of the image: an 8-byte fixup there would write past it.
Bytes RelocationPastTheImage(const Bytes &Image) {
  const UsbPolicyInspect::Pe::Image Parsed = UsbPolicyInspect::Pe::Parse(Image);
  Bytes B = Image;
  const size_t Block = FileOffset(Image, Parsed.Directories.at(UsbPolicyInspect::Pe::BaseRelocationDirectory).first);
  Put<uint32_t>(B, Block, Parsed.SizeOfImage - 0x1000);
  Put<uint16_t>(B, Block + 8, static_cast<uint16_t>(10 << 12 | 0xFFC));
  return B;
}

// The image's board descriptor, found by its signature.
size_t DescriptorOffset(const Bytes &Image) {
  const char Signature[] = "USBPOLBD";
  const auto At = std::search(Image.begin(), Image.end(), Signature, Signature + 8);
  return static_cast<size_t>(At - Image.begin());
}

// Wraps one driver image in successively deeper containers and requires the same dump from each,
// so the route by which the driver is found cannot change the answer.
TEST(InspectorInput, FindsTheDriverInEveryKindOfInput) {
  const Bytes Image = DefaultImage();
  const Bytes Driver = DriverFile(PolicyDriverFileGuid(), Image);
  const Flash Whole = FlashWith(Driver);
  const struct {
    const char *Name;
    Bytes Input;
    const char *Kind;
  } Cases[] = {
      {"image.efi", Image, "PE image"},
      {"driver.ffs", Driver, "FFS file (0 volumes, 1 file)"},
      {"driver.fv", Volume({Driver}), "firmware volume (1 volume, 1 file)"},
      // An outer volume, the LZMA section, the inner volume, and an FFS3
      // volume with a pad file and a large file with a large section.
      {"flash.fd", Whole.Image, "flash image (3 volumes, 4 files)"},
  };
  // Holds the bare image's masked dump, which the later cases are compared with.
  std::vector<std::string> First;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const Outcome R = Inspect({"dump", Written(Case.Name, Case.Input)});
    ASSERT_EQ(0, R.Status) << R.AllErr();
    // The summary goes to the error stream as a single line. ASSERT rather than EXPECT, because
    // the checks below index R.Err[0].
    ASSERT_EQ(1u, R.Err.size()) << R.AllErr();
    EXPECT_NE(std::string::npos, R.Err[0].find(Case.Kind)) << R.Err[0];
    // A bare PE image has no FFS file around it, so there is no file GUID to report.
    if (Case.Input != Image) {
      EXPECT_NE(std::string::npos,
                R.Err[0].find("the policy driver is file " + UsbPolicyInspect::GuidText(PolicyDriverFileGuid()) +
                              " \"UsbPolicyDxe\" version 0.1.0 (build 7)"))
          << R.Err[0];
    }
    EXPECT_NE(std::string::npos, R.Err[0].find("; board " DEFAULT_BOARD_NAME)) << R.Err[0];
    if (First.empty()) {
      First = WithoutAddresses(R.Out);
    } else {
      EXPECT_EQ(First, WithoutAddresses(R.Out)) << "the same driver, the same dump";
    }
  }
  // Were all the dumps empty, the comparison above would never run; this bound catches that.
  EXPECT_GT(First.size(), 40u) << Outcome::Joined(First);
}

TEST(InspectorInput, DamagedInputsAreRefusedByName) {
  const Bytes Image = DefaultImage();
  const Flash Good = FlashWith(DriverFile(PolicyDriverFileGuid(), Image));
  ASSERT_EQ(0, Inspect({"dump", Written("good.fd", Good.Image)}).Status) << "the undamaged input reads";
  // The outer file's GUID-defined section and its LZMA stream.
  const size_t Guided = Good.OuterFile + 24, Stream = Guided + 24;
  // The large file's data in the second (FFS3) volume: after the header, a
  // pad file and the large file's header and its section's large header.
  const size_t LargeData = Good.SecondVolume + VolumeHeaderLength + 24 + 32 + 8;
  Bytes NotPe = Image;
  NotPe[0] = 'X';
  Bytes NoSizeOfImage = Image;
  const uint32_t PeHeader = NoSizeOfImage[0x3C] | NoSizeOfImage[0x3D] << 8;
  Put<uint32_t>(NoSizeOfImage, PeHeader + 24 + 56, 0);
  const EFI_GUID Other = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

  // A file with N empty raw sections in a volume; two LZMA sections of 40 KiB
  // of zeros each.
  const auto WithSections = [&](size_t Count) {
    std::vector<Bytes> List(Count, Section(EFI_SECTION_RAW, {}));
    List.push_back(Section(EFI_SECTION_PE32, Image));
    return Volume({File(PolicyDriverFileGuid(), Sections(List))});
  };
  const Bytes Zeros(40 << 10, 0);
  UsbPolicyInspect::WalkLimits Small;
  Small.MaximumStream = Small.MaximumDecoded = 64 << 10;
  Small.MaximumSections = 8;
  std::vector<size_t> FileAt;
  const Bytes OneFile = Volume({DriverFile(PolicyDriverFileGuid(), Image)}, {}, &FileAt);

  const struct {
    const char *Name;
    std::function<Bytes()> Input;
    const char *Error;
    std::optional<UsbPolicyInspect::WalkLimits> Limits = std::nullopt;  // what the walk may spend, if not the default
  } Cases[] = {
      {"truncated volume", [&] { return Bytes(Good.Image.begin(), Good.Image.begin() + Good.SecondVolume / 2); },
       "volume: truncated volume: FvLength"},
      {"truncated second volume", [&] { return Bytes(Good.Image.begin(), Good.Image.end() - 100); },
       "truncated volume"},
      {"wrong header length",
       [&] {
         Bytes B = Good.Image;
         Put<uint16_t>(B, 48, 70);
         return B;
       },
       "bad volume header length: HeaderLength 0x46"},
      {"bad volume checksum",
       [&] {
         Bytes B = Good.Image;
         B[0] ^= 1;
         return B;
       },
       "bad volume header checksum"},
      {"block map short of the volume",
       [&] {
         Bytes B = Good.Image;
         Put<uint32_t>(B, 56, 0);
         Put<uint32_t>(B, 60, 0);
         FixVolumeHeader(B);
         return B;
       },
       "bad volume block map"},
      {"bad file header checksum",
       [&] {
         Bytes B = Good.Image;
         B[Good.OuterFile] ^= 1;
         return B;
       },
       "bad file header checksum"},
      {"bad file data checksum",
       [&] {
         Bytes B = Good.Image;
         B[LargeData + 10] ^= 1;
         return B;
       },
       "bad file data checksum"},
      {"section running past its file",
       [&] {
         Bytes B = Good.Image;
         Put24(B, Guided, 0x100000);
         return B;
       },
       "section runs past its file"},
      {"section smaller than its header",
       [&] {
         Bytes B = Good.Image;
         Put24(B, Guided, 3);
         return B;
       },
       "bad section size 0x3"},
      {"corrupt LZMA stream",
       [&] {
         Bytes B = Good.Image;
         B[Stream] = 0xFF;  // no LZMA properties byte
         return B;
       },
       "corrupt LZMA stream"},
      {"LZMA stream claiming a huge size",
       [&] {
         Bytes B = Good.Image;
         Put<uint64_t>(B, Stream + 5, uint64_t{1} << 40);
         return B;
       },
       "LZMA stream too large"},
      {"LZMA stream over the limit of one stream, within the limit of all",
       [&] {
         Bytes B = Good.Image;
         Put<uint64_t>(B, Stream + 5, uint64_t{100} << 20);
         return B;
       },
       "more than 0x4000000 for one stream"},
      {"LZMA streams over the limit of all together",
       [&] {
         return Volume({File(PolicyDriverFileGuid(), Sections({LzmaSection(Section(EFI_SECTION_RAW, Zeros)),
                                                               LzmaSection(Section(EFI_SECTION_RAW, Zeros)),
                                                               Section(EFI_SECTION_PE32, Image)}))});
       },
       "LZMA streams too large", Small},
      {"more sections than the walk takes", [&] { return WithSections(8); }, "too many sections: more than 8", Small},
      {"a file running past its volume",
       [&] {
         Bytes B = OneFile;
         Put24(B, FileAt[0] + 20, static_cast<uint32_t>(B.size()));
         FixFileHeader(B, FileAt[0]);
         return B;
       },
       "truncated file: its size"},
      {"an extended header whose offset leaves no room for it",
       [&] {
         Bytes B = Good.Image;
         Put<uint16_t>(B, 52, static_cast<uint16_t>(Good.SecondVolume - 8));
         FixVolumeHeader(B);
         return B;
       },
       "bad volume extended header: its offset"},
      {"an extended header running past its volume",
       [&] {
         Bytes B = Good.Image;
         Put<uint32_t>(B, VolumeHeaderLength + 16, 0x100000);
         return B;
       },
       "bad volume extended header: at 0x48 with 0x100000 bytes, past the volume"},
      {"a base relocation writing past the image", [&] { return RelocationPastTheImage(Image); },
       "a base relocation's target"},
      {"two board descriptors",
       [&] { return ReadFile(std::string(INSPECT_HOSTILE_IMAGES) + "/Hostile-two-descriptors.efi"); },
       "more than one board descriptor in the image (2)"},
      {"a board name no build accepts",
       [&] {
         Bytes B = Image;
         Put(B, DescriptorOffset(B) + 32, "../../x", 8);
         return B;
       },
       "its board name '../../x' is not one a build accepts"},
      // A clear-screen and a window title in the name: escaped in the error.
      {"a section name with terminal escapes",
       [&] {
         Bytes B = Image;
         const UsbPolicyInspect::Pe::Image Parsed = UsbPolicyInspect::Pe::Parse(Image);
         Put(B, Parsed.SectionTable, "\x1b[2J\x1b]0", 8);
         Put<uint32_t>(B, Parsed.SectionTable + 12, Parsed.Sections[0].VirtualAddress + 1);
         return B;
       },
       "section '\\x1B[2J\\x1B]0': VirtualAddress"},
      {"no policy driver", [&] { return FlashWith(DriverFile(Other, Image)).Image; },
       "no policy driver: no file named"},
      {"not a PE image", [&] { return FlashWith(DriverFile(PolicyDriverFileGuid(), NotPe)).Image; },
       "is not a PE image the inspector can load: no PE image"},
      {"PE headers that place nothing", [&] { return NoSizeOfImage; }, "SizeOfImage 0x0"},
      {"an image without a board descriptor", [&] { return ReadFile(INSPECT_NO_DESCRIPTOR_IMAGE); },
       "no board descriptor"},
      {"none of the known kinds", [&] { return Bytes(4096, 0x5A); }, "no firmware volume, FFS file or PE image in it"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Limits.has_value()) {
      UsbPolicyInspect::DriverImage Driver;
      std::string Error;
      EXPECT_FALSE(
          UsbPolicyInspect::FindDriverIn(Case.Input(), "damaged", PolicyDriverFileGuid(), Driver, Error, *Case.Limits));
      EXPECT_NE(std::string::npos, Error.find(Case.Error)) << Error;
      continue;
    }
    const Outcome R = Inspect({"dump", Written("damaged", Case.Input())});
    EXPECT_EQ(UsbPolicyInspect::ExitInput, R.Status) << R.AllErr();
    EXPECT_NE(std::string::npos, R.AllErr().find(Case.Error)) << R.AllErr();
    EXPECT_TRUE(R.Out.empty()) << R.AllOut();
    EXPECT_TRUE(PrintableLines(R.Err)) << R.AllErr();
  }
}

TEST(InspectorInput, HostileImagesAreStoppedAndNamed) {
  const struct {
    const char *Image;
    const char *Reported;
    const char *Command = "dump";
  } Cases[] = {
      {"Hostile-fault.efi", "the image faulted: SIGSEGV at address 0x10, instruction in the image at offset 0x"},
      {"Hostile-loop.efi", "the image ran out of processor time (1 s): it loops"},
      {"Hostile-unknown-service.efi",
       "the image called boot service AllocatePool, which the simulated firmware does not provide"},
      {"Hostile-system-call.efi",
       "the image made a system call the confinement refuses: getpid (number 39), in the image at offset 0x"},
      // Answers of its own on the pipe: a table shorter than its count is
      // refused before anything reads it.
      {"Hostile-forged-answers.efi", "the confined run was stopped: it wrote a malformed message (type 7, 16 bytes)",
       "export"},
      {"Hostile-forged-answers.efi", "it wrote a malformed message (type 6, 4 bytes)"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Image) + " " + Case.Command);
    const std::string Path = std::string(INSPECT_HOSTILE_IMAGES) + "/" + Case.Image;
    const Outcome R = Inspect({"--time-limit", "1", Case.Command, Path});
    EXPECT_EQ(UsbPolicyInspect::ExitImage, R.Status) << R.AllErr();
    EXPECT_NE(std::string::npos, R.AllErr().find(Case.Reported)) << R.AllErr();
    EXPECT_TRUE(R.Out.empty()) << "nothing is answered: " << R.AllOut();
  }
}

// The image runs in a helper that starts with nothing of the inspector's:
// the looks-around image reads its initial stack (arguments, environment,
// auxiliary vector and their strings) and the stack above its frame, and
// reports what it found in the record's setup bytes.
TEST(InspectorInput, TheImageFindsNothingOfTheParents) {
  const std::string Looking = std::string(INSPECT_HOSTILE_IMAGES) + "/Hostile-looks-around.efi";
  const std::string Named = Written("USBPOLSECRET-input.efi", ReadFile(Looking));
  const Outcome Dump = InspectProgram({"dump", Named}, {"USBPOLSECRET_TOKEN=hunter2", "PATH=/usr/bin:/bin"});
  ASSERT_EQ(0, Dump.Status) << Dump.AllErr();
  EXPECT_NE(std::string::npos, Dump.AllOut().find("\n  SetupEnable 0x00  SetupSubOption 0x00\n"))
      << "the image found environment strings (SetupEnable) or the secret (SetupSubOption bits 0 to 2):\n"
      << Dump.AllOut();
  // In a diff, the other input's board name is nowhere in its memory.
  const Outcome Diff = Inspect({"--quiet", "diff", INSPECT_EXAMPLE_IMAGE, Looking});
  EXPECT_EQ(UsbPolicyInspect::ExitDifferent, Diff.Status) << Diff.AllErr();
  for (const std::string &Line : Diff.Out) {
    EXPECT_NE(0u, Line.rfind("Setup", 0)) << "the image found the other input (SetupSubOption bit 3): " << Line;
  }
}

// Only regular files are read, and each refusal names its reason; a name
// that holds a newline or a terminal escape reaches no message raw, and no
// input path reaches an exported board file.
TEST(InspectorInput, OnlyRegularFilesAreRead) {
  const std::string Fifo = testing::TempDir() + "/input.fifo";
  unlink(Fifo.c_str());
  ASSERT_EQ(0, mkfifo(Fifo.c_str(), 0600));
  const struct {
    std::string Path;
    const char *Reason;
  } Cases[] = {
      {testing::TempDir(), "a directory, not a regular file"},
      {Fifo, "a FIFO, not a regular file"},
      {"/dev/null", "a character device, not a regular file"},
      {testing::TempDir() + "/no-such-input.efi", "No such file or directory"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    const Outcome R = Inspect({"dump", Case.Path});
    EXPECT_EQ(UsbPolicyInspect::ExitInput, R.Status);
    EXPECT_NE(std::string::npos, R.AllErr().find(Case.Path + ": " + Case.Reason)) << R.AllErr();
  }
  const std::string Hostile = Written("fw.efi\nstatic int Pwn = 1;\x1b[2J", DefaultImage());
  // As a board header and as a policy source.
  for (const bool Source : {false, true}) {
    SCOPED_TRACE(Source ? "export --source" : "export");
    const Outcome Export = Source ? Inspect({"export", "--source", Hostile}) : Inspect({"export", Hostile});
    ASSERT_EQ(0, Export.Status) << Export.AllErr();
    EXPECT_NE(std::string::npos, Export.AllErr().find("fw.efi\\x0Astatic int Pwn = 1;\\x1B[2J: PE image"))
        << Export.AllErr();
    EXPECT_TRUE(PrintableLines(Export.Err)) << Export.AllErr();
    EXPECT_EQ(std::string::npos, Export.AllOut().find("Pwn")) << Export.AllOut();
    EXPECT_EQ(std::string::npos, Export.AllOut().find(testing::TempDir())) << Export.AllOut();
  }
}

TEST(InspectorInput, RefusesCommandLinesItCannotRun) {
  const struct {
    std::vector<std::string> Arguments;
    const char *Error;
  } Cases[] = {
      {{}, "no input named"},
      {{"dump"}, "no input named"},
      {{"-sfo", "dump"}, "no input named"},
      {{"port", "0", "0xA0", "2"}, "no input named"},
      {{"port", "0", "0x10000", "2", INSPECT_DEFAULT_IMAGE},
       "<controller-id>: '0x10000' is not a number from 0 to 0xFFFF"},
      {{"dump", "--explain", INSPECT_DEFAULT_IMAGE}, "--explain applies to a query, not to dump"},
      {{"-b", "dump", INSPECT_DEFAULT_IMAGE}, "-b pages in the UEFI shell"},
      {{"diff", INSPECT_DEFAULT_IMAGE}, "diff compares two inputs"},
      {{"export", "--source"}, "export reads one input: export [--source] INPUT"},
      {{"--setup", "1", "dump", INSPECT_DEFAULT_IMAGE}, "--setup needs two numbers"},
      {{"--file", "not-a-guid", "dump", INSPECT_DEFAULT_IMAGE}, "--file needs a GUID"},
      {{"--help", "dump"}, "--help and --version stand alone"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Error);
    const Outcome R = Inspect(Case.Arguments);
    EXPECT_EQ(UsbPolicyInspect::ExitUsage, R.Status);
    EXPECT_NE(std::string::npos, R.AllErr().find(Case.Error)) << R.AllErr();
  }
  const Outcome Help = Inspect({"--help"});
  EXPECT_EQ(0, Help.Status);
  EXPECT_NE(std::string::npos, Help.AllOut().find("usbpolicy-inspect [options] diff INPUT-A INPUT-B"));
}

}  // namespace
