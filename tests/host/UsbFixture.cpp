// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "UsbFixture.h"

#include <algorithm>
#include <cstring>

namespace UsbWorld {

// The world that the boot services and the policy record act on. The latest World constructed
// takes this over, so two live worlds cannot be used through the services in turn.
World *World::Current = nullptr;

// Comparing raw bytes is enough, because an EFI_GUID is 16 bytes without padding.
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

// ---- Device paths and descriptors ----

PathBytes &PathBytes::Node(UINT8 Type, UINT8 SubType, std::vector<UINT8> Data) {
  // The length counts the 4-byte header as well and is stored low byte first. A USB node with two
  // data bytes therefore has 06 00.
  const UINTN Length = 4 + Data.size();
  Bytes.insert(Bytes.end(), {Type, SubType, static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8)});
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  return *this;
}

// Both numbers are written low byte first. With 8 bytes of data the node is 12 bytes long.
PathBytes &PathBytes::PciRoot(UINT32 Uid) {
  const UINT32 Hid = EFI_PCI_ROOT_HID;
  return Node(ACPI_DEVICE_PATH, ACPI_DP,
              {static_cast<UINT8>(Hid), static_cast<UINT8>(Hid >> 8), static_cast<UINT8>(Hid >> 16),
               static_cast<UINT8>(Hid >> 24), static_cast<UINT8>(Uid), static_cast<UINT8>(Uid >> 8),
               static_cast<UINT8>(Uid >> 16), static_cast<UINT8>(Uid >> 24)});
}

// The function comes before the device in the node, the reverse of the parameters: Pci(0x14, 0)
// stores 00 14.
PathBytes &PathBytes::Pci(UINT8 Device, UINT8 Function) {
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {Function, Device});
}

// A 6-byte node: the port of the parent hub, then the interface number.
PathBytes &PathBytes::Usb(UINT8 Port, UINT8 Interface) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {Port, Interface});
}

// The end node is a bare 4-byte header. AddInterface relies on that size when it extends a
// controller's path.
PathBytes &PathBytes::End() { return Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {}); }

std::vector<UINT8> DeviceDescriptor(UINT16 VendorId, UINT16 ProductId, UINT8 Length, UINT8 Type) {
  // A complete 18-byte descriptor with both identifiers stored low byte first.
  std::vector<UINT8> Bytes = {18,
                              Type,
                              0x00,
                              0x02,
                              0,
                              0,
                              0,
                              64,
                              static_cast<UINT8>(VendorId),
                              static_cast<UINT8>(VendorId >> 8),
                              static_cast<UINT8>(ProductId),
                              static_cast<UINT8>(ProductId >> 8),
                              0,
                              1,
                              1,
                              2,
                              3,
                              1};
  // The claimed length goes in as given, but the buffer can only shrink. 12 gives 12 bytes that
  // say 12, while 20 gives 18 bytes that say 20.
  Bytes[0] = Length;
  if (Length < Bytes.size()) Bytes.resize(Length);
  return Bytes;
}

std::vector<UINT8> InterfaceDescriptor(UINT8 Number, UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 Length,
                                       UINT8 Type) {
  // A complete 9-byte descriptor. Length works as in DeviceDescriptor, so short or overstated ones
  // can be made.
  std::vector<UINT8> Bytes = {9, Type, Number, 0, 2, Class, SubClass, Protocol, 0};
  Bytes[0] = Length;
  if (Length < Bytes.size()) Bytes.resize(Length);
  return Bytes;
}

// ---- The simulated protocols ----

namespace {

EFI_STATUS EFIAPI SimGetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  // The caller holds a pointer to the Protocol member. The cast works as long as that member comes
  // first in SimUsbIo.
  auto *Self = reinterpret_cast<SimUsbIo *>(This);
  // Counted before the status is looked at, so failing calls count too.
  ++Self->DescriptorCalls;
  // Success and warnings deliver data, errors leave the caller's buffer alone. The copy is bounded
  // by both sizes, so a short descriptor leaves the rest of the caller's structure as it was.
  if (Self->DeviceStatus == EFI_SUCCESS || !EFI_ERROR(Self->DeviceStatus)) {
    std::memcpy(Descriptor, Self->Device.data(), std::min(Self->Device.size(), sizeof *Descriptor));
  }
  return Self->DeviceStatus;
}

EFI_STATUS EFIAPI SimGetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) {
  auto *Self = reinterpret_cast<SimUsbIo *>(This);
  ++Self->DescriptorCalls;
  // The interface has its own status, so a test can fail this descriptor while the device
  // descriptor stays readable.
  if (Self->InterfaceStatus == EFI_SUCCESS || !EFI_ERROR(Self->InterfaceStatus)) {
    std::memcpy(Descriptor, Self->Interface.data(), std::min(Self->Interface.size(), sizeof *Descriptor));
  }
  return Self->InterfaceStatus;
}

EFI_STATUS EFIAPI SimPciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                             VOID *Buffer) {
  auto *Self = reinterpret_cast<SimPciIo *>(This);
  // A scripted failure comes before the range check and leaves the buffer untouched.
  if (Self->ReadStatus != EFI_SUCCESS) return Self->ReadStatus;
  // Only the class code is there to read, a byte at a time.
  if (Width != EfiPciIoWidthUint8 || Offset < PCI_CLASS_CODE_OFFSET || Offset + Count > PCI_CLASS_CODE_OFFSET + 3) {
    // Two bytes from offset + 2 would end one past the class code, so they are refused. Code that
    // reads other registers gets an error and not invented data.
    return EFI_UNSUPPORTED;
  }
  // Partial reads work: two bytes from offset + 1 give the subclass and the base class.
  std::memcpy(Buffer, Self->ClassCode.data() + (Offset - PCI_CLASS_CODE_OFFSET), Count);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimGetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                 UINTN *Function) {
  auto *Self = reinterpret_cast<SimPciIo *>(This);
  // On failure none of the four outputs is written, so a caller cannot count on zeros.
  if (Self->LocationStatus != EFI_SUCCESS) return Self->LocationStatus;
  *Segment = Self->Segment;
  *Bus = Self->Bus;
  *Device = Self->Device;
  *Function = Self->Function;
  return EFI_SUCCESS;
}

}  // namespace

SimUsbIo::SimUsbIo() {
  Protocol.UsbGetDeviceDescriptor = SimGetDeviceDescriptor;
  Protocol.UsbGetInterfaceDescriptor = SimGetInterfaceDescriptor;
}

SimPciIo::SimPciIo() {
  Protocol.Pci.Read = SimPciRead;
  Protocol.GetLocation = SimGetLocation;
}

// ---- The policy record ----

namespace {

// Starts a log entry with the two fields the operations share. The others are zero until the
// caller fills in what its operation takes.
PolicyScript::Question Asked(char Operation, UINT32 Scope) {
  PolicyScript::Question Q{};
  Q.Operation = Operation;
  Q.Scope = Scope;
  return Q;
}

EFI_STATUS EFIAPI ScriptedController(USB_POLICY_PROTOCOL *, UINT32 Scope, UINT16 ControllerId,
                                     CONTROLLER_POLICY *Policy) {
  // The function gets the record and no context of its own, so it finds the script through the
  // current world.
  PolicyScript &Script = World::Current->Script;
  PolicyScript::Question Q = Asked('C', Scope);
  Q.ControllerId = ControllerId;
  // Logged before the script answers, so a question that ends in an error is in the log as well.
  Script.Asked.push_back(Q);
  const PolicyScript::Reply Reply = Script.Controller(ControllerId);
  // Without a match the caller's Flag stays as it was. The port and device operations below write
  // a default of 1 instead.
  if (Reply.Status == EFI_SUCCESS) Policy->Flag = Reply.Flag;
  return Reply.Status;
}

EFI_STATUS EFIAPI ScriptedPort(USB_POLICY_PROTOCOL *, UINT32 Scope, UINT16 ControllerId, UINT8 *PortPath,
                               UINT8 *Value) {
  PolicyScript &Script = World::Current->Script;
  PolicyScript::Question Q = Asked('P', Scope);
  Q.ControllerId = ControllerId;
  // All six bytes are copied, so the log keeps the path even if the caller reuses its buffer for
  // the next level.
  std::copy(PortPath, PortPath + USB_POLICY_PORT_PATH_LENGTH, Q.Path.begin());
  Script.Asked.push_back(Q);
  const PolicyScript::Reply Reply = Script.Port(ControllerId, Q.Path);
  // As the operation does: the default 1 first, the entry's value on a match.
  *Value = 1;
  // For an error or an unlisted port the flag in the reply is ignored and the 1 above remains.
  if (Reply.Status == EFI_SUCCESS) *Value = Reply.Flag;
  return Reply.Status;
}

// Scope is 16 bits wide here and 32 bits in the other two operations. It is widened when it is
// logged.
EFI_STATUS EFIAPI ScriptedDevice(USB_POLICY_PROTOCOL *, UINT16 Scope, UINT16 VendorId, UINT16 ProductId, UINT8 Class,
                                 UINT8 SubClass, UINT8 Protocol, UINT8 *Flag, UINT16 *Value) {
  PolicyScript &Script = World::Current->Script;
  PolicyScript::Question Q = Asked('D', Scope);
  Q.VendorId = VendorId;
  Q.ProductId = ProductId;
  Q.Class = Class;
  Q.SubClass = SubClass;
  Q.Protocol = Protocol;
  Script.Asked.push_back(Q);
  const PolicyScript::Reply Reply = Script.Device(VendorId, ProductId, Class, SubClass, Protocol);
  *Flag = 1;
  if (Reply.Status == EFI_SUCCESS) *Flag = Reply.Flag;
  // Value is optional for the caller. The scripts have no say in it, so it is 0 whatever the
  // reply.
  if (Value != nullptr) *Value = 0;
  return Reply.Status;
}

}  // namespace

void World::PublishRecord() {
  Record.GetControllerPolicy = ScriptedController;
  Record.GetPortPolicy = ScriptedPort;
  Record.GetDevicePolicy = ScriptedDevice;
  if (RecordHandle == nullptr) {
    RecordHandle = AddHandle();
    Install(RecordHandle, gUsbPolicyProtocolGuid, &Record);
  }
}

void World::WithdrawRecord() {
  if (RecordHandle != nullptr) Uninstall(RecordHandle, gUsbPolicyProtocolGuid);
}

// ---- The protocol database ----

struct World::HandleEntry {
  // Pairs of GUID and interface pointer. The interfaces are borrowed, and whoever installed them
  // has to keep them alive.
  std::vector<std::pair<EFI_GUID, VOID *>> Protocols;
  // The opens made BY_DRIVER. Opens that test for a protocol or just fetch it leave no entry.
  std::vector<OpenEntry> Opens;
};

namespace {

// Boot services are plain function pointers without an object, so each of these functions passes
// its call to the current world.
EFI_STATUS EFIAPI ThunkOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                                    EFI_HANDLE Controller, UINT32 Attributes) {
  return World::Current->OpenProtocol(Handle, Protocol, Interface, Agent, Controller, Attributes);
}
EFI_STATUS EFIAPI ThunkCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller) {
  return World::Current->CloseProtocol(Handle, Protocol, Agent, Controller);
}
EFI_STATUS EFIAPI ThunkLocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device) {
  return World::Current->LocateDevicePath(Protocol, Path, Device);
}
EFI_STATUS EFIAPI ThunkLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Count,
                                          EFI_HANDLE **Buffer) {
  // Searching by protocol is the one kind supported. Other searches fail visibly and do not return
  // a wrong list.
  if (Type != ByProtocol || Key != nullptr) return EFI_INVALID_PARAMETER;
  return World::Current->LocateHandleBuffer(Protocol, Count, Buffer);
}
// Every buffer the world hands out is an array of bytes.
EFI_STATUS EFIAPI ThunkFreePool(VOID *Buffer) {
  // Goes down once per call, so a buffer that is not freed leaves the count above the zero the
  // tests expect.
  --World::Current->OutstandingBuffers;
  delete[] static_cast<UINT8 *>(Buffer);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ThunkOpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                               EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  return World::Current->OpenProtocolInformation(Handle, Protocol, Entries, Count);
}
EFI_STATUS EFIAPI ThunkLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  // Registration keys are not simulated, so a lookup that passes one is rejected.
  if (Registration != nullptr) return EFI_INVALID_PARAMETER;
  return World::Current->LocateProtocol(Protocol, Interface);
}
EFI_STATUS EFIAPI ThunkInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE,
                                                VOID *Interface) {
  return World::Current->InstallProtocolInterface(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI ThunkUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  return World::Current->UninstallProtocolInterface(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI ThunkHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  return World::Current->HandleProtocol(Handle, Protocol, Interface);
}

}  // namespace

World::World() {
  // Set before anything else, so the services work as soon as the constructor is done.
  Current = this;
  Boot.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  Boot.Hdr.HeaderSize = sizeof Boot;
  Boot.OpenProtocol = ThunkOpenProtocol;
  Boot.CloseProtocol = ThunkCloseProtocol;
  Boot.LocateDevicePath = ThunkLocateDevicePath;
  Boot.LocateHandleBuffer = ThunkLocateHandleBuffer;
  Boot.FreePool = ThunkFreePool;
  Boot.LocateProtocol = ThunkLocateProtocol;
  Boot.InstallProtocolInterface = ThunkInstallProtocolInterface;
  Boot.UninstallProtocolInterface = ThunkUninstallProtocolInterface;
  Boot.HandleProtocol = ThunkHandleProtocol;
  Boot.OpenProtocolInformation = ThunkOpenProtocolInformation;
  System.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  System.BootServices = &Boot;
  // Two handles without protocols: the image of the driver under test, and the agent that plays
  // another driver.
  Image = AddHandle();
  Other = AddHandle();
}

World::~World() {
  // The check keeps an older world from clearing the pointer when a newer one has taken over.
  if (Current == this) Current = nullptr;
}

// A handle is the address of its entry. It is compared and not dereferenced, so null or an unknown
// value gives null.
World::HandleEntry *World::Find(EFI_HANDLE Handle) const {
  for (const auto &Entry : Handles) {
    if (Entry.get() == Handle) return Entry.get();
  }
  return nullptr;
}

EFI_HANDLE World::AddHandle() {
  // The vector holds pointers, so entries stay where they are when it grows. Handles given out
  // earlier remain valid for the life of the world.
  Handles.push_back(std::make_unique<HandleEntry>());
  return Handles.back().get();
}

// The handle must exist, since the result of Find is used unchecked. Duplicates are not looked for
// here, InstallProtocolInterface does that.
void World::Install(EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID *Interface) {
  Find(Handle)->Protocols.push_back({Protocol, Interface});
}

void World::Uninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  auto &List = Find(Handle)->Protocols;
  // Removing a protocol the handle does not have changes nothing. Entries in Opens are left in
  // place.
  List.erase(std::remove_if(List.begin(), List.end(), [&](const auto &P) { return SameGuid(P.first, Protocol); }),
             List.end());
}

VOID *World::InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  const HandleEntry *Entry = Find(Handle);
  // An unknown handle gives null, so callers can ask without checking it first.
  if (Entry == nullptr) return nullptr;
  for (const auto &P : Entry->Protocols) {
    if (SameGuid(P.first, Protocol)) return P.second;
  }
  return nullptr;
}

// A copy, so tests can keep it as a snapshot. The handle must exist.
std::vector<OpenEntry> World::OpensOn(EFI_HANDLE Handle) const { return Find(Handle)->Opens; }

EFI_HANDLE World::AddController(UINT8 Device, UINT8 Function) {
  EFI_HANDLE Handle = AddHandle();
  // Allocated on its own, because the address of its Protocol member is installed below and must
  // not move when the list grows.
  PciFunctions.push_back(std::make_unique<SimPciIo>());
  PciFunctions.back()->Device = Device;
  PciFunctions.back()->Function = Function;
  Paths.push_back(std::make_unique<PathBytes>());
  // Room to grow: tests edit paths in place, and the installed pointer must
  // stay the bytes'.
  Paths.back()->Bytes.reserve(256);
  // The path is finished before its address is installed.
  Paths.back()->PciRoot().Pci(Device, Function).End();
  Install(Handle, gEfiDevicePathProtocolGuid, Paths.back()->Bytes.data());
  Install(Handle, gEfiPciIoProtocolGuid, &PciFunctions.back()->Protocol);
  return Handle;
}

// Turns the installed protocol back into the object around it. The controller must still have PCI
// I/O, so this cannot follow an Uninstall of it.
SimPciIo &World::PciOf(EFI_HANDLE Controller) {
  return *reinterpret_cast<SimPciIo *>(InterfaceOn(Controller, gEfiPciIoProtocolGuid));
}

PathBytes &World::PathOf(EFI_HANDLE Handle) {
  auto *Bytes = static_cast<UINT8 *>(InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
  for (const auto &Path : Paths) {
    // The path is recognised by the address of its bytes. It would no longer be found if an edit
    // made the vector reallocate.
    if (Path->Bytes.data() == Bytes) return *Path;
  }
  // A handle without a device path of this world is a mistake in the test, so it stops here and
  // returns no reference.
  std::abort();
}

EFI_HANDLE World::AddInterface(EFI_HANDLE Controller, std::vector<UINT8> Ports, UINT8 Interface, UINT16 VendorId,
                               UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
  EFI_HANDLE Handle = AddHandle();
  // This reference survives the push_back below, because Paths holds pointers and the PathBytes
  // object itself does not move.
  const PathBytes &Parent = PathOf(Controller);
  Paths.push_back(std::make_unique<PathBytes>());
  PathBytes &Path = *Paths.back();
  Path.Bytes.reserve(256);
  Path.Bytes.assign(Parent.Bytes.begin(), Parent.Bytes.end() - 4);  // without the end node
  for (UINTN Level = 0; Level < Ports.size(); ++Level) {
    // The interface number belongs to the last node, and hubs on the way get 0. Ports {0x03} with
    // Interface 1 give USB(0x3,0x1), and {0x02, 0x01} with 0 give USB(0x2,0x0)/USB(0x1,0x0).
    Path.Usb(Ports[Level], Level + 1 == Ports.size() ? Interface : 0);
  }
  Path.End();
  UsbInterfaces.push_back(std::make_unique<SimUsbIo>());
  SimUsbIo &Io = *UsbInterfaces.back();
  // Both descriptors start out well formed, and tests spoil them later through UsbOf.
  Io.Device = DeviceDescriptor(VendorId, ProductId);
  Io.Interface = InterfaceDescriptor(Interface, Class, SubClass, Protocol);
  Install(Handle, gEfiDevicePathProtocolGuid, Path.Bytes.data());
  Install(Handle, gEfiUsbIoProtocolGuid, &Io.Protocol);
  return Handle;
}

SimUsbIo &World::UsbOf(EFI_HANDLE Interface) {
  return *reinterpret_cast<SimUsbIo *>(InterfaceOn(Interface, gEfiUsbIoProtocolGuid));
}

EFI_STATUS World::OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                               EFI_HANDLE Controller, UINT32 Attributes) {
  HandleEntry *Entry = Find(Handle);
  if (Entry == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  // Testing for a protocol returns no interface, so that is the one case in which the pointer may
  // be null.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && Interface == nullptr) return EFI_INVALID_PARAMETER;
  VOID *Found = InterfaceOn(Handle, *Protocol);
  if (Found == nullptr) {
    // The output is cleared, so a caller that ignores the status does not go on with an old
    // pointer.
    if (Interface != nullptr) *Interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  switch (Attributes) {
    // Testing and getting a protocol succeed even while a driver holds it, and neither is
    // recorded.
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: return EFI_SUCCESS;
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL: *Interface = Found; return EFI_SUCCESS;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
      // Both have to be handles of this world, otherwise the open could not be attributed to
      // anyone.
      if (Find(Agent) == nullptr || Find(Controller) == nullptr) return EFI_INVALID_PARAMETER;
      for (const OpenEntry &Open : Entry->Opens) {
        // Opens of other protocols on the same handle do not conflict. A protocol has at most one
        // BY_DRIVER open, so the first entry that gets past this line decides.
        if (!SameGuid(Open.Protocol, *Protocol) || (Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) == 0) continue;
        if (Open.Agent == Agent && Open.Controller == Controller) {
          // As OpenProtocol is defined in UEFI: already started, with the interface.
          *Interface = Found;
          return EFI_ALREADY_STARTED;
        }
        // Another agent or controller holds it. This is what the filter runs into when a class
        // driver came first.
        return EFI_ACCESS_DENIED;
      }
      // Recorded until CloseProtocol removes it, and visible through OpensOn and
      // OpenProtocolInformation.
      Entry->Opens.push_back({Agent, Controller, Attributes, *Protocol});
      *Interface = Found;
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;  // the tests use no other attributes
  }
}

EFI_STATUS World::CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller) {
  HandleEntry *Entry = Find(Handle);
  if (Entry == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  // Once the protocol is uninstalled, its open can no longer be closed this way.
  if (InterfaceOn(Handle, *Protocol) == nullptr) return EFI_NOT_FOUND;
  for (auto Open = Entry->Opens.begin(); Open != Entry->Opens.end(); ++Open) {
    // Protocol, agent and controller must all match, so one driver cannot close another's open.
    // Returning right after the erase avoids using the invalid iterator.
    if (SameGuid(Open->Protocol, *Protocol) && Open->Agent == Agent && Open->Controller == Controller) {
      Entry->Opens.erase(Open);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

namespace {

// The bytes of a path before its end node.
UINTN PathSize(const UINT8 *Path) {
  // Steps from node to node by the length in bytes 2 and 3, low byte first. The path must have an
  // end node, which is not counted: a PCI root, a PCI node and a USB node give 12 + 6 + 6 = 24.
  UINTN Offset = 0;
  while (Path[Offset] != END_DEVICE_PATH_TYPE) Offset += Path[Offset + 2] | (Path[Offset + 3] << 8);
  return Offset;
}

}  // namespace

// Finds the handle whose device path is the longest leading part of the wanted one, among handles
// that also carry Protocol.
EFI_STATUS World::LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device) {
  if (Protocol == nullptr || Path == nullptr || *Path == nullptr || Device == nullptr) return EFI_INVALID_PARAMETER;
  const auto *Wanted = reinterpret_cast<const UINT8 *>(*Path);
  const UINTN WantedSize = PathSize(Wanted);
  EFI_HANDLE Best = nullptr;
  UINTN BestSize = 0;
  for (const auto &Entry : Handles) {
    const auto *Candidate = static_cast<const UINT8 *>(InterfaceOn(Entry.get(), gEfiDevicePathProtocolGuid));
    // Both are needed: a path to compare, and the protocol the caller is looking for.
    if (Candidate == nullptr || InterfaceOn(Entry.get(), *Protocol) == nullptr) continue;
    const UINTN Size = PathSize(Candidate);
    // A prefix that ends at a node boundary of the wanted path.
    if (Size > WantedSize || std::memcmp(Candidate, Wanted, Size) != 0) continue;
    // Equal bytes are not enough, the candidate must also end where a node ends. With boundaries
    // at 12, 18 and 24, a size of 14 would step on to 18 and be rejected.
    UINTN Boundary = 0;
    while (Boundary < Size) Boundary += Wanted[Boundary + 2] | (Wanted[Boundary + 3] << 8);
    if (Boundary != Size) continue;
    // The longest match wins, and the first handle created wins among equals. For the keyboard's
    // path and USB I/O, the hub matches 24 bytes and the keyboard itself 30, so the keyboard is
    // returned.
    if (Best == nullptr || Size > BestSize) {
      Best = Entry.get();
      BestSize = Size;
    }
  }
  // Path and Device are left unchanged when nothing matches.
  if (Best == nullptr) return EFI_NOT_FOUND;
  *Device = Best;
  *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Wanted) + BestSize);
  // Path now points at what was not matched. For the stick's path and PCI I/O that is offset 18,
  // its USB node. After a complete match it is the end node.
  return EFI_SUCCESS;
}

EFI_STATUS World::LocateHandleBuffer(EFI_GUID *Protocol, UINTN *Count, EFI_HANDLE **Buffer) {
  // Lets a test force a failure. It comes before the allocation, so there is nothing for the
  // caller to free.
  if (LocateHandleBufferFailure != EFI_SUCCESS) return LocateHandleBufferFailure;
  std::vector<EFI_HANDLE> Found;
  for (const auto &Entry : Handles) {
    if (InterfaceOn(Entry.get(), *Protocol) != nullptr) Found.push_back(Entry.get());
  }
  // No match is an error and not an empty list, and no buffer is handed out.
  if (Found.empty()) return EFI_NOT_FOUND;
  *Buffer = reinterpret_cast<EFI_HANDLE *>(new UINT8[Found.size() * sizeof(EFI_HANDLE)]);
  // The handles come in the order of their creation.
  std::copy(Found.begin(), Found.end(), *Buffer);
  *Count = Found.size();
  // From here on the caller owns the buffer and has to give it back through FreePool.
  ++OutstandingBuffers;
  return EFI_SUCCESS;
}

EFI_STATUS World::LocateProtocol(EFI_GUID *Protocol, VOID **Interface) {
  // With several instances, the one on the handle created first is returned.
  for (const auto &Entry : Handles) {
    if (VOID *Found = InterfaceOn(Entry.get(), *Protocol)) {
      *Interface = Found;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS World::InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, VOID *Interface) {
  // A null handle asks for a new one, which the caller gets back through the same pointer.
  if (*Handle == nullptr) *Handle = AddHandle();
  // A handle can have a protocol once. The check comes after a handle has been created, but a new
  // handle has no protocols to clash with.
  if (InterfaceOn(*Handle, *Protocol) != nullptr) return EFI_INVALID_PARAMETER;
  Install(*Handle, *Protocol, Interface);
  return EFI_SUCCESS;
}

EFI_STATUS World::UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  // The interface has to be the one installed, so a caller cannot remove somebody else's instance.
  if (InterfaceOn(Handle, *Protocol) != Interface) return EFI_NOT_FOUND;
  Uninstall(Handle, *Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS World::OpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  const HandleEntry *Entry = Find(Handle);
  if (Entry == nullptr || InterfaceOn(Handle, *Protocol) == nullptr) return EFI_NOT_FOUND;
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Found;
  for (const OpenEntry &Open : Entry->Opens) {
    // The last field is the open count. It is fixed at 1, because a repeated BY_DRIVER open does
    // not add an entry.
    if (SameGuid(Open.Protocol, *Protocol)) Found.push_back({Open.Agent, Open.Controller, Open.Attributes, 1});
  }
  *Entries = reinterpret_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      new UINT8[(Found.size() + 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)]);
  // The buffer has room for one entry more than was found, so it has a real size even when nobody
  // has the protocol open.
  std::copy(Found.begin(), Found.end(), *Entries);
  *Count = Found.size();
  // Counted even when the list is empty, so the caller must free the buffer when Count is 0 too.
  ++OutstandingBuffers;
  return EFI_SUCCESS;
}

EFI_STATUS World::HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  *Interface = InterfaceOn(Handle, *Protocol);
  // The output is written in both cases and is null on failure. No open is recorded.
  return *Interface != nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// ---- The usual world ----

UsbTopology::UsbTopology() {
  World.PublishRecord();
  // Function 0 of device 0x14, which gives the controller identifier 0xA0 used in the scripts.
  Xhci = World.AddController(0x14);
  Stick = World.AddInterface(Xhci, {0x00}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50);
  // The hub has a handle of its own at path 02. The keyboard's path runs through that port, so the
  // hub's keys can be read on the way down.
  Hub = World.AddInterface(Xhci, {0x02}, 0, 0x0409, 0x005A, USB_CLASS_HUB, 0x00, 0x00);
  Keyboard = World.AddInterface(Xhci, {0x02, 0x01}, 0, 0x0627, 0x0001, 0x03, 0x01, 0x01);
  // This and the next line are two interfaces of one device: same port and identifiers, but
  // different interface numbers and subclasses.
  AudioControl = World.AddInterface(Xhci, {0x03}, 0, 0x46F4, 0x0002, 0x01, 0x01, 0x00);
  AudioStream = World.AddInterface(Xhci, {0x03}, 1, 0x46F4, 0x0002, 0x01, 0x02, 0x00);
  Sata = World.AddController(0x1F, 2);
  // Makes this PCI function something other than a USB host, so tests can check that it is passed
  // over.
  World.PciOf(Sata).ClassCode = {0x01, 0x06, 0x01};
}

UsbFilter::InterfaceDecision UsbTopology::Decide(EFI_HANDLE Interface) {
  const UsbFilter::Firmware Firmware = {World.Services(), World.ImageHandle()};
  // The handle must still have USB I/O, because UsbOf uses the interface unchecked. The record is
  // looked up anew on each call, so changes to it between calls are seen.
  return UsbFilter::DecideInterface(Firmware, Interface, &World.UsbOf(Interface).Protocol,
                                    UsbFilter::LocateRecord(Firmware));
}

// Picks the port paths out of the log in the order they were asked, since the script was last
// reset or its log cleared.
std::vector<std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>> UsbTopology::PortsAsked() const {
  std::vector<std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>> Asked;
  for (const auto &Q : World.Script.Asked) {
    if (Q.Operation == 'P') Asked.push_back(Q.Path);
  }
  return Asked;
}

}  // namespace UsbWorld
