// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/inspect/DriverImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/inspect/Text.h"

#ifndef USB_POLICY_DXE_FILE_GUID
#error "USB_POLICY_DXE_FILE_GUID must give the policy driver's FILE_GUID"
#endif

namespace UsbPolicyInspect {
namespace {

// What a file that is not a regular one is, in a few words.
const char *FileTypeName(mode_t Mode) {
  if (S_ISDIR(Mode)) return "a directory";
  if (S_ISFIFO(Mode)) return "a FIFO";
  if (S_ISCHR(Mode)) return "a character device";
  if (S_ISBLK(Mode)) return "a block device";
  if (S_ISSOCK(Mode)) return "a socket";
  return "not a regular file";
}

// The board descriptor: its signature 8-byte-aligned in read-only data,
// exactly once, with its size, its revision and a board name that a build
// accepts.
bool ReadDescriptor(DriverImage &Driver, std::string &Error) {
  const uint8_t Signature[8] = USB_POLICY_BOARD_SIGNATURE;
  // The copy further down checks no bounds itself, so an offset is usable only if a whole
  // descriptor fits behind it; that size is the last argument here.
  const std::vector<size_t> Offsets =
      Pe::ReadOnlyOccurrences(Driver.Pe, Signature, sizeof Signature, 8, sizeof Driver.Descriptor);
  if (Offsets.size() != 1) {
    Error = Offsets.empty() ? "no board descriptor: the image's read-only data holds no USBPOLBD descriptor "
                              "(not a policy driver image, or one built before images carried it)"
                            : "more than one board descriptor in the image (" + std::to_string(Offsets.size()) +
                                  "): which one describes its tables cannot be told";
    return false;
  }
  // Copied out rather than pointed to: the fields can then be read whatever the alignment of the
  // byte buffer, and stay valid apart from it.
  std::memcpy(&Driver.Descriptor, Driver.Pe.Bytes.data() + Offsets[0], sizeof Driver.Descriptor);
  const USB_POLICY_BOARD_DESCRIPTOR &D = Driver.Descriptor;
  // strnlen stops at the end of the array, so a name without a terminator comes out exactly sizeof
  // D.Board long, which the check below refuses.
  const std::string Name(D.Board, strnlen(D.Board, sizeof D.Board));
  if (D.Size != sizeof D || D.Revision != USB_POLICY_BOARD_REVISION) {
    Error = "bad board descriptor: size " + std::to_string(D.Size) + ", revision " + std::to_string(D.Revision);
    return false;
  }
  if (Name.size() == sizeof D.Board || !BoardNameAccepted(Name)) {
    // The name may hold arbitrary bytes from the input at this point, hence Escaped before it goes
    // into a message.
    Error = "bad board descriptor: its board name '" + Escaped(Name) +
            "' is not one a build accepts (a letter, then letters, digits, _ or -, at most 31 in all)";
    return false;
  }
  // Set only after every check has passed, so a refused descriptor leaves Board empty.
  Driver.Board = Name;
  return true;
}

}  // namespace

const EFI_GUID &PolicyDriverFileGuid() {
  // Parsed once, on the first call; later calls return a reference to the same object.
  static const EFI_GUID Guid = [] {
    EFI_GUID Parsed = {};
    ParseGuid(USB_POLICY_DXE_FILE_GUID, Parsed);
    return Parsed;
  }();
  return Guid;
}

bool BoardNameAccepted(const std::string &Name) {
  if (Name.empty() || Name.size() > 31) return false;
  for (size_t At = 0; At < Name.size(); ++At) {
    const char C = Name[At];
    const bool Letter = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
    // A non-letter passes only after the first position: "a-1" is accepted, "1a" fails at At == 0.
    // The explicit ASCII ranges keep the answer independent of the locale.
    if (!Letter && (At == 0 || !((C >= '0' && C <= '9') || C == '_' || C == '-'))) return false;
  }
  return true;
}

std::string DriverImage::Picked() const {
  std::string Text = Source + ": " + InputKindName(Kind);
  // A bare PE image has no volumes or files around it, so its line goes straight from the kind to
  // the board.
  if (Kind != InputKind::PeImage) {
    Text += " (" + std::to_string(Volumes) + (Volumes == 1 ? " volume, " : " volumes, ") + std::to_string(Files) +
            (Files == 1 ? " file)" : " files)");
    Text += "; the policy driver is file " + GuidText(File.Name);
    if (!File.UserInterface.empty()) Text += " \"" + Escaped(File.UserInterface) + "\"";
    if (File.HasVersion) {
      Text += " version " + Escaped(File.Version) + " (build " + std::to_string(File.BuildNumber) + ")";
    }
    Text += " at " + File.Where;
    if (SameName > 1) Text += " (the first of " + std::to_string(SameName) + " files of that name)";
  }
  return Text + "; board " + Board;
}

bool ReadInput(const std::string &Path, std::vector<uint8_t> &Bytes, std::string &Error) {
  // Without blocking: opening a FIFO with no writer would wait for one.
  const int File = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (File < 0) {
    Error = std::strerror(errno);
    return false;
  }
  struct stat Status = {};
  bool Read = false;
  // Asks about the open descriptor, not the path, so the file checked is the file read even if the
  // path is replaced meanwhile.
  if (fstat(File, &Status) != 0) {
    Error = std::strerror(errno);
  } else if (!S_ISREG(Status.st_mode)) {
    Error = std::string(FileTypeName(Status.st_mode)) + ", not a regular file";
  } else if (Status.st_size < 0 || static_cast<uint64_t>(Status.st_size) > MaximumInput) {
    Error = "larger than " + std::to_string(MaximumInput >> 20) + " MiB";
  } else {
    // The size from fstat fixes how much is read: bytes appended later are ignored, and an empty
    // file skips the loop and succeeds with empty Bytes.
    Bytes.assign(static_cast<size_t>(Status.st_size), 0);
    size_t Done = 0;
    while (Done < Bytes.size()) {
      const ssize_t Length = read(File, Bytes.data() + Done, Bytes.size() - Done);
      // A signal that interrupts read before any data arrives is no failure; the same read is
      // tried again.
      if (Length < 0 && errno == EINTR) continue;
      // Zero means the file shrank after fstat, negative a read error. Both leave Done short of
      // the size, which makes the result false, with Bytes only partly filled.
      if (Length <= 0) break;
      Done += static_cast<size_t>(Length);
    }
    Read = Done == Bytes.size();
    if (!Read) Error = "cannot read the file: it ended early or failed";
  }
  close(File);
  return Read;
}

bool FindDriver(const std::string &Path, const EFI_GUID &Wanted, DriverImage &Driver, std::string &Error) {
  std::vector<uint8_t> Input;
  if (!ReadInput(Path, Input, Error)) {
    // ReadInput gives only the reason, so the input's name is put in front here. Driver is still
    // untouched on this path.
    Error = Escaped(Path) + ": " + Error;
    return false;
  }
  return FindDriverIn(Input, Path, Wanted, Driver, Error);
}

bool FindDriverIn(const std::vector<uint8_t> &Input, const std::string &Name, const EFI_GUID &Wanted,
                  DriverImage &Driver, std::string &Error, const WalkLimits &Limits) {
  // Clears what an earlier search left behind; the count in SameName below must start from zero.
  Driver = DriverImage{};
  Driver.Source = Escaped(Name);
  // Returns false so that callers can set Error and leave in one statement.
  const auto Refuse = [&](const std::string &Why) {
    Error = Driver.Source + ": " + Why;
    return false;
  };
  WalkResult Walk = WalkFirmware(Input, Wanted, Limits);
  Driver.Kind = Walk.Kind;
  Driver.Volumes = Walk.Volumes;
  Driver.Files = Walk.Files.size();
  if (!Walk.Error.empty()) return Refuse(Walk.Error);
  for (FirmwareFile &Candidate : Walk.Files) {
    if (!SameGuid(Candidate.Name, Wanted)) continue;
    // The first match sees 0 and is moved out; later ones only raise the count. With three matches
    // SameName ends at 3 and File is the first. The moved-from entry stays in Walk.Files, so its
    // size is still right for the message below.
    if (Driver.SameName++ == 0) Driver.File = std::move(Candidate);
  }
  if (Driver.SameName == 0) {
    std::string Why = "no policy driver: no file named " + GuidText(Wanted) + " among the " +
                      std::to_string(Walk.Files.size()) + " files of the " + InputKindName(Walk.Kind);
    // The driver may sit inside a section that could not be opened, so the message mentions these
    // before the reader concludes that it is absent.
    if (!Walk.Unread.empty()) {
      Why += " (" + std::to_string(Walk.Unread.size()) + " encapsulated sections could not be opened, the first " +
             Walk.Unread.front() + ")";
    }
    return Refuse(Why);
  }
  if (!Driver.File.HasPe32) return Refuse("no PE32 section in the policy driver's file " + GuidText(Wanted));
  Driver.Pe = Pe::Parse(std::move(Driver.File.Pe32));
  // The bytes were given to Parse by move; clearing puts the moved-from vector into a known empty
  // state. Later steps read the image through Driver.Pe.
  Driver.File.Pe32.clear();
  const std::string Problem = Pe::LoadProblem(Driver.Pe);
  if (!Problem.empty()) return Refuse("the policy driver's image is not a PE image the inspector can load: " + Problem);
  std::string Why;
  // Refuse runs only when ReadDescriptor fails, and puts the input's name before its reason.
  return ReadDescriptor(Driver, Why) || Refuse(Why);
}

}  // namespace UsbPolicyInspect
