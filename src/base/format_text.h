/*
 * format_text.h -- bounded filling of a message template.
 *
 * The string table's templates hold one "%s" or one "%d" each.  We fill
 * them here instead of with wsprintfA, whose output has no size limit of
 * the caller's choosing: a long program name or folder is cut at the end of
 * the buffer, never written past it.
 */
#ifndef BASE_FORMAT_TEXT_H
#define BASE_FORMAT_TEXT_H

#include <stddef.h>

/*
 * Copies format into out (outSize bytes, outSize > 0), putting text in place
 * of "%s", the decimal value of number in place of "%d" and one '%' in place
 * of "%%"; any other '%' is copied as it is.  The result is always
 * terminated and cut to fit.  Returns its length.
 */
size_t FormatText(char *out, size_t outSize, const char *format, const char *text, int number);

#endif
