/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The layouts of a firmware volume as it lies in flash: the volume header
 * with its block map and extended header, the firmware file system's file
 * headers (FFS2 and FFS3, whose large files carry a 64-bit size) and the
 * sections inside files. Written from the PI specification (volume 3,
 * firmware storage); every structure is byte-packed as the PI specification
 * lays it out. The host inspector reads these from images it does not trust:
 * it reads each field at its offset and never casts the bytes. */
#ifndef USB_POLICY_UEFI_FIRMWARE_FILE_SYSTEM_H_
#define USB_POLICY_UEFI_FIRMWARE_FILE_SYSTEM_H_

#include "uefi/FirmwareVolume.h" /* the file and section type codes */

#ifdef __cplusplus
extern "C" {
#endif

/* The file systems of files in a volume: FFS2, and FFS3 (which adds large
 * files). */
extern EFI_GUID gEfiFirmwareFileSystem2Guid;
extern EFI_GUID gEfiFirmwareFileSystem3Guid;
/* A GUID-defined section whose data is an LZMA stream (5 property bytes, the
 * 64-bit uncompressed size, then the compressed data). */
extern EFI_GUID gLzmaCustomDecompressGuid;

#pragma pack(push, 1)

/* ---- Volume ---- */

#define EFI_FVH_SIGNATURE 0x4856465FU /* "_FVH" */
#define EFI_FVH_REVISION 0x02
#define EFI_FVB2_ERASE_POLARITY 0x00000800U

typedef struct {
  UINT32 NumBlocks;
  UINT32 Length;
} EFI_FV_BLOCK_MAP_ENTRY;

typedef struct {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  UINT32 Attributes;
  UINT16 HeaderLength; /* with the block map and its terminating entry */
  UINT16 Checksum;     /* the header's 16-bit words sum to 0 */
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1]; /* ... up to an entry {0, 0} */
} EFI_FIRMWARE_VOLUME_HEADER;

typedef struct {
  EFI_GUID FvName;
  UINT32 ExtHeaderSize;
} EFI_FIRMWARE_VOLUME_EXT_HEADER;

/* ---- Files ---- */

typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;

#define EFI_FV_FILETYPE_RAW 0x01
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_MM_CORE_STANDALONE 0x0F
#define EFI_FV_FILETYPE_FFS_PAD 0xF0

#define FFS_ATTRIB_LARGE_FILE 0x01
#define FFS_ATTRIB_DATA_ALIGNMENT_2 0x02
#define FFS_ATTRIB_FIXED 0x04
#define FFS_ATTRIB_DATA_ALIGNMENT 0x38
#define FFS_ATTRIB_CHECKSUM 0x40

/* The file checksum when FFS_ATTRIB_CHECKSUM is clear. */
#define FFS_FIXED_CHECKSUM 0xAA

/* State bits, set in this order as a file is written (inverted in a volume
 * whose erase polarity is 1); the highest bit set is the file's state. */
#define EFI_FILE_HEADER_CONSTRUCTION 0x01
#define EFI_FILE_HEADER_VALID 0x02
#define EFI_FILE_DATA_VALID 0x04
#define EFI_FILE_MARKED_FOR_UPDATE 0x08
#define EFI_FILE_DELETED 0x10
#define EFI_FILE_HEADER_INVALID 0x20

typedef struct {
  EFI_GUID Name;
  UINT8 HeaderChecksum; /* the header sums to 0, State and FileChecksum taken as 0 */
  UINT8 FileChecksum;   /* the data sum to 0 with it, or FFS_FIXED_CHECKSUM */
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3]; /* of the whole file, header included */
  EFI_FFS_FILE_STATE State;
} EFI_FFS_FILE_HEADER;

/* An FFS3 large file (FFS_ATTRIB_LARGE_FILE): Size is 0, ExtendedSize holds
 * the size. */
typedef struct {
  EFI_FFS_FILE_HEADER Header;
  UINT64 ExtendedSize;
} EFI_FFS_FILE_HEADER2;

/* ---- Sections ---- */

#define EFI_SECTION_COMPRESSION 0x01
#define EFI_SECTION_GUID_DEFINED 0x02
#define EFI_SECTION_DISPOSABLE 0x03
#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_TE 0x12
#define EFI_SECTION_VERSION 0x14
#define EFI_SECTION_USER_INTERFACE 0x15
#define EFI_SECTION_FIRMWARE_VOLUME_IMAGE 0x17
#define EFI_SECTION_RAW 0x19

/* Size 0xFFFFFF: the section has the large header, with ExtendedSize. */
#define EFI_SECTION_SIZE_IN_EXTENSION 0xFFFFFFU

typedef struct {
  UINT8 Size[3];
  EFI_SECTION_TYPE Type;
} EFI_COMMON_SECTION_HEADER;

typedef struct {
  UINT8 Size[3];
  EFI_SECTION_TYPE Type;
  UINT32 ExtendedSize;
} EFI_COMMON_SECTION_HEADER2;

#define EFI_NOT_COMPRESSED 0x00
#define EFI_STANDARD_COMPRESSION 0x01

/* The header fields after the common header (4 bytes, or 8 for a large
 * section). */
typedef struct {
  UINT32 UncompressedLength;
  UINT8 CompressionType;
} EFI_COMPRESSION_SECTION_FIELDS;

#define EFI_GUIDED_SECTION_PROCESSING_REQUIRED 0x01
#define EFI_GUIDED_SECTION_AUTH_STATUS_VALID 0x02

typedef struct {
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset; /* from the start of the section */
  UINT16 Attributes;
} EFI_GUID_DEFINED_SECTION_FIELDS;

typedef struct {
  UINT16 BuildNumber;
  /* CHAR16 VersionString[], NUL-terminated */
} EFI_VERSION_SECTION_FIELDS;

#pragma pack(pop)

#ifdef __cplusplus
}
#endif

EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid, 16);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, FvLength, 32);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, Signature, 40);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, Attributes, 44);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength, 48);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, Checksum, 50);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset, 52);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, Revision, 55);
EFI_ASSERT_OFFSET(EFI_FIRMWARE_VOLUME_HEADER, BlockMap, 56);
EFI_STATIC_ASSERT(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64, "EFI_FIRMWARE_VOLUME_HEADER size");
EFI_STATIC_ASSERT(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "EFI_FIRMWARE_VOLUME_EXT_HEADER size");
EFI_ASSERT_OFFSET(EFI_FFS_FILE_HEADER, HeaderChecksum, 16);
EFI_ASSERT_OFFSET(EFI_FFS_FILE_HEADER, Type, 18);
EFI_ASSERT_OFFSET(EFI_FFS_FILE_HEADER, Attributes, 19);
EFI_ASSERT_OFFSET(EFI_FFS_FILE_HEADER, Size, 20);
EFI_ASSERT_OFFSET(EFI_FFS_FILE_HEADER, State, 23);
EFI_STATIC_ASSERT(sizeof(EFI_FFS_FILE_HEADER) == 24, "EFI_FFS_FILE_HEADER size");
EFI_ASSERT_OFFSET(EFI_FFS_FILE_HEADER2, ExtendedSize, 24);
EFI_STATIC_ASSERT(sizeof(EFI_FFS_FILE_HEADER2) == 32, "EFI_FFS_FILE_HEADER2 size");
EFI_STATIC_ASSERT(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "EFI_COMMON_SECTION_HEADER size");
EFI_STATIC_ASSERT(sizeof(EFI_COMMON_SECTION_HEADER2) == 8, "EFI_COMMON_SECTION_HEADER2 size");
EFI_STATIC_ASSERT(sizeof(EFI_COMPRESSION_SECTION_FIELDS) == 5, "EFI_COMPRESSION_SECTION fields");
EFI_ASSERT_OFFSET(EFI_GUID_DEFINED_SECTION_FIELDS, DataOffset, 16);
EFI_STATIC_ASSERT(sizeof(EFI_GUID_DEFINED_SECTION_FIELDS) == 20, "EFI_GUID_DEFINED_SECTION fields");

#endif /* USB_POLICY_UEFI_FIRMWARE_FILE_SYSTEM_H_ */
