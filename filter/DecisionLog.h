// SPDX-License-Identifier: BSD-2-Clause-Patent
// The decision log (Guid/UsbPolicyDecisionLog.h): every decision the filter
// acts on, kept in a fixed budget of the filter's image and published as a
// volatile runtime variable for the operating system.
//
// The filter's Start logs every decision it acts on, allowed ones included
// (LogDecision). A decision that finds the log full is counted as dropped;
// the log never allocates, never overwrites an entry (the first decisions
// of a boot stay, whatever follows them), and what it records never changes
// what the filter enforces. Publication follows every decision and
// ReadyToBoot, so the copy is current before the boot manager starts a boot
// option.
#ifndef USB_POLICY_FILTER_DECISION_LOG_H_
#define USB_POLICY_FILTER_DECISION_LOG_H_

#include "uefi/DevicePath.h"
#include "uefi/UefiSpec.h"
#include "Guid/UsbPolicyDecisionLog.h"

namespace UsbFilter {

struct Decision;

// The most questions one decision asks: the controller, the EHCI beside a
// companion controller, a port at each of six levels, a hub at each of
// five, and the interface.
inline constexpr UINTN MaximumLoggedAnswers = 14;
// The longest device path an entry keeps; a longer or malformed one is
// logged without its path.
inline constexpr UINTN MaximumLoggedPath = 256;

// What one decision was, as the filter hands it to the log. Plain data, so
// that the filter keeps one in static storage with nothing to construct.
struct DecisionRecord {
  UINT8 Kind;                                  // USB_POLICY_DECISION_CONTROLLER or _INTERFACE
  UINT8 Trigger;                               // USB_POLICY_DECISION_CONNECT or _HOT_PLUG
  const EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // NULL: none
  UINT16 ControllerId;
  UINT8 PortPath[6];  // 0xFF past the path, and for a controller
  UINT16 VendorId, ProductId;
  UINT8 Class, SubClass, Protocol, InterfaceNumber;
  UINT8 Verdict;  // USB_POLICY_VERDICT_*
  UINT8 Level;
  UINT8 AnswerCount;  // at most MaximumLoggedAnswers are kept
  USB_POLICY_DECISION_ANSWER Answers[MaximumLoggedAnswers];
};

// The log's bytes: a header and whole entries, within the budget. Plain
// data, zero when the image loads (no constructor runs in firmware); an
// empty log starts itself at its first Append.
class DecisionLog {
 public:
  void Reset();
  // Appends the record's entry; false, and one more dropped, when it does
  // not fit.
  bool Append(const DecisionRecord &Record);
  // Whether an entry holds exactly what the record's would (everything but
  // its number).
  bool Holds(const DecisionRecord &Record) const;
  const UINT8 *Bytes() const { return Buffer; }
  UINTN Size() const { return Used; }
  UINT32 Recorded() const;
  UINT32 Dropped() const;

 private:
  USB_POLICY_DECISION_LOG_HEADER &Header();
  alignas(8) UINT8 Buffer[USB_POLICY_DECISION_LOG_BUDGET];
  UINTN Used;
  UINT32 Sequence;
};

// The bytes of a device path up to and including its end node; 0 for a
// path that has no end within MaximumLoggedPath bytes or a node shorter
// than its header.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);

// ---- The filter's one log and its publication ----

// Starts the log of this image: empty, and a ReadyToBoot notification
// that publishes it again. The event's status (the log works without it).
EFI_STATUS DecisionLogStart(EFI_BOOT_SERVICES *BootServices, EFI_RUNTIME_SERVICES *RuntimeServices);
// Closes the notification: for an entry that fails, or an unload.
void DecisionLogStop();
// Records one decision and publishes the log.
void LogDecision(const DecisionRecord &Record);
// Records what Start acted on, Trigger USB_POLICY_DECISION_CONNECT or
// _HOT_PLUG: its kind, device path, keys, every question asked in the order
// asked, the verdict and its level; unless the log holds that decision
// already, all of it but its number. The record is built in the log's own
// storage, not on the caller's stack; the caller runs at TPL_CALLBACK (as
// Start does), so no other decision comes between.
void LogDecision(const Decision &Made, UINT8 Trigger);
// Records a handle Start holds without having decided (the firmware gave
// no memory for its record): its kind and device path, verdict
// USB_POLICY_VERDICT_NO_MEMORY.
void LogUndecided(bool Controller, const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Trigger);
// The record LogDecision(Made, Trigger) appends.
void DescribeDecision(const Decision &Made, UINT8 Trigger, DecisionRecord &Out);
// Writes the variable: the whole log; a copy the store holds with other
// attributes is deleted first; when the store refuses the whole log, the
// header alone with USB_POLICY_DECISION_LOG_TRUNCATED; when it refuses
// even that, no copy at all (never a stale one). Returns the status of the
// write that stands.
EFI_STATUS DecisionLogPublish();
// The log of this image.
const DecisionLog &CurrentDecisionLog();

extern "C" VOID EFIAPI DecisionLogReadyToBoot(EFI_EVENT Event, VOID *Context);

}  // namespace UsbFilter

#endif  // USB_POLICY_FILTER_DECISION_LOG_H_
