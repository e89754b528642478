// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/usbpolicy/PolicyTool.h"

#include "policy/Matching.h"
#include "tools/TableKeys.h"
#include "uefi/Shell.h"

using namespace UsbPolicy;

namespace {

// ---- What the tool shows: values, entry rows, calls, explanations ----

// One named value. A port path (six bytes) shows as its bytes; a key that
// holds its wildcard as '*'; an output the operation left alone as
// "not written".
struct Shown {
  const char *Name;
  // The bytes of the field as one number, with the first byte in the lowest bits: ShowValue takes
  // a port path apart again by shifting right 8 bits per byte.
  UINT64 Value;
  // The width in bytes. It also picks the format in ShowValue: a size of six is what marks a port
  // path, so another kind of field of that size would show as separate bytes too.
  UINT8 Size;
  // The two flags have defaults so that arguments and result fields can be listed with just name,
  // value and size. Observed sets Written, and FieldsOf sets Wildcard for keys.
  bool Written = true;
  bool Wildcard = false;
};

// Room for the keys and results of one entry together. FieldsOf fills its array without a bound
// check, so an entry type described by more than eight fields needs a larger number here.
constexpr UINTN MaximumFields = 8;

void ShowValue(TextOut &Out, const Shown &Field) {
  // Tested first, because the value of an output that was not written is just the fill pattern and
  // must not be shown as an answer.
  if (!Field.Written) {
    Out.Text("not written");
  } else if (Field.Wildcard) {
    Out.Char('*');
  } else if (Field.Size == USB_POLICY_PORT_PATH_LENGTH) {
    for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) {
      if (Byte != 0) Out.Char(' ');
      // Byte 0 sits in the low bits, so the path comes out in memory order: a value of 0x0201
      // shows the bytes 01, 02, 00, 00, 00, 00.
      Out.Byte(static_cast<UINT8>(Field.Value >> (8 * Byte)));
    }
  } else {
    // A one-byte field asks for two digits and a two-byte field for four, so 0xA0 in a 16-bit
    // field shows as 0x00A0. Wider fields pass 0 instead of a digit count.
    Out.Hex(Field.Value, Field.Size <= 2 ? 2u * Field.Size : 0u);
  }
}

// Text: "Name value" joined by Separator. Standard format: ,"value" each
// (an output not written is an empty field).
void ShowFields(ToolOutput &Output, const Shown *Fields, UINTN Count, const char *Separator) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Output.Sfo) {
      // Even the first field starts with a comma, so in standard format the caller must already
      // have printed the row's leading column. Separator plays no part here, which is why ShowCall
      // passes an empty one.
      Output.Out.Text(",\"");
      // The quotes are printed even around a field that was not written, so later columns keep
      // their positions in the row.
      if (Fields[Index].Written) ShowValue(Output.Out, Fields[Index]);
      Output.Out.Char('"');
    } else {
      if (Index != 0) Output.Out.Text(Separator);
      Output.Out.Text(Fields[Index].Name).Char(' ');
      ShowValue(Output.Out, Fields[Index]);
    }
  }
}

// The call and what it returned: text "Operation(arguments) -> status" and
// a line of outputs; standard format Operation,"status","argument"...,"output"...
void ShowCall(ToolOutput &Output, const char *Operation, const Shown *Arguments, UINTN ArgumentCount, EFI_STATUS Status,
              const Shown *Outputs, UINTN OutputCount) {
  TextOut &Out = Output.Out;
  if (Output.Sfo) {
    // The status comes right after the operation's name, ahead of the arguments, so it is the
    // second column whatever number of arguments an operation has. The whole call makes one row
    // here, where text uses up to two lines.
    Out.Text(Operation).Text(",\"");
    Out.Status(Status);
    Out.Char('"');
    ShowFields(Output, Arguments, ArgumentCount, "");
    ShowFields(Output, Outputs, OutputCount, "");
    Out.Line();
    return;
  }
  Out.Text(Operation).Char('(');
  ShowFields(Output, Arguments, ArgumentCount, ", ");
  Out.Text(") -> ");
  Out.Status(Status);
  Out.Line();
  if (OutputCount != 0) {
    Out.Text("  ");
    ShowFields(Output, Outputs, OutputCount, "  ");
    Out.Line();
  }
}

// A table's name, as the record names it (policy/Tables.h).
const char *NameOf(PolicyTable::Id Table) { return PolicyTables[Table].Name; }

// A count, said in a sentence: decimal.
struct Counted {
  // A type of its own, so that overload resolution tells a count from a plain number: ten entries
  // print as 10 through Counted, but in hexadecimal as a bare UINT64.
  UINT64 Value;
};

// One line of explanation, from pieces.
class Explanation {
 public:
  // The constructor opens the line and the destructor ends it. An unnamed Explanation therefore
  // prints a whole line within one statement, while a named one stays open until its scope ends.
  // Nothing else may print to the same output in between, or it lands inside the line and, in
  // standard format, inside the quotes.
  explicit Explanation(ToolOutput &Target) : Output(Target) {
    Output.Out.Text(Output.Sfo ? "Explain,\"" : "  explain: ");
  }
  ~Explanation() {
    if (Output.Sfo) Output.Out.Char('"');
    Output.Out.Line();
  }
  // A copy would run the destructor a second time and print an extra closing quote and line end.
  // The operators return a reference for the same reason.
  Explanation(const Explanation &) = delete;
  Explanation &operator=(const Explanation &) = delete;

  Explanation &operator<<(const char *Text) {
    Output.Out.Text(Text);
    return *this;
  }
  Explanation &operator<<(UINT64 Value) {
    Output.Out.Hex(Value);
    return *this;
  }
  Explanation &operator<<(Counted Number) {
    Output.Out.Decimal(Number.Value);
    return *this;
  }

 private:
  ToolOutput &Output;
};

// An entry's fields as its description lists them: the keys, then what the
// entry answers with. Wildcards are marked unless the entry is read without
// them (by index).
template <typename Entry>
UINTN FieldsOf(const Entry &One, Shown (&Fields)[MaximumFields], bool MarkWildcards) {
  // Keys and results go into one array in the order of their descriptions, and the count returned
  // is how many elements hold data; callers must not read beyond it. Values are fetched by the
  // offset and size in the description, so a wrong description shows wrong data without a compile
  // error.
  UINTN Number = 0;
  for (const KeyField &Key : EntryKeys<Entry>::Keys) {
    const UINT64 Value = FieldValue(One, Key.Offset, Key.Size);
    Fields[Number++] = {Key.Name, Value, Key.Size, true, MarkWildcards && IsWildcard(Key, Value)};
  }
  for (const ResultField &Result : EntryKeys<Entry>::Results) {
    // Wildcard stays false for results: a result that happens to equal some key's wildcard value
    // is still real data and shows as a number, not as '*'.
    Fields[Number++] = {Result.Name, FieldValue(One, Result.Offset, Result.Size), Result.Size};
  }
  return Number;
}

// Text "  #0x01  ControllerId 0x00A0  ..." (Indent spaces first); standard
// format Table,"0x01","0x00A0",...
template <typename Entry>
void ShowEntry(ToolOutput &Output, const char *Table, UINTN Position, const Entry &One, const char *Indent,
               bool MarkWildcards = true) {
  Shown Fields[MaximumFields];
  const UINTN Number = FieldsOf(One, Fields, MarkWildcards);
  if (Output.Sfo) {
    Output.Out.Text(Table).Text(",\"").Hex(Position).Char('"');
  } else {
    Output.Out.Text(Indent).Char('#').Hex(Position, 2).Text("  ");
  }
  ShowFields(Output, Fields, Number, "  ");
  Output.Out.Line();
}

// Found must point into the array that starts at Entries, since the position is the pointer
// difference: a match at Entries + 3 is reported as entry 0x3. The explanation is a temporary that
// ends its line at the semicolon, so the entry's own row starts on a fresh line.
template <typename Entry>
void Matched(ToolOutput &Output, const char *Table, const Entry *Entries, const Entry *Found) {
  const UINTN Position = static_cast<UINTN>(Found - Entries);
  Explanation(Output) << Table << " entry #" << Position << " matched first:";
  ShowEntry(Output, Table, Position, *Found, "    ");
}

// "ControllerId and PortPath compare exactly; Scope 0xFF matches any", from
// the entry type's key descriptions.
template <typename Entry>
void KeysInProse(Explanation &Line) {
  // Two passes over the keys, exact ones first, because the sentence groups them whatever their
  // order in the description. Exact serves as the test for the first name, as the choice between
  // singular and plural, and later to decide whether a semicolon is needed. With ControllerId and
  // PortPath exact and Scope wild at 0xFF it gives "ControllerId and PortPath compare exactly;
  // Scope 0xFF in an entry matches any".
  unsigned Exact = 0;
  for (const KeyField &Key : EntryKeys<Entry>::Keys) {
    if (Key.Wildcard != NoValue) continue;
    Line << (Exact++ == 0 ? "" : " and ") << Key.Name;
  }
  if (Exact != 0) Line << (Exact == 1 ? " compares exactly" : " compare exactly");
  bool Wild = false;
  for (const KeyField &Key : EntryKeys<Entry>::Keys) {
    if (Key.Wildcard == NoValue) continue;
    // The first wildcard key gets a semicolon if exact keys came before it and nothing if it opens
    // the sentence; later ones get a comma.
    Line << (Wild ? ", " : Exact != 0 ? "; " : "") << Key.Name << " " << Key.Wildcard;
    Wild = true;
  }
  if (Wild) Line << " in an entry matches any";
}

// No parameter carries the entry type, so callers must name it as the template argument. It has to
// be the type of the table searched, or the sentence describes another table's keys. Line is a
// named object so that KeysInProse can add to it before the destructor ends the line.
template <typename Entry>
void NoneMatched(ToolOutput &Output, const char *Table, const char *Outcome) {
  Explanation Line(Output);
  Line << "no " << Table << " entry matched (";
  KeysInProse<Entry>(Line);
  Line << "): " << Outcome;
}

// A hook answered when the operation's result is not the tables' answer.
void CompareWithTables(ToolOutput &Output, bool SameAsTables) {
  // Agreement prints nothing. Callers compute SameAsTables by repeating the lookup over the tables
  // and comparing it with what the operation really returned.
  if (!SameAsTables) Explanation(Output) << "the answer is not the tables' answer: the driver's override hook answered";
}

// Callers must not start a search when this returns false: the table pointer is NULL and the
// reason has already been printed.
bool TablePresent(ToolOutput &Output, const void *Table, const char *Name) {
  if (Table != nullptr) return true;
  Explanation(Output) << "the record's " << Name << " is NULL, an empty table: nothing can match";
  return false;
}

// ---- Asking an operation: twice, to tell an output it wrote ----

// Each query runs twice, its outputs filled first with one pattern and then
// with another: an output that holds its pattern both times was not
// written. (The operations are read-only and re-entrant, so asking twice
// changes nothing.)
template <typename Field>
Shown Observed(const char *Name, Field First, Field Second, Field FirstPattern, Field SecondPattern) {
  // One pattern alone could not tell a value equal to it from an untouched output. If the
  // operation writes 0xA5 in both runs, First equals its pattern 0xA5, but Second is 0xA5 and not
  // 0x5A, so the output counts as written.
  const bool Written = First != FirstPattern || Second != SecondPattern;
  // When First equals its pattern the value is taken from Second: either the operation wrote that
  // very value in both runs, or it wrote nothing and the value will not be shown.
  return {Name, static_cast<UINT64>(First != FirstPattern ? First : Second), sizeof(Field), Written};
}

// The two patterns of each pair differ in every bit, so a single written value cannot equal both.
// There is a pair for each width because Observed needs outputs and patterns of the same type.
constexpr UINT8 Pattern8[2] = {0xA5, 0x5A};
constexpr UINT16 Pattern16[2] = {0xA5A5, 0x5A5A};
constexpr UINT32 Pattern32[2] = {0xA5A5A5A5, 0x5A5A5A5A};
constexpr UINT64 Pattern64[2] = {0xA5A5A5A5A5A5A5A5, 0x5A5A5A5A5A5A5A5A};

// ---- The queries ----

EFI_STATUS Setup(const Command &Query, USB_POLICY_PROTOCOL *Record, const ToolConfiguration &Configuration,
                 ToolOutput &Output) {
  UINT8 Value[2] = {Pattern8[0], Pattern8[1]};
  // The status of this first call is the one shown and returned; the second call serves just to
  // fill the other output.
  const EFI_STATUS Status = Record->GetSetupOption(Record, Query.Selector, &Value[0]);
  Record->GetSetupOption(Record, Query.Selector, &Value[1]);
  const Shown Arguments[] = {{"Selector", Query.Selector, 4}};
  const Shown Outputs[] = {Observed("Value", Value[0], Value[1], Pattern8[0], Pattern8[1])};
  ShowCall(Output, "GetSetupOption", Arguments, 1, Status, Outputs, 1);
  if (!Query.Explain) return Status;

  const UINT8 Enable = Record->SetupEnable, SubOption = Record->SetupSubOption;
  Explanation(Output) << "record SetupEnable " << Enable << ", SetupSubOption " << SubOption
                      << "; this build has CombineSubOption " << UINT64{Configuration.CombineSubOption};
  // The answer is worked out from the record's fields and this tool's CombineSubOption, without
  // looking at what the operation returned, so the two can be compared at the end.
  const SetupAnswer Answer = SetupAnswerFor(Query.Selector, Enable, Configuration.CombineSubOption);
  const bool SubOptionCounts = Enable == SetupEnabled;
  switch (Answer) {
    case SetupAnswer::SetupEnable:
      // SetupEnable is the answer in three situations that need different reasons: a selector that
      // asks for it directly, selector 3 while SetupEnable is not 1, and selector 3 with
      // SetupEnable 1 but no combining. The tests must stay in this order, since the last branch
      // relies on both earlier ones having failed.
      if (Query.Selector != USB_POLICY_SETUP_EFFECTIVE) {
        Explanation(Output) << "selectors 1 and 255 report SetupEnable";
      } else if (!SubOptionCounts) {
        Explanation(Output) << "selector 3 reports SetupEnable, since SetupEnable is not 1";
      } else {
        Explanation(Output) << "selector 3 reports SetupEnable: SetupEnable is 1, but this build has "
                               "CombineSubOption 0";
      }
      break;
    case SetupAnswer::SetupSubOption:
      Explanation(Output) << (Query.Selector == USB_POLICY_SETUP_SUB_OPTION
                                  ? "selector 2 reports SetupSubOption, since SetupEnable is 1"
                                  : "selector 3 reports SetupSubOption: SetupEnable is 1 and this build has "
                                    "CombineSubOption 1");
      break;
    case SetupAnswer::Zero:
      Explanation(Output) << "selector 2 reports 0: SetupSubOption counts only while SetupEnable is 1";
      break;
    case SetupAnswer::NoSuchSelector:
      Explanation(Output) << "only selectors 1, 2, 3 and 255 exist: EFI_INVALID_PARAMETER, the value left alone";
      break;
  }
  // The final 0 is the real answer for SetupAnswer::Zero. For NoSuchSelector it is just a filler,
  // because the comparison below then looks at the status alone.
  const UINT8 Expected = Answer == SetupAnswer::SetupEnable      ? Enable
                         : Answer == SetupAnswer::SetupSubOption ? SubOption
                                                                 : 0;
  // Both runs must hold the expected value. If 0xA5 is expected and the operation wrote nothing,
  // the first output still looks right by its pattern, but the second holds 0x5A and gives it
  // away.
  CompareWithTables(Output, Answer == SetupAnswer::NoSuchSelector
                                ? Status == EFI_INVALID_PARAMETER
                                : Status == EFI_SUCCESS && Value[0] == Expected && Value[1] == Expected);
  return Status;
}

EFI_STATUS Controller(const Command &Query, USB_POLICY_PROTOCOL *Record, const ToolConfiguration &Configuration,
                      ToolOutput &Output) {
  CONTROLLER_POLICY Policy[2] = {{Pattern8[0], {}, Pattern32[0]}, {Pattern8[1], {}, Pattern32[1]}};
  const EFI_STATUS Status = Record->GetControllerPolicy(Record, Query.Scope, Query.ControllerId, &Policy[0]);
  Record->GetControllerPolicy(Record, Query.Scope, Query.ControllerId, &Policy[1]);
  const Shown Arguments[] = {{"Scope", Query.Scope, 4}, {"ControllerId", Query.ControllerId, 2}};
  // Flag and Value are observed separately, so an operation that writes one member and leaves the
  // other shows exactly that.
  const Shown Outputs[] = {Observed("Flag", Policy[0].Flag, Policy[1].Flag, Pattern8[0], Pattern8[1]),
                           Observed("Value", Policy[0].Value, Policy[1].Value, Pattern32[0], Pattern32[1])};
  ShowCall(Output, "GetControllerPolicy", Arguments, 2, Status, Outputs, 2);
  if (!Query.Explain) return Status;
  if (!TablePresent(Output, Record->ControllerTable, NameOf(PolicyTable::Controller))) {
    CompareWithTables(Output, Status == EFI_NOT_FOUND && !Outputs[0].Written && !Outputs[1].Written);
    return Status;
  }
  // The number of entries searched comes from Configuration, not from the table, so the
  // configuration must describe the driver that published the record; a count larger than the real
  // table would read beyond it.
  const CONTROLLER_POLICY_ENTRY *Found = FindControllerEntry(
      Record->ControllerTable, Configuration.Count(PolicyTable::Controller), Query.Scope, Query.ControllerId);
  if (Found != nullptr) {
    Matched(Output, NameOf(PolicyTable::Controller), Record->ControllerTable, Found);
    CompareWithTables(Output, Status == EFI_SUCCESS && Policy[0].Flag == Found->Flag &&
                                  Policy[0].Value == Found->Value && Policy[1].Flag == Found->Flag);
  } else {
    NoneMatched<CONTROLLER_POLICY_ENTRY>(Output, NameOf(PolicyTable::Controller),
                                         "EFI_NOT_FOUND, the result left alone");
    CompareWithTables(Output, Status == EFI_NOT_FOUND && !Outputs[0].Written && !Outputs[1].Written);
  }
  return Status;
}

EFI_STATUS Port(const Command &Query, USB_POLICY_PROTOCOL *Record, const ToolConfiguration &Configuration,
                ToolOutput &Output) {
  UINT8 Path[USB_POLICY_PORT_PATH_LENGTH];
  // The operation and the table search below both get this local copy, so the parsed command stays
  // as it was for the arguments shown.
  for (UINTN Byte = 0; Byte < USB_POLICY_PORT_PATH_LENGTH; ++Byte) Path[Byte] = Query.PortPath[Byte];
  UINT8 Value[2] = {Pattern8[0], Pattern8[1]};
  const EFI_STATUS Status = Record->GetPortPolicy(Record, Query.Scope, Query.ControllerId, Path, &Value[0]);
  Record->GetPortPolicy(Record, Query.Scope, Query.ControllerId, Path, &Value[1]);
  const Shown Arguments[] = {
      {"Scope", Query.Scope, 4},
      {"ControllerId", Query.ControllerId, 2},
      {"PortPath", FieldValue(Query.PortPath, 0, USB_POLICY_PORT_PATH_LENGTH), USB_POLICY_PORT_PATH_LENGTH}};
  const Shown Outputs[] = {Observed("Value", Value[0], Value[1], Pattern8[0], Pattern8[1])};
  ShowCall(Output, "GetPortPolicy", Arguments, 3, Status, Outputs, 1);
  if (!Query.Explain) return Status;
  // Unlike GetControllerPolicy, this operation writes its output even when no entry matches. Not
  // found therefore means the default in both outputs, not untouched patterns. The same condition
  // covers a NULL table and a search without a match.
  const bool Unlisted = Status == EFI_NOT_FOUND && Value[0] == UnlistedPortPolicy && Value[1] == UnlistedPortPolicy;
  if (!TablePresent(Output, Record->PortTable, NameOf(PolicyTable::Port))) {
    CompareWithTables(Output, Unlisted);
    return Status;
  }
  const PORT_POLICY_ENTRY *Found =
      FindPortEntry(Record->PortTable, Configuration.Count(PolicyTable::Port), Query.Scope, Query.ControllerId, Path);
  if (Found != nullptr) {
    Matched(Output, NameOf(PolicyTable::Port), Record->PortTable, Found);
    CompareWithTables(Output, Status == EFI_SUCCESS && Value[0] == Found->Value && Value[1] == Found->Value);
  } else {
    NoneMatched<PORT_POLICY_ENTRY>(Output, NameOf(PolicyTable::Port),
                                   "EFI_NOT_FOUND with the default 1 for an unlisted port");
    CompareWithTables(Output, Unlisted);
  }
  return Status;
}

EFI_STATUS Device(const Command &Query, USB_POLICY_PROTOCOL *Record, const ToolConfiguration &Configuration,
                  ToolOutput &Output) {
  // The query's scope is narrowed once, and the call, the argument shown and the table search all
  // use the narrowed value, so they cannot disagree about what was asked.
  const UINT16 Scope = static_cast<UINT16>(Query.Scope);
  UINT8 Flag[2] = {Pattern8[0], Pattern8[1]};
  UINT16 Value[2] = {Pattern16[0], Pattern16[1]};
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Round = 0; Round < 2; ++Round) {
    const EFI_STATUS Result = Record->GetDevicePolicy(Record, Scope, Query.VendorId, Query.ProductId, Query.Class,
                                                      Query.SubClass, Query.Protocol, &Flag[Round], &Value[Round]);
    if (Round == 0) Status = Result;
  }
  const Shown Arguments[] = {
      {"Scope", Scope, 2},       {"VendorId", Query.VendorId, 2}, {"ProductId", Query.ProductId, 2},
      {"Class", Query.Class, 1}, {"SubClass", Query.SubClass, 1}, {"Protocol", Query.Protocol, 1}};
  const Shown Outputs[] = {Observed("Flag", Flag[0], Flag[1], Pattern8[0], Pattern8[1]),
                           Observed("Value", Value[0], Value[1], Pattern16[0], Pattern16[1])};
  ShowCall(Output, "GetDevicePolicy", Arguments, 6, Status, Outputs, 2);
  if (!Query.Explain) return Status;
  // The two outputs behave differently without a match: the flag gets its default in both runs,
  // while the value must be left alone.
  const bool Unlisted =
      Status == EFI_NOT_FOUND && Flag[0] == UnlistedDeviceFlag && Flag[1] == UnlistedDeviceFlag && !Outputs[1].Written;
  if (!TablePresent(Output, Record->DeviceTable, NameOf(PolicyTable::Device))) {
    CompareWithTables(Output, Unlisted);
    return Status;
  }
  const DEVICE_POLICY_ENTRY *Found =
      FindDeviceEntry(Record->DeviceTable, Configuration.Count(PolicyTable::Device), Scope, Query.VendorId,
                      Query.ProductId, Query.Class, Query.SubClass, Query.Protocol);
  if (Found != nullptr) {
    Matched(Output, NameOf(PolicyTable::Device), Record->DeviceTable, Found);
    CompareWithTables(Output, Status == EFI_SUCCESS && Flag[0] == Found->Flag && Value[0] == Found->Value &&
                                  Flag[1] == Found->Flag && Value[1] == Found->Value);
  } else {
    NoneMatched<DEVICE_POLICY_ENTRY>(Output, NameOf(PolicyTable::Device), "EFI_NOT_FOUND with the default flag 1");
    CompareWithTables(Output, Unlisted);
  }
  return Status;
}

EFI_STATUS Setting(const Command &Query, USB_POLICY_PROTOCOL *Record, const ToolConfiguration &Configuration,
                   ToolOutput &Output) {
  // The value is also the caller's initial content, which a hook sees and
  // the no-lookup classes leave in place: the answer shown is the one for
  // an initial 0; the second call, from another content, only tells whether
  // the operation wrote the value.
  UINT32 Value[2] = {0, Pattern32[1]};
  const EFI_STATUS Status = Record->GetDeviceSetting(Record, 0, Query.VendorId, Query.ProductId, Query.Interface, 0,
                                                     Query.SettingId, &Value[0]);
  Record->GetDeviceSetting(Record, 0, Query.VendorId, Query.ProductId, Query.Interface, 0, Query.SettingId, &Value[1]);
  const Shown Arguments[] = {{"VendorId", Query.VendorId, 2},
                             {"ProductId", Query.ProductId, 2},
                             {"Interface", Query.Interface, 2},
                             {"SettingId", Query.SettingId, 4}};
  // The patterns here are 0 and 0x5A5A5A5A. An operation that writes 0 leaves the first output
  // looking untouched, but the second changes from 0x5A5A5A5A to 0, so it is shown as written with
  // value 0. UINT32{0} is spelled out because a plain 0 is an int and template deduction would
  // fail.
  const Shown Outputs[] = {Observed("Value", Value[0], Value[1], UINT32{0}, Pattern32[1])};
  ShowCall(Output, "GetDeviceSetting", Arguments, 4, Status, Outputs, 1);
  if (!Query.Explain) return Status;

  const DEVICE_SETTING_ENTRY *DeviceEntry = nullptr;
  const INTERFACE_SETTING_ENTRY *InterfaceEntry = nullptr;
  // The identifier alone decides which table is searched. Cases that search one leave the switch
  // with at most one of the two entry pointers set and share the comparison at the end; cases that
  // end without a lookup compare for themselves and return.
  const SettingKind Kind = SettingKindOf(Query.SettingId);
  switch (Kind) {
    case SettingKind::DeviceSetting:
    case SettingKind::GlobalSetting:
      Explanation(Output) << (Kind == SettingKind::GlobalSetting
                                  ? "class 0, identifier above 31: a global setting (entries with vendor and product 0)"
                                  : "class 0, identifier up to 31: a per-device setting of Class0SettingTable");
      // Leaving the switch here keeps both entry pointers null, so a NULL table ends in the same
      // expected EFI_NOT_FOUND as a search without a match.
      if (!TablePresent(Output, Record->Class0SettingTable, NameOf(PolicyTable::Class0Setting))) break;
      DeviceEntry = FindClass0SettingEntry(Record->Class0SettingTable, Configuration.Count(PolicyTable::Class0Setting),
                                           Kind, Query.VendorId, Query.ProductId, Query.SettingId);
      if (DeviceEntry != nullptr)
        Matched(Output, NameOf(PolicyTable::Class0Setting), Record->Class0SettingTable, DeviceEntry);
      break;
    case SettingKind::InterfaceSetting:
      // Tested before the table, because an interface out of range is EFI_INVALID_PARAMETER
      // whether or not there is a table to search.
      if (!InterfaceAccepted(Query.Interface)) {
        Explanation(Output) << "class 1 needs an interface below " << UINT64{USB_POLICY_INTERFACE_LIMIT}
                            << ": EFI_INVALID_PARAMETER";
        CompareWithTables(Output, Status == EFI_INVALID_PARAMETER);
        return Status;
      }
      Explanation(Output) << "class 1: a per-interface setting of Class1SettingTable";
      if (!TablePresent(Output, Record->Class1SettingTable, NameOf(PolicyTable::Class1Setting))) break;
      InterfaceEntry =
          FindInterfaceSettingEntry(Record->Class1SettingTable, Configuration.Count(PolicyTable::Class1Setting),
                                    Query.VendorId, Query.ProductId, Query.Interface, Query.SettingId);
      if (InterfaceEntry != nullptr) {
        Matched(Output, NameOf(PolicyTable::Class1Setting), Record->Class1SettingTable, InterfaceEntry);
      }
      break;
    case SettingKind::Class2Setting:
      Explanation(Output) << "class 2: a setting of Class2SettingTable";
      if (!TablePresent(Output, Record->Class2SettingTable, NameOf(PolicyTable::Class2Setting))) break;
      DeviceEntry = FindDeviceSettingEntry(Record->Class2SettingTable, Configuration.Count(PolicyTable::Class2Setting),
                                           Query.VendorId, Query.ProductId, Query.SettingId);
      if (DeviceEntry != nullptr)
        Matched(Output, NameOf(PolicyTable::Class2Setting), Record->Class2SettingTable, DeviceEntry);
      break;
    case SettingKind::NoLookup:
      Explanation(Output) << "bits 8-15 of the identifier select no table: EFI_SUCCESS without a lookup, "
                             "the value left alone";
      // This has to return before the shared ending, which takes a missing entry for
      // EFI_NOT_FOUND; here the expected result is success with the output untouched.
      CompareWithTables(Output, Status == EFI_SUCCESS && !Outputs[0].Written);
      return Status;
  }
  // The two entry types differ but both hold a Value, so the comparison needs just its address.
  // The pointer leads into the record's table, not to a copy.
  const UINT32 *Found = DeviceEntry != nullptr      ? &DeviceEntry->Value
                        : InterfaceEntry != nullptr ? &InterfaceEntry->Value
                                                    : nullptr;
  if (Found == nullptr) {
    Explanation(Output) << "no entry matched (every key compares exactly): EFI_NOT_FOUND, the value left alone";
    CompareWithTables(Output, Status == EFI_NOT_FOUND && !Outputs[0].Written);
  } else {
    CompareWithTables(Output, Status == EFI_SUCCESS && Value[0] == *Found && Value[1] == *Found);
  }
  return Status;
}

EFI_STATUS Index(const Command &Query, USB_POLICY_PROTOCOL *Record, const ToolConfiguration &Configuration,
                 ToolOutput &Output) {
  CONTROLLER_ADDRESS Result[2] = {{Pattern64[0], Pattern32[0]}, {Pattern64[1], Pattern32[1]}};
  const EFI_STATUS Status = Record->GetControllerByIndex(Record, Query.Index, Query.Scope, &Result[0]);
  Record->GetControllerByIndex(Record, Query.Index, Query.Scope, &Result[1]);
  const Shown Arguments[] = {{"Index", Query.Index, 8}, {"Scope", Query.Scope, 4}};
  const Shown Outputs[] = {Observed("Address", Result[0].Address, Result[1].Address, Pattern64[0], Pattern64[1]),
                           Observed("Value", Result[0].Value, Result[1].Value, Pattern32[0], Pattern32[1])};
  ShowCall(Output, "GetControllerByIndex", Arguments, 2, Status, Outputs, 2);
  if (!Query.Explain) return Status;

  // The driver's own built-in table answers, not the record's: the
  // configuration names it (the tool's build, or the inspected image).
  const UINTN ControllerCount = Configuration.Count(PolicyTable::Controller);
  Explanation(Output) << "answered from the driver's built-in ControllerTable (" << Counted{ControllerCount}
                      << (ControllerCount == 1 ? " entry" : " entries") << "), not the record's";
  EFI_STATUS Expected = EFI_SUCCESS;
  if (!IndexHandedOut(ControllerCount, Query.Index)) {
    Expected = EFI_NOT_FOUND;
    // Split off because the sentence below subtracts 2 from an unsigned count, which would wrap
    // around for 0 or 1.
    if (ControllerCount < 2) {
      Explanation(Output) << "its last entry is never handed out, so with " << Counted{ControllerCount}
                          << (ControllerCount == 1 ? " entry" : " entries") << " no index is: EFI_NOT_FOUND";
    } else {
      // With four entries, positions 0 to 2 are handed out, so index 3 is refused although the
      // table holds an entry there, and the range printed is 0x0 to 0x2.
      Explanation(Output) << "index " << Query.Index << " is past the positions handed out, 0x0 to "
                          << UINT64{ControllerCount - 2u} << " (the last entry never is): EFI_NOT_FOUND";
    }
  } else if (Configuration.ControllerTable == nullptr) {
    // Returns without a comparison: the count is known but the entry's contents are not, so there
    // is no expected status to hold the answer against.
    Explanation(Output) << "the driver's built-in ControllerTable is not known here: no entry to show";
    return Status;
  } else {
    // The index is within the table here, since IndexHandedOut has already accepted it against the
    // same count. That test must stay ahead of this access.
    const CONTROLLER_POLICY_ENTRY &Entry = Configuration.ControllerTable[Query.Index];
    Explanation(Output) << "entry #" << Query.Index << " of that table (no wildcards here):";
    ShowEntry(Output, NameOf(PolicyTable::Controller), Query.Index, Entry, "    ", false);
    // Expected is still EFI_SUCCESS from its initial value, so the usable case just explains
    // itself; the other three each set EFI_UNSUPPORTED and say which condition failed.
    switch (CheckIndexedEntry(Entry, Query.Scope)) {
      case IndexedEntry::Usable:
        Explanation(Output) << "its Flag is 1, its Scope is the argument and its Address is not 0: handed out";
        break;
      case IndexedEntry::FlagNotUsable:
        Expected = EFI_UNSUPPORTED;
        Explanation(Output) << "its Flag is " << UINT64{Entry.Flag} << ", not 1: EFI_UNSUPPORTED";
        break;
      case IndexedEntry::OtherScope:
        Expected = EFI_UNSUPPORTED;
        Explanation(Output) << "its Scope " << UINT64{Entry.Scope}
                            << " is not the argument, and here the scope compares exactly (0xFF is no "
                               "wildcard): EFI_UNSUPPORTED";
        break;
      case IndexedEntry::NoAddress:
        Expected = EFI_UNSUPPORTED;
        Explanation(Output) << "its Address is 0: EFI_UNSUPPORTED";
        break;
    }
  }
  // The comparison covers the status alone; the address and value returned are shown above but not
  // held against the entry.
  CompareWithTables(Output, Status == Expected);
  return Status;
}

// The query functions call through the record's pointers without testing them, so RunQuery asks
// here first. Dump, Scan and Log have no operation of their own and yield false. There is no
// default label, which lets a compiler warn when a new subcommand is not handled.
bool SlotPresent(Subcommand Which, const USB_POLICY_PROTOCOL &Record) {
  switch (Which) {
    case Subcommand::Setup: return Record.GetSetupOption != nullptr;
    case Subcommand::Controller: return Record.GetControllerPolicy != nullptr;
    case Subcommand::Port: return Record.GetPortPolicy != nullptr;
    case Subcommand::Device: return Record.GetDevicePolicy != nullptr;
    case Subcommand::Setting: return Record.GetDeviceSetting != nullptr;
    case Subcommand::Index: return Record.GetControllerByIndex != nullptr;
    case Subcommand::Dump:
    case Subcommand::Scan:
    case Subcommand::Log: break;
  }
  return false;
}

// ---- The dump ----

template <typename Entry>
void DumpTable(ToolOutput &Output, const char *Name, const Entry *Entries, UINTN Count) {
  TextOut &Out = Output.Out;
  if (Output.Sfo) {
    Out.Text("Table,\"").Text(Name).Text("\",\"").Hex(Count).Text("\",\"");
    // A NULL table still gets its row in standard format, with NULL in the address column, so a
    // reader finds one row for it as for the others.
    if (Entries == nullptr) {
      Out.Text("NULL");
    } else {
      Out.Hex(reinterpret_cast<UINTN>(Entries));
    }
    Out.Char('"').Line();
  } else {
    Out.Text(Name).Text(" (").Decimal(Count).Text(Count == 1 ? " entry" : " entries").Text(" scanned)");
    if (Entries == nullptr) {
      Out.Text(": NULL").Line();
      return;
    }
    Out.Text(" at ").Hex(reinterpret_cast<UINTN>(Entries)).Line();
  }
  // The null test is part of the loop condition because the standard-format branch, unlike the
  // text one, does not return early for a NULL table. Its count may well be above zero, as that
  // comes from the configuration.
  for (UINTN Position = 0; Entries != nullptr && Position < Count; ++Position) {
    ShowEntry(Output, Name, Position, Entries[Position], "  ");
  }
}

void PrintUsage(TextOut &Out) {
  // UsageText ends with a null pointer, which is what stops the loop.
  for (const char *const *Line = UsageText; *Line != nullptr; ++Line) Out.Text(*Line).Line();
}

void PrintVersion(TextOut &Out) { Out.Text("usbpolicy ").Text(USB_POLICY_VERSION).Line(); }

void PrintSfoHeader(TextOut &Out) { Out.Text("ShellCommand,\"usbpolicy\"").Line(); }

}  // namespace

void DumpRecord(USB_POLICY_PROTOCOL *Record, UINTN HandleCount, const ToolConfiguration &Configuration,
                ToolOutput &Output) {
  TextOut &Out = Output.Out;
  // The order of this array gives the slot numbers printed for missing operations, counted from 0.
  // Casting function pointers to object pointers works on UEFI's platforms, where both have the
  // same size.
  const void *const Slots[] = {reinterpret_cast<const void *>(Record->GetSetupOption),
                               reinterpret_cast<const void *>(Record->GetControllerPolicy),
                               reinterpret_cast<const void *>(Record->GetPortPolicy),
                               reinterpret_cast<const void *>(Record->GetDevicePolicy),
                               reinterpret_cast<const void *>(Record->GetDeviceSetting),
                               reinterpret_cast<const void *>(Record->GetControllerByIndex)};
  constexpr UINTN SlotCount = sizeof Slots / sizeof Slots[0];
  UINTN Present = 0;
  for (const void *Slot : Slots) Present += Slot != nullptr ? 1 : 0;

  if (Output.Sfo) {
    Out.Text("UsbPolicyRecord,\"").Hex(reinterpret_cast<UINTN>(Record)).Text("\",\"").Hex(HandleCount);
    Out.Text("\",\"").Hex(Record->SetupEnable, 2).Text("\",\"").Hex(Record->SetupSubOption, 2);
    Out.Text("\",\"").Hex(Present).Char('"').Line();
    Out.Text("Configuration,\"").Text(Configuration.Board).Text("\",\"").Hex(Configuration.CombineSubOption);
    Out.Char('"').Line();
  } else {
    Out.Text("USB_POLICY_PROTOCOL: ")
        .Decimal(HandleCount)
        .Text(HandleCount == 1 ? " handle carries" : " handles carry");
    Out.Text(" the protocol; record at ").Hex(reinterpret_cast<UINTN>(Record)).Line();
    Out.Text("  tables scanned as configured for board ").Text(Configuration.Board).Text(", CombineSubOption ");
    Out.Hex(Configuration.CombineSubOption).Line();
    Out.Text("  SetupEnable ").Hex(Record->SetupEnable, 2).Text("  SetupSubOption ").Hex(Record->SetupSubOption, 2);
    Out.Line();
    for (UINTN Slot = 0; Slot < SlotCount; ++Slot) {
      // Text names each missing slot and confirms a full set with one line, while standard format
      // gives just the number present.
      if (Slots[Slot] == nullptr) Out.Text("  operation slot ").Hex(Slot).Text(" is NULL").Line();
    }
    if (Present == SlotCount) Out.Text("  all six operations present").Line();
  }
// Expanded once for each table in USB_POLICY_TABLE_LIST, so a table added to that list appears in
// the dump by itself. For Controller it calls DumpTable with the name "ControllerTable",
// Record->ControllerTable and the configured count. NAME and Entry belong to the list's form but
// are not needed, as DumpTable deduces the entry type from the pointer.
#define USB_POLICY_DUMP_TABLE(Name, NAME, Entry) \
  DumpTable(Output, #Name "Table", Record->Name##Table, Configuration.Count(PolicyTable::Name));
  USB_POLICY_TABLE_LIST(USB_POLICY_DUMP_TABLE)
#undef USB_POLICY_DUMP_TABLE
}

namespace {

template <typename Entry>
void ShowFieldsOf(TextOut &Out, const Entry &One) {
  // Text format is forced, whatever format the caller is printing in, and no line end is written,
  // so the fields can stand within a longer line.
  ToolOutput Output = {Out, Out, false};
  Shown Fields[MaximumFields];
  // FieldsOf runs while the arguments are evaluated, so the array is filled before ShowFields
  // starts to read it.
  ShowFields(Output, Fields, FieldsOf(One, Fields, true), "  ");
}

}  // namespace

// These overloads give callers outside this file access to the template, which has internal
// linkage. An entry type added later needs its own overload here.
void ShowEntryFields(TextOut &Out, const CONTROLLER_POLICY_ENTRY &Entry) { ShowFieldsOf(Out, Entry); }
void ShowEntryFields(TextOut &Out, const PORT_POLICY_ENTRY &Entry) { ShowFieldsOf(Out, Entry); }
void ShowEntryFields(TextOut &Out, const DEVICE_POLICY_ENTRY &Entry) { ShowFieldsOf(Out, Entry); }
void ShowEntryFields(TextOut &Out, const DEVICE_SETTING_ENTRY &Entry) { ShowFieldsOf(Out, Entry); }
void ShowEntryFields(TextOut &Out, const INTERFACE_SETTING_ENTRY &Entry) { ShowFieldsOf(Out, Entry); }

EFI_STATUS RunQuery(const Command &Query, USB_POLICY_PROTOCOL *Record, const ToolConfiguration &Configuration,
                    ToolOutput &Output) {
  // This test must precede the dispatch: a NULL slot would otherwise be called. It goes to
  // standard error, since no query ran and there is no call to show.
  if (!SlotPresent(Query.Which, *Record)) {
    Output.Err.Text("usbpolicy: the record's slot for this operation is NULL; nothing was called").Line();
    return EFI_UNSUPPORTED;
  }
  switch (Query.Which) {
    case Subcommand::Setup: return Setup(Query, Record, Configuration, Output);
    case Subcommand::Controller: return Controller(Query, Record, Configuration, Output);
    case Subcommand::Port: return Port(Query, Record, Configuration, Output);
    case Subcommand::Device: return Device(Query, Record, Configuration, Output);
    case Subcommand::Setting: return Setting(Query, Record, Configuration, Output);
    case Subcommand::Index: return Index(Query, Record, Configuration, Output);
    case Subcommand::Dump:
    case Subcommand::Scan:
    case Subcommand::Log: break;
  }
  return EFI_UNSUPPORTED;
}

// An EFI error is a small code with the top bit set, and the shell's codes use the same small
// numbers without it. EFI_NOT_FOUND, code 14, thus becomes SHELL_NOT_FOUND, also 14, and
// EFI_SUCCESS stays 0.
UINTN ShellStatusOf(EFI_STATUS Status) { return Status & ~EFI_ERROR_BIT; }

UINTN RunCommandLine(UINTN Argc, const CHAR16 *const *Argv, TextOut &Out, TextOut &Err, const ToolHost &Host,
                     const ToolConfiguration &Configuration) {
  Command Query;
  CommandError Error;
  if (!ParseCommandLine(Argc, Argv, Query, Error)) {
    Err.Text("usbpolicy: ").Text(Error.Text).Line();
    return SHELL_INVALID_PARAMETER;
  }
  // Help and version return before paging and the standard-format header, so their output is plain
  // text even when those options are given, and neither needs a published record.
  if (Query.Help) {
    PrintUsage(Out);
    return SHELL_SUCCESS;
  }
  if (Query.Version) {
    PrintVersion(Out);
    return SHELL_SUCCESS;
  }
  // Paging is switched on before the first line of output, or the lines already printed would
  // scroll by. A host without paging leaves the function null and the option has no effect.
  if (Query.Page && Host.EnablePaging != nullptr) Host.EnablePaging(Host.Context);
  ToolOutput Output = {Out, Err, Query.Sfo};
  if (Query.Sfo) PrintSfoHeader(Out);
  // The log is the filter's: it needs no record.
  if (Query.Which == Subcommand::Log) {
    // ReadLog already returns a shell status, so it is passed on as it is, without ShellStatusOf;
    // the same goes for Scan below.
    if (Host.ReadLog != nullptr) return Host.ReadLog(Host.Context, Output);
    Err.Text("usbpolicy: log needs the firmware's variables").Line();
    return SHELL_UNSUPPORTED;
  }
  UINTN HandleCount = 0;
  // Called without a null test, unlike the host's other functions, so every host must supply
  // FindRecord. A null result ends the run here, which lets everything below rely on a record.
  USB_POLICY_PROTOCOL *Record = Host.FindRecord(Host.Context, &HandleCount);
  if (Record == nullptr) {
    Err.Text("usbpolicy: no handle carries USB_POLICY_PROTOCOL (is UsbPolicyDxe.efi loaded?)").Line();
    return SHELL_NOT_STARTED;
  }
  // Kept ahead of RunQuery and its slot test, so a record with missing operations can still be
  // dumped, and the exit status is success even then.
  if (Query.Which == Subcommand::Dump) {
    DumpRecord(Record, HandleCount, Configuration, Output);
    return SHELL_SUCCESS;
  }
  if (Query.Which == Subcommand::Scan) {
    if (Host.Scan != nullptr) return Host.Scan(Host.Context, Record, Output);
    Err.Text("usbpolicy: scan needs the firmware's USB stack").Line();
    return SHELL_UNSUPPORTED;
  }
  // The operation's own status becomes the exit status, so a query that finds no entry makes the
  // tool return SHELL_NOT_FOUND although the answer was printed. A script can branch on that
  // without reading the text.
  return ShellStatusOf(RunQuery(Query, Record, Configuration, Output));
}
