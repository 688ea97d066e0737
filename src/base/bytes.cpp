/* bytes.cpp -- byte and text helpers shared by every part of the program. */
#include "base/bytes.h"

void *CopyBytes(void *dst, const void *src, size_t n)
{
    unsigned char *d = (unsigned char *)dst;
    const unsigned char *s = (const unsigned char *)src;
    while (n--)
        *d++ = *s++;
    return dst;
}

int CompareBytes(const void *a, const void *b, size_t n)
{
    const unsigned char *p = (const unsigned char *)a;
    const unsigned char *q = (const unsigned char *)b;
    for (; n; n--)
        if (*p++ != *q++)
            return 1;
    return 0;
}

/* The fuzzing build counts every branch; the loop of a fill would call its
 * hook once a byte (clearing the whole program state was a tenth of the time
 * of each input) and has nothing to steer by. */
/* clang-format off */
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void *FillBytes(void *p, int value, size_t n)
/* clang-format on */
{
    unsigned char *d = (unsigned char *)p;
    while (n--)
        *d++ = (unsigned char)value;
    return p;
}

void WipeBytes(void *p, size_t n)
{
    volatile unsigned char *d = (volatile unsigned char *)p;
    while (n--)
        *d++ = 0;
}

size_t TextLength(const char *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

size_t CopyText(char *dst, const char *src, size_t dstSize)
{
    size_t n = 0;
    if (dstSize == 0)
        return 0;
    while (n + 1 < dstSize && src[n]) {
        dst[n] = src[n];
        n++;
    }
    dst[n] = 0;
    return n;
}
