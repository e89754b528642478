// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-target test application: a real consumer of USB_POLICY_PROTOCOL. It
// sets up what one scenario needs, loads the real driver image with
// LoadImage/StartImage, checks what the driver published through the public
// header only, and reports over the serial port. USB_POLICY_SCENARIO (1 to
// 5) selects the scenario at build time; each runs in its own boot.
#include "TestSupport.h"
#include "model/ForeignRecord.h"
#include "uefi/PiDxe.h"

#ifndef USB_POLICY_SCENARIO
#error "USB_POLICY_SCENARIO selects the scenario"
#endif

// The driver image's bytes, embedded by the build.
extern "C" const UINT8 gDriverImage[];
extern "C" const UINTN gDriverImageSize;

namespace {

using namespace OnTarget;
using Report::Check;
using Report::CheckStatus;
using Report::CheckValue;

LoadedDriver LoadDriver() { return LoadDriverImage(gDriverImage, gDriverImageSize); }

// ---- Another producer's record ----

struct ForeignProducer : PolicyModel::ForeignTables {
  USB_POLICY_PROTOCOL Snapshot;
  EFI_HANDLE Handle;
};
// Static storage, because the firmware keeps the address of Record and does not copy it: the
// installed interface must outlive the scenario function.
ForeignProducer gForeign[2];

void PublishForeign(ForeignProducer &P, UINT8 SetupEnable, UINT8 SetupSubOption) {
  PolicyModel::MakeForeign(P, SetupEnable, SetupSubOption);
  P.Snapshot = P.Record;
  P.Handle = nullptr;
  CheckStatus(EFI_SUCCESS,
              gBS->InstallProtocolInterface(&P.Handle, &gUsbPolicyProtocolGuid, EFI_NATIVE_INTERFACE, &P.Record),
              "publish another producer's record");
}

// ---- Scenarios ----

void NewRecord() {
  InstallAllocator();
  SetSystemVariable(1, 2);
  const LoadedDriver Driver = LoadDriver();
  CheckStatus(EFI_SUCCESS, Driver.Status, "driver entry");
  USB_POLICY_PROTOCOL *P = OnlyRecordFrom(Driver);
  if (P == nullptr) return;
  Check(InDriver(Driver, P->PortTable), "port table is the driver's built-in array");
  CheckAllocations();
  Check(gAllocations[0].Buffer == P, "the record is block 1");
  Check(gAllocations[1].Buffer == P->Class0SettingTable, "class-0 copy is block 2");
  Check(gAllocations[2].Buffer == P->Class1SettingTable, "class-1 copy is block 3");
  Check(gAllocations[3].Buffer == P->Class2SettingTable, "class-2 copy is block 4");
  CheckValue(1, P->SetupEnable, "SetupEnable from System byte 26");
  CheckValue(2, P->SetupSubOption, "SetupSubOption from System byte 27");
  CheckModelAnswers(P);
}

void TakeOver() {
  InstallAllocator();
  // System holds 0 and 0 while the foreign record holds 1 and 9, so a driver that rewrote the
  // setup bytes from the variable would fail the comparison with the snapshot.
  SetSystemVariable(0, 0);
  ForeignProducer &F = gForeign[0];
  PublishForeign(F, 1, 9);
  const LoadedDriver Driver = LoadDriver();
  CheckStatus(EFI_SUCCESS, Driver.Status, "driver entry");
  USB_POLICY_PROTOCOL *P = OnlyRecordFrom(Driver);
  Check(P == &F.Record && RecordOn(F.Handle) == &F.Record, "the same record pointer, reinstalled");
  if (P != &F.Record) return;
  // The operations are left out of the comparison: OnlyRecordFrom has just required them to lie in
  // the driver's image, so they must differ from the snapshot.
  Check(Same(&F.Snapshot.SetupEnable, &P->SetupEnable, sizeof *P - EFI_OFFSET_OF(USB_POLICY_PROTOCOL, SetupEnable)),
        "setup bytes and table pointers unchanged");
  CheckValue(0, gAllocationCount, "nothing allocated");

  CONTROLLER_POLICY Policy = {};
  CheckStatus(EFI_SUCCESS, P->GetControllerPolicy(P, 0, 0x0042, &Policy), "producer's controller entry");
  CheckValue(7, Policy.Flag, "producer's controller flag");
  CheckStatus(EFI_NOT_FOUND, P->GetControllerPolicy(P, 0, 0x0043, &Policy), "no catch-all in producer's table");
  UINT8 Path[6] = {9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  UINT8 Value = 0;
  CheckStatus(EFI_SUCCESS, P->GetPortPolicy(P, 0, 0x0042, Path, &Value), "producer's port entry");
  CheckValue(5, Value, "producer's port value");
  UINT8 Flag = 0;
  UINT16 Value16 = 0;
  CheckStatus(EFI_SUCCESS, P->GetDevicePolicy(P, 0, 0x1234, 0x9999, 0, 0, 0, &Flag, &Value16), "producer's device");
  CheckValue(3, Flag, "producer's device flag");
  UINT32 Setting = 0;
  CheckStatus(EFI_SUCCESS, P->GetDeviceSetting(P, 0, 0, 0, 0, 0, 0x61, &Setting), "producer's setting");
  CheckValue(1111, Setting, "producer's setting value");
  // Value still holds 5 from the port query, so a call that returned success without writing it
  // would fail the next check.
  CheckStatus(EFI_SUCCESS, P->GetSetupOption(P, 2, &Value), "producer's setup bytes");
  CheckValue(9, Value, "producer's sub-option");
  // The producer's controller entry is usable by index, but the driver's own
  // built-in table answers that query.
  CheckModelAnswers(P);
}

// With two earlier records the driver must adopt neither. It has to allocate and publish a third
// of its own, and that one follows System (1 and 2), not the producers' 1 and 9 or 2 and 8.
void TwoPriorRecords() {
  InstallAllocator();
  SetSystemVariable(1, 2);
  PublishForeign(gForeign[0], 1, 9);
  PublishForeign(gForeign[1], 2, 8);
  const LoadedDriver Driver = LoadDriver();
  CheckStatus(EFI_SUCCESS, Driver.Status, "driver entry");
  EFI_HANDLE Handles[4];
  const UINTN Count = PolicyHandles(Handles, 4);
  CheckValue(3, Count, "handles carrying the protocol");
  for (ForeignProducer &F : gForeign) {
    Check(Same(&F.Snapshot, &F.Record, sizeof F.Record), "earlier records untouched");
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Handles[Index] == gForeign[0].Handle || Handles[Index] == gForeign[1].Handle) continue;
    USB_POLICY_PROTOCOL *P = RecordOn(Handles[Index]);
    Check(P != nullptr && AllOperationsSet(*P), "the new record carries all six operations");
    if (P != nullptr && AllOperationsSet(*P)) CheckBuiltinAnswers(P, 1, 2);
  }
  CheckAllocations();
}

// The absent InstallAllocator call is the condition under test. The entry must fail and must also
// take back whatever it registered, because the firmware unloads an image whose entry returns an
// error.
void NoAllocator() {
  SetSystemVariable(1, 2);
  const LoadedDriver Driver = LoadDriver();
  CheckStatus(EFI_OUT_OF_RESOURCES, Driver.Status, "driver entry without allocator");
  EFI_HANDLE Handles[4];
  CheckValue(0, PolicyHandles(Handles, 4), "no record installed");
  // The firmware has unloaded the image. Take its pages back and fill them
  // with breakpoints: a notification left behind would now trap.
  EFI_PHYSICAL_ADDRESS Base = Driver.Base;
  // Rounds up to whole pages: a size of 4097 gives (4097 + 4095) / 4096 = 2, and 4096 gives 1.
  // StartDriver read Base and Size before the entry ran, so they are still known after the unload.
  const UINTN Pages = (Driver.Size + 4095) / 4096;
  // AllocateAddress succeeds only when the entire range is free, so success also shows that the
  // image is gone. The fill is skipped on failure because the pages would then belong to someone
  // else.
  const EFI_STATUS Status = gBS->AllocatePages(AllocateAddress, EfiBootServicesData, Pages, &Base);
  CheckStatus(EFI_SUCCESS, Status, "reclaim the unloaded driver's pages");
  if (Status == EFI_SUCCESS) Fill(reinterpret_cast<VOID *>(Base), Pages * 4096, 0xCC);
  Report::Line("exiting boot services");
  Check(ExitBootServices(), "ExitBootServices");
  Report::Line("boot services exited without a fault");
}

// ---- Runtime passage ----

struct ConversionRecord {
  UINTN Disposition;
  VOID *Before;
};
ConversionRecord gConversions[8];
UINTN gConversionCount;
EFI_CONVERT_POINTER gRealConvertPointer;
// A global because CountingConvertPointer has the firmware's fixed signature and no context
// argument. It must be set before the hook goes in, or no caller is matched to the driver.
LoadedDriver gDriver;

// What the driver must convert depends on the firmware, told by the system
// table's vendor; a firmware this test does not know is a failure, not a
// guess. EDK2 (Debian's OVMF and the platform build) has the PI status-code
// runtime protocol: the CPU I/O pointer, the status-code function and
// protocol, and the runtime services. U-Boot has no such protocol: the CPU
// I/O pointer and the runtime services.
struct FirmwareKind {
  const CHAR16 *Vendor;
  bool HasStatusCode;
  UINTN Conversions;
};
constexpr FirmwareKind KnownFirmware[] = {{u"EDK II", true, 4}, {u"Das U-Boot", false, 2}};

const FirmwareKind *FirmwareOf(const CHAR16 *Vendor) {
  // The vendor, as ASCII for the report.
  char Text[48];
  UINTN Length = 0;
  for (; Vendor != nullptr && Vendor[Length] != 0 && Length + 1 < sizeof Text; ++Length) {
    Text[Length] = Vendor[Length] < 0x7F ? static_cast<char>(Vendor[Length]) : '?';
  }
  Text[Length] = 0;
  Report::Text("firmware vendor: ");
  Report::Line(Text);
  for (const FirmwareKind &Kind : KnownFirmware) {
    // The walk stops at the first difference or at Vendor's end, and the names match only if both
    // hold the same character there. "EDK II" stops at index 6 on two terminators; "EDK" stops at
    // 3 with a terminator against a space and is rejected.
    UINTN Index = 0;
    while (Vendor != nullptr && Vendor[Index] != 0 && Vendor[Index] == Kind.Vendor[Index]) ++Index;
    if (Vendor != nullptr && Vendor[Index] == Kind.Vendor[Index]) return &Kind;
  }
  Check(false, "a firmware vendor this test knows (EDK II or Das U-Boot)");
  return nullptr;
}

// Counts only the conversions the driver asks for.
EFI_STATUS EFIAPI CountingConvertPointer(UINTN Disposition, VOID **Address) {
  // The firmware may convert pointers of its own during the same call, so the return address
  // decides who asked.
  if (InDriver(gDriver, __builtin_return_address(0))) {
    if (gConversionCount < 8) gConversions[gConversionCount] = {Disposition, Address != nullptr ? *Address : nullptr};
    // Counts beyond the eight stored entries too, so an excess of conversions shows in the total
    // instead of being cut off.
    ++gConversionCount;
  }
  return gRealConvertPointer(Disposition, Address);
}

// Takes the driver through the switch to virtual addresses and checks which pointers it converts
// and in what order. The protocols are looked up while boot services exist, the hook goes in after
// they end, and the results are read once SetVirtualAddressMap returns.
void RuntimePassage(const EFI_SYSTEM_TABLE *SystemTable) {
  const FirmwareKind *Firmware = FirmwareOf(SystemTable->FirmwareVendor);
  if (Firmware == nullptr) return;
  InstallAllocator();
  SetSystemVariable(1, 2);
  gDriver = LoadDriver();
  CheckStatus(EFI_SUCCESS, gDriver.Status, "driver entry");

  VOID *StatusCode = nullptr;
  VOID *CpuIo = nullptr;
  if (gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &StatusCode) != EFI_SUCCESS)
    StatusCode = nullptr;
  if (gBS->LocateProtocol(&gEfiCpuIoProtocolGuid, nullptr, &CpuIo) != EFI_SUCCESS) CpuIo = nullptr;
  VOID *ReportStatusCode =
      StatusCode != nullptr
          ? reinterpret_cast<VOID *>(static_cast<EFI_STATUS_CODE_PROTOCOL *>(StatusCode)->ReportStatusCode)
          : nullptr;
  Report::Text(StatusCode != nullptr ? "status-code protocol present" : "no status-code protocol");
  Report::Text(CpuIo != nullptr ? ", CPU I/O protocol present\n" : ", no CPU I/O protocol\n");
  Check((StatusCode != nullptr) == Firmware->HasStatusCode, Firmware->HasStatusCode
                                                                ? "this firmware has the status-code protocol"
                                                                : "this firmware has no status-code protocol");

  // Static rather than from pool: an allocation after GetMemoryMap would change the map and make
  // Key stale. The exit is done here, not through the shared ExitBootServices, since
  // SetVirtualAddressMap needs the map afterwards.
  static UINT8 Map[64 * 1024];
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  bool Exited = false;
  for (int Attempt = 0; Attempt < 4 && !Exited; ++Attempt) {
    Size = sizeof Map;
    if (gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map), &Key, &DescriptorSize, &Version) ==
        EFI_SUCCESS) {
      Exited = gBS->ExitBootServices(gImage, Key) == EFI_SUCCESS;
    }
  }
  Check(Exited, "ExitBootServices");
  if (!Exited) return;
  // From here on only runtime services and the serial port.
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    // Steps use the firmware's DescriptorSize, which may exceed the struct: with 48-byte
    // descriptors and a 40-byte struct, array indexing would go astray from the second entry.
    auto *Descriptor = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map + Offset);
    Descriptor->VirtualStart = Descriptor->PhysicalStart;  // identity map
  }
  // The original is saved first, because the hook forwards to it and a call made before this is
  // set would go through null.
  gRealConvertPointer = gRT->ConvertPointer;
  gRT->ConvertPointer = CountingConvertPointer;
  EFI_RUNTIME_SERVICES *Runtime = gRT;
  const EFI_STATUS Status =
      gRT->SetVirtualAddressMap(Size, DescriptorSize, Version, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map));
  CheckStatus(EFI_SUCCESS, Status, "SetVirtualAddressMap");
  Report::Text("conversions made by the driver: ");
  Report::Hex(gConversionCount);
  Report::Text("\n");

  const UINTN Expected = Firmware->Conversions;
  CheckValue(Expected, gConversionCount, "conversions from inside the driver");
  // With a different count the positions below no longer stand for particular pointers, and the
  // entry at Expected - 1 might not have been filled.
  if (gConversionCount != Expected || (StatusCode != nullptr) != Firmware->HasStatusCode) return;
  for (UINTN Index = 0; Index < Expected; ++Index) CheckValue(4, gConversions[Index].Disposition, "disposition");
  CheckValue(reinterpret_cast<UINTN>(CpuIo), reinterpret_cast<UINTN>(gConversions[0].Before), "1st: CPU I/O");
  if (Firmware->HasStatusCode) {
    CheckValue(reinterpret_cast<UINTN>(ReportStatusCode), reinterpret_cast<UINTN>(gConversions[1].Before),
               "2nd: ReportStatusCode");
    CheckValue(reinterpret_cast<UINTN>(StatusCode), reinterpret_cast<UINTN>(gConversions[2].Before),
               "3rd: status-code protocol");
  }
  // Expected - 1 is 3 for EDK II and 1 for U-Boot, so the runtime services are checked as the last
  // conversion on both.
  CheckValue(reinterpret_cast<UINTN>(Runtime), reinterpret_cast<UINTN>(gConversions[Expected - 1].Before),
             "last: runtime services");
}

}  // namespace

extern "C" EFI_STATUS EFIAPI TestAppMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  static const char *const Names[] = {
      "", "new-record", "take-over", "two-prior-records", "no-allocator", "runtime-passage"};
  const char *Name = Names[USB_POLICY_SCENARIO];
  Start(ImageHandle, SystemTable, Name);
  switch (USB_POLICY_SCENARIO) {
    case 1: NewRecord(); break;
    case 2: TakeOver(); break;
    case 3: TwoPriorRecords(); break;
    case 4: NoAllocator(); break;
    case 5: RuntimePassage(SystemTable); break;
  }
  // Scenarios 4 and 5 can arrive here with boot services already ended, so nothing between the
  // switch and this call may use gBS.
  Report::Finish(Name);
}
