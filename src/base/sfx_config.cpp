/*
 * sfx_config.cpp -- the configuration record in the program's initialised
 * (read-only) data.  The builder finds it in the file by its signature and writes the
 * values; until then everything after the signature is zero, so an
 * unfinished stub refuses to run (completeMarker 0).
 *
 * The signature bytes must occur once in the program image, here: nothing
 * else in the program spells them out (the stub test copies them from this
 * record at run time).
 */
#include "base/sfx_config.h"

SFX_CONFIG_ACCESS SfxConfig sfxConfig SFX_CONFIG_PLACE = {
    {SFX_CONFIG_SIGNATURE_BYTES}, 0, 0, 0, 0, 0, 0, 0, {0}, 0, {0}, 0,
};
