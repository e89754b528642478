/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* EFI_TCG2_PROTOCOL, as the TCG EFI Protocol Specification (TPM 2.0)
 * defines it, and the event types of the TCG PC Client Platform Firmware
 * Profile that this project logs. Only HashLogExtendEvent is called; the
 * other members are placeholders that keep the layout. */
#ifndef USB_POLICY_UEFI_TCG2_H_
#define USB_POLICY_UEFI_TCG2_H_

#include "uefi/UefiBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value is in uefi/Guids.txt. */
extern EFI_GUID gEfiTcg2ProtocolGuid;

typedef UINT32 TCG_PCRINDEX;
typedef UINT32 TCG_EVENTTYPE;

/* PC Client Platform Firmware Profile: the event type of platform
 * configuration data, which goes to PCR 1. */
#define EV_PLATFORM_CONFIG_FLAGS ((TCG_EVENTTYPE)0x0000000A)

#define EFI_TCG2_EVENT_HEADER_VERSION 1
/* HashLogExtendEvent flags. */
#define EFI_TCG2_EXTEND_ONLY 0x0000000000000001ULL
#define PE_COFF_IMAGE 0x0000000000000010ULL
#define EFI_TCG2_MAX_PCR_INDEX 23

/* Both structures are byte-packed. */
#pragma pack(push, 1)
typedef struct {
  UINT32 HeaderSize; /* of this header: 14 */
  UINT16 HeaderVersion;
  TCG_PCRINDEX PCRIndex;
  TCG_EVENTTYPE EventType;
} EFI_TCG2_EVENT_HEADER;

/* Size counts the whole structure: Size itself, the header and the event
 * data that follows it. */
typedef struct {
  UINT32 Size;
  EFI_TCG2_EVENT_HEADER Header;
  /* UINT8 Event[]; */
} EFI_TCG2_EVENT;
#pragma pack(pop)

typedef struct tdEFI_TCG2_PROTOCOL EFI_TCG2_PROTOCOL;

/* Hashes DataToHashLen bytes at DataToHash with every active PCR bank's
 * algorithm, extends the event's PCR with the digests and logs the event
 * with them (only the extension with EFI_TCG2_EXTEND_ONLY). */
typedef EFI_STATUS(EFIAPI *EFI_TCG2_HASH_LOG_EXTEND_EVENT)(EFI_TCG2_PROTOCOL *This, UINT64 Flags,
                                                           EFI_PHYSICAL_ADDRESS DataToHash, UINT64 DataToHashLen,
                                                           EFI_TCG2_EVENT *EfiTcgEvent);

struct tdEFI_TCG2_PROTOCOL {
  VOID *GetCapability;
  VOID *GetEventLog;
  EFI_TCG2_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
  VOID *SubmitCommand;
  VOID *GetActivePcrBanks;
  VOID *SetActivePcrBanks;
  VOID *GetResultOfSetActivePcrBanks;
};

#ifdef __cplusplus
}
#endif

EFI_STATIC_ASSERT(sizeof(EFI_TCG2_EVENT_HEADER) == 14, "EFI_TCG2_EVENT_HEADER size");
EFI_STATIC_ASSERT(sizeof(EFI_TCG2_EVENT) == 18, "EFI_TCG2_EVENT size, without its event data");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_TCG2_EVENT, Header) == 4, "EFI_TCG2_EVENT.Header offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_TCG2_EVENT_HEADER, PCRIndex) == 6, "EFI_TCG2_EVENT_HEADER.PCRIndex offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_TCG2_EVENT_HEADER, EventType) == 10, "EFI_TCG2_EVENT_HEADER.EventType offset");
EFI_STATIC_ASSERT(EFI_OFFSET_OF(EFI_TCG2_PROTOCOL, HashLogExtendEvent) == 16, "EFI_TCG2_PROTOCOL slot");
EFI_STATIC_ASSERT(sizeof(EFI_TCG2_PROTOCOL) == 56, "EFI_TCG2_PROTOCOL size");

#endif /* USB_POLICY_UEFI_TCG2_H_ */
