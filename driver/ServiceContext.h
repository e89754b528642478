// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's references to the firmware, set up once at the start of the
// image entry, and the two notifications that follow the firmware into its
// runtime phase. SERVICE_CONTEXT is all the state the driver keeps besides
// the record it publishes.
#ifndef USB_POLICY_DRIVER_SERVICE_CONTEXT_H_
#define USB_POLICY_DRIVER_SERVICE_CONTEXT_H_

#include "uefi/PiDxe.h"
#include "uefi/UefiSpec.h"
#include "Protocol/TaggedAllocator.h"

struct SERVICE_CONTEXT {
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;  // NULL once addressing is virtual
  EFI_RUNTIME_SERVICES *RuntimeServices;
  VOID *DxeServicesTable;
  EFI_STATUS_CODE_PROTOCOL *StatusCodeProtocol;
  EFI_CPU_IO_PROTOCOL *CpuIoProtocol;
  EFI_EVENT ExitBootServicesEvent;
  EFI_EVENT VirtualAddressChangeEvent;
  BOOLEAN Initialized;
  BOOLEAN AtRuntime;
  BOOLEAN GoneVirtual;
  TAGGED_ALLOCATOR_PROTOCOL *TaggedAllocator;  // located at the first allocation (PolicyAllocate)
};

// Driver-wide; all zero when the image is loaded.
extern SERVICE_CONTEXT gServiceContext;

// Stores the firmware tables, finds the DXE Services Table and the two
// optional protocols, and registers the ExitBootServices and
// SetVirtualAddressMap notifications. EFI_ALREADY_STARTED on any later call,
// which changes nothing.
EFI_STATUS ServiceContextInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Withdraws what ServiceContextInit registered: closes both events, so that
// nothing in the firmware points into an image that is about to be unloaded.
void ServiceContextClose();

extern "C" {
VOID EFIAPI ExitBootServicesNotify(EFI_EVENT Event, VOID *Context);
VOID EFIAPI VirtualAddressChangeNotify(EFI_EVENT Event, VOID *Context);
}

#endif  // USB_POLICY_DRIVER_SERVICE_CONTEXT_H_
