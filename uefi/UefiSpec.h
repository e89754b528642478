/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The EFI system table, boot services and runtime services.
 *
 * Written from the UEFI specification (chapter 4, EFI System Table, and the
 * service chapters 7 and 8). Every member sits at the offset the UEFI specification
 * defines; members this project never calls are kept as untyped placeholders
 * so that the layout holds. */
#ifndef USB_POLICY_UEFI_SPEC_H_
#define USB_POLICY_UEFI_SPEC_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Both service tables and the system table embed this as their first member. Its size, 8 + 4 * 4 =
   24 bytes with no padding, is therefore the offset of the first member after it in each. */
typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  /* Covers HeaderSize bytes of the table, computed with this field set to zero. Code that replaces
     a pointer in a table has to recompute it, or the checksum no longer matches. */
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

/* Task priority levels. */
#define TPL_APPLICATION 4
/* A higher number preempts a lower one, so a notify function at TPL_CALLBACK interrupts code at
   TPL_APPLICATION but waits for code already at TPL_CALLBACK or above. */
#define TPL_CALLBACK 8
#define TPL_NOTIFY 16
#define TPL_HIGH_LEVEL 31

/* Event types. */
#define EVT_TIMER 0x80000000U
#define EVT_RUNTIME 0x40000000U
#define EVT_NOTIFY_WAIT 0x00000100U
#define EVT_NOTIFY_SIGNAL 0x00000200U
/* This and the next value are complete event types: 0x201 already contains EVT_NOTIFY_SIGNAL
   (0x200), and 0x60000202 contains both that bit and EVT_RUNTIME (0x40000000). */
#define EVT_SIGNAL_EXIT_BOOT_SERVICES 0x00000201U
#define EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE 0x60000202U

/* Context is the NotifyContext pointer given when the event was created, so what it points to must
   stay valid until the event is closed. */
typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

typedef enum { EFI_NATIVE_INTERFACE = 0 } EFI_INTERFACE_TYPE;
/* The value decides which other arguments of the handle searches count: ByProtocol uses Protocol,
   ByRegisterNotify uses SearchKey (the registration from RegisterProtocolNotify), and AllHandles
   uses neither. */
typedef enum { AllHandles = 0, ByRegisterNotify = 1, ByProtocol = 2 } EFI_LOCATE_SEARCH_TYPE;
/* The value also decides what *Memory means on entry to AllocatePages: nothing for
   AllocateAnyPages, the highest acceptable address for AllocateMaxAddress, the exact address
   wanted for AllocateAddress. */
typedef enum { AllocateAnyPages = 0, AllocateMaxAddress = 1, AllocateAddress = 2 } EFI_ALLOCATE_TYPE;

/* The numbers between EfiConventionalMemory (7) and EfiMaxMemoryType (16) have no name here but
   can still appear in a memory map, so code that sorts descriptors by type needs a default case. */
typedef enum {
  EfiReservedMemoryType = 0,
  EfiLoaderCode = 1,
  EfiLoaderData = 2,
  EfiBootServicesCode = 3,
  EfiBootServicesData = 4,
  EfiRuntimeServicesCode = 5,
  /* Stays allocated after ExitBootServices, unlike EfiBootServicesData. Whatever a runtime driver
     still reads or writes then must come from this type. */
  EfiRuntimeServicesData = 6,
  EfiConventionalMemory = 7,
  EfiMaxMemoryType = 16
} EFI_MEMORY_TYPE;

typedef enum { EfiResetCold = 0, EfiResetWarm = 1, EfiResetShutdown = 2 } EFI_RESET_TYPE;

/* The 32-bit Type is followed by four padding bytes, which puts PhysicalStart at 8 and makes the
   size 8 + 4 * 8 = 40. Walk a memory map by the DescriptorSize that GetMemoryMap returns, not by
   this size, because firmware may use larger descriptors. */
typedef struct {
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  /* Counts 4 KiB pages whatever the processor's page size: 3 means 12288 bytes. */
  UINT64 NumberOfPages;
  UINT64 Attribute;
} EFI_MEMORY_DESCRIPTOR;

/* Bit 63 of Attribute: the region needs a virtual mapping when the operating system calls
   SetVirtualAddressMap. */
#define EFI_MEMORY_RUNTIME 0x8000000000000000ULL
#define EFI_MEMORY_DESCRIPTOR_VERSION 1

/* ConvertPointer dispositions. */
#define EFI_OPTIONAL_PTR 0x00000001U

/* Variable attributes. */
#define EFI_VARIABLE_NON_VOLATILE 0x00000001U
#define EFI_VARIABLE_BOOTSERVICE_ACCESS 0x00000002U
/* Valid only together with EFI_VARIABLE_BOOTSERVICE_ACCESS, giving 0x2 | 0x4 = 0x6, or 0x7 for a
   variable that is non-volatile as well. */
#define EFI_VARIABLE_RUNTIME_ACCESS 0x00000004U

/* OpenProtocol attributes. */
#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL 0x00000001U
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL 0x00000002U
/* Only asks whether the protocol is present: OpenProtocol does not return an interface, and its
   Interface argument may be NULL. */
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL 0x00000004U
#define EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER 0x00000008U
#define EFI_OPEN_PROTOCOL_BY_DRIVER 0x00000010U
/* Makes the firmware try to disconnect drivers that hold the protocol BY_DRIVER, so opening with
   it can stop a working device's driver. Combined with BY_DRIVER it is 0x30. */
#define EFI_OPEN_PROTOCOL_EXCLUSIVE 0x00000020U

/* One agent's use of a protocol on a handle, as OpenProtocolInformation
 * reports it. */
typedef struct {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  /* Counts the opens that share this entry's agent, controller and attributes; opens that differ
     in one of these get an entry of their own. */
  UINT32 OpenCount;
} EFI_OPEN_PROTOCOL_INFORMATION_ENTRY;

/* Left incomplete, so code using this header can pass device path pointers along but cannot read a
   node or take the type's size. */
typedef struct _EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH_PROTOCOL;

/* Returns the level in force before the call. Keep it and hand it to RestoreTPL, in reverse order
   when raises are nested. */
typedef EFI_TPL(EFIAPI *EFI_RAISE_TPL)(EFI_TPL NewTpl);
typedef VOID(EFIAPI *EFI_RESTORE_TPL)(EFI_TPL OldTpl);
/* Takes pages, not bytes: 5000 bytes need 2 pages. FreePages must be given a page count as well,
   since it is not looked up from the address. */
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_PAGES)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                               EFI_PHYSICAL_ADDRESS *Memory);
typedef EFI_STATUS(EFIAPI *EFI_FREE_PAGES)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
/* With too small a buffer it returns EFI_BUFFER_TOO_SMALL and stores the size needed. Allocating
   that buffer can itself add descriptors, so ask for some extra room before the second call.
   MapKey identifies this state of the map for ExitBootServices. */
typedef EFI_STATUS(EFIAPI *EFI_GET_MEMORY_MAP)(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                               UINTN *DescriptorSize, UINT32 *DescriptorVersion);
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_POOL)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FREE_POOL)(VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                             VOID *NotifyContext, EFI_EVENT *Event);
typedef EFI_STATUS(EFIAPI *EFI_SIGNAL_EVENT)(EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_EVENT)(EFI_EVENT Event);
/* If *Handle is NULL, a new handle is created and stored there; otherwise the protocol is added to
   the existing handle. Initialise the variable, since a stray value would be taken for a handle. */
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                                           EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_REINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                                             VOID *NewInterface);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
/* Leaves nothing to close, but the firmware cannot tell the caller when the interface goes away;
   OpenProtocol with an agent handle records the use. */
typedef EFI_STATUS(EFIAPI *EFI_HANDLE_PROTOCOL)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
/* BufferSize is in bytes, not handles: room for 5 handles is 40. LocateHandleBuffer reports a
   handle count instead. */
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE)(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                              UINTN *BufferSize, EFI_HANDLE *Buffer);
/* EFI_SECURITY_VIOLATION is a special failure: the image is loaded and *ImageHandle is valid, but
   it may not be started, so the caller still has to unload it. */
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_LOAD)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                           EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer, UINTN SourceSize,
                                           EFI_HANDLE *ImageHandle);
/* ExitData, when the image supplies it, is a pool buffer that the caller must release with
   FreePool. */
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_START)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
typedef EFI_STATUS(EFIAPI *EFI_EXIT)(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                                     CHAR16 *ExitData);
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_UNLOAD)(EFI_HANDLE ImageHandle);
/* Fails with EFI_INVALID_PARAMETER if the memory map has changed since MapKey was obtained. Fetch
   the map again and retry, with no allocation in between. */
typedef EFI_STATUS(EFIAPI *EFI_EXIT_BOOT_SERVICES)(EFI_HANDLE ImageHandle, UINTN MapKey);
typedef EFI_STATUS(EFIAPI *EFI_STALL)(UINTN Microseconds);
/* Timeout is in seconds, unlike Stall's microseconds, and 0 turns the watchdog off. */
typedef EFI_STATUS(EFIAPI *EFI_SET_WATCHDOG_TIMER)(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                                   CHAR16 *WatchdogData);
typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                              EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes);
/* The agent and controller handles must equal those passed to OpenProtocol, or the open is not
   found and stays recorded. */
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_PROTOCOL)(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                               EFI_HANDLE ControllerHandle);
/* The entries arrive in one pool buffer that the caller frees with FreePool. */
typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL_INFORMATION)(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                                          UINTN *EntryCount);
/* DriverImageHandle is a list of handles ended by a NULL entry, or NULL for no preference.
   DisconnectController takes a single handle in the same position. */
typedef EFI_STATUS(EFIAPI *EFI_CONNECT_CONTROLLER)(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                                   EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
typedef EFI_STATUS(EFIAPI *EFI_DISCONNECT_CONTROLLER)(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                                      EFI_HANDLE ChildHandle);
/* Moves *DevicePath forward to the part that the found device does not cover. Pass a copy of the
   pointer if the start of the path is needed later, for example to free it. */
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_DEVICE_PATH)(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                   EFI_HANDLE *Device);
/* Allocates the array itself, and the caller frees it with FreePool. */
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE_BUFFER)(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                                     VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_PROTOCOL)(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
/* The event fires for later installations, so a protocol that is already present must be looked
   for separately, for instance by signalling the event once after registering. */
typedef EFI_STATUS(EFIAPI *EFI_REGISTER_PROTOCOL_NOTIFY)(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
/* Pairs of (EFI_GUID *, VOID *) after Handle, ended by a NULL GUID pointer;
 * all are installed (or uninstalled), or none. */
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES)(EFI_HANDLE *Handle, ...);
/* Takes the handle itself, where the install call takes its address. The arguments are variadic,
   so the compiler checks neither mistake; end the list with a null pointer, as a plain 0 is passed
   as a 32-bit int. */
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES)(EFI_HANDLE Handle, ...);
typedef VOID(EFIAPI *EFI_COPY_MEM)(VOID *Destination, VOID *Source, UINTN Length);
/* Size comes before Value, the reverse of the C library's memset. */
typedef VOID(EFIAPI *EFI_SET_MEM)(VOID *Buffer, UINTN Size, UINT8 Value);
/* With a NULL EventGroup it acts like CreateEvent. With a group such as gEfiEventReadyToBootGuid,
   signalling one event of the group signals them all. */
typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT_EX)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                                const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                                EFI_EVENT *Event);

#define EFI_BOOT_SERVICES_SIGNATURE 0x56524553544f4f42ULL

/* Order is the binary interface here: the member at index n sits at 24 + 8 * n, so CloseEvent,
   index 11, is at 112. Giving a VOID * placeholder its function type moves nothing; adding,
   dropping or swapping members does. */
typedef struct {
  EFI_TABLE_HEADER Hdr;
  EFI_RAISE_TPL RaiseTPL;
  EFI_RESTORE_TPL RestoreTPL;
  EFI_ALLOCATE_PAGES AllocatePages;
  EFI_FREE_PAGES FreePages;
  EFI_GET_MEMORY_MAP GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  EFI_CREATE_EVENT CreateEvent;
  VOID *SetTimer;
  VOID *WaitForEvent;
  EFI_SIGNAL_EVENT SignalEvent;
  EFI_CLOSE_EVENT CloseEvent;
  VOID *CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  EFI_REINSTALL_PROTOCOL_INTERFACE ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  /* Unused but still a slot: without it RegisterProtocolNotify would move from 168 to 160, and
     every later call would reach the wrong service. */
  VOID *Reserved;
  EFI_REGISTER_PROTOCOL_NOTIFY RegisterProtocolNotify;
  EFI_LOCATE_HANDLE LocateHandle;
  EFI_LOCATE_DEVICE_PATH LocateDevicePath;
  VOID *InstallConfigurationTable;
  EFI_IMAGE_LOAD LoadImage;
  EFI_IMAGE_START StartImage;
  EFI_EXIT Exit;
  EFI_IMAGE_UNLOAD UnloadImage;
  EFI_EXIT_BOOT_SERVICES ExitBootServices;
  VOID *GetNextMonotonicCount;
  EFI_STALL Stall;
  EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;
  EFI_CONNECT_CONTROLLER ConnectController;
  EFI_DISCONNECT_CONTROLLER DisconnectController;
  EFI_OPEN_PROTOCOL OpenProtocol;
  EFI_CLOSE_PROTOCOL CloseProtocol;
  EFI_OPEN_PROTOCOL_INFORMATION OpenProtocolInformation;
  VOID *ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES InstallMultipleProtocolInterfaces;
  EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES UninstallMultipleProtocolInterfaces;
  VOID *CalculateCrc32;
  EFI_COPY_MEM CopyMem;
  EFI_SET_MEM SetMem;
  EFI_CREATE_EVENT_EX CreateEventEx;
} EFI_BOOT_SERVICES;

typedef EFI_STATUS(EFIAPI *EFI_SET_VIRTUAL_ADDRESS_MAP)(UINTN MemoryMapSize, UINTN DescriptorSize,
                                                        UINT32 DescriptorVersion, EFI_MEMORY_DESCRIPTOR *VirtualMap);
/* Address points to the pointer to convert, which is rewritten in place. It works only while
   SetVirtualAddressMap is in progress, and a NULL pointer is accepted only with EFI_OPTIONAL_PTR. */
typedef EFI_STATUS(EFIAPI *EFI_CONVERT_POINTER)(UINTN DebugDisposition, VOID **Address);
/* DataSize holds the buffer's capacity in bytes on entry and the variable's size on return. If the
   buffer is too small, the result is EFI_BUFFER_TOO_SMALL with the size needed. */
typedef EFI_STATUS(EFIAPI *EFI_GET_VARIABLE)(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes,
                                             UINTN *DataSize, VOID *Data);
/* A DataSize of 0 deletes the variable, so an empty value cannot be stored. */
typedef EFI_STATUS(EFIAPI *EFI_SET_VARIABLE)(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes,
                                             UINTN DataSize, VOID *Data);
typedef VOID(EFIAPI *EFI_RESET_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                                       VOID *ResetData);

#define EFI_RUNTIME_SERVICES_SIGNATURE 0x56524553544e5552ULL

typedef struct {
  EFI_TABLE_HEADER Hdr;
  VOID *GetTime;
  VOID *SetTime;
  VOID *GetWakeupTime;
  VOID *SetWakeupTime;
  EFI_SET_VIRTUAL_ADDRESS_MAP SetVirtualAddressMap;
  EFI_CONVERT_POINTER ConvertPointer;
  EFI_GET_VARIABLE GetVariable;
  VOID *GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;
  VOID *GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;
  VOID *UpdateCapsule;
  VOID *QueryCapsuleCapabilities;
  VOID *QueryVariableInfo;
} EFI_RUNTIME_SERVICES;

/* An entry is found by comparing VendorGuid across the system table's NumberOfTableEntries
   entries; the array has no end marker. */
typedef struct {
  EFI_GUID VendorGuid;
  VOID *VendorTable;
} EFI_CONFIGURATION_TABLE;

/* The event group that the boot manager signals just before it starts a
 * boot option (CreateEventEx with this group). The value is in
 * uefi/Guids.txt. */
extern EFI_GUID gEfiEventReadyToBootGuid;

typedef struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
/* String ends with a zero CHAR16 and is not const, so a u"..." literal needs a cast in C++. A new
   line takes both a carriage return and a line feed. */
typedef EFI_STATUS(EFIAPI *EFI_TEXT_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);

/* Only OutputString is called; the other members are placeholders. */
struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  VOID *Reset;
  EFI_TEXT_STRING OutputString;
  VOID *TestString;
  VOID *QueryMode;
  VOID *SetMode;
  VOID *SetAttribute;
  VOID *ClearScreen;
  VOID *SetCursorPosition;
  VOID *EnableCursor;
  VOID *Mode;
};

#define EFI_SYSTEM_TABLE_SIGNATURE 0x5453595320494249ULL

typedef struct {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  /* Four padding bytes follow, because the next handle needs 8-byte alignment: 32 + 4 + 4 = 40. */
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  VOID *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  /* Not usable once ExitBootServices has succeeded; from then on only RuntimeServices may be
     called. */
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
} EFI_SYSTEM_TABLE;

typedef EFI_STATUS(EFIAPI *EFI_IMAGE_ENTRY_POINT)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#ifdef __cplusplus
}
#endif

/* The # operator turns the arguments into text, so a failed check on ConOut reads
   "EFI_SYSTEM_TABLE.ConOut offset". Other protocol headers that include this one can use it too. */
#define EFI_ASSERT_OFFSET(Type, Field, Offset) \
  EFI_STATIC_ASSERT(EFI_OFFSET_OF(Type, Field) == (Offset), #Type "." #Field " offset")

EFI_STATIC_ASSERT(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER size");
EFI_STATIC_ASSERT(sizeof(EFI_MEMORY_DESCRIPTOR) == 40, "EFI_MEMORY_DESCRIPTOR size");
EFI_ASSERT_OFFSET(EFI_MEMORY_DESCRIPTOR, PhysicalStart, 8);
EFI_ASSERT_OFFSET(EFI_MEMORY_DESCRIPTOR, Attribute, 32);
EFI_STATIC_ASSERT(sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY) == 24, "EFI_OPEN_PROTOCOL_INFORMATION_ENTRY size");
EFI_ASSERT_OFFSET(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY, Attributes, 16);
EFI_ASSERT_OFFSET(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY, OpenCount, 20);
/* These enums are passed to firmware by value, so their width is part of the interface. */
EFI_STATIC_ASSERT(sizeof(EFI_INTERFACE_TYPE) == 4 && sizeof(EFI_LOCATE_SEARCH_TYPE) == 4, "enums are 32-bit");

EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, RaiseTPL, 24);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, GetMemoryMap, 56);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, AllocatePool, 64);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, CreateEvent, 80);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, SignalEvent, 104);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, CloseEvent, 112);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, InstallProtocolInterface, 128);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, ReinstallProtocolInterface, 136);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, UninstallProtocolInterface, 144);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, HandleProtocol, 152);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, RegisterProtocolNotify, 168);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, LocateHandle, 176);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, LocateDevicePath, 184);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, LoadImage, 200);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, StartImage, 208);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, UnloadImage, 224);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, ExitBootServices, 232);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, Stall, 248);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, SetWatchdogTimer, 256);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, ConnectController, 264);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, DisconnectController, 272);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, OpenProtocol, 280);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, CloseProtocol, 288);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, OpenProtocolInformation, 296);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, LocateHandleBuffer, 312);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, LocateProtocol, 320);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, InstallMultipleProtocolInterfaces, 328);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, UninstallMultipleProtocolInterfaces, 336);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, CopyMem, 352);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, SetMem, 360);
EFI_ASSERT_OFFSET(EFI_BOOT_SERVICES, CreateEventEx, 368);
/* 24 + 44 * 8 = 376. The total also catches a member added or lost where no single offset is
   checked. */
EFI_STATIC_ASSERT(sizeof(EFI_BOOT_SERVICES) == 376, "EFI_BOOT_SERVICES size");

EFI_ASSERT_OFFSET(EFI_RUNTIME_SERVICES, SetVirtualAddressMap, 56);
EFI_ASSERT_OFFSET(EFI_RUNTIME_SERVICES, ConvertPointer, 64);
EFI_ASSERT_OFFSET(EFI_RUNTIME_SERVICES, GetVariable, 72);
EFI_ASSERT_OFFSET(EFI_RUNTIME_SERVICES, SetVariable, 88);
EFI_ASSERT_OFFSET(EFI_RUNTIME_SERVICES, ResetSystem, 104);
/* 24 + 14 * 8 = 136, which covers the placeholders after ResetSystem too. */
EFI_STATIC_ASSERT(sizeof(EFI_RUNTIME_SERVICES) == 136, "EFI_RUNTIME_SERVICES size");

EFI_ASSERT_OFFSET(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString, 8);

EFI_ASSERT_OFFSET(EFI_SYSTEM_TABLE, FirmwareVendor, 24);
EFI_ASSERT_OFFSET(EFI_SYSTEM_TABLE, FirmwareRevision, 32);
EFI_ASSERT_OFFSET(EFI_SYSTEM_TABLE, ConsoleInHandle, 40);
EFI_ASSERT_OFFSET(EFI_SYSTEM_TABLE, ConOut, 64);
EFI_ASSERT_OFFSET(EFI_SYSTEM_TABLE, RuntimeServices, 88);
EFI_ASSERT_OFFSET(EFI_SYSTEM_TABLE, BootServices, 96);
EFI_ASSERT_OFFSET(EFI_SYSTEM_TABLE, NumberOfTableEntries, 104);
EFI_ASSERT_OFFSET(EFI_SYSTEM_TABLE, ConfigurationTable, 112);
EFI_STATIC_ASSERT(sizeof(EFI_SYSTEM_TABLE) == 120, "EFI_SYSTEM_TABLE size");
EFI_STATIC_ASSERT(sizeof(EFI_CONFIGURATION_TABLE) == 24, "EFI_CONFIGURATION_TABLE size");

#endif /* USB_POLICY_UEFI_SPEC_H_ */
