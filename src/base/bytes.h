/*
 * bytes.h -- the program's own byte operations (no C runtime in the program).
 */
#ifndef BASE_BYTES_H
#define BASE_BYTES_H

#include <stddef.h>

/* Copies n bytes, first to last; returns dst. */
void *CopyBytes(void *dst, const void *src, size_t n);
/* 0 when the first n bytes are equal (also for n = 0), 1 at the first
 * difference; never reads past the first difference, so a keyword may be
 * compared against shorter zero-terminated text. */
int CompareBytes(const void *a, const void *b, size_t n);
/* Sets n bytes to the low byte of value; returns p. */
void *FillBytes(void *p, int value, size_t n);
/* Wipes a secret (a password, the cipher's keys) before its memory is let
 * go.  The stores go through a volatile pointer, so no optimiser drops them
 * as dead where the memory is freed or goes out of scope right after.
 * FillBytes stays a plain loop: it also clears the whole program state at
 * start, where byte-wise volatile stores cost for nothing. */
void WipeBytes(void *p, size_t n);
/* Length of a zero-terminated text. */
size_t TextLength(const char *s);
/* Copies src into dst of dstSize bytes, cutting it to fit; dst is always
 * terminated (for dstSize > 0).  Returns the length copied. */
size_t CopyText(char *dst, const char *src, size_t dstSize);

#endif
