/*
 * inflate.h -- the InflateEngine: raw Deflate (RFC 1951) through the 32 KiB
 * sliding window, input through NextInputByte, output through FlushWindow.
 */
#ifndef INFLATE_INFLATE_H
#define INFLATE_INFLATE_H

#include "platform/platform.h"

/* A Deflate match reaches back at most WINDOW_SIZE bytes.  The window buffer
 * is a ring of twice that, written in turn and passed on (FlushWindow) half
 * by half: the bytes just after the write position are then always more
 * than WINDOW_SIZE bytes old, out of every match's reach, so the fast loop
 * may copy whole words past a match's end.  WINDOW_SPARE bytes after the
 * ring take what such a copy writes past its end. */
#define WINDOW_SIZE 32768u
#define WINDOW_RING (2 * WINDOW_SIZE)
#define WINDOW_SPARE 16u
#define WINDOW_BUFFER_SIZE (WINDOW_RING + WINDOW_SPARE)

/* A well-formed stream draws at most two bytes past the end of its data: a
 * lookup may ask for up to 9 bits more than the code it finds (10-bit root,
 * 1-bit code).  We allow a few more and then call the data invalid, so that
 * a cut or damaged stream cannot keep decoding the repeated last byte. */
#define MAX_BYTES_PAST_END 4

typedef struct InflateState {
    BYTE *window;    /* WINDOW_BUFFER_SIZE bytes, allocated at start-up, never cleared */
    WORD windowPos;  /* next free byte of the ring (0..WINDOW_RING - 1) */
    DWORD bitBuffer; /* bits read but not consumed; next bit is bit 0 */
    WORD bitCount;
    WORD inputByte;    /* the slot NextInputByte fills */
    WORD bytesPastEnd; /* fetches this stream that found no input byte left */
} InflateState;

extern InflateState inflateState;

/*
 * The decoder's input: the few calls it makes to whoever feeds it (the input
 * reader provides them).
 *   NextInputByte(slot)  stores the next byte in *slot and returns 8; returns
 *                        0 and leaves *slot unchanged at the end of the data
 *   BufferedInput(count) the bytes already in memory and not yet delivered:
 *                        where they start, and their number in *count (0 when
 *                        none); the next NextInputByte would deliver the first
 *   TakeInput(count)     takes the first count of those (count at most the
 *                        number BufferedInput gave), as that many
 *                        NextInputByte calls would
 * Its output leaves through FlushWindow (the output stage), a half of the
 * ring at a time and the rest at the end of the stream.
 */
int NextInputByte(WORD *slot);
const BYTE *BufferedInput(LONG *count);
void TakeInput(LONG count);

/*
 * Decodes one raw Deflate stream, from its first block to its last, taking
 * input through NextInputByte and passing output through FlushWindow.
 * Results:
 *   0  decoded up to and including the last block; all output passed on
 *   1  invalid data inside a block: a stored length whose complement does not
 *      match, too many code lengths, a repeat past the code lengths, an
 *      incomplete or empty code (a single 1-bit distance code excepted), a bit
 *      pattern no code uses, a length with no distance code, or more than
 *      MAX_BYTES_PAST_END fetches past the end of the input
 *   2  a block of reserved type 3, or over-subscribed code lengths
 * On 1 and 2 the output since the last full half of the ring is not passed on.
 * "not enough memory" for the tables goes through FatalMessage instead.
 */
int InflateStream(void);

/* Frees the decoding tables of a block that a fatal-error exit from inside
 * the decoder (out of FlushWindow or the table builder) left behind.  For the
 * frame that catches such an exit; harmless at any other time. */
void ReleaseInflateTables(void);

#endif
