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
static_assert(static_cast<UINT8>(Verdict::Count) == USB_POLICY_VERDICT_NO_MEMORY + 1, "a log code for every verdict");

namespace {

void CopyBytes(UINT8 *To, const VOID *From, UINTN Size) {
  const UINT8 *Source = static_cast<const UINT8 *>(From);
  for (UINTN Index = 0; Index < Size; ++Index) To[Index] = Source[Index];
}

void ZeroBytes(UINT8 *To, UINTN Size) {
  for (UINTN Index = 0; Index < Size; ++Index) To[Index] = 0;
}

constexpr UINTN RoundUp8(UINTN Size) { return (Size + 7) & ~UINTN{7}; }

}  // namespace

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) return 0;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN At = 0;
  while (At + 4 <= MaximumLoggedPath) {
    const UINTN Length = Bytes[At + 2] | (UINTN{Bytes[At + 3]} << 8);
    if (Length < 4 || At + Length > MaximumLoggedPath) return 0;
    const bool End = Bytes[At] == END_DEVICE_PATH_TYPE && Bytes[At + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    At += Length;
    if (End) return At;
  }
  return 0;
}

USB_POLICY_DECISION_LOG_HEADER &DecisionLog::Header() {
  return *reinterpret_cast<USB_POLICY_DECISION_LOG_HEADER *>(Buffer);
}

UINT32 DecisionLog::Recorded() const {
  return Used == 0 ? 0 : reinterpret_cast<const USB_POLICY_DECISION_LOG_HEADER *>(Buffer)->Recorded;
}

UINT32 DecisionLog::Dropped() const {
  return Used == 0 ? 0 : reinterpret_cast<const USB_POLICY_DECISION_LOG_HEADER *>(Buffer)->Dropped;
}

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

bool DecisionLog::Append(const DecisionRecord &Record) {
  if (Used == 0) Reset();
  USB_POLICY_DECISION_LOG_HEADER &H = Header();
  const UINT32 Number = Sequence++;
  const UINTN Answers = Record.AnswerCount < MaximumLoggedAnswers ? Record.AnswerCount : MaximumLoggedAnswers;
  const UINTN PathSize = DevicePathSize(Record.DevicePath);
  const UINTN Size =
      RoundUp8(sizeof(USB_POLICY_DECISION_ENTRY) + Answers * sizeof(USB_POLICY_DECISION_ANSWER) + PathSize);
  if (Size > sizeof Buffer - Used) {
    ++H.Dropped;
    return false;
  }
  UINT8 *At = Buffer + Used;
  ZeroBytes(At, Size);
  USB_POLICY_DECISION_ENTRY &Entry = *reinterpret_cast<USB_POLICY_DECISION_ENTRY *>(At);
  Entry.Size = static_cast<UINT16>(Size);
  Entry.Kind = Record.Kind;
  Entry.Trigger = Record.Trigger;
  Entry.Sequence = Number;
  Entry.Verdict = Record.Verdict;
  Entry.Level = Record.Level;
  Entry.AnswerCount = static_cast<UINT8>(Answers);
  Entry.DevicePathSize = static_cast<UINT16>(PathSize);
  Entry.ControllerId = Record.ControllerId;
  CopyBytes(Entry.PortPath, Record.PortPath, sizeof Entry.PortPath);
  Entry.VendorId = Record.VendorId;
  Entry.ProductId = Record.ProductId;
  Entry.Class = Record.Class;
  Entry.SubClass = Record.SubClass;
  Entry.Protocol = Record.Protocol;
  Entry.InterfaceNumber = Record.InterfaceNumber;
  CopyBytes(At + sizeof Entry, Record.Answers, Answers * sizeof(USB_POLICY_DECISION_ANSWER));
  CopyBytes(At + sizeof Entry + Answers * sizeof(USB_POLICY_DECISION_ANSWER), Record.DevicePath, PathSize);
  Used += Size;
  ++H.Recorded;
  H.Published = H.Recorded;
  H.Size = static_cast<UINT32>(Used);
  return true;
}

// ---- Publication ----

namespace {

struct LogState {
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_EVENT ReadyToBoot;
  DecisionLog Log;
};
LogState gLog;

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
  if (EFI_ERROR(Status)) gLog.ReadyToBoot = nullptr;
  return Status;
}

void DecisionLogStop() {
  if (gLog.ReadyToBoot != nullptr) {
    gLog.BootServices->CloseEvent(gLog.ReadyToBoot);
    gLog.ReadyToBoot = nullptr;
  }
}

const DecisionLog &CurrentDecisionLog() { return gLog.Log; }

void LogDecision(const DecisionRecord &Record) {
  gLog.Log.Append(Record);
  DecisionLogPublish();
}

EFI_STATUS DecisionLogPublish() {
  if (gLog.RuntimeServices == nullptr) return EFI_NOT_READY;
  if (gLog.Log.Size() == 0) gLog.Log.Reset();
  EFI_STATUS Status = Write(USB_POLICY_DECISION_LOG_ATTRIBUTES, gLog.Log.Size(), gLog.Log.Bytes());
  if (!EFI_ERROR(Status)) return Status;
  // A copy with other attributes (left by another build, or planted before
  // this boot) cannot be overwritten: it goes, and the write is tried again.
  if (Status == EFI_INVALID_PARAMETER || Status == EFI_WRITE_PROTECTED || Status == EFI_SECURITY_VIOLATION) {
    Write(0, 0, nullptr);
    Status = Write(USB_POLICY_DECISION_LOG_ATTRIBUTES, gLog.Log.Size(), gLog.Log.Bytes());
    if (!EFI_ERROR(Status)) return Status;
  }
  USB_POLICY_DECISION_LOG_HEADER Truncated;
  CopyBytes(reinterpret_cast<UINT8 *>(&Truncated), gLog.Log.Bytes(), sizeof Truncated);
  Truncated.Size = sizeof Truncated;
  Truncated.Published = 0;
  Truncated.Flags |= USB_POLICY_DECISION_LOG_TRUNCATED;
  Status = Write(USB_POLICY_DECISION_LOG_ATTRIBUTES, sizeof Truncated, &Truncated);
  if (!EFI_ERROR(Status)) return Status;
  Write(0, 0, nullptr);
  return Status;
}

extern "C" VOID EFIAPI DecisionLogReadyToBoot(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  DecisionLogPublish();
}

}  // namespace UsbFilter
