// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "policy/PolicyMeasurement.h"

namespace UsbPolicy {

namespace {

// Copies byte by byte: the driver links no memcpy.
void CopyBytes(UINT8 *To, const VOID *From, UINTN Size) {
  const UINT8 *Source = static_cast<const UINT8 *>(From);
  for (UINTN Index = 0; Index < Size; ++Index)
    To[Index] = Source[Index];
}

// The board's name from its descriptor: at most the field's length, the
// rest NULs (a descriptor's name is NUL-terminated; this stops either way).
void CopyName(CHAR8 (&To)[USB_POLICY_MEASUREMENT_BOARD_LENGTH], const USB_POLICY_BOARD_DESCRIPTOR &Board) {
  static_assert(USB_POLICY_MEASUREMENT_BOARD_LENGTH == USB_POLICY_BOARD_NAME_LENGTH);
  bool Ended = false;
  for (UINTN Index = 0; Index < USB_POLICY_MEASUREMENT_BOARD_LENGTH; ++Index) {
    Ended = Ended || Board.Board[Index] == 0;
    To[Index] = Ended ? 0 : Board.Board[Index];
  }
}

template <typename Structure>
void Zero(Structure &Value) {
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(&Value);
  for (UINTN Index = 0; Index < sizeof Value; ++Index)
    Bytes[Index] = 0;
}

UINT8 TablesPresent(const MeasuredPolicy &Policy) {
  UINT8 Present = 0;
  for (UINTN Table = 0; Table < PolicyTable::Count; ++Table) {
    if (Policy.Tables[Table] != nullptr)
      Present |= static_cast<UINT8>(1u << Table);
  }
  return Present;
}

}  // namespace

MeasuredPolicy PolicyOf(const USB_POLICY_PROTOCOL &Record, const USB_POLICY_BOARD_DESCRIPTOR &Board,
                        const USB_POLICY_MEASUREMENT_BLOCK &Block) {
  MeasuredPolicy Policy = {&Board, &Block, Record.SetupEnable, Record.SetupSubOption, {}};
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table)
    Policy.Tables[Table] = RecordTable(Record, Table);
  return Policy;
}

UINTN CanonicalFormSize(const MeasuredPolicy &Policy) {
  UINTN Size = sizeof(USB_POLICY_CANONICAL_HEADER);
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    if (Policy.Tables[Table] != nullptr)
      Size += DescriptorCount(*Policy.Board, Table) * PolicyTables[Table].EntrySize;
  }
  return Size;
}

UINTN WriteCanonicalForm(const MeasuredPolicy &Policy, UINT8 *Buffer, UINTN Size) {
  const UINTN Needed = CanonicalFormSize(Policy);
  if (Buffer == nullptr || Size < Needed)
    return 0;
  USB_POLICY_CANONICAL_HEADER Header;
  Zero(Header);
  const UINT8 Signature[] = USB_POLICY_CANONICAL_SIGNATURE;
  CopyBytes(Header.Signature, Signature, sizeof Signature);
  Header.Version = USB_POLICY_MEASUREMENT_VERSION;
  Header.HeaderSize = sizeof Header;
  Header.Size = static_cast<UINT32>(Needed);
  Header.DriverVersion = Policy.Block->DriverVersion;
  Header.CombineSubOption = Policy.Board->CombineSubOption;
  Header.SetupEnable = Policy.SetupEnable;
  Header.SetupSubOption = Policy.SetupSubOption;
  Header.TablesPresent = TablesPresent(Policy);
  Header.FilterWithoutPolicy = Policy.Block->FilterWithoutPolicy;
  Header.FilterScope = Policy.Block->FilterScope;
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    Header.Count[Table] = DescriptorCount(*Policy.Board, Table);
  }
  CopyName(Header.Board, *Policy.Board);
  CopyBytes(Buffer, &Header, sizeof Header);

  UINTN At = sizeof Header;
  for (unsigned Table = 0; Table < PolicyTable::Count; ++Table) {
    if (Policy.Tables[Table] == nullptr)
      continue;
    const UINTN Bytes = DescriptorCount(*Policy.Board, Table) * PolicyTables[Table].EntrySize;
    CopyBytes(Buffer + At, Policy.Tables[Table], Bytes);
    At += Bytes;
  }
  return At;
}

void WriteMeasurementEvent(const MeasuredPolicy &Policy, UINT32 CanonicalSize, USB_POLICY_MEASUREMENT_EVENT &Event) {
  Zero(Event);
  const CHAR8 Signature[] = USB_POLICY_MEASUREMENT_EVENT_SIGNATURE;
  CopyBytes(reinterpret_cast<UINT8 *>(Event.Signature), Signature, sizeof Signature);
  Event.Version = USB_POLICY_MEASUREMENT_VERSION;
  Event.Size = sizeof Event;
  Event.CanonicalFormSize = CanonicalSize;
  Event.DriverVersion = Policy.Block->DriverVersion;
  CopyName(Event.Board, *Policy.Board);
}

}  // namespace UsbPolicy
