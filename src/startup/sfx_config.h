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

/* The record as patched by the builder.  Defined in startup/sfx_config.cpp. */
extern volatile SfxConfig sfxConfig;

#endif
