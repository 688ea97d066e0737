/*
 * settings_block.h -- reading the settings block the builder put after the program.
 */
#ifndef STARTUP_SETTINGS_BLOCK_H
#define STARTUP_SETTINGS_BLOCK_H

#include "format/settings_block_layout.h"

#define SETTINGS_PARSE_BUFFER_SIZE 4100

void ReadSettingsBlock(void);

#endif
