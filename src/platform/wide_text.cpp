/*
 * wide_text.cpp -- UTF-8 to UTF-16 and back (see wide_text.h).
 *
 * UTF-8 gives a character in one to four bytes: the lead byte's high bits
 * say how many follow (0xxxxxxx none, 110xxxxx one, 1110xxxx two, 11110xxx
 * three), each of them 10xxxxxx.  A character that a shorter form could
 * hold is refused (an "overlong" form would let one name be spelt two
 * ways).  UTF-16 gives a character beyond U+FFFF as two surrogates.
 */
#include "platform/wide_text.h"

/* The least character that needs 1, 2, 3 or 4 bytes. */
static const DWORD leastForLength[4] = {0, 0x80, 0x800, 0x10000};

int WideFromUtf8(WCHAR *out, int size, const char *text)
{
    const BYTE *p = (const BYTE *)text;
    int used = 0;

    for (;;) {
        DWORD c = *p++;
        int more = c < 0x80 ? 0 : c < 0xC0 ? -1 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : -1;
        if (more < 0)
            return -1;
        c &= more != 0 ? 0x3Fu >> more : 0x7Fu;
        for (int i = 0; i < more; i++, p++) {
            if ((*p & 0xC0) != 0x80)
                return -1;
            c = (c << 6) | (*p & 0x3F);
        }
        if (c < leastForLength[more] || c > 0x10FFFF)
            return -1;
        if (used + (c >= 0x10000 ? 2 : 1) > size)
            return -1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out[used++] = (WCHAR)(0xD800 + (c >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        out[used++] = (WCHAR)c;
        if (c == 0)
            return used - 1;
    }
}

int Utf8FromWide(char *out, int size, const WCHAR *wide)
{
    int used = 0;

    for (;;) {
        DWORD c = *wide++;
        if (c >= 0xD800 && c < 0xDC00 && *wide >= 0xDC00 && *wide < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*wide++ - 0xDC00);
        int more = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        if (used + more + 1 > size)
            return -1;
        if (more == 0) {
            out[used++] = (char)c;
            if (c == 0)
                return used - 1;
            continue;
        }
        int shift = 6 * more;
        out[used++] = (char)(((0xF0u << (3 - more)) & 0xFF) | (c >> shift));
        while (shift > 0) {
            shift -= 6;
            out[used++] = (char)(0x80 | ((c >> shift) & 0x3F));
        }
    }
}
