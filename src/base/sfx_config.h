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
#ifndef BASE_SFX_CONFIG_H
#define BASE_SFX_CONFIG_H

#include "format/sfx_config_record.h"
#include "platform/platform.h"

/* The record as patched by the builder.  Defined in base/sfx_config.cpp.
 * The program only reads it, so in the program it lies with the read-only
 * data (a section of writable data for it alone would cost the file 512
 * bytes); the tests set its fields. */
#ifdef _WIN32
#define SFX_CONFIG_ACCESS const volatile
#define SFX_CONFIG_PLACE __attribute__((section(".rdata$sfxconfig")))
#else
#define SFX_CONFIG_ACCESS volatile
#define SFX_CONFIG_PLACE
#endif
extern SFX_CONFIG_ACCESS SfxConfig sfxConfig;

#endif
