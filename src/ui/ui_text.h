/*
 * ui_text.h -- bounded formatting of the dialogs' texts and the texts the
 * main dialog derives from the program's name.
 *
 * The string table's templates hold one "%s" or one "%d" each.  We fill
 * them here instead of with wsprintfA, whose output has no size limit of
 * the caller's choosing: a long program name or folder is cut at the end of
 * the buffer, never written past it.
 */
#ifndef UI_UI_TEXT_H
#define UI_UI_TEXT_H

#include <stddef.h>

/* Room for "Kavlor Self-Extractor - " and a base name of up to 260 characters. */
#define CAPTION_TEXT_SIZE 300
/* Room for the intro template and a name of up to INTRO_NAME_LIMIT characters. */
#define INTRO_BUFFER_SIZE 256
/* Room for the help template (about 270 characters) and a 260-character name. */
#define HELP_TEXT_SIZE 1024
/* Room for the count template and any int. */
#define COUNT_TEXT_SIZE 128

/*
 * Copies format into out (outSize bytes, outSize > 0), putting text in place
 * of "%s", the decimal value of number in place of "%d" and one '%' in place
 * of "%%"; any other '%' is copied as it is.  The result is always
 * terminated and cut to fit.  Returns its length.
 */
size_t FormatText(char *out, size_t outSize, const char *format, const char *text, int number);

/* The intro sentence for the program file: the template with the file's base
 * name, or with "this self-extractor file" when the name is longer than
 * INTRO_NAME_LIMIT characters. */
void FormatIntro(char *out, size_t outSize);

/* The main dialog's caption: the product name and the full base name, or the
 * setup title when SFXF_SETUP_TITLE is set. */
void FormatMainCaption(char *out, size_t outSize);

#endif
