// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every GUID that the project's images and tests use, each defined once.
// Each is declared extern in the header that names it; every image links
// this file, and the linker drops the ones an image does not use.
#include "uefi/BlockIo.h"
#include "uefi/ComponentName2.h"
#include "uefi/DevicePath.h"
#include "uefi/DriverBinding.h"
#include "uefi/GlobalVariable.h"
#include "uefi/FirmwareVolume.h"
#include "uefi/LoadedImage.h"
#include "uefi/PciIo.h"
#include "uefi/PiDxe.h"
#include "uefi/Shell.h"
#include "uefi/ShellParameters.h"
#include "uefi/SimpleFileSystem.h"
#include "uefi/SimpleTextIn.h"
#include "uefi/SystemSetup.h"
#include "uefi/UsbIo.h"
#include "Protocol/TaggedAllocator.h"
#include "Protocol/UsbPolicy.h"

extern "C" {
EFI_GUID gUsbPolicyProtocolGuid = USB_POLICY_PROTOCOL_GUID;
EFI_GUID gTaggedAllocatorProtocolGuid = TAGGED_ALLOCATOR_PROTOCOL_GUID;
EFI_GUID gSystemSetupVariableGuid = SYSTEM_SETUP_VARIABLE_GUID;
EFI_GUID gEfiDxeServicesTableGuid = DXE_SERVICES_TABLE_GUID;
EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID;
EFI_GUID gEfiCpuIoProtocolGuid = EFI_CPU_IO_PROTOCOL_GUID;
EFI_GUID gEfiVariableArchProtocolGuid = EFI_VARIABLE_ARCH_PROTOCOL_GUID;
EFI_GUID gEfiVariableWriteArchProtocolGuid = EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID;
EFI_GUID gEfiLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gEfiFirmwareVolume2ProtocolGuid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;
EFI_GUID gEfiShellParametersProtocolGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
EFI_GUID gEfiShellProtocolGuid = EFI_SHELL_PROTOCOL_GUID;
EFI_GUID gEfiDevicePathProtocolGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gEfiGlobalVariableGuid = EFI_GLOBAL_VARIABLE_GUID;
EFI_GUID gEfiDriverBindingProtocolGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gEfiComponentName2ProtocolGuid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
EFI_GUID gEfiUsbIoProtocolGuid = EFI_USB_IO_PROTOCOL_GUID;
EFI_GUID gEfiPciIoProtocolGuid = EFI_PCI_IO_PROTOCOL_GUID;
EFI_GUID gEfiBlockIoProtocolGuid = EFI_BLOCK_IO_PROTOCOL_GUID;
EFI_GUID gEfiSimpleFileSystemProtocolGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gEfiSimpleTextInProtocolGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;
}
