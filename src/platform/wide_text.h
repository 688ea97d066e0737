/*
 * wide_text.h -- the one conversion between the program's text and the
 * system's wide (UTF-16) calls.
 *
 * Text that must reach any name the system can hold, whatever the code
 * page (the temporary folder, the clean-up), is kept as UTF-8 and turned
 * into UTF-16 here, right before a wide call, and back here from what a
 * wide call gives.  A UTF-16 name with an unpaired surrogate (Windows
 * allows them) becomes the three-byte form of that surrogate, so it comes
 * back unchanged.
 */
#ifndef PLATFORM_WIDE_TEXT_H
#define PLATFORM_WIDE_TEXT_H

#include "platform/platform.h"

/* `text` as UTF-16 in `out`, a buffer of `size` units: the units written
 * without the terminator, or -1 when it does not fit or `text` is not
 * UTF-8 (out is then not to be used). */
int WideFromUtf8(WCHAR *out, int size, const char *text);
/* `wide` as UTF-8 in `out`, a buffer of `size` bytes: the bytes written
 * without the terminator, or -1 when it does not fit. */
int Utf8FromWide(char *out, int size, const WCHAR *wide);

#endif
