#include "tools/lint/TableLint.h"

#include <cstdio>
#include <cstring>

#include "policy/Matching.h"

namespace UsbPolicyLint {
namespace {

std::string Hex(UINT64 Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// The set of query values a key matches: everything (a wildcard) or one value.
// An earlier entry shadows a later one when, key by key, its set holds the
// later entry's set.
template <typename Key>
bool Holds(Key Earlier, Key Later, bool EarlierIsWildcard, bool LaterIsWildcard) {
  return EarlierIsWildcard || (!LaterIsWildcard && Earlier == Later);
}

bool DeviceScopeWildcard(UINT32 Scope) { return Scope == USB_POLICY_ANY_SCOPE; }

bool ControllerShadows(const CONTROLLER_POLICY_ENTRY &E, const CONTROLLER_POLICY_ENTRY &L) {
  return Holds(E.ControllerId, L.ControllerId, E.ControllerId == USB_POLICY_ANY_CONTROLLER,
               L.ControllerId == USB_POLICY_ANY_CONTROLLER) &&
         Holds(E.Scope, L.Scope, E.Scope == USB_POLICY_ANY_SCOPE, L.Scope == USB_POLICY_ANY_SCOPE);
}

bool PortShadows(const PORT_POLICY_ENTRY &E, const PORT_POLICY_ENTRY &L) {
  return E.ControllerId == L.ControllerId && std::memcmp(E.PortPath, L.PortPath, sizeof E.PortPath) == 0 &&
         Holds(E.Scope, L.Scope, E.Scope == USB_POLICY_ANY_SCOPE, L.Scope == USB_POLICY_ANY_SCOPE);
}

bool DeviceShadows(const DEVICE_POLICY_ENTRY &E, const DEVICE_POLICY_ENTRY &L) {
  const auto Id = [](UINT16 Earlier, UINT16 Later) {
    return Holds(Earlier, Later, Earlier == USB_POLICY_ANY_ID, Later == USB_POLICY_ANY_ID);
  };
  const auto Byte = [](UINT8 Earlier, UINT8 Later) {
    return Holds(Earlier, Later, Earlier == USB_POLICY_ANY_CLASS, Later == USB_POLICY_ANY_CLASS);
  };
  // Only the low 16 bits of a scope that is not the wildcard are compared.
  const bool Scope = DeviceScopeWildcard(E.Scope) ||
                     (!DeviceScopeWildcard(L.Scope) && static_cast<UINT16>(E.Scope) == static_cast<UINT16>(L.Scope));
  return Scope && Id(E.VendorId, L.VendorId) && Id(E.ProductId, L.ProductId) && Byte(E.Class, L.Class) &&
         Byte(E.SubClass, L.SubClass) && Byte(E.Protocol, L.Protocol);
}

bool SettingShadows(const DEVICE_SETTING_ENTRY &E, const DEVICE_SETTING_ENTRY &L) {
  return E.VendorId == L.VendorId && E.ProductId == L.ProductId && E.SettingId == L.SettingId;
}

bool InterfaceShadows(const INTERFACE_SETTING_ENTRY &E, const INTERFACE_SETTING_ENTRY &L) {
  return E.VendorId == L.VendorId && E.ProductId == L.ProductId && E.Interface == L.Interface &&
         E.SettingId == L.SettingId;
}

template <typename Entry, typename Shadows>
void Shadowed(std::vector<Finding> &Out, const char *Table, const Entry *Entries, UINTN Count, Shadows Covers,
              const char *Operation) {
  for (UINTN Later = 1; Later < Count; ++Later) {
    for (UINTN Earlier = 0; Earlier < Later; ++Earlier) {
      if (!Covers(Entries[Earlier], Entries[Later])) continue;
      const bool Same = std::memcmp(&Entries[Earlier], &Entries[Later], sizeof(Entry)) == 0;
      Out.push_back({Table, Later,
                     std::string("unreachable") + Operation + ": " +
                         (Same ? "an exact duplicate of entry " + std::to_string(Earlier)
                               : "entry " + std::to_string(Earlier) + " matches every query it matches")});
      break;
    }
  }
}

const char *TableOfClass(UINT32 SettingId) {
  switch (SettingId & USB_POLICY_SETTING_CLASS_MASK) {
    case USB_POLICY_SETTING_CLASS0: return "Class0SettingTable";
    case USB_POLICY_SETTING_CLASS1: return "Class1SettingTable";
    case USB_POLICY_SETTING_CLASS2: return "Class2SettingTable";
    default: return "no table";
  }
}

// Keys that no 16-bit argument reaches, and identifiers of another class.
template <typename Entry>
void SettingKeys(std::vector<Finding> &Out, const char *Table, UINTN Index, const Entry &E, UINT32 Class) {
  if (E.VendorId > 0xFFFF || E.ProductId > 0xFFFF) {
    Out.push_back({Table, Index,
                   "unreachable: VendorId " + Hex(E.VendorId) + " or ProductId " + Hex(E.ProductId) +
                       " is above 0xFFFF, and queries carry 16-bit identifiers"});
  }
  if ((E.SettingId & USB_POLICY_SETTING_CLASS_MASK) != Class) {
    Out.push_back({Table, Index,
                   "unreachable: bits 8-15 of SettingId " + Hex(E.SettingId) + " select " +
                       TableOfClass(E.SettingId) + ", not this table"});
  }
}

}  // namespace

std::vector<Finding> Lint(const Tables &T) {
  std::vector<Finding> Out;

  Shadowed(Out, "ControllerTable", T.Controllers, T.ControllerCount, ControllerShadows, " by GetControllerPolicy");
  for (UINTN Index = 0; Index + 1 < T.ControllerCount; ++Index) {
    if (T.Controllers[Index].Scope == USB_POLICY_ANY_SCOPE) {
      Out.push_back({"ControllerTable", Index,
                     "Scope 0xFF is no wildcard for GetControllerByIndex, which compares it exactly: the entry is "
                     "handed out by index only for a scope argument of 0xFF"});
    }
  }

  Shadowed(Out, "PortTable", T.Ports, T.PortCount, PortShadows, "");
  for (UINTN Index = 0; Index < T.PortCount; ++Index) {
    if (T.Ports[Index].ControllerId == USB_POLICY_ANY_CONTROLLER) {
      Out.push_back({"PortTable", Index,
                     "ControllerId 0xFFFF is no wildcard in the port table: the entry matches only controller "
                     "0xFFFF"});
    }
  }

  Shadowed(Out, "DeviceTable", T.Devices, T.DeviceCount, DeviceShadows, "");
  for (UINTN Index = 0; Index < T.DeviceCount; ++Index) {
    const UINT32 Scope = T.Devices[Index].Scope;
    if (!DeviceScopeWildcard(Scope) && static_cast<UINT16>(Scope) == USB_POLICY_ANY_SCOPE) {
      Out.push_back({"DeviceTable", Index,
                     "Scope " + Hex(Scope) + " is no wildcard (only the whole value 0xFF is): it matches only scope "
                     "0x00FF"});
    }
  }

  Shadowed(Out, "Class0SettingTable", T.Class0, T.Class0Count, SettingShadows, "");
  for (UINTN Index = 0; Index < T.Class0Count; ++Index) {
    const DEVICE_SETTING_ENTRY &E = T.Class0[Index];
    SettingKeys(Out, "Class0SettingTable", Index, E, USB_POLICY_SETTING_CLASS0);
    if (UsbPolicy::SettingKindOf(E.SettingId) == UsbPolicy::SettingKind::GlobalSetting &&
        (E.VendorId != 0 || E.ProductId != 0)) {
      Out.push_back({"Class0SettingTable", Index,
                     "unreachable: SettingId " + Hex(E.SettingId) +
                         " is a global setting (above 31), which is looked up with vendor and product 0"});
    }
  }
  Shadowed(Out, "Class1SettingTable", T.Class1, T.Class1Count, InterfaceShadows, "");
  for (UINTN Index = 0; Index < T.Class1Count; ++Index) {
    const INTERFACE_SETTING_ENTRY &E = T.Class1[Index];
    SettingKeys(Out, "Class1SettingTable", Index, E, USB_POLICY_SETTING_CLASS1);
    if (E.Interface >= USB_POLICY_INTERFACE_LIMIT) {
      Out.push_back({"Class1SettingTable", Index,
                     "unreachable: Interface " + std::to_string(E.Interface) + " is refused (it must be below 256)"});
    }
  }
  Shadowed(Out, "Class2SettingTable", T.Class2, T.Class2Count, SettingShadows, "");
  for (UINTN Index = 0; Index < T.Class2Count; ++Index) {
    SettingKeys(Out, "Class2SettingTable", Index, T.Class2[Index], USB_POLICY_SETTING_CLASS2);
  }
  return Out;
}

std::string Describe(const Finding &One) {
  return One.Table + "[" + std::to_string(One.Index) + "]: " + One.Why;
}

}  // namespace UsbPolicyLint
