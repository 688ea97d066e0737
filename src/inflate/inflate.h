/*
 * inflate.h -- the InflateEngine: raw Deflate (RFC 1951) through the 32 KiB
 * sliding window, input through NextInputByte, output through FlushWindow.
 */
#ifndef INFLATE_INFLATE_H
#define INFLATE_INFLATE_H

#include "platform/platform.h"

#define WINDOW_SIZE 32768u
#define WINDOW_BUFFER_SIZE 32776u

typedef struct InflateState {
    BYTE *window;      /* WINDOW_BUFFER_SIZE bytes, allocated at start-up, never cleared */
    WORD windowPos;    /* next free window byte */
    DWORD bitBuffer;   /* bits read but not consumed; next bit is bit 0 */
    WORD bitCount;
    WORD inputByte;    /* the slot NextInputByte fills */
} InflateState;

extern InflateState inflateState;

/*
 * Results of InflateStream:
 *   0  decoded up to and including the last block; all output passed on
 *   1  invalid data inside a block
 *   2  a block of reserved type 3, or over-subscribed code lengths
 * "not enough memory" for the tables goes through FatalMessage instead.
 */
int InflateStream(void);

#endif
