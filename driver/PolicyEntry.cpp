// SPDX-License-Identifier: BSD-2-Clause-Patent
// Publication: either complete the one record another driver already
// published under the protocol GUID, or build and install a new one.
//
// Firmware may unload a driver whose entry returns anything but EFI_SUCCESS
// (EDK2 unloads it on an error, U-Boot on a warning too), so every such
// return first withdraws what points into this image: the two notification
// events, and the operations written into a record that could not be
// reinstalled.
#include "driver/PolicyEntry.h"

#include "driver/PolicyMeasure.h"
#include "driver/PolicyMemory.h"
#include "driver/ServiceContext.h"
#include "policy/Board.h"
#include "policy/PolicyOperations.h"
#include "Guid/SystemSetupVariable.h"

namespace {

// Tag byte 0 of every block this driver allocates, and the blocks' numbers.
constexpr UINT8 PolicyAllocationOwner = 0x04;
enum : UINT8 {
  RecordBlock = 1,
  Class0SettingBlock = 2,
  Class1SettingBlock = 3,
  Class2SettingBlock = 4,
};

// The six operation slots of a record, in slot order.
struct OperationSlots {
  USB_POLICY_GET_SETUP_OPTION GetSetupOption;
  USB_POLICY_GET_CONTROLLER_POLICY GetControllerPolicy;
  USB_POLICY_GET_PORT_POLICY GetPortPolicy;
  USB_POLICY_GET_DEVICE_POLICY GetDevicePolicy;
  USB_POLICY_GET_DEVICE_SETTING GetDeviceSetting;
  USB_POLICY_GET_CONTROLLER_BY_INDEX GetControllerByIndex;
};

// This driver's operations; the function pointers are relocated with the
// image.
const OperationSlots DriverOperations = {
    .GetSetupOption = GetSetupOption,
    .GetControllerPolicy = GetControllerPolicy,
    .GetPortPolicy = GetPortPolicy,
    .GetDevicePolicy = GetDevicePolicy,
    .GetDeviceSetting = GetDeviceSetting,
    .GetControllerByIndex = GetControllerByIndex,
};

// A record may already be published while its slots are written, and a
// consumer may call through it at any moment (from a timer event, at any
// TPL). So each slot is written whole, with one aligned 8-byte store that no
// reader can see half done, and in slot order, slot 0 first. The volatile
// stores keep the compiler from merging, splitting or reordering them.
template <typename Operation>
void StoreSlot(Operation &Slot, Operation Value) {
  *static_cast<volatile Operation *>(&Slot) = Value;
}

void CopySlots(USB_POLICY_PROTOCOL &Target, const OperationSlots &Source) {
  StoreSlot(Target.GetSetupOption, Source.GetSetupOption);
  StoreSlot(Target.GetControllerPolicy, Source.GetControllerPolicy);
  StoreSlot(Target.GetPortPolicy, Source.GetPortPolicy);
  StoreSlot(Target.GetDevicePolicy, Source.GetDevicePolicy);
  StoreSlot(Target.GetDeviceSetting, Source.GetDeviceSetting);
  StoreSlot(Target.GetControllerByIndex, Source.GetControllerByIndex);
}

// One tag serves every allocation; its block number is rewritten each time.
template <typename Entry>
Entry *AllocateEntries(ALLOCATION_TAG &Tag, UINT8 Block, UINTN Count) {
  Tag.Block = Block;
  return static_cast<Entry *>(PolicyAllocate(&Tag, 0, Count * sizeof(Entry)));
}

// Completes the record already published on Handle with this driver's
// operations and reinstalls it; *Published is the record.
EFI_STATUS AttachToExistingPolicy(EFI_HANDLE Handle, USB_POLICY_PROTOCOL *&Published) {
  EFI_BOOT_SERVICES *BootServices = gServiceContext.BootServices;
  VOID *Interface = nullptr;
  EFI_STATUS Status = BootServices->HandleProtocol(Handle, &gUsbPolicyProtocolGuid, &Interface);
  // An error leaves no record to complete, and neither does a success that
  // delivers none (nothing is written through NULL). A warning is no
  // failure: the record it delivered is completed like any other.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface == nullptr) {
    return Status == EFI_SUCCESS ? EFI_NOT_FOUND : Status;
  }

  // Only the operations change; the other producer's setup bytes and tables
  // stay as it set them. The old slots are kept so that a failed
  // reinstallation can leave the record exactly as it was.
  USB_POLICY_PROTOCOL &Record = *static_cast<USB_POLICY_PROTOCOL *>(Interface);
  const OperationSlots Previous = {Record.GetSetupOption,  Record.GetControllerPolicy, Record.GetPortPolicy,
                                   Record.GetDevicePolicy, Record.GetDeviceSetting,    Record.GetControllerByIndex};
  CopySlots(Record, DriverOperations);
  Status = BootServices->ReinstallProtocolInterface(Handle, &gUsbPolicyProtocolGuid, &Record, &Record);
  if (EFI_ERROR(Status)) {
    CopySlots(Record, Previous);
  }
  Published = &Record;
  return Status;
}

// Builds a record over the built-in tables and the "System" setup bytes and
// installs it on a new handle.
//
// No error path gives anything back: the tagged allocator has no way to free
// a block (its producer keeps every block for good), so blocks obtained
// before a failure simply stay allocated. Nothing else is held: the record
// is published only by the last step.
EFI_STATUS CreateAndInstallPolicy(USB_POLICY_PROTOCOL *&Published) {
  using namespace UsbPolicy;

  ALLOCATION_TAG Tag = {PolicyAllocationOwner, RecordBlock};
  auto *Record = static_cast<USB_POLICY_PROTOCOL *>(PolicyAllocate(&Tag, 0, sizeof(USB_POLICY_PROTOCOL)));
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Class0 = AllocateEntries<DEVICE_SETTING_ENTRY>(Tag, Class0SettingBlock, Class0SettingCount);
  if (Class0 == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Class1 = AllocateEntries<INTERFACE_SETTING_ENTRY>(Tag, Class1SettingBlock, Class1SettingCount);
  if (Class1 == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Class2 = AllocateEntries<DEVICE_SETTING_ENTRY>(Tag, Class2SettingBlock, Class2SettingCount);
  if (Class2 == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  // Zeroed first, so that a missing variable, one too large for the buffer
  // (which the firmware then leaves untouched) or one too short to hold both
  // bytes gives 0 for every setup byte it did not provide.
  UINT8 Setup[SYSTEM_SETUP_DATA_SIZE];
  PolicyZeroMem(Setup, sizeof Setup);
  UINTN DataSize = sizeof Setup;
  static constexpr CHAR16 VariableName[] = SYSTEM_SETUP_VARIABLE_NAME;
  gServiceContext.RuntimeServices->GetVariable(const_cast<CHAR16 *>(VariableName), &gSystemSetupVariableGuid, nullptr,
                                               &DataSize, Setup);

  PolicyCopyMem(Class0, Board::Class0SettingTable, Class0SettingCount * sizeof(DEVICE_SETTING_ENTRY));
  PolicyCopyMem(Class1, Board::Class1SettingTable, Class1SettingCount * sizeof(INTERFACE_SETTING_ENTRY));
  PolicyCopyMem(Class2, Board::Class2SettingTable, Class2SettingCount * sizeof(DEVICE_SETTING_ENTRY));

  // All six slots, GetControllerByIndex included: a published record never
  // holds a NULL operation.
  CopySlots(*Record, DriverOperations);
  Record->SetupEnable = Setup[SYSTEM_SETUP_USB_ENABLE_OFFSET];
  Record->SetupSubOption = Setup[SYSTEM_SETUP_USB_SUB_OPTION_OFFSET];
  Record->ControllerTable = Board::ControllerTable;
  Record->PortTable = Board::PortTable;
  Record->DeviceTable = Board::DeviceTable;
  Record->Class0SettingTable = Class0;
  Record->Class1SettingTable = Class1;
  Record->Class2SettingTable = Class2;

  EFI_HANDLE Handle = nullptr;
  Published = Record;
  return gServiceContext.BootServices->InstallProtocolInterface(&Handle, &gUsbPolicyProtocolGuid, EFI_NATIVE_INTERFACE,
                                                                Record);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI PolicyEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  ServiceContextInit(ImageHandle, SystemTable);

  // Room for one handle: exactly one existing record is taken over; none, or
  // more than one (EFI_BUFFER_TOO_SMALL), means a record of our own.
  EFI_HANDLE Handle = nullptr;
  UINTN BufferSize = sizeof Handle;
  USB_POLICY_PROTOCOL *Record = nullptr;
  EFI_STATUS Status =
      gServiceContext.BootServices->LocateHandle(ByProtocol, &gUsbPolicyProtocolGuid, nullptr, &BufferSize, &Handle);
  if (Status == EFI_SUCCESS) {
    Status = AttachToExistingPolicy(Handle, Record);
  } else if (EFI_ERROR(Status)) {
    Status = CreateAndInstallPolicy(Record);
  }
  // A warning from the search is returned as it is, with nothing published.

  if (Status != EFI_SUCCESS) {
    ServiceContextClose();
    return Status;
  }
  // Measured only once the record is published, so an entry that fails
  // leaves no measurement state behind. Nothing after publication can fail
  // the entry: a measurement that fails is missing from PCR 1, which a
  // verifier sees, while the policy stays in force.
  MeasurePolicy(Record);
  return EFI_SUCCESS;
}
