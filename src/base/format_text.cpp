/* format_text.cpp -- a message template filled, cut to its buffer. */
#include "base/format_text.h"

/* Appends one byte when there is room for it and the terminator. */
static void PutByte(char *out, size_t outSize, size_t *used, char c)
{
    if (*used + 1 < outSize)
        out[(*used)++] = c;
}

size_t FormatText(char *out, size_t outSize, const char *format, const char *text, int number)
{
    size_t used = 0;
    const char *p = format;

    if (outSize == 0)
        return 0;
    while (*p) {
        if (p[0] == '%' && p[1] == 's') {
            for (const char *t = text ? text : ""; *t; t++)
                PutByte(out, outSize, &used, *t);
            p += 2;
        } else if (p[0] == '%' && p[1] == 'd') {
            /* Digits are formed backwards in a small buffer; the value is
             * taken as unsigned so that the most negative int works too. */
            char digits[12];
            int count = 0;
            unsigned int value = number < 0 ? 0u - (unsigned int)number : (unsigned int)number;
            do {
                digits[count++] = (char)('0' + value % 10);
                value /= 10;
            } while (value != 0);
            if (number < 0)
                PutByte(out, outSize, &used, '-');
            while (count > 0)
                PutByte(out, outSize, &used, digits[--count]);
            p += 2;
        } else if (p[0] == '%' && p[1] == '%') {
            PutByte(out, outSize, &used, '%');
            p += 2;
        } else {
            PutByte(out, outSize, &used, *p);
            p++;
        }
    }
    out[used] = 0;
    return used;
}
