// SPDX-License-Identifier: BSD-2-Clause-Patent
// The benchmark cases: each operation over the built-in tables in its best
// case (the first entry answers) and its worst (the longest scan the built-in
// tables allow, with no match where one is possible), always called through
// the record's function pointers as a consumer calls them.
#ifndef USB_POLICY_BENCH_CASES_H_
#define USB_POLICY_BENCH_CASES_H_

#include "PolicyFixture.h"

namespace UsbPolicyBench {

// Setup bytes 1 and 2, the built-in tables.
inline USB_POLICY_PROTOCOL BuiltinRecord() { return UsbPolicyTest::BuiltinRecord(1, 2); }

struct Case {
  const char *Name;
  UINTN EntriesScanned;  // the budget is 40 instructions plus 8 per entry scanned
  EFI_STATUS (*Run)(USB_POLICY_PROTOCOL *Record);
};

// Port paths as globals, read through a pointer at every call.
inline UINT8 PortListedFirst[6] = {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
inline UINT8 PortUnlisted[6] = {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline const Case Cases[] = {
    {"GetSetupOption/selector1", 0,
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetSetupOption(P, 1, &V);
     }},
    {"GetSetupOption/selector3", 0,
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetSetupOption(P, 3, &V);
     }},
    {"GetControllerPolicy/first", UsbPolicy::ControllerCount,
     [](USB_POLICY_PROTOCOL *P) {
       CONTROLLER_POLICY V;
       return P->GetControllerPolicy(P, 0, 0x00A0, &V);
     }},
    {"GetPortPolicy/first", 1,
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetPortPolicy(P, 0, 0x00E8, PortListedFirst, &V);
     }},
    {"GetPortPolicy/full-scan-no-match", UsbPolicy::PortCount,
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 V;
       return P->GetPortPolicy(P, 0, 0x00A0, PortUnlisted, &V);
     }},
    {"GetDevicePolicy/first", 1,
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 F;
       UINT16 V;
       return P->GetDevicePolicy(P, 0, 0x04BB, 0x0364, 8, 6, 0x50, &F, &V);
     }},
    // Entry 1 matches every device, so no scan of the built-in table goes further.
    {"GetDevicePolicy/catch-all", 2,
     [](USB_POLICY_PROTOCOL *P) {
       UINT8 F;
       UINT16 V;
       return P->GetDevicePolicy(P, 0, 0x1234, 0x5678, 8, 6, 0x50, &F, &V);
     }},
    {"GetDeviceSetting/first", 1,
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x61, &V);
     }},
    {"GetDeviceSetting/class0-full-scan-no-match", UsbPolicy::Class0SettingCount,
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x65, &V);
     }},
    {"GetDeviceSetting/class1-no-match", UsbPolicy::Class1SettingCount,
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 1, 2, 3, 0, 0x105, &V);
     }},
    {"GetDeviceSetting/class2-no-match", UsbPolicy::Class2SettingCount,
     [](USB_POLICY_PROTOCOL *P) {
       UINT32 V = 0;
       return P->GetDeviceSetting(P, 0, 1, 2, 3, 0, 0x205, &V);
     }},
    {"GetControllerByIndex/index0", 0,
     [](USB_POLICY_PROTOCOL *P) {
       CONTROLLER_ADDRESS V;
       return P->GetControllerByIndex(P, 0, 0xFF, &V);
     }},
};

}  // namespace UsbPolicyBench

#endif
