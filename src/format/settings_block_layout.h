/*
 * settings_block_layout.h -- the SettingsBlock: the builder's texts, five
 * zero-terminated strings right before the archive, at
 * SfxConfig.settingsOffset; under SFXF_ABOUT_TEXT a sixth, the About box's
 * text, follows them (a file without the flag has five, and a reader that
 * knows only five never looks past them).
 *
 * The block is at most SETTINGS_BLOCK_LIMIT bytes; each string at most its
 * limit in characters (the program keeps that many, plus its terminator).
 * The limit grew by the sixth string's room: a block of an older file is
 * always within it.
 */
#ifndef FORMAT_SETTINGS_BLOCK_LAYOUT_H
#define FORMAT_SETTINGS_BLOCK_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

enum SettingsString {
    SETTINGS_FOLDER,  /* the default unzip-to folder */
    SETTINGS_COMMAND, /* under SFXF_RUN_COMMAND the command to start; else ignored (kept empty) */
    SETTINGS_INTRO,   /* the intro message; empty = none */
    SETTINGS_TITLE,   /* the title, used under SFXF_CUSTOM_TITLE */
    SETTINGS_INFO,    /* the info text */
    SETTINGS_STRING_COUNT
};

/* The five strings together: less than their limits' sum, so a file
 * cannot carry every text at its longest. */
#define SETTINGS_FIVE_STRINGS_LIMIT 1256
#define SETTINGS_BLOCK_LIMIT (SETTINGS_FIVE_STRINGS_LIMIT + SETTINGS_ABOUT_LIMIT + 1)
#define SETTINGS_FOLDER_LIMIT 260
#define SETTINGS_INTRO_LIMIT 513
#define SETTINGS_TITLE_LIMIT 64
#define SETTINGS_INFO_LIMIT 511
#define SETTINGS_COMMAND_LIMIT 511
#define SETTINGS_ABOUT_LIMIT 511 /* the sixth string, under SFXF_ABOUT_TEXT */

/* Splits a block into its five strings: starts[i] and lengths[i] of each
 * (without its terminator).  0 when the block does not hold five
 * terminated strings. */
static inline int SettingsBlockSplit(const uint8_t *block, size_t size, size_t starts[SETTINGS_STRING_COUNT],
                                     size_t lengths[SETTINGS_STRING_COUNT])
{
    size_t at = 0;
    for (int i = 0; i < SETTINGS_STRING_COUNT; i++) {
        size_t end = at;
        while (end < size && block[end] != 0)
            end++;
        if (end >= size)
            return 0;
        starts[i] = at;
        lengths[i] = end - at;
        at = end + 1;
    }
    return 1;
}

#endif
