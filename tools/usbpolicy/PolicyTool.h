// What the shell tool does with a parsed command and a located record:
// dump the record's tables, or run one query through the record and, on
// request, explain the answer with the policy service's own matching code.
#ifndef USB_POLICY_TOOLS_POLICY_TOOL_H_
#define USB_POLICY_TOOLS_POLICY_TOOL_H_

#include "uefi/UefiBase.h"
#include "Protocol/UsbPolicy.h"
#include "tools/usbpolicy/CommandLine.h"
#include "tools/usbpolicy/TextOut.h"

void PrintUsage(TextOut &Out);

// HandleCount: how many handles carry the protocol (Record is the first's).
void DumpRecord(USB_POLICY_PROTOCOL *Record, UINTN HandleCount, TextOut &Out);

// Calls the command's operation through Record and prints the status and
// every output. EFI_SUCCESS once the operation was called, whatever it
// answered; EFI_UNSUPPORTED when the record's slot is empty.
EFI_STATUS RunQuery(const Command &Query, USB_POLICY_PROTOCOL *Record, TextOut &Out);

#endif
