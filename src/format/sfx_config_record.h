/*
 * sfx_config_record.h -- the configuration record that the builder fills
 * into a copy of the program, and its flag word.
 *
 * The record is a file format: 58 bytes, little-endian, packed.  It lives in
 * the program's initialised data and is found in the file by its 8-byte
 * signature, which must occur in the program image only in the record
 * itself: SFX_CONFIG_SIGNATURE_BYTES is spelled out where the record is
 * defined and where a host tool looks for it, nowhere else in the program.
 */
#ifndef FORMAT_SFX_CONFIG_RECORD_H
#define FORMAT_SFX_CONFIG_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "format/le_bytes.h"

#define SFX_SIGNATURE_SIZE 8
#define SFX_CONFIG_SIZE 58
#define SFX_CONFIG_SIGNATURE_BYTES 'Q', 'Z', 'T', 0x01, 's', 'f', 'x', 0x02
#define SFX_COMPLETE_MARKER 1 /* completeMarker of a finished file */

#pragma pack(push, 1)
typedef struct SfxConfig {
    uint8_t signature[SFX_SIGNATURE_SIZE]; /*  0: SFX_CONFIG_SIGNATURE_BYTES */
    uint32_t stubCrc;                      /*  8: CRC-32 of the file before the archive, this field 0; 0 = no test */
    uint32_t archiveStart;                 /* 12: file offset of the first archive byte */
    uint32_t settingsOffset;               /* 16: file offset of the SettingsBlock; 0 = none */
    uint32_t endRecordOffset;              /* 20: file offset of the end-of-central-directory record; 0 = no test */
    uint32_t totalSize;                    /* 24: sum of the uncompressed sizes of all entries */
    uint32_t flags;                        /* 28: SFXF_* bits */
    uint16_t codePage;       /* 32: the ANSI code page the names were written for; not read by the program, 0 = 1252 */
    uint8_t reserved1[8];    /* 34 */
    uint16_t completeMarker; /* 42: 0 = the builder did not finish the file */
    uint8_t reserved2[10];   /* 44 */
    uint32_t entryPointRva;  /* 54: AddressOfEntryPoint the PE header must hold */
} SfxConfig;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SfxConfig) == SFX_CONFIG_SIZE, "SfxConfig is a 58-byte file format");
static_assert(offsetof(SfxConfig, codePage) == 32, "codePage in the first reserved bytes, at 32");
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
/* Installer mode: after a complete run the program starts the command that
 * the SettingsBlock's second string holds, in the unzip-to folder.  Without
 * SFXF_RUN_COMMAND that string is ignored, and so are the two bits after it. */
#define SFXF_RUN_COMMAND 0x200000u
#define SFXF_RUN_WAIT 0x400000u /* wait for the command; its exit code is the program's */
#define SFXF_RUN_TEMP 0x800000u /* unzip into a fresh folder under TEMP, wait, then remove it */
#define SFXF_RUN_HIDDEN 0x02000000u /* the command starts with its window hidden (SW_HIDE) */
#define SFXF_QUIET 0x04000000u /* an unattended run shows no window; boxes still tell failures */
#define SFXF_FOLDER_EXPAND 0x08000000u /* %VARIABLES% in the folder are expanded when it runs */
#define SFXF_RUN_SYSTEM 0x80000000u /* the command's program is a bare name from the system folder */
#define SFXF_NO_MARK 0x40000000u /* leave the files written without the program's Mark of the Web */
/* The publisher's dialog: */
#define SFXF_NO_TOOL_BUTTON 0x10000000u /* no archive-tool button; the buttons below it move up */
#define SFXF_ABOUT_TEXT 0x20000000u     /* About shows the SettingsBlock's sixth string, the publisher's text */

/* The whole record, signature and reserved bytes included, to and from its
 * 58 bytes. */
static inline void SfxConfigEncode(uint8_t *out, const SfxConfig *c)
{
    for (size_t i = 0; i < SFX_SIGNATURE_SIZE; i++)
        out[i] = c->signature[i];
    LePut32(out + offsetof(SfxConfig, stubCrc), c->stubCrc);
    LePut32(out + offsetof(SfxConfig, archiveStart), c->archiveStart);
    LePut32(out + offsetof(SfxConfig, settingsOffset), c->settingsOffset);
    LePut32(out + offsetof(SfxConfig, endRecordOffset), c->endRecordOffset);
    LePut32(out + offsetof(SfxConfig, totalSize), c->totalSize);
    LePut32(out + offsetof(SfxConfig, flags), c->flags);
    LePut16(out + offsetof(SfxConfig, codePage), c->codePage);
    for (size_t i = 0; i < sizeof c->reserved1; i++)
        out[offsetof(SfxConfig, reserved1) + i] = c->reserved1[i];
    LePut16(out + offsetof(SfxConfig, completeMarker), c->completeMarker);
    for (size_t i = 0; i < sizeof c->reserved2; i++)
        out[offsetof(SfxConfig, reserved2) + i] = c->reserved2[i];
    LePut32(out + offsetof(SfxConfig, entryPointRva), c->entryPointRva);
}

static inline void SfxConfigDecode(const uint8_t *in, SfxConfig *c)
{
    for (size_t i = 0; i < SFX_SIGNATURE_SIZE; i++)
        c->signature[i] = in[i];
    c->stubCrc = LeGet32(in + offsetof(SfxConfig, stubCrc));
    c->archiveStart = LeGet32(in + offsetof(SfxConfig, archiveStart));
    c->settingsOffset = LeGet32(in + offsetof(SfxConfig, settingsOffset));
    c->endRecordOffset = LeGet32(in + offsetof(SfxConfig, endRecordOffset));
    c->totalSize = LeGet32(in + offsetof(SfxConfig, totalSize));
    c->flags = LeGet32(in + offsetof(SfxConfig, flags));
    c->codePage = LeGet16(in + offsetof(SfxConfig, codePage));
    for (size_t i = 0; i < sizeof c->reserved1; i++)
        c->reserved1[i] = in[offsetof(SfxConfig, reserved1) + i];
    c->completeMarker = LeGet16(in + offsetof(SfxConfig, completeMarker));
    for (size_t i = 0; i < sizeof c->reserved2; i++)
        c->reserved2[i] = in[offsetof(SfxConfig, reserved2) + i];
    c->entryPointRva = LeGet32(in + offsetof(SfxConfig, entryPointRva));
}

#endif
