// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "filter/DecisionLog.h"

#include "filter/UsbDecision.h"

namespace UsbFilter {

// The log's verdict codes are the filter's verdicts, one for one.
static_assert(static_cast<UINT8>(Verdict::Allowed) == USB_POLICY_VERDICT_ALLOWED);
static_assert(static_cast<UINT8>(Verdict::AllowedWithoutPolicy) == USB_POLICY_VERDICT_ALLOWED_WITHOUT_POLICY);
static_assert(static_cast<UINT8>(Verdict::ControllerRefused) == USB_POLICY_VERDICT_CONTROLLER_REFUSED);
static_assert(static_cast<UINT8>(Verdict::CompanionRefused) == USB_POLICY_VERDICT_COMPANION_REFUSED);
static_assert(static_cast<UINT8>(Verdict::PortRefused) == USB_POLICY_VERDICT_PORT_REFUSED);
static_assert(static_cast<UINT8>(Verdict::UpstreamPortRefused) == USB_POLICY_VERDICT_UPSTREAM_PORT_REFUSED);
static_assert(static_cast<UINT8>(Verdict::UpstreamHubRefused) == USB_POLICY_VERDICT_UPSTREAM_HUB_REFUSED);
static_assert(static_cast<UINT8>(Verdict::DeviceRefused) == USB_POLICY_VERDICT_DEVICE_REFUSED);
static_assert(static_cast<UINT8>(Verdict::PolicyFailed) == USB_POLICY_VERDICT_POLICY_FAILED);
static_assert(static_cast<UINT8>(Verdict::ScopeUnusable) == USB_POLICY_VERDICT_SCOPE_UNUSABLE);
static_assert(static_cast<UINT8>(Verdict::NoPolicy) == USB_POLICY_VERDICT_NO_POLICY);
static_assert(static_cast<UINT8>(Verdict::NoOperation) == USB_POLICY_VERDICT_NO_OPERATION);
static_assert(static_cast<UINT8>(Verdict::NoKeys) == USB_POLICY_VERDICT_NO_KEYS);
static_assert(static_cast<UINT8>(Verdict::NoMemory) == USB_POLICY_VERDICT_NO_MEMORY);
// Count sits one past the last verdict, so a verdict added to the enum without a log code of its
// own stops the build here.
static_assert(static_cast<UINT8>(Verdict::Count) == USB_POLICY_VERDICT_NO_MEMORY + 1, "a log code for every verdict");

namespace {

// With Size 0 neither pointer is read, so a record without a device path can pass a null From.
void CopyBytes(UINT8 *To, const VOID *From, UINTN Size) {
  const UINT8 *Source = static_cast<const UINT8 *>(From);
  for (UINTN Index = 0; Index < Size; ++Index) To[Index] = Source[Index];
}

void ZeroBytes(UINT8 *To, UINTN Size) {
  for (UINTN Index = 0; Index < Size; ++Index) To[Index] = 0;
}

// Adding 7 and clearing the low three bits gives the next multiple of 8: 81 becomes 88, while 80
// stays 80.
constexpr UINTN RoundUp8(UINTN Size) { return (Size + 7) & ~UINTN{7}; }

// One question asked and its answer, after those already there; a question
// that could not be asked (no record, no operation, no scope) has none.
void AddAnswer(DecisionRecord &Out, const Answer &Given, UINT8 Operation, UINT8 Level, const UINT8 *Keys,
               UINTN KeySize) {
  // The bound is tested before AnswerCount is used as an index and raised, so the index stays
  // between 0 and 13. Answers past that are left out without a trace in the record.
  if (!Given.Asked() || Out.AnswerCount >= MaximumLoggedAnswers) return;
  USB_POLICY_DECISION_ANSWER &Logged = Out.Answers[Out.AnswerCount++];
  Logged.Status = Given.Status;
  Logged.Value = Given.Value;
  Logged.Scope = static_cast<UINT16>(Given.Scope);
  Logged.Operation = Operation;
  Logged.Level = Level;
  Logged.Flag = Given.Flag;
  // Keys differ in length by operation: two bytes for a controller, seven for a device. The
  // record's storage is used again for each decision, so without the zeroes old bytes would stay
  // behind the new keys and Holds, which compares whole answers, would miss a repeat. KeySize must
  // not exceed the field.
  ZeroBytes(Logged.Keys, sizeof Logged.Keys);
  CopyBytes(Logged.Keys, Keys, KeySize);
}

void AddController(DecisionRecord &Out, const Answer &Given, UINT16 ControllerId) {
  // Low byte first, whatever the layout of the integer: controller 0x0010 is stored as 10 00.
  const UINT8 Keys[] = {static_cast<UINT8>(ControllerId), static_cast<UINT8>(ControllerId >> 8)};
  AddAnswer(Out, Given, USB_POLICY_ASKED_CONTROLLER, 0, Keys, sizeof Keys);
}

void AddDevice(DecisionRecord &Out, const Answer &Given, UINT8 Level, const InterfaceKeys &Of) {
  // The two IDs go low byte first, then the three class bytes: vendor 0x0781 and product 0x5567
  // give 81 07 67 55.
  const UINT8 Keys[] = {static_cast<UINT8>(Of.VendorId),
                        static_cast<UINT8>(Of.VendorId >> 8),
                        static_cast<UINT8>(Of.ProductId),
                        static_cast<UINT8>(Of.ProductId >> 8),
                        Of.Class,
                        Of.SubClass,
                        Of.Protocol};
  AddAnswer(Out, Given, USB_POLICY_ASKED_DEVICE, Level, Keys, sizeof Keys);
}

// What every record starts from: nothing asked, no keys.
void Begin(DecisionRecord &Out, bool Controller, const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Trigger) {
  Out.Kind = Controller ? USB_POLICY_DECISION_CONTROLLER : USB_POLICY_DECISION_INTERFACE;
  Out.Trigger = Trigger;
  Out.DevicePath = Path;
  Out.ControllerId = 0;
  for (UINT8 &Byte : Out.PortPath) Byte = 0xFF;
  Out.VendorId = Out.ProductId = 0;
  Out.Class = Out.SubClass = Out.Protocol = Out.InterfaceNumber = 0;
  // LogUndecided keeps this verdict as it stands; DescribeDecision replaces it with the decision's
  // own.
  Out.Verdict = USB_POLICY_VERDICT_NO_MEMORY;
  Out.Level = 0;
  // The Answers array itself is not cleared. Only its first AnswerCount elements mean anything,
  // and AddAnswer fills each one as it takes it.
  Out.AnswerCount = 0;
}

}  // namespace

// Begin must come first, because it resets the answer count that the AddAnswer calls below raise.
// The record only borrows the device path pointer, so the path has to stay valid until the record
// has been compared and appended.
void DescribeDecision(const Decision &Made, UINT8 Trigger, DecisionRecord &Out) {
  const ControllerDecision &Host = Made.Controller;
  Begin(Out, Made.Kind == HandleKind::Controller, Made.Path, Trigger);
  Out.ControllerId = Host.Keys.ControllerId;
  Out.Verdict = static_cast<UINT8>(Made.Result);
  // The controller's questions: its own, and the EHCI's beside a companion.
  AddController(Out, Host.Policy, Host.Keys.ControllerId);
  if (Host.HasEhci) AddController(Out, Host.EhciPolicy, Host.Ehci.ControllerId);
  // A controller's record ends here, with the 0xFF port path and zero device keys that Begin set.
  if (Made.Kind == HandleKind::Controller) return;
  const InterfaceDecision &Interface = Made.Interface;
  for (UINTN Index = 0; Index < MaximumDepth; ++Index) Out.PortPath[Index] = Interface.Path.Bytes[Index];
  Out.VendorId = Interface.Keys.VendorId;
  Out.ProductId = Interface.Keys.ProductId;
  Out.Class = Interface.Keys.Class;
  Out.SubClass = Interface.Keys.SubClass;
  Out.Protocol = Interface.Keys.Protocol;
  Out.InterfaceNumber = Interface.Keys.InterfaceNumber;
  Out.Level = Interface.Level;
  // Walking down, as the filter asks: each level's port, then the hub there
  // (or, at the interface's own level, the interface).
  const UINTN Depth = Interface.Path.Depth <= MaximumDepth ? Interface.Path.Depth : 0;
  // Levels count from 1, the arrays from 0. A depth of 3 gives port 1, hub 1, port 2, hub 2, port
  // 3, interface. A depth of 6 gives twelve answers, which with the two controller questions fills
  // the record's 14. A depth above MaximumDepth was turned into 0 and adds none.
  for (UINTN Level = 1; Level <= Depth; ++Level) {
    UINT8 Port[USB_POLICY_PORT_PATH_LENGTH];
    PathPrefix(Interface.Path, Level, Port);
    AddAnswer(Out, Interface.Ports[Level - 1], USB_POLICY_ASKED_PORT, static_cast<UINT8>(Level), Port, sizeof Port);
    if (Level < Depth) {
      AddDevice(Out, Interface.Hubs[Level - 1], static_cast<UINT8>(Level), Interface.HubKeys[Level - 1]);
    } else {
      // The interface's own answer carries level 0, which tells it from a hub's, whose level is at
      // least 1.
      AddDevice(Out, Interface.Device, 0, Interface.Keys);
    }
  }
}

// Walks the nodes, each starting with a type byte, a subtype byte and a two-byte length that
// counts the whole node. A 12-byte node and the 4-byte end node move At from 0 to 12 to 16, and 16
// is returned.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) return 0;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN At = 0;
  // A node's four header bytes are read only if they lie within the limit. An end node at offset
  // 252 still passes, so a path of exactly 256 bytes is kept.
  while (At + 4 <= MaximumLoggedPath) {
    const UINTN Length = Bytes[At + 2] | (UINTN{Bytes[At + 3]} << 8);
    // A length below 4 cannot cover the node's own header, and a length of 0 would keep the loop
    // in place for ever.
    if (Length < 4 || At + Length > MaximumLoggedPath) return 0;
    const bool End = Bytes[At] == END_DEVICE_PATH_TYPE && Bytes[At + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    At += Length;
    // At has already moved past the end node, so the size includes it. An end-of-instance node has
    // another subtype and does not stop the walk, so a path of several instances is measured
    // whole.
    if (End) return At;
  }
  return 0;
}

USB_POLICY_DECISION_LOG_HEADER &DecisionLog::Header() {
  return *reinterpret_cast<USB_POLICY_DECISION_LOG_HEADER *>(Buffer);
}

UINT32 DecisionLog::Recorded() const {
  // Used is 0 only until the first Reset, when there is no header to read yet.
  return Used == 0 ? 0 : reinterpret_cast<const USB_POLICY_DECISION_LOG_HEADER *>(Buffer)->Recorded;
}

UINT32 DecisionLog::Dropped() const {
  return Used == 0 ? 0 : reinterpret_cast<const USB_POLICY_DECISION_LOG_HEADER *>(Buffer)->Dropped;
}

// Only the header is cleared. Bytes of earlier entries may remain behind it, but nothing reads
// past Used, and Append zeroes the space it takes.
void DecisionLog::Reset() {
  ZeroBytes(Buffer, sizeof(USB_POLICY_DECISION_LOG_HEADER));
  USB_POLICY_DECISION_LOG_HEADER &H = Header();
  const UINT8 Signature[] = USB_POLICY_DECISION_LOG_SIGNATURE;
  CopyBytes(H.Signature, Signature, sizeof Signature);
  H.Version = USB_POLICY_DECISION_LOG_VERSION;
  H.HeaderSize = sizeof H;
  H.Size = sizeof H;
  Used = sizeof H;
  Sequence = 0;
}

namespace {

bool SameBytes(const UINT8 *Left, const UINT8 *Right, UINTN Size) {
  for (UINTN Index = 0; Index < Size; ++Index) {
    if (Left[Index] != Right[Index]) return false;
  }
  return true;
}

// What a record's entry holds: its header (Sequence left 0), and where its
// answers and path bytes come from.
struct EntryOf {
  explicit EntryOf(const DecisionRecord &Of)
      : Answers(Of.AnswerCount < MaximumLoggedAnswers ? Of.AnswerCount : MaximumLoggedAnswers),
        PathSize(DevicePathSize(Of.DevicePath)),
        Size(RoundUp8(sizeof(USB_POLICY_DECISION_ENTRY) + Answers * sizeof(USB_POLICY_DECISION_ANSWER) + PathSize)),
        Record(Of) {
    // Clears padding along with the fields, since Holds compares the entry byte by byte.
    ZeroBytes(reinterpret_cast<UINT8 *>(&Entry), sizeof Entry);
    Entry.Size = static_cast<UINT16>(Size);
    Entry.Kind = Of.Kind;
    Entry.Trigger = Of.Trigger;
    Entry.Verdict = Of.Verdict;
    Entry.Level = Of.Level;
    Entry.AnswerCount = static_cast<UINT8>(Answers);
    Entry.DevicePathSize = static_cast<UINT16>(PathSize);
    Entry.ControllerId = Of.ControllerId;
    CopyBytes(Entry.PortPath, Of.PortPath, sizeof Entry.PortPath);
    Entry.VendorId = Of.VendorId;
    Entry.ProductId = Of.ProductId;
    Entry.Class = Of.Class;
    Entry.SubClass = Of.SubClass;
    Entry.Protocol = Of.Protocol;
    Entry.InterfaceNumber = Of.InterfaceNumber;
  }
  const UINT8 *AnswerBytes() const { return reinterpret_cast<const UINT8 *>(Record.Answers); }
  const UINT8 *PathBytes() const { return reinterpret_cast<const UINT8 *>(Record.DevicePath); }
  UINTN AnswerSize() const { return Answers * sizeof(USB_POLICY_DECISION_ANSWER); }

  // Members are initialized in the order declared here, not in the order of the constructor's
  // list. Size is computed from Answers and PathSize, so it must stay after them.
  const UINTN Answers, PathSize, Size;
  // A reference, not a copy: the record and its device path must outlive this object.
  const DecisionRecord &Record;
  USB_POLICY_DECISION_ENTRY Entry;
};

constexpr UINTN SequenceAt = __builtin_offsetof(USB_POLICY_DECISION_ENTRY, Sequence);

}  // namespace

// On a log that was never started Used is 0, so the loop does not run and the answer is false.
bool DecisionLog::Holds(const DecisionRecord &Record) const {
  const EntryOf Wanted(Record);
  const UINT8 *Header = reinterpret_cast<const UINT8 *>(&Wanted.Entry);
  // Entries follow the log's header back to back, each Size bytes.
  for (UINTN At = sizeof(USB_POLICY_DECISION_LOG_HEADER); At < Used;) {
    const UINT8 *Entry = Buffer + At;
    // The fixed part is compared first, in two pieces around the four bytes of Sequence. Once it
    // matches, both entries have the same answer count and path size, so the comparisons after it
    // stay inside the stored entry.
    if (SameBytes(Entry, Header, SequenceAt) &&
        SameBytes(Entry + SequenceAt + sizeof(UINT32), Header + SequenceAt + sizeof(UINT32),
                  sizeof Wanted.Entry - SequenceAt - sizeof(UINT32)) &&
        SameBytes(Entry + sizeof Wanted.Entry, Wanted.AnswerBytes(), Wanted.AnswerSize()) &&
        SameBytes(Entry + sizeof Wanted.Entry + Wanted.AnswerSize(), Wanted.PathBytes(), Wanted.PathSize)) {
      return true;
    }
    // The stored Size includes the padding up to a multiple of 8, so this lands on the next
    // entry's header.
    At += reinterpret_cast<const USB_POLICY_DECISION_ENTRY *>(Entry)->Size;
  }
  return false;
}

bool DecisionLog::Append(const DecisionRecord &Record) {
  if (Used == 0) Reset();
  USB_POLICY_DECISION_LOG_HEADER &H = Header();
  // The number is taken before the fit is tested, so a dropped decision leaves a gap: if number 2
  // is dropped and a smaller entry then fits, 3 follows 1 in the log.
  const UINT32 Number = Sequence++;
  const EntryOf Made(Record);
  // Used never exceeds the buffer's size, so the subtraction cannot wrap.
  if (Made.Size > sizeof Buffer - Used) {
    ++H.Dropped;
    return false;
  }
  UINT8 *At = Buffer + Used;
  // Also clears the up to seven bytes of padding after the path, which the copies below do not
  // reach.
  ZeroBytes(At, Made.Size);
  CopyBytes(At, &Made.Entry, sizeof Made.Entry);
  // Written only into the buffer; the entry in Made keeps 0.
  reinterpret_cast<USB_POLICY_DECISION_ENTRY *>(At)->Sequence = Number;
  CopyBytes(At + sizeof Made.Entry, Made.AnswerBytes(), Made.AnswerSize());
  CopyBytes(At + sizeof Made.Entry + Made.AnswerSize(), Made.PathBytes(), Made.PathSize);
  Used += Made.Size;
  ++H.Recorded;
  // Size and Published describe the copy about to be written, so both move with each entry.
  H.Published = H.Recorded;
  H.Size = static_cast<UINT32>(Used);
  return true;
}

// ---- Publication ----

namespace {

// Static storage, zero when the image loads. A null RuntimeServices is how DecisionLogPublish
// knows that the log was not started.
struct LogState {
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_EVENT ReadyToBoot;
  DecisionLog Log;
  // Where LogDecision builds each record: the firmware's stack is small.
  DecisionRecord Record;
};
LogState gLog;

// The casts are there because SetVariable takes pointers to non-const data. Size 0 with attributes
// 0 deletes the variable.
EFI_STATUS Write(UINT32 Attributes, UINTN Size, const VOID *Data) {
  static constexpr CHAR16 Name[] = USB_POLICY_DECISION_LOG_VARIABLE_NAME;
  return gLog.RuntimeServices->SetVariable(const_cast<CHAR16 *>(Name), &gUsbPolicyVendorGuid, Attributes, Size,
                                           const_cast<VOID *>(Data));
}

}  // namespace

EFI_STATUS DecisionLogStart(EFI_BOOT_SERVICES *BootServices, EFI_RUNTIME_SERVICES *RuntimeServices) {
  gLog.BootServices = BootServices;
  gLog.RuntimeServices = RuntimeServices;
  gLog.Log.Reset();
  gLog.ReadyToBoot = nullptr;
  const EFI_STATUS Status = BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DecisionLogReadyToBoot,
                                                        nullptr, &gEfiEventReadyToBootGuid, &gLog.ReadyToBoot);
  // Keeps DecisionLogStop from closing an event that was never created.
  if (EFI_ERROR(Status)) gLog.ReadyToBoot = nullptr;
  return Status;
}

// Clearing the event makes a second call do nothing. The notification function lies in this image,
// so the event must be closed before the image goes away. The log and its published variable are
// left as they are.
void DecisionLogStop() {
  if (gLog.ReadyToBoot != nullptr) {
    gLog.BootServices->CloseEvent(gLog.ReadyToBoot);
    gLog.ReadyToBoot = nullptr;
  }
}

const DecisionLog &CurrentDecisionLog() { return gLog.Log; }

void LogDecision(const DecisionRecord &Record) {
  // The result is not needed: a dropped entry still changes the header's Dropped count, and
  // publishing carries that out.
  gLog.Log.Append(Record);
  DecisionLogPublish();
}

void LogDecision(const Decision &Made, UINT8 Trigger) {
  DescribeDecision(Made, Trigger, gLog.Record);
  // What the log holds already, exactly, it holds once: a handle that no
  // driver takes (a hub's interface, which the bus driver runs itself; an
  // interface without a class driver) reaches Start at every
  // ConnectController, a dozen times in one shell session, and each
  // reconnect -r brings every device, refused ones too, back on a new
  // handle. Copies would use the budget up in a few reconnects, and a
  // device decided for the first time after them would be dropped.
  if (gLog.Log.Holds(gLog.Record)) return;
  // A decision that found no room is not in the log, so Holds does not find it, and each return of
  // it counts as one more dropped.
  LogDecision(gLog.Record);
}

// Appends without asking Holds, so a handle that comes back undecided is logged each time.
void LogUndecided(bool Controller, const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Trigger) {
  Begin(gLog.Record, Controller, Path, Trigger);
  LogDecision(gLog.Record);
}

EFI_STATUS DecisionLogPublish() {
  if (gLog.RuntimeServices == nullptr) return EFI_NOT_READY;
  // Writing zero bytes would delete the variable instead of publishing an empty log, so there must
  // be a header first.
  if (gLog.Log.Size() == 0) gLog.Log.Reset();
  EFI_STATUS Status = Write(USB_POLICY_DECISION_LOG_ATTRIBUTES, gLog.Log.Size(), gLog.Log.Bytes());
  if (!EFI_ERROR(Status)) return Status;
  // A copy with other attributes (left by another build, or planted before
  // this boot) cannot be overwritten: it goes, and the write is tried again.
  if (Status == EFI_INVALID_PARAMETER || Status == EFI_WRITE_PROTECTED || Status == EFI_SECURITY_VIOLATION) {
    // The status of the delete is not looked at; the second write shows whether it helped.
    Write(0, 0, nullptr);
    Status = Write(USB_POLICY_DECISION_LOG_ATTRIBUTES, gLog.Log.Size(), gLog.Log.Bytes());
    if (!EFI_ERROR(Status)) return Status;
  }
  // The header is changed in a local copy, so the log keeps its real Size and Published and the
  // next call tries the whole log again. Recorded and Dropped stay true in the copy, while
  // Published 0 says that no entries came with it.
  USB_POLICY_DECISION_LOG_HEADER Truncated;
  CopyBytes(reinterpret_cast<UINT8 *>(&Truncated), gLog.Log.Bytes(), sizeof Truncated);
  Truncated.Size = sizeof Truncated;
  Truncated.Published = 0;
  Truncated.Flags |= USB_POLICY_DECISION_LOG_TRUNCATED;
  Status = Write(USB_POLICY_DECISION_LOG_ATTRIBUTES, sizeof Truncated, &Truncated);
  if (!EFI_ERROR(Status)) return Status;
  // The caller gets the failed header write's status, not that of this delete.
  Write(0, 0, nullptr);
  return Status;
}

extern "C" VOID EFIAPI DecisionLogReadyToBoot(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  // One more try at the whole log, which can replace a truncated copy if the store now has room. A
  // notification has no caller to hand the status to.
  DecisionLogPublish();
}

}  // namespace UsbFilter
