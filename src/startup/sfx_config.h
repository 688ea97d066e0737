/*
 * sfx_config.h -- the program's configuration record (its layout and flag
 * word are in format/sfx_config_record.h).
 *
 * The record lives in the program's initialised data and is found in the
 * file by its 8-byte signature, which occurs in the program image only in
 * the record itself.  The program reads it through a volatile object,
 * because its values are patched into the file after linking and must never
 * be folded as constants.
 */
#ifndef STARTUP_SFX_CONFIG_H
#define STARTUP_SFX_CONFIG_H

#include "format/sfx_config_record.h"
#include "platform/platform.h"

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
