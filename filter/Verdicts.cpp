// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "filter/Verdicts.h"

namespace UsbFilter {

namespace {

// Refuses is stored for each verdict, so whether one refuses never depends on its position in the
// enumeration.
struct VerdictEntry {
  Verdict Which;
  bool Refuses;
  const char *Word;
  const char *Text;
};

// PolicyFailed and ScopeUnusable share the word "refused-policy-error"; only their sentences tell
// them apart, so a word cannot be mapped back to a single verdict.
constexpr VerdictEntry Verdicts[] = {
    {Verdict::Allowed, false, "allowed", "allowed"},
    {Verdict::AllowedWithoutPolicy, false, "allowed-no-policy",
     "allowed: no USB policy, and the filter is built to allow without one"},
    {Verdict::ControllerRefused, true, "refused-controller", "refused: the host controller's policy has Flag 0"},
    {Verdict::CompanionRefused, true, "refused-companion", "refused: companion of a refused EHCI"},
    {Verdict::PortRefused, true, "refused-port", "refused: its port's policy is 0"},
    {Verdict::UpstreamPortRefused, true, "refused-upstream-port", "refused: a hub port on its path has policy 0"},
    {Verdict::UpstreamHubRefused, true, "refused-upstream-hub", "refused: a hub on its path has device policy Flag 0"},
    {Verdict::DeviceRefused, true, "refused-device", "refused: its device policy has Flag 0"},
    {Verdict::PolicyFailed, true, "refused-policy-error",
     "refused: the policy answered neither EFI_SUCCESS nor EFI_NOT_FOUND"},
    {Verdict::ScopeUnusable, true, "refused-policy-error",
     "refused: its host controller's policy Value is no 16-bit device scope"},
    {Verdict::NoPolicy, true, "refused-no-policy", "refused: no USB policy"},
    {Verdict::NoOperation, true, "refused-no-operation", "refused: the USB policy record lacks the operation"},
    {Verdict::NoKeys, true, "refused-no-keys", "refused: its keys could not be read"},
    {Verdict::NoMemory, true, "refused-no-memory", "refused: the firmware gave no memory to decide"},
};

// The table is in the enumeration's order, one entry per verdict.
constexpr bool InOrder() {
  // EntryOf indexes the table by the verdict's number, so a swapped pair would give one verdict
  // the other's text, and perhaps its Refuses.
  for (unsigned Index = 0; Index < sizeof Verdicts / sizeof Verdicts[0]; ++Index) {
    if (static_cast<unsigned>(Verdicts[Index].Which) != Index) return false;
  }
  // The loop sees only entries that exist; this comparison catches a missing one. A verdict added
  // before Count without a table entry makes 14 entries against a Count of 15, and the build
  // stops.
  return sizeof Verdicts / sizeof Verdicts[0] == static_cast<unsigned>(Verdict::Count);
}
static_assert(InOrder(), "one entry per verdict, in the enumeration's order");

// An unknown value reads as the last refusal: nothing unknown is allowed.
const VerdictEntry &EntryOf(Verdict Result) {
  const unsigned Index = static_cast<unsigned>(Result);
  // Count itself (14) or a stray 200 gives entry 13, NoMemory. The fallback must stay an entry
  // whose Refuses is true, because IsRefused reads it from here.
  return Verdicts[Index < static_cast<unsigned>(Verdict::Count) ? Index : static_cast<unsigned>(Verdict::NoMemory)];
}

}  // namespace

// All three lookups go through EntryOf, so the answer, the word and the sentence for a verdict
// come from the same entry, for an unknown value as well.
bool IsRefused(Verdict Result) { return EntryOf(Result).Refuses; }
const char *VerdictWord(Verdict Result) { return EntryOf(Result).Word; }
const char *VerdictText(Verdict Result) { return EntryOf(Result).Text; }

}  // namespace UsbFilter
