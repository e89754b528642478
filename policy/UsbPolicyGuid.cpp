// The protocol GUID, defined once for everything that links the policy code.
#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"

extern "C" {
EFI_GUID gUsbPolicyProtocolGuid = USB_POLICY_PROTOCOL_GUID;
}
