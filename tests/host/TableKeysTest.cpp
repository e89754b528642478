// SPDX-License-Identifier: BSD-2-Clause-Patent
// The key descriptions (tools/TableKeys.h) against the first-match code
// (policy/Matching.h): for every entry type and every key field, an entry
// matches a query exactly when each of its keys meets its argument as the
// description says. The tool and the lint trust the descriptions; the
// operations run the matching code; this test keeps the two the same.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "policy/Matching.h"
#include "tools/TableKeys.h"

namespace {

using namespace UsbPolicy;

// A query as one argument per key, in the order of the entry's keys.
using Query = std::vector<UINT64>;

void Store(void *Entry, const KeyField &Key, UINT64 Value) {
  for (UINTN Byte = 0; Byte < Key.Size; ++Byte) {
    static_cast<UINT8 *>(Entry)[Key.Offset + Byte] = static_cast<UINT8>(Value >> (8 * Byte));
  }
}

template <typename Entry>
bool MeetsAsDescribed(const Entry &One, const Query &Arguments) {
  const auto &Keys = EntryKeys<Entry>::Keys;
  for (UINTN Index = 0; Index < std::size(Keys); ++Index) {
    if (!KeyMeets(Keys[Index], FieldValue(One, Keys[Index].Offset, Keys[Index].Size), Arguments[Index])) return false;
  }
  return true;
}

// The matching code, called as the operations call it, on a one-entry table.
bool Matches(const CONTROLLER_POLICY_ENTRY &One, const Query &Q) {
  return FindControllerEntry(&One, 1, static_cast<UINT32>(Q[1]), static_cast<UINT16>(Q[0])) != nullptr;
}
bool Matches(const PORT_POLICY_ENTRY &One, const Query &Q) {
  UINT8 Path[USB_POLICY_PORT_PATH_LENGTH];
  for (UINTN Byte = 0; Byte < sizeof Path; ++Byte) Path[Byte] = static_cast<UINT8>(Q[2] >> (8 * Byte));
  return FindPortEntry(&One, 1, static_cast<UINT32>(Q[1]), static_cast<UINT16>(Q[0]), Path) != nullptr;
}
bool Matches(const DEVICE_POLICY_ENTRY &One, const Query &Q) {
  return FindDeviceEntry(&One, 1, static_cast<UINT16>(Q[0]), static_cast<UINT16>(Q[1]), static_cast<UINT16>(Q[2]),
                         static_cast<UINT8>(Q[3]), static_cast<UINT8>(Q[4]), static_cast<UINT8>(Q[5])) != nullptr;
}
bool Matches(const DEVICE_SETTING_ENTRY &One, const Query &Q) {
  return FindDeviceSettingEntry(&One, 1, static_cast<UINT16>(Q[0]), static_cast<UINT16>(Q[1]),
                                static_cast<UINT32>(Q[2])) != nullptr;
}
bool Matches(const INTERFACE_SETTING_ENTRY &One, const Query &Q) {
  return FindInterfaceSettingEntry(&One, 1, static_cast<UINT16>(Q[0]), static_cast<UINT16>(Q[1]),
                                   static_cast<UINT16>(Q[2]), static_cast<UINT32>(Q[3])) != nullptr;
}

// Entry values of a key worth trying against an argument: the argument
// itself, its neighbours, the wildcard, the look-alike, the wildcard with
// bits set above the compared ones, and values past what a query carries.
std::vector<UINT64> Candidates(const KeyField &Key, UINT64 Argument) {
  const UINT64 FieldMax = Key.Size >= 8 ? ~UINT64{0} : (UINT64{1} << (8 * Key.Size)) - 1;
  std::vector<UINT64> Values = {Argument, Argument ^ 1, Argument ^ (UINT64{1} << (8 * Key.Size - 1)), 0, FieldMax};
  if (Key.Wildcard != NoValue) Values.push_back(Key.Wildcard);
  if (Key.Wildcard != NoValue && Key.EntryMask < FieldMax) Values.push_back(Key.Wildcard | (Key.EntryMask + 1));
  if (Key.Lookalike != NoValue) Values.push_back(Key.Lookalike);
  if (Key.ArgumentMax < FieldMax) Values.push_back(Argument | (Key.ArgumentMax + 1));
  std::vector<UINT64> InRange;
  for (UINT64 Value : Values) InRange.push_back(Value & FieldMax);
  return InRange;
}

template <typename Entry>
void AgreeOnEveryField(UINT32 Seed) {
  const auto &Keys = EntryKeys<Entry>::Keys;
  std::mt19937_64 Random(Seed);
  unsigned Compared = 0;
  for (unsigned Round = 0; Round < 400; ++Round) {
    // A query, and an entry whose other keys meet it (exactly or by
    // wildcard), so that the key under test decides.
    Query Arguments;
    for (const KeyField &Key : Keys) {
      const UINT64 Special[] = {0, Key.ArgumentMax, Key.Wildcard & Key.ArgumentMax, Key.Lookalike & Key.ArgumentMax};
      Arguments.push_back(Round % 3 == 0 ? Special[Random() % 4] : Random() & Key.ArgumentMax);
    }
    for (UINTN Decides = 0; Decides < std::size(Keys); ++Decides) {
      for (UINT64 Value : Candidates(Keys[Decides], Arguments[Decides])) {
        Entry One;
        std::memset(&One, 0, sizeof One);
        for (UINTN Index = 0; Index < std::size(Keys); ++Index) {
          const bool UseWildcard = Keys[Index].Wildcard != NoValue && Random() % 2 == 0;
          Store(&One, Keys[Index], Index == Decides ? Value : UseWildcard ? Keys[Index].Wildcard : Arguments[Index]);
        }
        const bool Described = MeetsAsDescribed(One, Arguments);
        ASSERT_EQ(Described, Matches(One, Arguments))
            << Keys[Decides].Name << ": entry value 0x" << std::hex << Value << ", argument 0x" << Arguments[Decides];
        ++Compared;
      }
    }
  }
  EXPECT_GT(Compared, 400u * std::size(Keys));
}

TEST(TableKeys, MatchingCodeAgreesWithTheDescriptionOnEveryField) {
  AgreeOnEveryField<CONTROLLER_POLICY_ENTRY>(1);
  AgreeOnEveryField<PORT_POLICY_ENTRY>(2);
  AgreeOnEveryField<DEVICE_POLICY_ENTRY>(3);
  AgreeOnEveryField<DEVICE_SETTING_ENTRY>(4);
  AgreeOnEveryField<INTERFACE_SETTING_ENTRY>(5);
}

}  // namespace
