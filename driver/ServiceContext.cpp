// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "driver/ServiceContext.h"

#include "uefi/Guid.h"

SERVICE_CONTEXT gServiceContext;

EFI_STATUS ServiceContextInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  SERVICE_CONTEXT &Context = gServiceContext;
  if (Context.Initialized) {
    return EFI_ALREADY_STARTED;
  }
  Context.SystemTable = SystemTable;
  Context.BootServices = SystemTable->BootServices;
  Context.RuntimeServices = SystemTable->RuntimeServices;
  Context.Initialized = TRUE;

  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; ++Index) {
    const EFI_CONFIGURATION_TABLE &Entry = SystemTable->ConfigurationTable[Index];
    if (GuidEquals(Entry.VendorGuid, gEfiDxeServicesTableGuid)) {
      Context.DxeServicesTable = Entry.VendorTable;
      break;
    }
  }

  // Both protocols are optional: a failed lookup leaves the pointer NULL. A
  // warning is no failure, so what the lookup returned with it is kept.
  VOID *Interface = nullptr;
  Context.StatusCodeProtocol =
      EFI_ERROR(Context.BootServices->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Interface))
          ? nullptr
          : static_cast<EFI_STATUS_CODE_PROTOCOL *>(Interface);
  Interface = nullptr;
  Context.CpuIoProtocol = EFI_ERROR(Context.BootServices->LocateProtocol(&gEfiCpuIoProtocolGuid, nullptr, &Interface))
                              ? nullptr
                              : static_cast<EFI_CPU_IO_PROTOCOL *>(Interface);

  // A notification that could not be registered only means the driver does
  // not follow that transition; it is no reason to fail the load.
  Context.BootServices->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, ExitBootServicesNotify, nullptr,
                                    &Context.ExitBootServicesEvent);
  Context.BootServices->CreateEvent(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, VirtualAddressChangeNotify, nullptr,
                                    &Context.VirtualAddressChangeEvent);
  return EFI_SUCCESS;
}

void ServiceContextClose() {
  SERVICE_CONTEXT &Context = gServiceContext;
  if (Context.BootServices == nullptr) {
    return;
  }
  EFI_EVENT *const Events[] = {&Context.ExitBootServicesEvent, &Context.VirtualAddressChangeEvent};
  for (EFI_EVENT *Event : Events) {
    if (*Event != nullptr) {
      Context.BootServices->CloseEvent(*Event);
      *Event = nullptr;
    }
  }
}

extern "C" VOID EFIAPI ExitBootServicesNotify(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  gServiceContext.AtRuntime = TRUE;
}

extern "C" VOID EFIAPI VirtualAddressChangeNotify(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  SERVICE_CONTEXT &Service = gServiceContext;
  // Runs inside SetVirtualAddressMap, where ConvertPointer is still callable
  // through the physical runtime-services pointer. Every conversion passes
  // disposition 4, which lacks EFI_OPTIONAL_PTR: none of these pointers is
  // optional once it is set, and a NULL CPU I/O pointer (no such protocol)
  // is refused by the firmware and so stays NULL, which is what it must be.
  constexpr UINTN Disposition = 4;
  EFI_CONVERT_POINTER ConvertPointer = Service.RuntimeServices->ConvertPointer;
  ConvertPointer(Disposition, reinterpret_cast<VOID **>(&Service.CpuIoProtocol));
  if (Service.StatusCodeProtocol != nullptr) {
    // The protocol's only member lives at the instance's own address.
    ConvertPointer(Disposition, reinterpret_cast<VOID **>(&Service.StatusCodeProtocol->ReportStatusCode));
    ConvertPointer(Disposition, reinterpret_cast<VOID **>(&Service.StatusCodeProtocol));
  }
  ConvertPointer(Disposition, reinterpret_cast<VOID **>(&Service.RuntimeServices));
  // Boot services are gone; nothing may reach them through the context.
  Service.BootServices = nullptr;
  Service.SystemTable = nullptr;
  Service.GoneVirtual = TRUE;
}
