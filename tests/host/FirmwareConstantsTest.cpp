// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware constants of our interface layer against the values the UEFI
// and PI specifications (and, for the policy's own GUIDs and codes, the
// policy's definition) give them. The driver, the simulated firmware, the
// test programs and the tools all include the same headers and GUID table,
// so a wrong value there would pass every other test: the right column here
// is written from the specifications' text, not from our headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "uefi/UefiSpec.h"
#include "uefi/BlockIo.h"
#include "uefi/ComponentName2.h"
#include "uefi/DevicePath.h"
#include "uefi/DriverBinding.h"
#include "uefi/FirmwareVolume.h"
#include "uefi/GlobalVariable.h"
#include "uefi/LoadedImage.h"
#include "uefi/PciIo.h"
#include "uefi/PiDxe.h"
#include "uefi/Shell.h"
#include "uefi/ShellParameters.h"
#include "uefi/SimpleFileSystem.h"
#include "uefi/SimpleTextIn.h"
#include "uefi/Tcg2.h"
#include "uefi/UsbIo.h"
#include "Guid/SystemSetupVariable.h"
#include "Guid/UsbPolicyDecisionLog.h"
#include "Guid/UsbPolicyMeasurement.h"
#include "Protocol/TaggedAllocator.h"
#include "Protocol/UsbPolicy.h"

namespace {

// Gives a number the one spelling the table uses: 0x, then uppercase digits without leading zeros,
// so 0 becomes 0x0 and 0x0A0341D0 becomes 0xA0341D0. Narrower constants and enumerators widen to
// UINT64 at the call. A negative signed constant would be sign-extended there and show up with
// leading F digits, so a wrong signedness is caught as well as a wrong value.
std::string Number(UINT64 Value) {
  // The longest result is 0x, sixteen digits and the terminator, 19 characters in all, so snprintf
  // never truncates here.
  char Text[24];
  // The format needs exactly unsigned long long, while UINT64 may be another 64-bit type on the
  // host; the cast keeps the argument and the format in agreement.
  std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// In the registry format the specifications print GUIDs in.
std::string Registry(const EFI_GUID &Guid) {
  // The text has 32 digits and 4 hyphens; with the terminator that makes 37 characters, which fit.
  char Text[40];
  // Data1 to Data3 print as integers, Data4 byte by byte in stored order: its first two bytes form
  // the fourth group and the other six the last. For 964E5B21-6459-11D2-8E39-00A0C969723B, Data4
  // starts with 8E, 39, 00. The fixed widths keep leading zeros, without which a GUID such as
  // 09576E91-... would not match its row.
  std::snprintf(Text, sizeof Text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

// A table's signature as the eight ASCII characters the specifications give.
std::string Signature(UINT64 Value) {
  std::string Text;
  // The lowest byte comes first, which is the order the signature has in little-endian memory. For
  // "IBI SYST" the low byte is 0x49, the letter I, and the top byte, reached with a shift of 56,
  // is 0x54, the letter T. The loop takes eight bytes whatever they hold, so a zero byte becomes
  // part of the text and makes the comparison fail rather than ending the text early.
  for (int Byte = 0; Byte < 8; ++Byte) Text += static_cast<char>((Value >> (8 * Byte)) & 0xFF);
  return Text;
}

// One row of the table. Both sides are kept as text so that numbers, GUIDs and signatures share
// one comparison, and a failure prints the value in the form the specification uses.
struct Constant {
  const char *Name;
  // Owns its characters, because the formatting helpers return temporaries; a plain pointer into
  // one would dangle once the row was built.
  std::string Ours;
  // Must be spelled exactly as the matching helper spells it, since the comparison is by
  // character: lowercase digits, or a padded 0x0A0341D0 for a number, would fail although the
  // value is right.
  const char *Specified;
};

TEST(FirmwareConstants, AreTheUefiAndPiValues) {
  const Constant Table[] = {
      // Status codes (UEFI, appendix D).
      {"EFI_SUCCESS", Number(EFI_SUCCESS), "0x0"},
      {"EFI_LOAD_ERROR", Number(EFI_LOAD_ERROR), "0x8000000000000001"},
      {"EFI_INVALID_PARAMETER", Number(EFI_INVALID_PARAMETER), "0x8000000000000002"},
      {"EFI_UNSUPPORTED", Number(EFI_UNSUPPORTED), "0x8000000000000003"},
      {"EFI_BAD_BUFFER_SIZE", Number(EFI_BAD_BUFFER_SIZE), "0x8000000000000004"},
      {"EFI_BUFFER_TOO_SMALL", Number(EFI_BUFFER_TOO_SMALL), "0x8000000000000005"},
      {"EFI_NOT_READY", Number(EFI_NOT_READY), "0x8000000000000006"},
      {"EFI_DEVICE_ERROR", Number(EFI_DEVICE_ERROR), "0x8000000000000007"},
      {"EFI_WRITE_PROTECTED", Number(EFI_WRITE_PROTECTED), "0x8000000000000008"},
      {"EFI_OUT_OF_RESOURCES", Number(EFI_OUT_OF_RESOURCES), "0x8000000000000009"},
      {"EFI_NOT_FOUND", Number(EFI_NOT_FOUND), "0x800000000000000E"},
      {"EFI_ACCESS_DENIED", Number(EFI_ACCESS_DENIED), "0x800000000000000F"},
      {"EFI_TIMEOUT", Number(EFI_TIMEOUT), "0x8000000000000012"},
      {"EFI_ALREADY_STARTED", Number(EFI_ALREADY_STARTED), "0x8000000000000014"},
      {"EFI_ABORTED", Number(EFI_ABORTED), "0x8000000000000015"},
      {"EFI_SECURITY_VIOLATION", Number(EFI_SECURITY_VIOLATION), "0x800000000000001A"},
      {"EFI_WARN_UNKNOWN_GLYPH", Number(EFI_WARN_UNKNOWN_GLYPH), "0x1"},
      {"EFI_WARN_DELETE_FAILURE", Number(EFI_WARN_DELETE_FAILURE), "0x2"},
      {"EFI_WARN_WRITE_FAILURE", Number(EFI_WARN_WRITE_FAILURE), "0x3"},
      {"EFI_WARN_BUFFER_TOO_SMALL", Number(EFI_WARN_BUFFER_TOO_SMALL), "0x4"},
      {"USB_POLICY_NOT_HANDLED", Number(USB_POLICY_NOT_HANDLED), "0x4000000010310001"},
      // Task priority levels and event types (UEFI, boot services).
      {"TPL_APPLICATION", Number(TPL_APPLICATION), "0x4"},
      {"TPL_CALLBACK", Number(TPL_CALLBACK), "0x8"},
      {"TPL_NOTIFY", Number(TPL_NOTIFY), "0x10"},
      {"TPL_HIGH_LEVEL", Number(TPL_HIGH_LEVEL), "0x1F"},
      {"EVT_TIMER", Number(EVT_TIMER), "0x80000000"},
      {"EVT_RUNTIME", Number(EVT_RUNTIME), "0x40000000"},
      {"EVT_NOTIFY_WAIT", Number(EVT_NOTIFY_WAIT), "0x100"},
      {"EVT_NOTIFY_SIGNAL", Number(EVT_NOTIFY_SIGNAL), "0x200"},
      {"EVT_SIGNAL_EXIT_BOOT_SERVICES", Number(EVT_SIGNAL_EXIT_BOOT_SERVICES), "0x201"},
      {"EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE", Number(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE), "0x60000202"},
      // TCG: the PC Client Platform Firmware Profile's event type for
      // platform configuration, and the EFI TCG2 protocol's constants.
      {"EV_PLATFORM_CONFIG_FLAGS", Number(EV_PLATFORM_CONFIG_FLAGS), "0xA"},
      {"EFI_TCG2_EVENT_HEADER_VERSION", Number(EFI_TCG2_EVENT_HEADER_VERSION), "0x1"},
      {"EFI_TCG2_EXTEND_ONLY", Number(EFI_TCG2_EXTEND_ONLY), "0x1"},
      {"PE_COFF_IMAGE", Number(PE_COFF_IMAGE), "0x10"},
      // Other service arguments the images pass.
      {"ByProtocol", Number(ByProtocol), "0x2"},
      {"EFI_NATIVE_INTERFACE", Number(EFI_NATIVE_INTERFACE), "0x0"},
      {"AllocateAddress", Number(AllocateAddress), "0x2"},
      {"EfiBootServicesData", Number(EfiBootServicesData), "0x4"},
      {"EFI_OPTIONAL_PTR", Number(EFI_OPTIONAL_PTR), "0x1"},
      {"EFI_MEMORY_RUNTIME", Number(EFI_MEMORY_RUNTIME), "0x8000000000000000"},
      {"EFI_VARIABLE_NON_VOLATILE", Number(EFI_VARIABLE_NON_VOLATILE), "0x1"},
      {"EFI_VARIABLE_BOOTSERVICE_ACCESS", Number(EFI_VARIABLE_BOOTSERVICE_ACCESS), "0x2"},
      {"EFI_VARIABLE_RUNTIME_ACCESS", Number(EFI_VARIABLE_RUNTIME_ACCESS), "0x4"},
      {"EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL", Number(EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL), "0x1"},
      {"EFI_OPEN_PROTOCOL_GET_PROTOCOL", Number(EFI_OPEN_PROTOCOL_GET_PROTOCOL), "0x2"},
      {"EFI_OPEN_PROTOCOL_TEST_PROTOCOL", Number(EFI_OPEN_PROTOCOL_TEST_PROTOCOL), "0x4"},
      {"EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER", Number(EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER), "0x8"},
      {"EFI_OPEN_PROTOCOL_BY_DRIVER", Number(EFI_OPEN_PROTOCOL_BY_DRIVER), "0x10"},
      {"EFI_OPEN_PROTOCOL_EXCLUSIVE", Number(EFI_OPEN_PROTOCOL_EXCLUSIVE), "0x20"},
      {"EfiPciIoWidthUint8", Number(EfiPciIoWidthUint8), "0x0"},
      {"EFI_FILE_MODE_READ", Number(EFI_FILE_MODE_READ), "0x1"},
      // Device path node types and subtypes (UEFI, device path protocol).
      {"HARDWARE_DEVICE_PATH", Number(HARDWARE_DEVICE_PATH), "0x1"},
      {"HW_PCI_DP", Number(HW_PCI_DP), "0x1"},
      {"ACPI_DEVICE_PATH", Number(ACPI_DEVICE_PATH), "0x2"},
      {"ACPI_DP", Number(ACPI_DP), "0x1"},
      {"MESSAGING_DEVICE_PATH", Number(MESSAGING_DEVICE_PATH), "0x3"},
      {"MSG_USB_DP", Number(MSG_USB_DP), "0x5"},
      {"EFI_PCI_ROOT_HID (PNP0A03)", Number(EFI_PCI_ROOT_HID), "0xA0341D0"},
      {"EFI_PCIE_ROOT_HID (PNP0A08)", Number(EFI_PCIE_ROOT_HID), "0xA0841D0"},
      // The USB specification's descriptor types and classes, and the PCI
      // class code of a USB host controller and its programming interfaces.
      {"USB_DESC_TYPE_DEVICE", Number(USB_DESC_TYPE_DEVICE), "0x1"},
      {"USB_DESC_TYPE_INTERFACE", Number(USB_DESC_TYPE_INTERFACE), "0x4"},
      {"USB_CLASS_HUB", Number(USB_CLASS_HUB), "0x9"},
      {"PCI_CLASS_CODE_OFFSET", Number(PCI_CLASS_CODE_OFFSET), "0x9"},
      {"PCI_CLASS_SERIAL", Number(PCI_CLASS_SERIAL), "0xC"},
      {"PCI_CLASS_SERIAL_USB", Number(PCI_CLASS_SERIAL_USB), "0x3"},
      {"PCI_IF_UHCI", Number(PCI_IF_UHCI), "0x0"},
      {"PCI_IF_OHCI", Number(PCI_IF_OHCI), "0x10"},
      {"PCI_IF_EHCI", Number(PCI_IF_EHCI), "0x20"},
      {"PCI_IF_XHCI", Number(PCI_IF_XHCI), "0x30"},
      {"PCI_IF_USB4", Number(PCI_IF_USB4), "0x40"},
      {"PCI_IF_USB_DEVICE", Number(PCI_IF_USB_DEVICE), "0xFE"},
      // Table signatures.
      {"EFI_SYSTEM_TABLE_SIGNATURE", Signature(EFI_SYSTEM_TABLE_SIGNATURE), "IBI SYST"},
      {"EFI_BOOT_SERVICES_SIGNATURE", Signature(EFI_BOOT_SERVICES_SIGNATURE), "BOOTSERV"},
      {"EFI_RUNTIME_SERVICES_SIGNATURE", Signature(EFI_RUNTIME_SERVICES_SIGNATURE), "RUNTSERV"},
      // GUIDs: the UEFI and PI ones, then the policy's own.
      {"gEfiDxeServicesTableGuid", Registry(gEfiDxeServicesTableGuid), "05AD34BA-6F02-4214-952E-4DA0398E2BB9"},
      {"gEfiStatusCodeRuntimeProtocolGuid", Registry(gEfiStatusCodeRuntimeProtocolGuid),
       "D2B2B828-0826-48A7-B3DF-983C006024F0"},
      {"gEfiCpuIoProtocolGuid", Registry(gEfiCpuIoProtocolGuid), "B0732526-38C8-4B40-8877-61C7B06AAC45"},
      {"gEfiVariableArchProtocolGuid", Registry(gEfiVariableArchProtocolGuid), "1E5668E2-8481-11D4-BCF1-0080C73C8881"},
      {"gEfiVariableWriteArchProtocolGuid", Registry(gEfiVariableWriteArchProtocolGuid),
       "6441F818-6362-4E44-B570-7DBA31DD2453"},
      {"gEfiLoadedImageProtocolGuid", Registry(gEfiLoadedImageProtocolGuid), "5B1B31A1-9562-11D2-8E3F-00A0C969723B"},
      {"gEfiFirmwareVolume2ProtocolGuid", Registry(gEfiFirmwareVolume2ProtocolGuid),
       "220E73B6-6BDB-4413-8405-B974B108619A"},
      {"gEfiShellParametersProtocolGuid", Registry(gEfiShellParametersProtocolGuid),
       "752F3136-4E16-4FDC-A22A-E5F46812F4CA"},
      {"gEfiShellProtocolGuid", Registry(gEfiShellProtocolGuid), "6302D008-7F9B-4F30-87AC-60C9FEF5DA4E"},
      {"gEfiDevicePathProtocolGuid", Registry(gEfiDevicePathProtocolGuid), "09576E91-6D3F-11D2-8E39-00A0C969723B"},
      {"gEfiGlobalVariableGuid", Registry(gEfiGlobalVariableGuid), "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
      {"gEfiDriverBindingProtocolGuid", Registry(gEfiDriverBindingProtocolGuid),
       "18A031AB-B443-4D1A-A5C0-0C09261E9F71"},
      {"gEfiComponentName2ProtocolGuid", Registry(gEfiComponentName2ProtocolGuid),
       "6A7A5CFF-E8D9-4F70-BADA-75AB3025CE14"},
      {"gEfiUsbIoProtocolGuid", Registry(gEfiUsbIoProtocolGuid), "2B2F68D6-0CD2-44CF-8E8B-BBA20B1B5B75"},
      {"gEfiPciIoProtocolGuid", Registry(gEfiPciIoProtocolGuid), "4CF5B200-68B8-4CA5-9EEC-B23E3F50029A"},
      {"gEfiBlockIoProtocolGuid", Registry(gEfiBlockIoProtocolGuid), "964E5B21-6459-11D2-8E39-00A0C969723B"},
      {"gEfiSimpleFileSystemProtocolGuid", Registry(gEfiSimpleFileSystemProtocolGuid),
       "964E5B22-6459-11D2-8E39-00A0C969723B"},
      {"gEfiSimpleTextInProtocolGuid", Registry(gEfiSimpleTextInProtocolGuid), "387477C1-69C7-11D2-8E39-00A0C969723B"},
      {"gEfiTcg2ProtocolGuid", Registry(gEfiTcg2ProtocolGuid), "607F766C-7455-42BE-930B-E4D76DB2720F"},
      {"gEfiEventReadyToBootGuid", Registry(gEfiEventReadyToBootGuid), "7CE88FB3-4BD7-4679-87A8-A8D8DEE50D2B"},
      {"gUsbPolicyProtocolGuid", Registry(gUsbPolicyProtocolGuid), "5FD84329-87C0-4FED-95C2-2324AF71977F"},
      {"gUsbPolicyVendorGuid", Registry(gUsbPolicyVendorGuid), "116773A6-87F1-4D8B-A2D6-AD877F869054"},
      {"gTaggedAllocatorProtocolGuid", Registry(gTaggedAllocatorProtocolGuid), "4B5C6808-B65B-4E0A-829A-E2AB9B8498F0"},
      {"gSystemSetupVariableGuid", Registry(gSystemSetupVariableGuid), "E947FCF9-DD01-4965-B808-32A7B6815657"},
  };
  for (const Constant &One : Table) EXPECT_EQ(One.Specified, One.Ours) << One.Name;
}

}  // namespace
