// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the policy source tests share: a source compiled and linted from its
// text, and a reference of what the filter decides over a set of tables,
// written here from the filter's contract (the device scope of a place
// included) and apart from the compiler's and the lint's code, so that the
// tests judge the compiled tables by an independent answer.
#ifndef USB_POLICY_TESTS_BOARD_SOURCE_FIXTURE_H_
#define USB_POLICY_TESTS_BOARD_SOURCE_FIXTURE_H_

#include <string>
#include <vector>

#include "tools/board/PolicySource.h"
#include "tools/board/SourceCompiler.h"
#include "tools/board/SourceLint.h"

namespace UsbPolicySourceTest {

using namespace UsbPolicySource;

struct Compiled {
  Source Board;
  CompiledTables Tables;
  Diagnostics Parse;  // reading and compiling
  Diagnostics Lint;
};

inline Compiled CompileText(const std::string &Text, UINT16 FilterScope = 0) {
  Compiled Result;
  Result.Board = ParseSource(Text, "Test", Result.Parse);
  if (HasErrors(Result.Parse)) return Result;
  Result.Tables = Compile(Result.Board, FilterScope, Result.Parse);
  if (!HasErrors(Result.Parse)) Result.Lint = LintSource(Result.Board, Result.Tables, FilterScope);
  return Result;
}

inline std::string Listed(const Diagnostics &Found) {
  std::string Text;
  for (const Diagnostic &One : Found) Text += Describe("source", One) + "\n";
  return Text;
}

// An interface plugged in at Path (root port first) of a controller, behind
// a plain hub (0409:55AA, class 9) at each level above its own.
struct Probe {
  UINT16 Controller;
  std::vector<UINT8> Path;
  UINT16 Vendor, Product;
  UINT8 Class, SubClass, Protocol;
};

// The filter's decision, written from its contract: the controller
// (EFI_SUCCESS with Flag 0 refuses), each port from the root down (Value 0
// refuses), each hub on the way and the interface (Flag 0 refuses), the
// device questions asked with the scope of their place: the deepest port
// on the way with Value 2 or more, else a nonzero controller Value, else
// the filter's own scope.
inline bool ReferenceAllows(const CompiledTables &Tables, UINT16 FilterScope, const Probe &Device) {
  const CONTROLLER_POLICY_ENTRY *Controller = nullptr;
  for (const auto &E : Tables.Controllers) {
    if ((E.ControllerId == 0xFFFF || E.ControllerId == Device.Controller) &&
        (E.Scope == 0xFF || E.Scope == FilterScope)) {
      Controller = &E;
      break;
    }
  }
  if (Controller != nullptr && Controller->Flag == 0) return false;
  if (Controller != nullptr && Controller->Value > 0xFFFF) return false;
  auto PortValue = [&](size_t Depth) -> int {
    for (const auto &E : Tables.Ports) {
      bool Same = E.ControllerId == Device.Controller && (E.Scope == 0xFF || E.Scope == FilterScope);
      for (size_t Byte = 0; Same && Byte < 6; ++Byte) {
        Same = E.PortPath[Byte] == (Byte < Depth ? Device.Path[Byte] : 0xFF);
      }
      if (Same) return E.Value;
    }
    return -1;  // unlisted
  };
  auto ScopeAt = [&](size_t Depth) -> UINT16 {
    for (size_t Level = Depth; Level > 0; --Level) {
      const int Value = PortValue(Level);
      if (Value >= 2) return static_cast<UINT16>(Value);
    }
    if (Controller != nullptr && Controller->Value != 0) return static_cast<UINT16>(Controller->Value);
    return FilterScope;
  };
  auto DeviceFlag = [&](UINT16 Scope, UINT16 Vendor, UINT16 Product, UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
    for (const auto &E : Tables.Devices) {
      if ((E.Scope == 0xFF || (E.Scope & 0xFFFF) == Scope) && (E.VendorId == 0xFFFF || E.VendorId == Vendor) &&
          (E.ProductId == 0xFFFF || E.ProductId == Product) && (E.Class == 0xFF || E.Class == Class) &&
          (E.SubClass == 0xFF || E.SubClass == SubClass) && (E.Protocol == 0xFF || E.Protocol == Protocol)) {
        return static_cast<int>(E.Flag);
      }
    }
    return 1;
  };
  for (size_t Depth = 1; Depth <= Device.Path.size(); ++Depth) {
    if (PortValue(Depth) == 0) return false;
    if (Depth < Device.Path.size() && DeviceFlag(ScopeAt(Depth), 0x0409, 0x55AA, 9, 0, 0) == 0) return false;
  }
  return DeviceFlag(ScopeAt(Device.Path.size()), Device.Vendor, Device.Product, Device.Class, Device.SubClass,
                    Device.Protocol) != 0;
}

// Devices the tests plug in, as QEMU's are.
inline Probe Stick(UINT16 Controller, std::vector<UINT8> Path) {
  return {Controller, std::move(Path), 0x46F4, 0x0001, 0x08, 0x06, 0x50};
}
inline Probe Keyboard(UINT16 Controller, std::vector<UINT8> Path) {
  return {Controller, std::move(Path), 0x0627, 0x0001, 0x03, 0x01, 0x01};
}
inline Probe OtherKeyboard(UINT16 Controller, std::vector<UINT8> Path) {
  return {Controller, std::move(Path), 0x1234, 0x5678, 0x03, 0x01, 0x01};
}

}  // namespace UsbPolicySourceTest

#endif  // USB_POLICY_TESTS_BOARD_SOURCE_FIXTURE_H_
