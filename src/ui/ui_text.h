/*
 * ui_text.h -- the sizes of the dialogs' texts and the texts the main dialog
 * derives from the program's name, each filled with FormatText
 * (base/format_text.h) and cut to its buffer.
 */
#ifndef UI_UI_TEXT_H
#define UI_UI_TEXT_H

#include <stddef.h>

#include "base/format_text.h"

/* Room for "Kavlor Self-Extractor - " and a base name of up to 260 characters. */
#define CAPTION_TEXT_SIZE 300
/* Room for the intro template and a name of up to INTRO_NAME_LIMIT characters. */
#define INTRO_BUFFER_SIZE 256
/* Room for the help template (about 270 characters) and a 260-character name. */
#define HELP_TEXT_SIZE 1024
/* Room for the count template and any int. */
#define COUNT_TEXT_SIZE 128

/* The intro sentence for the program file: the template with the file's base
 * name, or with "this self-extractor file" when the name is longer than
 * INTRO_NAME_LIMIT characters. */
void FormatIntro(char *out, size_t outSize);

/* The main dialog's caption: the product name and the full base name, or the
 * setup title when SFXF_SETUP_TITLE is set. */
void FormatMainCaption(char *out, size_t outSize);

#endif
