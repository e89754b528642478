// SPDX-License-Identifier: BSD-2-Clause-Patent
// The benchmark cases: each operation over the board's built-in tables in
// its best case (the first entry answers) and its worst (the longest scan
// the tables allow, with no match where one is possible), always called
// through a published record's function pointers as a consumer calls them.
//
// The entries each case scans hold for the default board (boards/Default.h)
// and for the bench's 16-times board (bench/boards/Default16x.h), which
// keeps the default entries where the cases find them.
#ifndef USB_POLICY_BENCH_CASES_H_
#define USB_POLICY_BENCH_CASES_H_

#include "policy/Board.h"

namespace UsbPolicyBench {

struct Case {
  const char *Name;
  UINTN EntriesScanned;
  // What the NULL checks cost that the driver makes on this path where the
  // rules make none (This and the outputs after a declining hook, the
  // table), in instructions: see CheckCost.
  UINTN CheckInstructions;
  EFI_STATUS (*Run)(USB_POLICY_PROTOCOL *Record);
};

// A test and a branch for each check, and one instruction to make
// EFI_INVALID_PARAMETER in an operation whose rules never return it.
constexpr UINTN CheckCost(UINTN Checks, bool NewStatus) { return 2 * Checks + (NewStatus ? 1 : 0); }

// Port paths as globals, read through a pointer at every call.
inline UINT8 PortListedFirst[6] = {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
inline UINT8 PortUnlisted[6] = {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline const Case Cases[] = {
    {"GetSetupOption/selector1", 0, CheckCost(2, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetSetupOption(P, 1, &V);
     }},
    {"GetSetupOption/selector3", 0, CheckCost(2, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetSetupOption(P, 3, &V);
     }},
    // The catch-all is the table's last entry.
    {"GetControllerPolicy/catch-all", UsbPolicy::ControllerCount, CheckCost(3, true),
     [](USB_POLICY_PROTOCOL *P) {
       CONTROLLER_POLICY V;
       return P->GetControllerPolicy(P, 0, 0x00A0, &V);
     }},
    {"GetPortPolicy/first", 1, CheckCost(4, true),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetPortPolicy(P, 0, 0x00E8, PortListedFirst, &V);
     }},
    {"GetPortPolicy/full-scan-no-match", UsbPolicy::PortCount, CheckCost(4, true),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetPortPolicy(P, 0, 0x00A0, PortUnlisted, &V);
     }},
    {"GetDevicePolicy/first", 1, CheckCost(3, true),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 F;
       UINT16 V;
       return P->GetDevicePolicy(P, 0, 0x04BB, 0x0364, 8, 6, 0x50, &F, &V);
     }},
    // The catch-all is the second-last entry and matches every device, so no
    // device query scans further.
    {"GetDevicePolicy/catch-all", UsbPolicy::DeviceCount - 1u, CheckCost(3, true),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 F;
       UINT16 V;
       return P->GetDevicePolicy(P, 0, 0x1234, 0x5678, 8, 6, 0x50, &F, &V);
     }},
    {"GetDeviceSetting/first", 1, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x61, &V);
     }},
    {"GetDeviceSetting/class0-full-scan-no-match", UsbPolicy::Class0SettingCount, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x65, &V);
     }},
    {"GetDeviceSetting/class1-full-scan-no-match", UsbPolicy::Class1SettingCount, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 1, 2, 3, 0, 0x105, &V);
     }},
    {"GetDeviceSetting/class2-full-scan-no-match", UsbPolicy::Class2SettingCount, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 1, 2, 3, 0, 0x205, &V);
     }},
    {"GetControllerByIndex/index0", 0, CheckCost(1, true),
     [](USB_POLICY_PROTOCOL *P) {
       CONTROLLER_ADDRESS V;
       return P->GetControllerByIndex(P, 0, 0xFF, &V);
     }},
};

// For the 16-times board alone: each table searched for the same entry of
// the first and of the last copy of entries the board adds (K = 1 and 15 in
// bench/boards/Default16x.h). The two calls of a pair run the same code
// and differ only in the entries they scan before the answer, so their
// difference divided by the entries between is exactly what one entry
// costs, whatever a call's fixed part costs.
inline UINT8 PortBehindHub1[6] = {0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
inline UINT8 PortBehindHub15[6] = {0x02, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF};

inline const Case PerEntryCases[] = {
    {"GetControllerPolicy/controller-1", 1, CheckCost(3, true),
     [](USB_POLICY_PROTOCOL *P) {
       CONTROLLER_POLICY V;
       return P->GetControllerPolicy(P, 0, 0x0101, &V);
     }},
    {"GetControllerPolicy/controller-15", 15, CheckCost(3, true),
     [](USB_POLICY_PROTOCOL *P) {
       CONTROLLER_POLICY V;
       return P->GetControllerPolicy(P, 0, 0x010F, &V);
     }},
    {"GetPortPolicy/behind-hub-port-1", 32, CheckCost(4, true),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetPortPolicy(P, 0, 0x00A0, PortBehindHub1, &V);
     }},
    {"GetPortPolicy/behind-hub-port-15", 452, CheckCost(4, true),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetPortPolicy(P, 0, 0x00A0, PortBehindHub15, &V);
     }},
    {"GetDevicePolicy/device-1", 2, CheckCost(3, true),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 F;
       UINT16 V;
       return P->GetDevicePolicy(P, 0, 0x1001, 0x2001, 8, 6, 0x50, &F, &V);
     }},
    {"GetDevicePolicy/device-15", 44, CheckCost(3, true),
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 F;
       UINT16 V;
       return P->GetDevicePolicy(P, 0, 0x100F, 0x200F, 8, 6, 0x50, &F, &V);
     }},
    {"GetDeviceSetting/class0-global-1", 6, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x70, &V);
     }},
    {"GetDeviceSetting/class0-global-15", 76, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0xA8, &V);
     }},
    {"GetDeviceSetting/class1-interface-1", 2, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 1, 0, 0x101, &V);
     }},
    {"GetDeviceSetting/class1-interface-15", 16, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 15, 0, 0x10F, &V);
     }},
    {"GetDeviceSetting/class2-setting-1", 2, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x201, &V);
     }},
    {"GetDeviceSetting/class2-setting-15", 16, CheckCost(1, false),
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x20F, &V);
     }},
};

}  // namespace UsbPolicyBench

#endif
