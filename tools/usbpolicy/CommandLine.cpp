// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/usbpolicy/CommandLine.h"

#include "tools/usbpolicy/TextOut.h"

const char *const UsageText[] = {
    "usage: usbpolicy [-b] [-sfo] [dump]",
    "       usbpolicy [-b] [-sfo] setup <selector> [--explain]",
    "       usbpolicy [-b] [-sfo] controller <scope> <controller-id> [--explain]",
    "       usbpolicy [-b] [-sfo] port <scope> <controller-id> <path-byte>... [--explain]   (1 to 6 bytes)",
    "       usbpolicy [-b] [-sfo] device <scope> <vendor> <product> <class> <subclass> <protocol> [--explain]",
    "       usbpolicy [-b] [-sfo] setting <vendor> <product> <interface> <setting-id> [--explain]",
    "       usbpolicy [-b] [-sfo] index <index> <scope> [--explain]",
    "       usbpolicy [-b] [-sfo] scan",
    "       usbpolicy [-b] [-sfo] log",
    "       usbpolicy -? | -h | --help",
    "       usbpolicy --version",
    "Numbers are decimal, or hexadecimal with 0x; the tool prints them in hexadecimal.",
    "A port path shorter than six bytes is padded with 0xFF, as the tables' entries are.",
    "-b pages the output, -sfo prints standard-format records, --explain (-e) says",
    "which table entry or rule decided the answer. scan lists the USB host controllers",
    "and interfaces present with the keys, answers and decisions of the USB filter;",
    "log prints the decisions the filter acted on, as its decision log holds them.",
    "More: help usbpolicy.",
    nullptr,
};

namespace {

// A shorter argument stops the loop at its closing zero, which differs from the word's next
// character, so nothing past its end is read. The last test refuses a longer one: --explained is
// not --explain. Case counts.
bool Equals(const CHAR16 *Argument, const char *Word) {
  for (; *Word != 0; ++Argument, ++Word) {
    if (*Argument != static_cast<CHAR16>(*Word)) return false;
  }
  return *Argument == 0;
}

// The sink of an error's text: appends each piece it is handed, cutting what
// does not fit.
void AppendToError(void *Context, const char *Piece) {
  CommandError &Error = *static_cast<CommandError *>(Context);
  // Each call looks for the end of the text so far, so the text must be terminated before the
  // first piece arrives. Length + 1 below keeps one byte for the closing zero.
  UINTN Length = 0;
  while (Error.Text[Length] != 0) ++Length;
  while (*Piece != 0 && Length + 1 < sizeof Error.Text) Error.Text[Length++] = *Piece++;
  Error.Text[Length] = 0;
}

// Writes one error message with the tool's own formatter; the message is
// complete when the writer goes out of scope.
class ErrorWriter {
 public:
  // Clears the text of an earlier error, since AppendToError would otherwise add to it.
  explicit ErrorWriter(CommandError &Error) : Out(AppendToError, &Error) { Error.Text[0] = 0; }
  // A writer used as a temporary is destroyed at the end of its statement, so the message is
  // finished before the return that follows.
  ~ErrorWriter() { Out.Line(); }
  // A copy would end the same message a second time in its destructor.
  ErrorWriter(const ErrorWriter &) = delete;
  ErrorWriter &operator=(const ErrorWriter &) = delete;

  ErrorWriter &Put(const char *String) {
    Out.Text(String);
    return *this;
  }
  // The argument as typed, in quotes, printable ASCII only and cut at 40.
  ErrorWriter &PutArgument(const CHAR16 *Argument) {
    Out.Char('\'');
    for (UINTN Count = 0; *Argument != 0 && Count < 40; ++Argument, ++Count) {
      Out.Char(*Argument >= 0x20 && *Argument < 0x7F ? static_cast<char>(*Argument) : '?');
    }
    Out.Char('\'');
    return *this;
  }
  ErrorWriter &PutHex(UINT64 Value) {
    Out.Hex(Value);
    return *this;
  }

 private:
  TextOut Out;
};

// Decimal, or hexadecimal after 0x; the whole argument, at most Maximum.
bool ParseNumber(const CHAR16 *Argument, UINT64 Maximum, UINT64 &Value) {
  UINT64 Base = 10;
  // The second character is read only when the first is '0', so an empty argument is not read past
  // its end.
  if (Argument[0] == '0' && (Argument[1] == 'x' || Argument[1] == 'X')) {
    Base = 16;
    Argument += 2;
  }
  // Refuses an empty argument and also 0x with no digits after it.
  if (*Argument == 0) return false;
  Value = 0;
  for (; *Argument != 0; ++Argument) {
    UINT64 Digit;
    const CHAR16 Character = *Argument;
    if (Character >= '0' && Character <= '9') {
      Digit = Character - '0';
    } else if (Base == 16 && Character >= 'a' && Character <= 'f') {
      Digit = Character - 'a' + 10;
    } else if (Base == 16 && Character >= 'A' && Character <= 'F') {
      Digit = Character - 'A' + 10;
    } else {
      return false;
    }
    // Tested before multiplying, so Value stays within Maximum and cannot wrap. With Maximum 255
    // and 25 read so far, a 5 passes, as (255 - 5) / 10 = 25, while a 6 gives 24 and is refused.
    // Maximum must be at least 15, the largest digit, or the subtraction would wrap.
    if (Value > (Maximum - Digit) / Base) return false;
    Value = Value * Base + Digit;
  }
  return true;
}

// Reads the arguments by position and keeps no cursor, so the order of the calls decides only
// which error is reported first. It borrows the array of its creator and must not outlive it.
struct Positionals {
  const CHAR16 *const *Arguments;  // after the subcommand
  UINTN Count;
  CommandError &Error;

  bool Number(UINTN Position, const char *Name, UINT64 Maximum, UINT64 &Value) {
    // Comes before the array is read, because places from Count on hold no argument.
    if (Position >= Count) {
      ErrorWriter(Error).Put("missing argument <").Put(Name).Put(">");
      return false;
    }
    if (!ParseNumber(Arguments[Position], Maximum, Value)) {
      ErrorWriter(Error)
          .Put("<")
          .Put(Name)
          .Put(">: ")
          .PutArgument(Arguments[Position])
          .Put(" is not a number from 0 to ")
          .PutHex(Maximum);
      return false;
    }
    return true;
  }

  // Takes the upper limit from the type of the field, which has to be unsigned: all bits set in a
  // UINT8 allow 0 to 0xFF. Out is written only on success, so a refused argument leaves the field
  // as it was.
  template <typename Field>
  bool Into(UINTN Position, const char *Name, Field &Out) {
    UINT64 Value = 0;
    if (!Number(Position, Name, static_cast<Field>(~Field{0}), Value)) return false;
    Out = static_cast<Field>(Value);
    return true;
  }

  bool NoMoreThan(UINTN Expected) {
    if (Count > Expected) {
      // Names the first argument too many; position Expected exists because Count is larger.
      ErrorWriter(Error).Put("unexpected argument ").PutArgument(Arguments[Expected]);
      return false;
    }
    return true;
  }
};

struct SubcommandName {
  const char *Name;
  Subcommand Which;
};
constexpr SubcommandName Subcommands[] = {
    {"dump", Subcommand::Dump},   {"setup", Subcommand::Setup},   {"controller", Subcommand::Controller},
    {"port", Subcommand::Port},   {"device", Subcommand::Device}, {"setting", Subcommand::Setting},
    {"index", Subcommand::Index}, {"scan", Subcommand::Scan},     {"log", Subcommand::Log},
};

enum class Option { None, Help, Version, Explain, Sfo, Page };

struct OptionName {
  const char *Name;
  Option Which;
};
constexpr OptionName Options[] = {
    {"-?", Option::Help},           {"-h", Option::Help},    {"--help", Option::Help}, {"--version", Option::Version},
    {"--explain", Option::Explain}, {"-e", Option::Explain}, {"-sfo", Option::Sfo},    {"-b", Option::Page},
};

// A dash followed by a digit is a (negative, so refused) number, not an
// option: its error names the argument it stands for.
bool LooksLikeOption(const CHAR16 *Argument) {
  // A lone dash is no option either and goes on as a positional.
  return Argument[0] == '-' && Argument[1] != 0 && !(Argument[1] >= '0' && Argument[1] <= '9');
}

}  // namespace

bool ParseCommandLine(UINTN Argc, const CHAR16 *const *Argv, Command &Out, CommandError &Error) {
  Out = Command{};
  Error.Text[0] = 0;
  const CHAR16 *Positional[16];
  UINTN Count = 0;
  const CHAR16 *StandsAlone = nullptr;  // -h or --version, as typed
  const CHAR16 *Other = nullptr;        // the first other argument
  for (UINTN Index = 1; Index < Argc; ++Index) {
    const CHAR16 *Argument = Argv[Index];
    Option Which = Option::None;
    for (const OptionName &Entry : Options) {
      if (Equals(Argument, Entry.Name)) Which = Entry.Which;
    }
    if (Which == Option::None && LooksLikeOption(Argument)) {
      ErrorWriter(Error).Put("unknown option ").PutArgument(Argument).Put(" (try -?)");
      return false;
    }
    if (Which == Option::Help || Which == Option::Version) {
      if (StandsAlone == nullptr) {
        StandsAlone = Argument;
      } else if (Other == nullptr) {
        Other = Argument;
      }
      (Which == Option::Help ? Out.Help : Out.Version) = true;
      continue;
    }
    if (Other == nullptr) Other = Argument;
    if (Which == Option::Explain) {
      Out.Explain = true;
    } else if (Which == Option::Sfo) {
      Out.Sfo = true;
    } else if (Which == Option::Page) {
      Out.Page = true;
    } else if (Count == sizeof Positional / sizeof Positional[0]) {
      ErrorWriter(Error).Put("too many arguments");
      return false;
    } else {
      Positional[Count++] = Argument;
    }
  }
  if (StandsAlone != nullptr) {
    if (Other != nullptr) {
      ErrorWriter(Error).PutArgument(StandsAlone).Put(" stands alone: unexpected argument ").PutArgument(Other);
      return false;
    }
    return true;
  }

  if (Count > 0) {
    bool Known = false;
    for (const SubcommandName &Entry : Subcommands) {
      if (Equals(Positional[0], Entry.Name)) {
        Out.Which = Entry.Which;
        Known = true;
      }
    }
    if (!Known) {
      ErrorWriter(Error).Put("unknown subcommand ").PutArgument(Positional[0]).Put(" (try -?)");
      return false;
    }
  }
  if (Out.Explain && (Out.Which == Subcommand::Dump || Out.Which == Subcommand::Scan || Out.Which == Subcommand::Log)) {
    ErrorWriter(Error).Put(Out.Which == Subcommand::Dump   ? "--explain applies to a query, not to dump"
                           : Out.Which == Subcommand::Scan ? "--explain applies to a query, not to scan"
                                                           : "--explain applies to a query, not to log");
    return false;
  }

  Positionals Arguments{Positional + 1, Count == 0 ? 0 : Count - 1, Error};
  UINT16 DeviceScope = 0;
  switch (Out.Which) {
    case Subcommand::Dump:
    case Subcommand::Scan:
    case Subcommand::Log: return Arguments.NoMoreThan(0);
    case Subcommand::Setup: return Arguments.Into(0, "selector", Out.Selector) && Arguments.NoMoreThan(1);
    case Subcommand::Controller:
      return Arguments.Into(0, "scope", Out.Scope) && Arguments.Into(1, "controller-id", Out.ControllerId) &&
             Arguments.NoMoreThan(2);
    case Subcommand::Port: {
      if (!Arguments.Into(0, "scope", Out.Scope) || !Arguments.Into(1, "controller-id", Out.ControllerId)) {
        return false;
      }
      if (Arguments.Count < 3) {
        ErrorWriter(Error).Put("missing argument <path-byte>");
        return false;
      }
      if (!Arguments.NoMoreThan(2 + USB_POLICY_PORT_PATH_LENGTH)) return false;
      UINT8 Path[USB_POLICY_PORT_PATH_LENGTH] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      for (UINTN Byte = 0; Byte + 2 < Arguments.Count; ++Byte) {
        if (!Arguments.Into(Byte + 2, "path-byte", Path[Byte])) return false;
      }
      for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) Out.PortPath[Byte] = Path[Byte];
      return true;
    }
    case Subcommand::Device:
      if (!Arguments.Into(0, "scope", DeviceScope) || !Arguments.Into(1, "vendor", Out.VendorId) ||
          !Arguments.Into(2, "product", Out.ProductId) || !Arguments.Into(3, "class", Out.Class) ||
          !Arguments.Into(4, "subclass", Out.SubClass) || !Arguments.Into(5, "protocol", Out.Protocol) ||
          !Arguments.NoMoreThan(6)) {
        return false;
      }
      Out.Scope = DeviceScope;
      return true;
    case Subcommand::Setting:
      return Arguments.Into(0, "vendor", Out.VendorId) && Arguments.Into(1, "product", Out.ProductId) &&
             Arguments.Into(2, "interface", Out.Interface) && Arguments.Into(3, "setting-id", Out.SettingId) &&
             Arguments.NoMoreThan(4);
    case Subcommand::Index:
      return Arguments.Into(0, "index", Out.Index) && Arguments.Into(1, "scope", Out.Scope) && Arguments.NoMoreThan(2);
  }
  return false;
}
