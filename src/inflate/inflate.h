/*
 * inflate.h -- the InflateEngine: decodes raw Deflate streams (RFC 1951)
 * through a 32 KiB sliding window.  It works on an InflateState and nothing
 * else: its input comes from the bytes and the function the caller puts in
 * the state, its output leaves through the function the caller puts there.
 * It knows nothing of archives, entries, files or dialogs.
 *
 * A stream, from the caller's side:
 *
 *   in      Point `next` at the first bytes of the stream and set `avail` to
 *           their count (0 is fine).  When the decoder has used them all and
 *           needs more, it calls fill(&next): fill points next at the next
 *           piece of the stream and returns its count, or returns 0 when the
 *           data has ended.  Without a fill function (0), the bytes at next
 *           are the whole stream: memory to memory.  Past the end of the
 *           data the decoder may look ahead at a few zero bytes, never use
 *           them.  When the stream has ended, next and avail stand after the
 *           bytes it took (a lookup's look ahead may have taken one or two
 *           more).
 *
 *   out     The decoded bytes gather in `window`, a ring of two halves.  The
 *           decoder hands them to flush(from, count) a half at a time
 *           (WINDOW_SIZE bytes) as each fills, and the rest of the last half
 *           when the last block has ended.  flush may leave through the
 *           fatal-error exit (a failed write, the user's abort, output that
 *           does not fit): see ReleaseInflateTables.
 *
 *   result  InflateStream decodes from the first block to the one marked
 *           last and says how it ended (InflateResult, below).  Only
 *           INFLATE_DONE means that every byte went out through flush; after
 *           the other results the output since the last full half of the
 *           ring never reaches flush.
 *
 * Input and output are touched only at their ends: the decoder reads the
 * buffered bytes straight from next (fill is called only when they have
 * run out), and calls flush once per half of the ring.
 */
#ifndef INFLATE_INFLATE_H
#define INFLATE_INFLATE_H

#include "platform/platform.h"

/* A Deflate match reaches back at most WINDOW_SIZE bytes.  The window buffer
 * is a ring of twice that, written in turn and passed on (flush) half by
 * half: the bytes just after the write position are then always more than
 * WINDOW_SIZE bytes old, out of every match's reach, so the fast loop may
 * copy whole words past a match's end.  WINDOW_SPARE bytes after the ring
 * take what such a copy writes past its end. */
#define WINDOW_SIZE 32768u
#define WINDOW_RING (2 * WINDOW_SIZE)
#define WINDOW_SPARE 16u
#define WINDOW_BUFFER_SIZE (WINDOW_RING + WINDOW_SPARE)

/* A well-formed stream draws at most two bytes past the end of its data: a
 * lookup may ask for up to 9 bits more than the code it finds (10-bit root,
 * 1-bit code).  The decoder takes zero bytes in their place, allows a few
 * more and then calls the data invalid, so that a cut or damaged stream
 * cannot keep decoding zeros. */
#define MAX_BYTES_PAST_END 4

/* How a stream ended. */
typedef enum InflateResult {
    /* Decoded up to and including the last block; all output passed to flush. */
    INFLATE_DONE = 0,
    /* Invalid data inside a block: a stored length whose complement does not
     * match, too many code lengths, a repeat past the code lengths, an
     * incomplete or empty code (a single 1-bit distance code excepted), a bit
     * pattern no code uses, a length with no distance code; or a cut stream:
     * more than MAX_BYTES_PAST_END fetches past the end of the input, or a
     * last block that used bits from past the end. */
    INFLATE_BAD_DATA = 1,
    /* A block header no decoder can follow: the reserved block type 3, or
     * code lengths that over-subscribe the code space. */
    INFLATE_BAD_HEADER = 2
} InflateResult;

/* More input: points *next at the next piece of the stream and returns its
 * count, 0 when the data has ended. */
typedef LONG (*InflateFill)(const BYTE **next);
/* Output: count bytes of the window from `from` on, in the stream's order. */
typedef void (*InflateFlush)(const BYTE *from, WORD count);

typedef struct InflateState {
    /* The caller's, set before each stream. */
    const BYTE *next;   /* the next input byte; the decoder moves it on */
    LONG avail;         /* bytes at next not used yet */
    InflateFill fill;   /* more input when avail runs out; 0: there is none */
    InflateFlush flush; /* where the output goes */
    BYTE *window;       /* WINDOW_BUFFER_SIZE bytes, set once, never cleared: a
                           distance reaching back before a stream's start takes
                           the previous stream's bytes (or zeros) */
    /* The decoder's own, set afresh by each stream. */
    WORD windowPos;     /* next free byte of the ring (0..WINDOW_RING - 1) */
    DWORD bitBuffer;    /* bits read but not consumed; next bit is bit 0 */
    WORD bitCount;
    WORD bytesPastEnd;  /* fetches this stream that found no input byte left
                           (and took a zero byte in its place) */
} InflateState;

/* The program's decoder: start-up gives it its window, and the entries and
 * the packed resources take turns with it. */
extern InflateState inflateState;

/* Decodes one raw Deflate stream (see above).  "not enough memory" for the
 * decoding tables ends through the fatal-error exit, as flush may. */
InflateResult InflateStream(InflateState *s);

/* Frees the decoding tables of a block that a fatal-error exit from inside
 * the decoder (out of flush or the table builder) left behind.  For the
 * frame that catches such an exit; harmless at any other time. */
void ReleaseInflateTables(void);

#endif
