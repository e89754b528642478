// The firmware GUIDs that this project uses, each defined once.
#include "uefi/PiDxe.h"
#include "uefi/SystemSetup.h"
#include "uefi/TaggedAllocator.h"

extern "C" {
EFI_GUID gEfiDxeServicesTableGuid = DXE_SERVICES_TABLE_GUID;
EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID;
EFI_GUID gEfiCpuIoProtocolGuid = EFI_CPU_IO_PROTOCOL_GUID;
EFI_GUID gTaggedAllocatorProtocolGuid = TAGGED_ALLOCATOR_PROTOCOL_GUID;
EFI_GUID gSystemSetupVariableGuid = SYSTEM_SETUP_VARIABLE_GUID;
}
