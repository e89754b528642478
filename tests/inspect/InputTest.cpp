// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the inspector reads: every kind of input it finds the driver in, and
// damaged and hostile inputs, each refused with a named error and a
// non-zero status (under the sanitizers, without reading out of bounds).
#include <gtest/gtest.h>

#include <functional>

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
  // Without this baseline, a fault in the built flash image could pass for the damage a case
  // introduces.
  ASSERT_EQ(0, Inspect({"dump", Written("good.fd", Good.Image)}).Status) << "the undamaged input reads";
  // The outer file's GUID-defined section and its LZMA stream.
  const size_t Guided = Good.OuterFile + 24, Stream = Guided + 24;
  // The large file's data in the second (FFS3) volume: after the header, a
  // pad file and the large file's header and its section's large header.
  const size_t LargeData = Good.SecondVolume + VolumeHeaderLength + 24 + 32 + 8;
  Bytes NotPe = Image;
  NotPe[0] = 'X';
  Bytes NoSizeOfImage = Image;
  // The DOS header keeps the PE header's offset at 0x3C, little-endian. Two of its four bytes are
  // enough for an offset below 0x10000.
  const uint32_t PeHeader = NoSizeOfImage[0x3C] | NoSizeOfImage[0x3D] << 8;
  // The 4-byte signature and 20-byte COFF header make 24, and SizeOfImage lies 56 bytes into the
  // optional header. A PE header at 0x80 would put the field at 0xD0.
  Put<uint32_t>(NoSizeOfImage, PeHeader + 24 + 56, 0);
  const EFI_GUID Other = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

  const struct {
    const char *Name;
    // Builds the input when its case runs. The patching cases start from a fresh copy of the good
    // flash image, so damage does not add up.
    std::function<Bytes()> Input;
    const char *Error;
  } Cases[] = {
      {"truncated volume", [&] { return Bytes(Good.Image.begin(), Good.Image.begin() + Good.SecondVolume / 2); },
       "volume: truncated volume: FvLength"},
      {"truncated second volume", [&] { return Bytes(Good.Image.begin(), Good.Image.end() - 100); },
       "truncated volume"},
      {"wrong header length",
       [&] {
         Bytes B = Good.Image;
         // HeaderLength is at offset 48. 70 is below the 72 bytes of a header with one block map
         // entry and its terminator. The checksum is left stale, so the length has to be reported
         // in spite of it.
         Put<uint16_t>(B, 48, 70);
         return B;
       },
       "bad volume header length: HeaderLength 0x46"},
      {"bad volume checksum",
       [&] {
         Bytes B = Good.Image;
         // Changes the 16-bit header sum, which must be zero, without touching the length,
         // signature or block map.
         B[0] ^= 1;
         return B;
       },
       "bad volume header checksum"},
      {"block map short of the volume",
       [&] {
         Bytes B = Good.Image;
         // Zeroes the first entry's block count and block length, which then reads as the map's
         // terminator: the map covers 0 bytes while FvLength stays as it was.
         Put<uint32_t>(B, 56, 0);
         Put<uint32_t>(B, 60, 0);
         // Keeps the header otherwise consistent, so that the block map is what gets refused and
         // not the checksum.
         FixVolumeHeader(B);
         return B;
       },
       "bad volume block map"},
      {"bad file header checksum",
       [&] {
         Bytes B = Good.Image;
         // The first byte belongs to the file's GUID, which the header checksum covers.
         B[Good.OuterFile] ^= 1;
         return B;
       },
       "bad file header checksum"},
      {"bad file data checksum",
       [&] {
         Bytes B = Good.Image;
         // This byte is file data, so the file's header checksum still holds. It lies in the
         // second volume, so the reader must go on past the first to find it.
         B[LargeData + 10] ^= 1;
         return B;
       },
       "bad file data checksum"},
      {"section running past its file",
       [&] {
         Bytes B = Good.Image;
         // A section starts with its 24-bit size; this one claims 1 MiB.
         Put24(B, Guided, 0x100000);
         return B;
       },
       "section runs past its file"},
      {"section smaller than its header",
       [&] {
         Bytes B = Good.Image;
         // One byte less than the 4-byte common section header.
         Put24(B, Guided, 3);
         return B;
       },
       "bad section size 0x3"},
      {"corrupt LZMA stream",
       [&] {
         Bytes B = Good.Image;
         // A valid properties byte is below 9 * 5 * 5 = 225, and 0xFF is 255.
         B[Stream] = 0xFF;  // no LZMA properties byte
         return B;
       },
       "corrupt LZMA stream"},
      {"LZMA stream claiming a huge size",
       [&] {
         Bytes B = Good.Image;
         // The unpacked size follows the properties byte and the 4-byte dictionary size, hence
         // offset 5. It claims 1 TiB; the 64-bit operand is needed because shifting an int by 40
         // is undefined.
         Put<uint64_t>(B, Stream + 5, uint64_t{1} << 40);
         return B;
       },
       "LZMA stream too large"},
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
    // The cases share one file name. Written truncates the file, so a short input keeps no tail of
    // a longer one before it.
    const Outcome R = Inspect({"dump", Written("damaged", Case.Input())});
    EXPECT_EQ(UsbPolicyInspect::ExitInput, R.Status) << R.AllErr();
    EXPECT_NE(std::string::npos, R.AllErr().find(Case.Error)) << R.AllErr();
    // A refusal must not follow a partial dump.
    EXPECT_TRUE(R.Out.empty()) << R.AllOut();
  }
}

TEST(InspectorInput, HostileImagesAreStoppedAndNamed) {
  const struct {
    const char *Image;
    // Matched as a substring. Texts ending in "0x" stop before the offset, which depends on how
    // the image was built; 0x10 and 39 are the address and call number that HostileEntryPoint
    // uses.
    const char *Reported;
  } Cases[] = {
      {"Hostile-fault.efi", "the image faulted: SIGSEGV at address 0x10, instruction in the image at offset 0x"},
      {"Hostile-loop.efi", "the image ran out of processor time (1 s): it loops"},
      {"Hostile-unknown-service.efi",
       "the image called boot service AllocatePool, which the simulated firmware does not provide"},
      {"Hostile-system-call.efi",
       "the image made a system call the confinement refuses: getpid (number 39), in the image at offset 0x"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Image);
    const std::string Path = std::string(INSPECT_HOSTILE_IMAGES) + "/" + Case.Image;
    // The limit ends the looping image after one second of processor time, and its expected text
    // quotes the same number, so the two must change together.
    const Outcome R = Inspect({"--time-limit", "1", "dump", Path});
    // ExitImage, not ExitInput: these files are read and run, and it is their behaviour that is
    // refused.
    EXPECT_EQ(UsbPolicyInspect::ExitImage, R.Status) << R.AllErr();
    EXPECT_NE(std::string::npos, R.AllErr().find(Case.Reported)) << R.AllErr();
    EXPECT_TRUE(R.Out.empty()) << "nothing is answered: " << R.AllOut();
  }
}

TEST(InspectorInput, RefusesCommandLinesItCannotRun) {
  const struct {
    // Apart from the empty line and the --help one, the cases name the default image, so the
    // refusal comes from the arguments and not from a missing input. 0x10000 is one above the
    // largest controller identifier.
    std::vector<std::string> Arguments;
    const char *Error;
  } Cases[] = {
      {{}, "no input named"},
      {{"port", "0", "0x10000", "2", INSPECT_DEFAULT_IMAGE},
       "<controller-id>: '0x10000' is not a number from 0 to 0xFFFF"},
      {{"dump", "--explain", INSPECT_DEFAULT_IMAGE}, "--explain applies to a query, not to dump"},
      {{"-b", "dump", INSPECT_DEFAULT_IMAGE}, "-b pages in the UEFI shell"},
      {{"diff", INSPECT_DEFAULT_IMAGE}, "diff compares two inputs"},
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
  // Alone, --help succeeds and prints to the normal output, in contrast to the refused "--help
  // dump" above.
  const Outcome Help = Inspect({"--help"});
  EXPECT_EQ(0, Help.Status);
  EXPECT_NE(std::string::npos, Help.AllOut().find("usbpolicy-inspect [options] diff INPUT-A INPUT-B"));
}

}  // namespace
