// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "UsbFixture.h"

#include <algorithm>
#include <cstring>

namespace UsbWorld {

// Builds a simulated machine for host tests: raw device paths, descriptors and register images,
// the PCI and USB protocols that serve them, and a policy record answered from a script. A World
// owns these objects and installs pointers to them in its simulated firmware, so they must live as
// long as it does. The policy operations and the class driver's binding functions find their state
// through World::Current, so a World must be alive when they run, and nested worlds must end in
// reverse order of creation. A controller has to be added before its interfaces, because their
// paths are copied from its path.
World *World::Current = nullptr;

// A bytewise comparison is enough because the fields of an EFI_GUID fill its 16 bytes without
// padding.
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

// ---- Device paths, descriptors and registers ----

PathBytes &PathBytes::Node(UINT8 Type, UINT8 SubType, std::vector<UINT8> Data) {
  // The length counts the 4-byte header and is stored low byte first: a USB node with 2 data bytes
  // has length 6, written 06 00.
  const UINTN Length = 4 + Data.size();
  Bytes.insert(Bytes.end(), {Type, SubType, static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8)});
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  return *this;
}

PathBytes &PathBytes::PciRoot(UINT32 Uid) {
  // The HID and UID are written byte by byte, low byte first, so the 8 data bytes make a 12-byte
  // node whatever the host's byte order.
  const UINT32 Hid = EFI_PCI_ROOT_HID;
  return Node(ACPI_DEVICE_PATH, ACPI_DP,
              {static_cast<UINT8>(Hid), static_cast<UINT8>(Hid >> 8), static_cast<UINT8>(Hid >> 16),
               static_cast<UINT8>(Hid >> 24), static_cast<UINT8>(Uid), static_cast<UINT8>(Uid >> 8),
               static_cast<UINT8>(Uid >> 16), static_cast<UINT8>(Uid >> 24)});
}

PathBytes &PathBytes::Pci(UINT8 Device, UINT8 Function) {
  // The node stores the function before the device, the reverse of the parameter order: Pci(0x14,
  // 0) gives the data bytes 00 14.
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {Function, Device});
}

PathBytes &PathBytes::Usb(UINT8 Port, UINT8 Interface) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {Port, Interface});
}

PathBytes &PathBytes::End() { return Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {}); }

std::vector<UINT8> DeviceDescriptor(UINT16 VendorId, UINT16 ProductId, UINT8 Length, UINT8 Type) {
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
  // Byte 0 takes Length as given, while the data can only shrink. Length 8 cuts the bytes off just
  // before the vendor ID, Length 20 leaves 18 bytes that claim to be 20, and Length 0 returns an
  // empty vector.
  Bytes[0] = Length;
  if (Length < Bytes.size()) Bytes.resize(Length);
  return Bytes;
}

std::vector<UINT8> InterfaceDescriptor(UINT8 Number, UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 Length,
                                       UINT8 Type) {
  std::vector<UINT8> Bytes = {9, Type, Number, 0, 2, Class, SubClass, Protocol, 0};
  // As for the device descriptor, a Length above 9 changes only the claim in byte 0, and a smaller
  // one also drops the trailing bytes.
  Bytes[0] = Length;
  if (Length < Bytes.size()) Bytes.resize(Length);
  return Bytes;
}

// The capability registers start at 0; HCCPARAMS1 at 0x10 points (in
// 32-bit words) at the first extended capability, at 0x40 here; each
// Supported Protocol capability is four words, and the last one's next
// pointer is 0.
std::vector<UINT32> XhciRegisters(const std::vector<SupportedProtocol> &Protocols) {
  // Sizes here are in 32-bit words: 0x10 words reach byte offset 0x40, then come four per protocol
  // and four spare zero words. Two protocols give 16 + 8 + 4 = 28 words.
  std::vector<UINT32> Registers(0x10 + 4 * Protocols.size() + 4, 0);
  Registers[0] = 0x01000020;  // CAPLENGTH 0x20, HCIVERSION 1.0
  // The pointer sits in the upper 16 bits, so 0x40 / 4 = 0x10 is stored as 0x00100000. With no
  // protocols it is 0, which means there is no list.
  Registers[0x10 / 4] = Protocols.empty() ? 0 : (0x40 / 4) << 16;
  for (UINTN Index = 0; Index < Protocols.size(); ++Index) {
    const UINTN Word = 0x10 + 4 * Index;
    // The next pointer is relative to the capability that holds it, so it is 4 for each entry but
    // the last and does not grow with Index.
    const UINT32 Next = Index + 1 < Protocols.size() ? 4 : 0;
    // The major revision goes in the top byte, the next pointer in bits 8 to 15 and the capability
    // ID 2 in the low byte. For {3, 1, 4} followed by another entry this word is 0x03000402, and
    // the port word below is 0x00000401.
    Registers[Word] = static_cast<UINT32>(Protocols[Index].Major) << 24 | Next << 8 | 2;
    Registers[Word + 1] = 0x20425355;  // "USB "
    Registers[Word + 2] = static_cast<UINT32>(Protocols[Index].Count) << 8 | Protocols[Index].Offset;
  }
  return Registers;
}

std::vector<UINT32> EhciRegisters(UINT8 Ports, UINT8 Companions, UINT8 PortsPerCompanion) {
  // The second word is HCSPARAMS: 6 ports, 3 companions and 2 ports per companion give 0x3000 |
  // 0x200 | 6 = 0x3206.
  return {0x01000010, static_cast<UINT32>(Companions) << 12 | static_cast<UINT32>(PortsPerCompanion) << 8 | Ports, 0,
          0};
}

// ---- The simulated protocols ----

namespace {

EFI_STATUS EFIAPI SimGetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  auto *Self = reinterpret_cast<SimUsbIo *>(This);
  ++Self->DescriptorCalls;
  // The hook runs before the status is tested and the bytes are copied, so a change it makes to
  // DeviceStatus or Device already shows in this call.
  if (Self->WhileReading) Self->WhileReading();
  // EFI_ERROR is false for warnings, so a scripted warning still delivers the bytes along with its
  // status.
  if (Self->DeviceStatus == EFI_SUCCESS || !EFI_ERROR(Self->DeviceStatus)) {
    // The count comes from the scripted vector, not from the length byte inside it, and is capped
    // at the caller's structure.
    std::memcpy(Descriptor, Self->Device.data(), std::min(Self->Device.size(), sizeof *Descriptor));
  }
  return Self->DeviceStatus;
}

EFI_STATUS EFIAPI SimGetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) {
  auto *Self = reinterpret_cast<SimUsbIo *>(This);
  ++Self->DescriptorCalls;
  if (Self->InterfaceStatus == EFI_SUCCESS || !EFI_ERROR(Self->InterfaceStatus)) {
    std::memcpy(Descriptor, Self->Interface.data(), std::min(Self->Interface.size(), sizeof *Descriptor));
  }
  return Self->InterfaceStatus;
}

// GET_STATUS of the device: two bytes, while the device is there.
EFI_STATUS EFIAPI SimControlTransfer(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_REQUEST *Request,
                                     EFI_USB_DATA_DIRECTION Direction, UINT32, VOID *Data, UINTN Length,
                                     UINT32 *Status) {
  auto *Self = reinterpret_cast<SimUsbIo *>(This);
  // Counted before any check, so refused and failed transfers are in the total too.
  ++Self->ControlTransfers;
  if (Request == nullptr || Status == nullptr) return EFI_INVALID_PARAMETER;
  // Presence is tested before the kind of request, so a missing device gives EFI_DEVICE_ERROR even
  // for a request that would otherwise be unsupported.
  if (!Self->Present) {
    *Status = 0x20;  // EFI_USB_ERR_TIMEOUT
    return EFI_DEVICE_ERROR;
  }
  *Status = 0;
  if (Request->RequestType != USB_REQ_TYPE_DEVICE_TO_HOST || Request->Request != USB_REQ_GET_STATUS ||
      Direction != EfiUsbDataIn || Length < 2 || Data == nullptr) {
    return EFI_UNSUPPORTED;  // nothing else is scripted
  }
  // Two zero bytes report a device that is neither self-powered nor enabled for remote wakeup. A
  // longer buffer is accepted, but only these two bytes are written.
  static_cast<UINT8 *>(Data)[0] = 0;
  static_cast<UINT8 *>(Data)[1] = 0;
  return EFI_SUCCESS;
}

// Configuration space as far as it is scripted: the vendor ID (offset 0,
// with the device ID after it) and the class code (offset 9).
EFI_STATUS EFIAPI SimPciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                             VOID *Buffer) {
  // The cast works only while Protocol is the first member of SimPciIo, which gives both the same
  // address.
  auto *Self = reinterpret_cast<SimPciIo *>(This);
  if (Self->ReadStatus != EFI_SUCCESS) return Self->ReadStatus;
  // Bytes that are not filled in below, the device ID among them, read as zero.
  std::array<UINT8, 16> Space{};
  Space[0] = static_cast<UINT8>(Self->VendorId);
  Space[1] = static_cast<UINT8>(Self->VendorId >> 8);
  // ClassCode is kept in register order, lowest offset first: interface at 9, subclass at 10, base
  // class at 11.
  std::copy(Self->ClassCode.begin(), Self->ClassCode.end(), Space.begin() + PCI_CLASS_CODE_OFFSET);
  const UINTN Size = Width == EfiPciIoWidthUint8    ? 1
                     : Width == EfiPciIoWidthUint16 ? 2
                     : Width == EfiPciIoWidthUint32 ? 4
                                                    : 0;
  // Size 0 stands for a width not handled here and is tested first, which keeps the modulo from
  // dividing by zero. Three bytes at offset 9 end at 12 and pass; a 16-bit read at 9 is refused as
  // misaligned.
  if (Size == 0 || Offset % Size != 0 || Offset + Count * Size > Space.size()) return EFI_UNSUPPORTED;
  std::memcpy(Buffer, Space.data() + Offset, Count * Size);
  // A function that is gone reads all ones.
  if (Self->VendorId == 0xFFFF) std::memset(Buffer, 0xFF, Count * Size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimMemRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 Bar, UINT64 Offset,
                             UINTN Count, VOID *Buffer) {
  auto *Self = reinterpret_cast<SimPciIo *>(This);
  // Offset is in bytes and Bar in words: one register at offset 0x40 is index 16, so Bar needs at
  // least 17 entries. An empty Bar therefore refuses any read of one register or more.
  if (Width != EfiPciIoWidthUint32 || Bar != 0 || Offset % 4 != 0 || Offset / 4 + Count > Self->Bar.size()) {
    return EFI_UNSUPPORTED;
  }
  std::memcpy(Buffer, Self->Bar.data() + Offset / 4, Count * 4);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimGetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                 UINTN *Function) {
  auto *Self = reinterpret_cast<SimPciIo *>(This);
  // On a scripted failure the four outputs are left as the caller had them.
  if (Self->LocationStatus != EFI_SUCCESS) return Self->LocationStatus;
  *Segment = Self->Segment;
  *Bus = Self->Bus;
  *Device = Self->Device;
  *Function = Self->Function;
  return EFI_SUCCESS;
}

}  // namespace

// Protocol starts zeroed and only these three functions are filled in, so the other function
// pointers stay null. Code under test that begins to use another one needs it added here.
SimUsbIo::SimUsbIo() {
  Protocol.UsbControlTransfer = SimControlTransfer;
  Protocol.UsbGetDeviceDescriptor = SimGetDeviceDescriptor;
  Protocol.UsbGetInterfaceDescriptor = SimGetInterfaceDescriptor;
}

SimPciIo::SimPciIo() {
  Protocol.Pci.Read = SimPciRead;
  Protocol.Mem.Read = SimMemRead;
  Protocol.GetLocation = SimGetLocation;
}

// ---- The policy record ----

namespace {

// The question starts zeroed, so fields that an operation does not take read as 0 in the log.
PolicyScript::Question Asked(char Operation, UINT32 Scope) {
  PolicyScript::Question Q{};
  Q.Operation = Operation;
  Q.Scope = Scope;
  return Q;
}

EFI_STATUS EFIAPI ScriptedController(USB_POLICY_PROTOCOL *, UINT32 Scope, UINT16 ControllerId,
                                     CONTROLLER_POLICY *Policy) {
  PolicyScript &Script = World::Current->Script;
  PolicyScript::Question Q = Asked('C', Scope);
  Q.ControllerId = ControllerId;
  // Logged before the script is asked, so questions answered with "not found" are recorded too,
  // and a reply function can already see its own question in Asked.
  Script.Asked.push_back(Q);
  const PolicyScript::Reply Reply = Script.Controller(ControllerId);
  // Any other status, warnings included, leaves Policy untouched, unlike the port and device
  // operations, which write their defaults first.
  if (Reply.Status == EFI_SUCCESS) {
    Policy->Flag = Reply.Flag;
    Policy->Value = Reply.Value;
  }
  return Reply.Status;
}

EFI_STATUS EFIAPI ScriptedPort(USB_POLICY_PROTOCOL *, UINT32 Scope, UINT16 ControllerId, UINT8 *PortPath,
                               UINT8 *Value) {
  PolicyScript &Script = World::Current->Script;
  PolicyScript::Question Q = Asked('P', Scope);
  Q.ControllerId = ControllerId;
  // Copies the full fixed length, so the caller must pass a whole padded path, not just the levels
  // in use.
  std::copy(PortPath, PortPath + USB_POLICY_PORT_PATH_LENGTH, Q.Path.begin());
  Script.Asked.push_back(Q);
  const PolicyScript::Reply Reply = Script.Port(ControllerId, Q.Path);
  // As the operation does: the default 1 first, the entry's value on a match.
  *Value = 1;
  // Only the reply's Flag is passed on; its Value has no place in this operation.
  if (Reply.Status == EFI_SUCCESS) *Value = Reply.Flag;
  return Reply.Status;
}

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
  const PolicyScript::Reply Reply = Script.Device(Scope, VendorId, ProductId, Class, SubClass, Protocol);
  *Flag = 1;
  // Value is optional for the caller, hence the null checks here and below. The reply's 32-bit
  // Value is cut to 16 bits: 0x12345 arrives as 0x2345.
  if (Value != nullptr) *Value = 0;
  if (Reply.Status == EFI_SUCCESS) {
    *Flag = Reply.Flag;
    if (Value != nullptr) *Value = static_cast<UINT16>(Reply.Value);
  }
  return Reply.Status;
}

// The class driver: it takes any USB interface it can.
EFI_STATUS EFIAPI ClassSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  Sim::Firmware &F = World::Current->Firmware;
  VOID *UsbIo = nullptr;
  // Opening BY_DRIVER is the test itself: a failure, such as another driver's hold on the
  // interface, becomes the answer.
  const EFI_STATUS Status = F.OpenProtocol(Controller, &gEfiUsbIoProtocolGuid, &UsbIo, This->DriverBindingHandle,
                                           Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) return Status;
  // A query must leave no hold behind; ClassStart makes the lasting open itself.
  F.CloseProtocol(Controller, &gEfiUsbIoProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClassStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  VOID *UsbIo = nullptr;
  // The open is deliberately left in place, since it is the whole binding: HeldBy looks for it and
  // ClassStop closes it with the same agent and controller.
  return World::Current->Firmware.OpenProtocol(Controller, &gEfiUsbIoProtocolGuid, &UsbIo, This->DriverBindingHandle,
                                               Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

EFI_STATUS EFIAPI ClassStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  return World::Current->Firmware.CloseProtocol(Controller, &gEfiUsbIoProtocolGuid, This->DriverBindingHandle,
                                                Controller);
}

// The language argument is ignored, so each request gets the same name. The string is a literal
// behind a const_cast and must not be written to.
EFI_STATUS EFIAPI ClassName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *, CHAR16 **Name) {
  *Name = const_cast<CHAR16 *>(u"Usb \"Class\" Driver");
  return EFI_SUCCESS;
}

// A handle exists only while it carries a protocol, so AddHandle installs this one to get an
// otherwise bare handle.
constexpr EFI_GUID PlaceholderGuid = {0x3c1d9c6e, 0x0a1b, 0x4d8e, {0x9f, 0x41, 0x55, 0x0b, 0x7a, 0x2c, 0x61, 0x90}};

}  // namespace

void World::PublishRecord() {
  Record.GetControllerPolicy = ScriptedController;
  Record.GetPortPolicy = ScriptedPort;
  Record.GetDevicePolicy = ScriptedDevice;
  // Publishing twice adds no second record. The check on the handle also covers a record taken off
  // through Uninstall, which leaves RecordHandle set.
  if (RecordHandle == nullptr || InterfaceOn(RecordHandle, gUsbPolicyProtocolGuid) == nullptr) {
    RecordHandle = Firmware.AddProtocol(gUsbPolicyProtocolGuid, &Record);
  }
}

void World::WithdrawRecord() {
  // Does nothing when no record is published, so it can be called repeatedly. Clearing
  // RecordHandle makes the next PublishRecord start on a new handle.
  if (RecordHandle != nullptr && InterfaceOn(RecordHandle, gUsbPolicyProtocolGuid) != nullptr) {
    Firmware.RemoveProtocol(RecordHandle, gUsbPolicyProtocolGuid);
    RecordHandle = nullptr;
  }
}

// ---- The world ----

World::World()
    : Simulated(std::make_unique<Sim::Firmware>(Sim::Options{.DriverModel = true})),
      Outer(Current),
      Firmware(*Simulated) {
  // Outer took the previous Current in the initializer list; assigning it any earlier would lose
  // the world to return to.
  Current = this;
  Other.Binding = {ClassSupported, ClassStart, ClassStop, 0x10, nullptr, nullptr};
  Other.Names.GetDriverName = ClassName;
  Other.Handle = AddHandle();
  // The class driver opens protocols with DriverBindingHandle as agent, so this handle is also
  // what HeldBy must be given to find its holds.
  Other.Binding.ImageHandle = Other.Handle;
  Other.Binding.DriverBindingHandle = Other.Handle;
  Firmware.AddProtocol(gEfiComponentName2ProtocolGuid, &Other.Names, Other.Handle);
}

World::~World() {
  // Reset by hand because members are otherwise destroyed after this body; the outer firmware is
  // made current only once the inner one is gone.
  Simulated.reset();
  Current = Outer;
  if (Outer != nullptr) Sim::Firmware::Current = &Outer->Firmware;
}

void World::InstallClassDriver() { Firmware.AddProtocol(gEfiDriverBindingProtocolGuid, &Other.Binding, Other.Handle); }

EFI_HANDLE World::AddHandle() { return Firmware.AddProtocol(PlaceholderGuid, &Placeholder); }

void World::Install(EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID *Interface) {
  Firmware.AddProtocol(Protocol, Interface, Handle);
}

void World::Uninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol) { Firmware.RemoveProtocol(Handle, Protocol); }

VOID *World::InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  return Firmware.InterfaceOn(Handle, Protocol);
}

bool World::HeldBy(EFI_HANDLE Handle, const EFI_GUID &Protocol, EFI_HANDLE Agent) const {
  for (const Sim::Open &Open : Firmware.OpensOn(Handle)) {
    // A driver's own hold names the handle itself as controller, which leaves out opens made for
    // child handles. The attribute is tested as a bit, so BY_DRIVER combined with EXCLUSIVE counts
    // as well.
    if (SameGuid(Open.Protocol, Protocol) && Open.Agent == Agent && Open.Controller == Handle &&
        (Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      return true;
    }
  }
  return false;
}

EFI_HANDLE World::AddController(UINT8 Device, UINT8 Function) {
  // The objects are held through unique_ptr so that their addresses, which the firmware keeps,
  // survive growth of the vector.
  PciFunctions.push_back(std::make_unique<SimPciIo>());
  PciFunctions.back()->Device = Device;
  PciFunctions.back()->Function = Function;
  Paths.push_back(std::make_unique<PathBytes>());
  // Room to grow: tests edit paths in place, and the installed pointer must
  // stay the bytes'.
  Paths.back()->Bytes.reserve(256);
  Paths.back()->PciRoot().Pci(Device, Function).End();
  EFI_HANDLE Handle = Firmware.AddProtocol(gEfiDevicePathProtocolGuid, Paths.back()->Bytes.data());
  Firmware.AddProtocol(gEfiPciIoProtocolGuid, &PciFunctions.back()->Protocol, Handle);
  return Handle;
}

SimPciIo &World::PciOf(EFI_HANDLE Controller) {
  // Controller must carry a PCI I/O protocol that belongs to a SimPciIo, since the result is cast
  // and dereferenced directly.
  return *reinterpret_cast<SimPciIo *>(InterfaceOn(Controller, gEfiPciIoProtocolGuid));
}

PathBytes &World::PathOf(EFI_HANDLE Handle) {
  auto *Bytes = static_cast<UINT8 *>(InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
  for (const auto &Path : Paths) {
    // Matches by address, not content, so two handles with equal paths stay distinct. A handle
    // whose path was not built by this world ends in the abort below.
    if (Path->Bytes.data() == Bytes) return *Path;
  }
  std::abort();
}

EFI_HANDLE World::AddInterface(EFI_HANDLE Controller, std::vector<UINT8> Ports, UINT8 Interface, UINT16 VendorId,
                               UINT16 ProductId, UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
  const PathBytes &Parent = PathOf(Controller);
  Paths.push_back(std::make_unique<PathBytes>());
  PathBytes &Path = *Paths.back();
  Path.Bytes.reserve(256);
  // A controller made by AddController has 12 + 6 + 4 = 22 path bytes, so 18 are kept. They fit
  // the reserved space, and the buffer does not move as the nodes below are added.
  Path.Bytes.assign(Parent.Bytes.begin(), Parent.Bytes.end() - 4);  // without the end node
  for (UINTN Level = 0; Level < Ports.size(); ++Level) {
    // Hubs on the way get interface 0 and only the last node names the real one: ports {2, 1} with
    // interface 0 give Usb(2, 0) then Usb(1, 0), and {3} with interface 1 gives Usb(3, 1).
    Path.Usb(Ports[Level], Level + 1 == Ports.size() ? Interface : 0);
  }
  Path.End();
  UsbInterfaces.push_back(std::make_unique<SimUsbIo>());
  SimUsbIo &Io = *UsbInterfaces.back();
  Io.Device = DeviceDescriptor(VendorId, ProductId);
  Io.Interface = InterfaceDescriptor(Interface, Class, SubClass, Protocol);
  EFI_HANDLE Handle = Firmware.AddProtocol(gEfiDevicePathProtocolGuid, Path.Bytes.data());
  Firmware.AddProtocol(gEfiUsbIoProtocolGuid, &Io.Protocol, Handle);
  return Handle;
}

SimUsbIo &World::UsbOf(EFI_HANDLE Interface) {
  return *reinterpret_cast<SimUsbIo *>(InterfaceOn(Interface, gEfiUsbIoProtocolGuid));
}

EFI_STATUS World::Unplug(EFI_HANDLE Handle) {
  // Fetched first, because the handle no longer leads to it after the uninstall. The object itself
  // stays in UsbInterfaces, so its counters can still be read through a reference taken earlier.
  SimUsbIo &Io = UsbOf(Handle);
  // Cleared before the uninstall so that a control transfer made during it already fails. It stays
  // false even if the uninstall is refused.
  Io.Present = false;
  EFI_GUID Path = gEfiDevicePathProtocolGuid, Usb = gEfiUsbIoProtocolGuid;
  const EFI_TPL Old = Firmware.RaiseTpl(TPL_CALLBACK);
  const EFI_STATUS Status = Firmware.UninstallMultiple(
      Handle, {{&Path, InterfaceOn(Handle, gEfiDevicePathProtocolGuid)}, {&Usb, &Io.Protocol}});
  Firmware.RestoreTpl(Old);
  return Status;
}

// ---- The usual world ----

UsbTopology::UsbTopology() {
  World.PublishRecord();
  Xhci = World.AddController(0x14);
  Stick = World.AddInterface(Xhci, {0x00}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50);
  Hub = World.AddInterface(Xhci, {0x02}, 0, 0x0409, 0x005A, USB_CLASS_HUB, 0x00, 0x00);
  // The first port repeats the hub's own path, which is what places the keyboard behind it.
  Keyboard = World.AddInterface(Xhci, {0x02, 0x01}, 0, 0x0627, 0x0001, 0x03, 0x01, 0x01);
  // This interface and the next share port, vendor and product, and differ in interface number and
  // subclass: one device seen as two handles.
  AudioControl = World.AddInterface(Xhci, {0x03}, 0, 0x46F4, 0x0002, 0x01, 0x01, 0x00);
  AudioStream = World.AddInterface(Xhci, {0x03}, 1, 0x46F4, 0x0002, 0x01, 0x02, 0x00);
  Sata = World.AddController(0x1F, 2);
  // A new SimPciIo starts as an xHCI, so the class must be replaced, lowest byte first: AHCI
  // interface, SATA subclass, mass storage class.
  World.PciOf(Sata).ClassCode = {0x01, 0x06, 0x01};
}

UsbFilter::Decision UsbTopology::Decide(EFI_HANDLE Handle) {
  const UsbFilter::Firmware Firmware = {World.Services(), World.ImageHandle()};
  UsbFilter::Decision Made;
  // A handle without USB I/O is treated as a controller; if it has no PCI I/O either, Protocol is
  // null.
  const bool Interface = World.InterfaceOn(Handle, gEfiUsbIoProtocolGuid) != nullptr;
  VOID *Protocol = World.InterfaceOn(Handle, Interface ? gEfiUsbIoProtocolGuid : gEfiPciIoProtocolGuid);
  // The record is looked up on each call, so publishing or withdrawing it between two decisions
  // takes effect.
  UsbFilter::Decide(Firmware, Handle, Interface ? UsbFilter::HandleKind::Interface : UsbFilter::HandleKind::Controller,
                    Protocol, UsbFilter::LocateRecord(Firmware), Made);
  return Made;
}

std::vector<std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>> UsbTopology::PortsAsked() const {
  std::vector<std::array<UINT8, USB_POLICY_PORT_PATH_LENGTH>> Asked;
  for (const auto &Q : World.Script.Asked) {
    // Repeated questions are kept, so a test can check how often a path was asked as well as the
    // order.
    if (Q.Operation == 'P') Asked.push_back(Q.Path);
  }
  return Asked;
}

}  // namespace UsbWorld
