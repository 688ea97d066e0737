/*
 * sfx_config.h -- the configuration record that the builder fills into a
 * copy of the program, and its flag word.
 *
 * The record is a file format: 58 bytes, little-endian, packed.  It lives in
 * the program's initialised data and is found in the file by its 8-byte
 * signature, which occurs in the program image only in the record itself.
 * The program reads it through a volatile object, because its values are
 * patched into the file after linking and must never be folded as constants.
 */
#ifndef STARTUP_SFX_CONFIG_H
#define STARTUP_SFX_CONFIG_H

#include <stddef.h>

#include "platform/platform.h"

#define SFX_SIGNATURE_SIZE 8
#define SFX_CONFIG_SIZE 58

#pragma pack(push, 1)
typedef struct SfxConfig {
    BYTE signature[SFX_SIGNATURE_SIZE]; /*  0: "QZT" 01 "sfx" 02 */
    DWORD stubCrc;                      /*  8: CRC-32 of the file before the archive, this field 0; 0 = no test */
    DWORD archiveStart;                 /* 12: file offset of the first archive byte */
    DWORD settingsOffset;               /* 16: file offset of the SettingsBlock; 0 = none */
    DWORD endRecordOffset;              /* 20: file offset of the end-of-central-directory record; 0 = no test */
    DWORD totalSize;                    /* 24: sum of the uncompressed sizes of all entries */
    DWORD flags;                        /* 28: SFXF_* bits */
    BYTE reserved1[10];                 /* 32 */
    WORD completeMarker;                /* 42: 0 = the builder did not finish the file */
    BYTE reserved2[10];                 /* 44 */
    DWORD entryPointRva;                /* 54: AddressOfEntryPoint the PE header must hold */
} SfxConfig;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SfxConfig) == SFX_CONFIG_SIZE, "SfxConfig is a 58-byte file format");
static_assert(offsetof(SfxConfig, completeMarker) == 42, "completeMarker at 42");
static_assert(offsetof(SfxConfig, entryPointRva) == 54, "entryPointRva at 54");
#endif

/* SfxFlags: bits of SfxConfig.flags.  Every other bit is reserved and ignored. */
#define SFXF_OVERWRITE 0x2u
#define SFXF_CUSTOM_TITLE 0x10u
#define SFXF_ASK_PASSWORD 0x100u
#define SFXF_AUTO 0x200u
#define SFXF_CRC_SKIP_HEADERS 0x800u
#define SFXF_MULTI_DISK 0x1000u
#define SFXF_CRC_SKIP_SIGNING 0x2000u /* stub CRC takes the PE checksum and certificate entry as 0 */
#define SFXF_SEGMENTS_EXE 0x8000u
#define SFXF_SETUP_TITLE 0x40000u
#define SFXF_INTRO_ASK 0x80000u
#define SFXF_INTRO_OKCANCEL 0x100000u

/* Where the stub CRC starts under SFXF_CRC_SKIP_HEADERS: e_lfanew + 248,
 * past the PE signature, the file header and the 224-byte optional header. */
#define PE_LFANEW_OFFSET 60
#define PE_NT_HEADERS_SIZE 248
#define PE_ENTRY_POINT_OFFSET 40 /* AddressOfEntryPoint within the NT headers */

/* The two header fields that signing the file writes, within the NT headers:
 * the optional header's CheckSum and the certificate-table entry (data
 * directory 4, address and size).  Under SFXF_CRC_SKIP_SIGNING the stub CRC
 * takes them as 0 and covers every other byte. */
#define PE_CHECKSUM_OFFSET 88
#define PE_CHECKSUM_SIZE 4
#define PE_CERTIFICATE_ENTRY_OFFSET 152
#define PE_CERTIFICATE_ENTRY_SIZE 8

/* The record as patched by the builder.  Defined in startup/sfx_config.cpp. */
extern volatile SfxConfig sfxConfig;

#endif
