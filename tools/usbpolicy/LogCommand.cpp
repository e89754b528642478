// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tools/usbpolicy/LogCommand.h"

#include "filter/UsbDecision.h"
#include "tools/usbpolicy/Scan.h"
#include "uefi/DevicePath.h"
#include "uefi/Shell.h"
#include "Guid/UsbPolicyDecisionLog.h"

namespace {

template <typename Structure>
Structure Read(const UINT8 *From) {
  Structure Value;
  UINT8 *To = reinterpret_cast<UINT8 *>(&Value);
  for (UINTN Index = 0; Index < sizeof Value; ++Index) To[Index] = From[Index];
  return Value;
}

const char *VerdictWordOf(UINT8 Code) {
  return Code < static_cast<UINT8>(UsbFilter::Verdict::Count)
             ? UsbFilter::VerdictWord(static_cast<UsbFilter::Verdict>(Code))
             : nullptr;
}
const char *VerdictTextOf(UINT8 Code) {
  return Code < static_cast<UINT8>(UsbFilter::Verdict::Count)
             ? UsbFilter::VerdictText(static_cast<UsbFilter::Verdict>(Code))
             : nullptr;
}

const char *OperationName(UINT8 Operation) {
  switch (Operation) {
    case USB_POLICY_ASKED_CONTROLLER: return "GetControllerPolicy";
    case USB_POLICY_ASKED_PORT: return "GetPortPolicy";
    case USB_POLICY_ASKED_DEVICE: return "GetDevicePolicy";
    default: return nullptr;
  }
}

// A device path of Size bytes whose nodes all lie inside it and whose last
// node is the end node.
bool WholePath(const UINT8 *Path, UINTN Size) {
  for (UINTN At = 0; At + 4 <= Size;) {
    const UINTN Length = Path[At + 2] | (UINTN{Path[At + 3]} << 8);
    if (Length < 4 || Length > Size - At) return false;
    if (Path[At] == END_DEVICE_PATH_TYPE && Path[At + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return At + Length == Size;
    }
    At += Length;
  }
  return false;
}

// A field of a standard-format record: ,"..." (every value printed here is
// ASCII without quotes).
TextOut &Field(TextOut &Out) { return Out.Text(",\""); }
void EndField(TextOut &Out) { Out.Char('"'); }

void ShowBytes(TextOut &Out, const UINT8 *Bytes, UINTN Count) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Index != 0) Out.Char(' ');
    Out.Byte(Bytes[Index]);
  }
}

void ShowKeys(TextOut &Out, const USB_POLICY_DECISION_ENTRY &Entry, const USB_POLICY_DECISION_ANSWER &Answer) {
  switch (Answer.Operation) {
    case USB_POLICY_ASKED_CONTROLLER: Out.Text("ControllerId ").Hex(Answer.Keys[0] | Answer.Keys[1] << 8, 4); break;
    case USB_POLICY_ASKED_PORT:
      Out.Text("ControllerId ").Hex(Entry.ControllerId, 4).Text(", PortPath ");
      ShowBytes(Out, Answer.Keys, 6);
      break;
    default:
      Out.Text("VendorId ").Hex(Answer.Keys[0] | Answer.Keys[1] << 8, 4);
      Out.Text(", ProductId ").Hex(Answer.Keys[2] | Answer.Keys[3] << 8, 4);
      Out.Text(", Class ").Hex(Answer.Keys[4], 2).Text(", SubClass ").Hex(Answer.Keys[5], 2);
      Out.Text(", Protocol ").Hex(Answer.Keys[6], 2);
      break;
  }
}

void ShowAnswer(ToolOutput &Output, const USB_POLICY_DECISION_ENTRY &Entry, const USB_POLICY_DECISION_ANSWER &A) {
  TextOut &Out = Output.Out;
  const char *Name = OperationName(A.Operation);
  if (Output.Sfo) {
    Out.Text("UsbDecisionAnswer");
    Field(Out).Decimal(Entry.Sequence);
    EndField(Out);
    Field(Out).Text(Name);
    EndField(Out);
    Field(Out).Hex(A.Level);
    EndField(Out);
    Field(Out).Hex(A.Scope);
    EndField(Out);
    Field(Out);
    ShowKeys(Out, Entry, A);
    EndField(Out);
    Field(Out).Status(A.Status);
    EndField(Out);
    Field(Out).Hex(A.Flag, 2);
    EndField(Out);
    Field(Out).Hex(A.Value);
    EndField(Out);
    Out.Line();
    return;
  }
  Out.Text("  ").Text(Name).Text("(Scope ").Hex(A.Scope).Text(", ");
  ShowKeys(Out, Entry, A);
  Out.Text(") -> ").Status(A.Status);
  if (A.Status == EFI_SUCCESS || A.Status == EFI_NOT_FOUND) {
    Out.Text(A.Operation == USB_POLICY_ASKED_PORT ? "  Value " : "  Flag ").Hex(A.Flag, 2);
    if (A.Operation != USB_POLICY_ASKED_PORT) Out.Text("  Value ").Hex(A.Value);
  }
  if (A.Operation == USB_POLICY_ASKED_PORT) Out.Text("  (level ").Decimal(A.Level).Char(')');
  if (A.Operation == USB_POLICY_ASKED_DEVICE && A.Level != 0)
    Out.Text("  (the hub at level ").Decimal(A.Level).Char(')');
  Out.Line();
}

void ShowEntry(ToolOutput &Output, const USB_POLICY_DECISION_ENTRY &Entry, const UINT8 *Path) {
  TextOut &Out = Output.Out;
  const bool Controller = Entry.Kind == USB_POLICY_DECISION_CONTROLLER;
  const char *Trigger = Entry.Trigger == USB_POLICY_DECISION_HOT_PLUG ? "hot-plug" : "connect";
  const char *Word = VerdictWordOf(Entry.Verdict);
  if (Output.Sfo) {
    Out.Text("UsbDecision");
    Field(Out).Decimal(Entry.Sequence);
    EndField(Out);
    Field(Out).Text(Controller ? "controller" : "interface");
    EndField(Out);
    Field(Out).Text(Trigger);
    EndField(Out);
    Field(Out);
    if (Word != nullptr) {
      Out.Text(Word);
    } else {
      Out.Text("verdict-").Hex(Entry.Verdict, 2);
    }
    EndField(Out);
    Field(Out).Hex(Entry.ControllerId, 4);
    EndField(Out);
    Field(Out);
    if (!Controller) ShowBytes(Out, Entry.PortPath, 6);
    EndField(Out);
    const UINT64 Ids[] = {Entry.VendorId, Entry.ProductId};
    for (const UINT64 Value : Ids) {
      Field(Out);
      if (!Controller) Out.Hex(Value, 4);
      EndField(Out);
    }
    const UINT8 Codes[] = {Entry.Class, Entry.SubClass, Entry.Protocol, Entry.InterfaceNumber};
    for (const UINT8 Value : Codes) {
      Field(Out);
      if (!Controller) Out.Hex(Value, 2);
      EndField(Out);
    }
    Field(Out);
    if (Path != nullptr) ShowPath(Out, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path));
    EndField(Out);
    Out.Line();
    return;
  }
  Out.Text("#").Decimal(Entry.Sequence).Text(" ").Text(Trigger).Text(": ");
  if (Controller) {
    Out.Text("USB host controller ").Hex(Entry.ControllerId, 4);
  } else {
    Out.Text("USB interface ").Hex(Entry.InterfaceNumber, 2).Text(" VendorId ").Hex(Entry.VendorId, 4);
    Out.Text(" ProductId ").Hex(Entry.ProductId, 4).Text(" Class ").Hex(Entry.Class, 2);
    Out.Text(" SubClass ").Hex(Entry.SubClass, 2).Text(" Protocol ").Hex(Entry.Protocol, 2);
    Out.Text(" on ").Hex(Entry.ControllerId, 4).Text(" PortPath ");
    ShowBytes(Out, Entry.PortPath, 6);
  }
  Out.Line();
  Out.Text("  ");
  if (Path != nullptr) {
    ShowPath(Out, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path));
  } else {
    Out.Text("(no device path)");
  }
  Out.Line();
  Out.Text("  decision: ");
  if (Word != nullptr) {
    Out.Text(VerdictTextOf(Entry.Verdict)).Text(" (").Text(Word).Char(')');
  } else {
    Out.Text("verdict ").Hex(Entry.Verdict, 2).Text(", which this tool does not know");
  }
  if (Entry.Level != 0) Out.Text(", level ").Decimal(Entry.Level);
  Out.Line();
}

UINTN Damaged(ToolOutput &Output, const char *What, UINT32 Entry) {
  Output.Err.Text("usbpolicy: the decision log is damaged: ").Text(What);
  if (Entry != ~UINT32{0}) Output.Err.Text(" (entry ").Decimal(Entry).Char(')');
  Output.Err.Line();
  return SHELL_VOLUME_CORRUPTED;
}

}  // namespace

UINTN ShowDecisionLog(const UINT8 *Data, UINTN Size, ToolOutput &Output) {
  constexpr UINT32 NoEntry = ~UINT32{0};
  if (Data == nullptr || Size < sizeof(USB_POLICY_DECISION_LOG_HEADER)) return Damaged(Output, "too short", NoEntry);
  const auto Header = Read<USB_POLICY_DECISION_LOG_HEADER>(Data);
  const UINT8 Signature[] = USB_POLICY_DECISION_LOG_SIGNATURE;
  for (UINTN Index = 0; Index < sizeof Signature; ++Index) {
    if (Header.Signature[Index] != Signature[Index]) return Damaged(Output, "no USBPDLOG signature", NoEntry);
  }
  if (Header.Version != USB_POLICY_DECISION_LOG_VERSION || Header.HeaderSize != sizeof Header) {
    Output.Err.Text("usbpolicy: a decision log of version ")
        .Decimal(Header.Version)
        .Text(", which this tool does not read")
        .Line();
    return SHELL_VOLUME_CORRUPTED;
  }
  if (Header.Size < sizeof Header || Header.Size > Size)
    return Damaged(Output, "its size is not the variable's", NoEntry);

  TextOut &Out = Output.Out;
  if (Output.Sfo) {
    Out.Text("UsbDecisionLog");
    const UINT32 Counts[] = {Header.Version, Header.Recorded, Header.Dropped, Header.Published};
    for (const UINT32 Value : Counts) {
      Field(Out).Decimal(Value);
      EndField(Out);
    }
    Field(Out).Text((Header.Flags & USB_POLICY_DECISION_LOG_TRUNCATED) != 0 ? "truncated" : "whole");
    EndField(Out);
    Out.Line();
  } else {
    Out.Text("decision log (version ").Decimal(Header.Version).Text("): ").Decimal(Header.Recorded);
    Out.Text(" decisions recorded, ").Decimal(Header.Dropped).Text(" dropped for want of room").Line();
    if ((Header.Flags & USB_POLICY_DECISION_LOG_TRUNCATED) != 0) {
      Out.Text("  the variable store refused the whole log: this copy holds no entry").Line();
    }
  }

  UINTN At = sizeof Header;
  for (UINT32 Number = 0; Number < Header.Published; ++Number) {
    if (Header.Size - At < sizeof(USB_POLICY_DECISION_ENTRY)) return Damaged(Output, "an entry past its end", Number);
    const auto Entry = Read<USB_POLICY_DECISION_ENTRY>(Data + At);
    const UINTN Fixed = sizeof Entry + UINTN{Entry.AnswerCount} * sizeof(USB_POLICY_DECISION_ANSWER);
    if (Entry.Size < Fixed + Entry.DevicePathSize || Entry.Size % 8 != 0 || Entry.Size > Header.Size - At) {
      return Damaged(Output, "an entry whose size does not hold it", Number);
    }
    const UINT8 *Path = Data + At + Fixed;
    if (Entry.DevicePathSize != 0 && !WholePath(Path, Entry.DevicePathSize)) {
      return Damaged(Output, "a device path that does not end inside its entry", Number);
    }
    for (UINTN Index = 0; Index < Entry.AnswerCount; ++Index) {
      const auto Answer =
          Read<USB_POLICY_DECISION_ANSWER>(Data + At + sizeof Entry + Index * sizeof(USB_POLICY_DECISION_ANSWER));
      if (OperationName(Answer.Operation) == nullptr) return Damaged(Output, "an answer of no operation", Number);
    }
    ShowEntry(Output, Entry, Entry.DevicePathSize != 0 ? Path : nullptr);
    for (UINTN Index = 0; Index < Entry.AnswerCount; ++Index) {
      ShowAnswer(
          Output, Entry,
          Read<USB_POLICY_DECISION_ANSWER>(Data + At + sizeof Entry + Index * sizeof(USB_POLICY_DECISION_ANSWER)));
    }
    At += Entry.Size;
  }
  return SHELL_SUCCESS;
}

UINTN ReadDecisionLog(EFI_RUNTIME_SERVICES *RuntimeServices, ToolOutput &Output) {
  static UINT8 Buffer[USB_POLICY_DECISION_LOG_BUDGET];
  static constexpr CHAR16 Name[] = USB_POLICY_DECISION_LOG_VARIABLE_NAME;
  UINTN Size = sizeof Buffer;
  UINT32 Attributes = 0;
  const EFI_STATUS Status =
      RuntimeServices->GetVariable(const_cast<CHAR16 *>(Name), &gUsbPolicyVendorGuid, &Attributes, &Size, Buffer);
  if (Status == EFI_NOT_FOUND) {
    Output.Err.Text("usbpolicy: no decision log (is the USB policy filter loaded, and has it decided anything?)")
        .Line();
    return SHELL_NOT_FOUND;
  }
  if (Status == EFI_BUFFER_TOO_SMALL) return Damaged(Output, "larger than the filter writes", ~UINT32{0});
  if (Status != EFI_SUCCESS) {
    Output.Err.Text("usbpolicy: reading the decision log: ").Status(Status).Line();
    return Status & ~EFI_ERROR_BIT;
  }
  if (Attributes != USB_POLICY_DECISION_LOG_ATTRIBUTES) {
    Output.Err.Text("usbpolicy: the decision log variable has attributes ").Hex(Attributes);
    Output.Err.Text(", not the filter's volatile ")
        .Hex(USB_POLICY_DECISION_LOG_ATTRIBUTES)
        .Text(": not its copy")
        .Line();
    return SHELL_VOLUME_CORRUPTED;
  }
  return ShowDecisionLog(Buffer, Size, Output);
}
