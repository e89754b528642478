/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* A bounded walk over the nodes of a device path, for C++ code that reads a
 * path it did not make (a handle's, which is outside input): each node's
 * header is read before its Length is trusted, a Length shorter than the
 * header ends the walk as malformed, and so does a path whose nodes run past
 * 0xFFFF bytes before the end node. Nothing past a node's Length is read. */
#ifndef USB_POLICY_UEFI_DEVICE_PATH_NODES_H_
#define USB_POLICY_UEFI_DEVICE_PATH_NODES_H_

#ifndef __cplusplus
#error "uefi/DevicePathNodes.h is for C++"
#endif

#include "uefi/DevicePath.h"

class DevicePathNodes {
 public:
  // The longest path walked: the bytes of all nodes before the end node.
  static constexpr UINTN Longest = 0xFFFF;

  enum class Step : UINT8 {
    Node,       // Type, SubType, Length and Offset describe the next node
    End,        // the end node (type 0x7F, subtype 0xFF): Offset is the path's size
    Malformed,  // a node shorter than its header
    TooLong,    // the nodes run past Longest
  };

  explicit DevicePathNodes(const EFI_DEVICE_PATH_PROTOCOL *Path) : Bytes(reinterpret_cast<const UINT8 *>(Path)) {}

  // Moves to the next node: the first one on the first call.
  Step Next() {
    Offset = Following;
    if (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) > Longest)
      return Step::TooLong;
    const UINT8 *At = Bytes + Offset;
    Type = At[0];
    SubType = At[1];
    // Two bytes, little-endian, at no particular alignment.
    Length = At[2] | (static_cast<UINTN>(At[3]) << 8);
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      return Step::End;
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL))
      return Step::Malformed;
    if (Offset + Length > Longest)
      return Step::TooLong;
    Following = Offset + Length;
    return Step::Node;
  }

  // The current node's bytes (Length of them after a Node step).
  const UINT8 *Node() const { return Bytes + Offset; }
  bool Is(UINT8 WantedType, UINT8 WantedSubType, UINTN WantedLength) const {
    return Type == WantedType && SubType == WantedSubType && Length == WantedLength;
  }

  UINT8 Type = 0, SubType = 0;
  UINTN Length = 0;
  UINTN Offset = 0;  // of the current node, from the start of the path

 private:
  const UINT8 *Bytes;
  UINTN Following = 0;
};

// The bytes before the end node, or false when the walk does not reach one.
inline bool DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN &Size) {
  DevicePathNodes Nodes(Path);
  DevicePathNodes::Step Step;
  while ((Step = Nodes.Next()) == DevicePathNodes::Step::Node) {}
  Size = Nodes.Offset;
  return Step == DevicePathNodes::Step::End;
}

#endif /* USB_POLICY_UEFI_DEVICE_PATH_NODES_H_ */
