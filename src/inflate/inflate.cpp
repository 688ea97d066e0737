/*
 * inflate.cpp -- the InflateEngine: InflateStream and the block decoders.
 *
 * Input comes from the state's buffered bytes (next, avail): the careful
 * path takes them one at a time (NextByte, which calls the state's fill when
 * they have run out), the fast loop (DecodeFast) and stored blocks straight
 * from the buffer while there are enough of them.  Output goes into the
 * 64 KiB window ring and leaves it through the state's flush, half a ring at
 * a time and the rest at the end of the stream (see inflate.h).
 */
#include "inflate/inflate.h"
#include "inflate/huff_table.h"
#include "inflate/deflate_tables.h"
#include "base/bytes.h"

InflateState inflateState;

/* ---- words and the bit budgets ---------------------------------------------- */

/* The fast loop's bit buffer is one machine word: 64 bits on the host, 32 in
 * the Windows program.  Everything below works for both widths; the host
 * tests build the decoder a second time with SFX_BITWORD_BITS=32 to run the
 * paths that only the narrow word takes. */
#if defined(SFX_BITWORD_BITS) && SFX_BITWORD_BITS == 32
typedef DWORD BitWord;
#else
typedef UINT_PTR BitWord;
#endif
#define BITWORD_BITS (8u * (unsigned)sizeof(BitWord))

/* Unaligned little-endian loads and stores of a word (the compilers turn
 * these into single moves; no library call is involved). */
typedef BitWord UnalignedWord __attribute__((__may_alias__, __aligned__(1)));
typedef DWORD UnalignedDword __attribute__((__may_alias__, __aligned__(1)));
/* The fast loop's match copies move 8 bytes a step with either word: on the
 * 32-bit program that is two moves, and half the steps and branches. */
typedef unsigned long long UnalignedQword __attribute__((__may_alias__, __aligned__(1)));
#define COPY_STEP 8u
#define COPY_AHEAD (2 * COPY_STEP) /* copied before the first test of a match's end */
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the bit buffer is filled a word at a time, least significant byte first");
static_assert(sizeof(BitWord) == 4 || sizeof(BitWord) == 8, "a 32- or 64-bit machine word");

/* The fast loop's copies may run up to COPY_AHEAD - 1 bytes past a match
 * (see CopyMatchLong), reading and writing, and at the ring's end that lands
 * in the spare bytes. */
static_assert(WINDOW_SPARE >= COPY_AHEAD, "the bytes a copy may run past a match fit after the ring");

/*
 * Bit budgets.  The fast loop's refill (REFILL, below) tops a buffer of
 * `width` bits up to at least BITS_AFTER_REFILL(width): it adds as many
 * whole bytes as fit, so it leaves between width - 8 and width - 1 bits.
 * CAN_CONSUME(width, n) says that
 * one refill is enough for n bits of codes; every "no refill needed here" of
 * the fast loop is one of these, asserted or tested by name.
 *
 *   MATCH_BITS        a whole match: a length code and its extra bits, a
 *                     distance code and its extra bits
 *   LITERAL_BITS      a literal or length code whatever its length, and the
 *                     root lookup of the next one
 *   THREE_LITERALS    a literal of any length, two more found in the root
 *                     (each at most a root's bits), and the lookup after them
 *
 * A literal/length root is LITERAL_LOOKUP_BITS (dynamic) or
 * FIXED_LITERAL_LOOKUP_BITS; BuildHuffTable widens it only to the shortest
 * code, which in the complete code of at most 288 symbols a block must have
 * is at most 8 bits.
 */
#define BITS_AFTER_REFILL(width) ((width)-8u)
#define CAN_CONSUME(width, n) ((unsigned)(n) <= BITS_AFTER_REFILL(width))
#define MATCH_BITS (2 * MAX_CODE_BITS + MAX_LENGTH_EXTRA + MAX_DISTANCE_EXTRA)
#define LITERAL_BITS (MAX_CODE_BITS + LITERAL_LOOKUP_BITS)
#define THREE_LITERALS (MAX_CODE_BITS + 3 * LITERAL_LOOKUP_BITS)
static_assert(FIXED_LITERAL_LOOKUP_BITS <= LITERAL_LOOKUP_BITS, "the budgets count the larger root");
static_assert(CAN_CONSUME(64, MATCH_BITS) && CAN_CONSUME(64, THREE_LITERALS),
              "a refilled 64-bit buffer holds a whole match, or three literals and the next root lookup");
static_assert(CAN_CONSUME(32, LITERAL_LOOKUP_BITS) && CAN_CONSUME(32, MAX_CODE_BITS + MAX_LENGTH_EXTRA) &&
                  CAN_CONSUME(32, MAX_CODE_BITS) && CAN_CONSUME(32, MAX_DISTANCE_EXTRA),
              "a refilled 32-bit buffer holds a root lookup, a whole literal/length code and its extra bits, and "
              "a distance code or its extra bits");
/* With a 64-bit word the next literal's lookup may go before the refill
 * (the round started refilled); a 32-bit word refills first. */
#define LOOKUP_BEFORE_REFILL CAN_CONSUME(BITWORD_BITS, LITERAL_BITS)
/* ...and a 64-bit word takes two more literals from the root before it. */
#define MORE_LITERALS_BEFORE_REFILL CAN_CONSUME(BITWORD_BITS, THREE_LITERALS)
/* Refills inside a match only where a whole match does not fit. */
#define REFILL_INSIDE_MATCH (!CAN_CONSUME(BITWORD_BITS, MATCH_BITS))

/* The fast loop decodes one match or one to three literals per round and
 * refills the bit buffer at most three times in a round (before the distance
 * code, before its extra bits, and at the end for the next round; without
 * REFILL_INSIDE_MATCH only the last), plus once before the first round.  A
 * refill reads one word and advances by at most a word minus one byte, so
 * four words of input cover the first round and three every later one. */
#define FAST_INPUT_MIN (4 * (LONG)sizeof(BitWord))
/* ...and it writes at most MAX_MATCH bytes a round, so it runs while that
 * many fit before the end of the ring's half it writes in: it never has to
 * flush. */
#define FAST_WINDOW_LIMIT (WINDOW_SIZE - MAX_MATCH)
#define HALF_OFFSET(pos) ((pos) & (WINDOW_SIZE - 1))    /* place in the current half */
#define HALF_END(pos) (((pos) | (WINDOW_SIZE - 1)) + 1) /* where the current half ends */

/* The decoding tables of the current block.  They live here rather than only in
 * the block decoders' frames because flush may leave through the fatal-error
 * exit (a failed write, the user's abort, a memory block that is too small):
 * the frame that catches the exit can then free them with
 * ReleaseInflateTables. */
static HuffEntry *literalTables;
static HuffEntry *distanceTables;
static HuffEntry *codeLengthTables;

static void FreeBlockTables(void)
{
    FreeHuffTable(literalTables);
    FreeHuffTable(distanceTables);
    FreeHuffTable(codeLengthTables);
    literalTables = 0;
    distanceTables = 0;
    codeLengthTables = 0;
}

void ReleaseInflateTables(void) { FreeBlockTables(); }

/* ---- input ------------------------------------------------------------------- */

/* The careful path's next input byte: 0..255, or -1 at the end of the data.
 * fill is called only when the buffered bytes have run out. */
static int NextByte(InflateState *s)
{
    if (s->avail <= 0) {
        s->avail = s->fill ? s->fill(&s->next) : 0;
        if (s->avail <= 0) {
            s->avail = 0;
            return -1;
        }
    }
    s->avail--;
    return *s->next++;
}

/* ---- the bit buffer -------------------------------------------------------- */

/* The careful path's bit input, on the state: at least n bits in
 * s->bitBuffer, a byte at a time; 0 when the stream has drawn more than
 * MAX_BYTES_PAST_END bytes past the end of its data.  The block headers use
 * it directly, the block decoders through NEED (below): one copy of the
 * byte loop for the whole decoder. */
static int NeedBits(InflateState *s, unsigned n)
{
    while (s->bitCount < n) {
        int byte = NextByte(s);
        if (byte >= 0)
            s->bitBuffer |= (DWORD)byte << s->bitCount;
        else if (++s->bytesPastEnd > MAX_BYTES_PAST_END)
            return 0;
        s->bitCount = (WORD)(s->bitCount + 8); /* past the end: a zero byte */
    }
    return 1;
}

static void DropBits(InflateState *s, unsigned n)
{
    s->bitBuffer >>= n;
    s->bitCount = (WORD)(s->bitCount - n);
}


/*
 * Format notes.  Deflate packs its fields from the least significant bit of
 * each byte up, so a buffer that takes each new byte above the bits it still
 * holds delivers the stream in order from bit 0.  Past the end of the data
 * zero bytes take the place of input: a lookup may look at such bits (it
 * takes a root's worth whatever the code's length), but a valid stream never
 * uses them, and InflateStream calls a stream that did cut short.
 *
 * Between blocks (and in the block headers) the bits live in the state and
 * NeedBits/DropBits work on them there.  Inside a block, DecodeSymbols and
 * DecodeFast keep them in locals, and the macros below work on those (the
 * careful path's locals hold at most 32 bits, as the state does).  A
 * function that uses the macros names its locals
 *
 *     s           InflateState *, the stream
 *     bitBuffer   BitWord, the bits not used yet (the next is bit 0), with
 *                 nothing above bitCount except where REFILL says otherwise
 *     bitCount    unsigned, how many bits bitBuffer holds
 *     in          const BYTE *, the next input byte (REFILL only)
 *
 * and has a label `invalid:` where they go on bad data: NEED when the stream
 * has drawn more than MAX_BYTES_PAST_END bytes past the end of its data,
 * SUBTABLES on a bit pattern no code uses.  Both loops use the same table
 * entries (HuffEntry, huff_table.h) through the same names.
 *
 *   NEED(n)          careful path: at least n bits, through NeedBits and the
 *                    state
 *   HAVE(n)          fast loop: nothing; the refill before it guaranteed them
 *   DROP(n)          uses up n bits
 *   DROP_ENTRY(e)    uses up the bits of entry e: the buffer is shifted by the
 *                    whole entry (the processor takes a shift count modulo
 *                    the word's width, and the compiler knows it), so the
 *                    chain from one symbol to the next is a mask, a load and
 *                    a shift
 *   LOW_BITS(n)      a mask of the low n bits, by arithmetic rather than a
 *                    table load: in the fast loop it sits in the chain from
 *                    one symbol to the next
 *   SUBTABLES(e, op, table, GET)
 *                    from a root entry e of `table` whose op is in `op` down
 *                    through its sub-tables to the leaf, getting each
 *                    sub-table's bits with GET (NEED or HAVE); leaves the
 *                    leaf's bits in place
 *   REFILL()         fast loop, branchless: loads a whole word at `in` above
 *                    the bits held and advances `in` by the whole bytes that
 *                    fitted, leaving between BITS_AFTER_REFILL(BITWORD_BITS)
 *                    and BITWORD_BITS - 1 bits.  The bits of the next byte
 *                    that also landed in the buffer, above bitCount, are the
 *                    stream's true next bits, so the next refill ORs the same
 *                    bits over them.
 */
#define NEED(n)                                                                                                        \
    if (bitCount < (unsigned)(n)) {                                                                                    \
        s->bitBuffer = (DWORD)bitBuffer;                                                                               \
        s->bitCount = (WORD)bitCount;                                                                                  \
        if (!NeedBits(s, (unsigned)(n)))                                                                               \
            goto invalid;                                                                                              \
        bitBuffer = s->bitBuffer;                                                                                      \
        bitCount = s->bitCount;                                                                                        \
    }
#define HAVE(n)
#define DROP(n)                                                                                                        \
    do {                                                                                                               \
        bitBuffer >>= (n);                                                                                             \
        bitCount -= (n);                                                                                               \
    } while (0)
#define DROP_ENTRY(e)                                                                                                  \
    do {                                                                                                               \
        bitBuffer >>= (e) & (BITWORD_BITS - 1);                                                                        \
        bitCount -= ENTRY_BITS(e);                                                                                     \
    } while (0)
static_assert(MAX_CODE_BITS < 32, "an entry's bits survive the shift count's masking");
#define LOW_BITS(n) ((((BitWord)1) << (n)) - 1)
#define SUBTABLES(entry, op, table, GET)                                                                               \
    while ((op) > OP_LITERAL) {                                                                                        \
        if ((op) == OP_INVALID)                                                                                        \
            goto invalid;                                                                                              \
        DROP_ENTRY(entry);                                                                                             \
        GET((op)-OP_POINTER_BASE);                                                                                     \
        (entry) = (table)[ENTRY_VALUE(entry) + (bitBuffer & LOW_BITS((op)-OP_POINTER_BASE))];                          \
        (op) = ENTRY_OP(entry);                                                                                        \
    }
#define REFILL()                                                                                                       \
    do {                                                                                                               \
        bitBuffer |= *(const UnalignedWord *)in << bitCount;                                                           \
        in += (BITWORD_BITS - 1 - bitCount) >> 3;                                                                      \
        bitCount |= BITS_AFTER_REFILL(BITWORD_BITS);                                                                   \
    } while (0)

/* ---- the window -------------------------------------------------------------- */

/* Moves the window position on past `written` bytes just stored at `pos`,
 * which must not cross the end of the ring's half, and passes the half on
 * when it is full; returns the position to write next.  The only place that
 * flushes a full half. */
static unsigned AdvanceWindow(InflateState *s, unsigned pos, unsigned written)
{
    pos += written;
    if (HALF_OFFSET(pos) == 0) {
        s->flush(s->window + pos - WINDOW_SIZE, (WORD)WINDOW_SIZE);
        pos &= WINDOW_RING - 1;
    }
    return pos;
}

/* Stores one output byte at s->windowPos. */
static void PutWindowByte(InflateState *s, BYTE value)
{
    s->window[s->windowPos] = value;
    s->windowPos = (WORD)AdvanceWindow(s, s->windowPos, 1);
}
/* ---- match copies --------------------------------------------------------- */

/*
 * Copies a match of length bytes from src to dst, both inside the window
 * buffer, neither crossing the window's end.  The source may lie behind the
 * destination (the usual case) or ahead of it (a match that reaches back
 * across the window's start).
 *
 * Format notes: a match may overlap its own output (distance shorter than
 * length); it then repeats the last `distance` bytes, which is how Deflate
 * codes runs.  A byte-wise forward copy gives exactly that.  Whole words give
 * it too when the source and destination are at least a word apart: every
 * word read is then complete before it is read.  We never write past the
 * match's end: the bytes after it are older output that a later match may
 * still reach.
 */
static inline void CopyMatch(BYTE *dst, const BYTE *src, unsigned length)
{
    UINT_PTR gap = dst > src ? (UINT_PTR)(dst - src) : (UINT_PTR)(src - dst);

    if (gap >= sizeof(BitWord) && length >= sizeof(BitWord)) {
        /* Whole words, then one word that ends exactly at the match's end and
         * rewrites a few bytes already written with the same values. */
        const BYTE *lastSrc = src + length - sizeof(BitWord);
        BYTE *lastDst = dst + length - sizeof(BitWord);
        while (dst < lastDst) {
            *(UnalignedWord *)dst = *(const UnalignedWord *)src;
            dst += sizeof(BitWord);
            src += sizeof(BitWord);
        }
        *(UnalignedWord *)lastDst = *(const UnalignedWord *)lastSrc;
    } else if (gap >= 4 && length >= 4) {
        /* The same with 4-byte pieces: short matches on a 64-bit host. */
        const BYTE *lastSrc = src + length - 4;
        BYTE *lastDst = dst + length - 4;
        while (dst < lastDst) {
            *(UnalignedDword *)dst = *(const UnalignedDword *)src;
            dst += 4;
            src += 4;
        }
        *(UnalignedDword *)lastDst = *(const UnalignedDword *)lastSrc;
    } else if (gap == 1 && dst > src) {
        /* A run of one byte. */
        BYTE value = *src;
        while (length--)
            *dst++ = value;
    } else {
        while (length--)
            *dst++ = *src++;
    }
}

/*
 * The fast loop's copy, for a source at least COPY_STEP bytes away from the
 * destination (behind it, or far ahead of it at the ring's other end): steps
 * of COPY_STEP bytes, the last of which may run up to COPY_STEP - 1 bytes
 * past the match, which is safe with the ring (see inflate.h).  Each step
 * read is complete before it is read, as in CopyMatch.
 */
static inline void CopyMatchLong(BYTE *dst, const BYTE *src, unsigned length)
{
    BYTE *const end = dst + length;
    /* The first COPY_AHEAD bytes without a test: most matches are that
     * short, and the loop's end is then always the same branch. */
    *(UnalignedQword *)dst = *(const UnalignedQword *)src;
    *(UnalignedQword *)(dst + COPY_STEP) = *(const UnalignedQword *)(src + COPY_STEP);
    dst += COPY_AHEAD;
    src += COPY_AHEAD;
    while (dst < end) {
        *(UnalignedQword *)dst = *(const UnalignedQword *)src;
        dst += COPY_STEP;
        src += COPY_STEP;
    }
}

/*
 * Copies a match through the ring in pieces: from window[from] (taken mod
 * WINDOW_RING) to window[pos], flushing each half as it fills; returns the
 * new window position.  Used by the careful path and for the rare match
 * whose source crosses the ring's end.
 */
static unsigned CopyMatchWrapping(InflateState *s, unsigned from, unsigned length, unsigned pos)
{
    BYTE *window = s->window;
    while (length) {
        unsigned piece;
        from &= WINDOW_RING - 1;
        piece = WINDOW_RING - from;
        if (piece > HALF_END(pos) - pos)
            piece = HALF_END(pos) - pos;
        if (piece > length)
            piece = length;
        length -= piece;
        CopyMatch(window + pos, window + from, piece);
        pos = AdvanceWindow(s, pos, piece);
        from += piece;
    }
    return pos;
}

/* A block without distance codes gets this one-entry table, which says
 * "invalid" to any lookup (with 0 lookup bits every lookup lands on it): a
 * length code then ends the block as invalid data, without a test for the
 * missing table on every match. */
static const HuffEntry noDistanceCode = MAKE_ENTRY(0, OP_INVALID, 0);

/* ---- DecodeFast: the fast loop ------------------------------------------------ */

/* The codes of the block being decoded, as both paths look them up. */
typedef struct BlockCodes {
    const HuffEntry *literalTable;
    const HuffEntry *distanceTable; /* noDistanceCode when the block has none */
    BitWord literalMask;            /* the root tables' lookup masks */
    BitWord distanceMask;
} BlockCodes;

/* What DecodeFast found when it stopped. */
enum FastResult {
    FAST_MORE,         /* near the end of the input or the window: the careful path goes on */
    FAST_END_OF_BLOCK, /* symbol 256 */
    FAST_INVALID       /* a bit pattern no code uses, or a length without a distance code */
};

/*
 * Decodes symbols of one compressed block (see DecodeSymbols for the format)
 * while the buffered input holds FAST_INPUT_MIN bytes and the window has
 * room for the longest match.  It reads input straight from the buffered
 * bytes (s->next, s->avail) a word at a time, and those two bounds are its
 * loop condition, so its body needs no test for the end of the input or the
 * window.
 *
 * On entry: s->avail >= FAST_INPUT_MIN and HALF_OFFSET(*pos) <
 * FAST_WINDOW_LIMIT (the caller's test); *bitBufferIo holds *bitCountIo <=
 * BITS_AFTER_REFILL(BITWORD_BITS) bits with nothing above them.
 * On return: the whole bytes the buffer holds but did not use are given back
 * to the input (next and avail move on by the bytes used only), so that the
 * input is exact again; the bit buffer keeps the rest, with nothing above
 * them; *pos is the next free window byte.
 */
static FastResult DecodeFast(InflateState *s, const BlockCodes *codes, BitWord *bitBufferIo, unsigned *bitCountIo,
                             unsigned *pos)
{
    const HuffEntry *const literalTable = codes->literalTable;
    const HuffEntry *const distanceTable = codes->distanceTable;
    const BitWord literalMask = codes->literalMask;
    const BitWord distanceMask = codes->distanceMask;
    BitWord bitBuffer = *bitBufferIo;
    unsigned bitCount = *bitCountIo;
    const BYTE *in = s->next;
    const BYTE *const inStart = in;
    /* while in < inLimit, at least FAST_INPUT_MIN bytes remain */
    const BYTE *const inLimit = in + (s->avail - FAST_INPUT_MIN) + 1;
    /* The loop writes through a pointer and stops at outLimit, the last place
     * with room for the longest match. */
    BYTE *const window = s->window;
    BYTE *out = window + *pos;
    BYTE *const outLimit = window + HALF_END(*pos) - MAX_MATCH;
    HuffEntry entry;
    unsigned length, distance, giveBack;
    FastResult result = FAST_MORE;

    /* Each round starts with the next symbol's root entry already looked up
     * and the buffer refilled. */
    REFILL();
    entry = literalTable[bitBuffer & literalMask];
    do {
        unsigned op = ENTRY_OP(entry);
        /* a longer code: through the sub-tables (or invalid) */
        SUBTABLES(entry, op, literalTable, HAVE);
        DROP_ENTRY(entry);
        if (op == OP_LITERAL) {
            /* The next lookup goes before the refill where the bits allow it
             * (LOOKUP_BEFORE_REFILL), so that it does not wait for the
             * refill's load. */
            *out++ = (BYTE)ENTRY_VALUE(entry);
            if (LOOKUP_BEFORE_REFILL) {
                entry = literalTable[bitBuffer & literalMask];
                /* A second literal found in the root goes out at once, and a
                 * third: the buffer still holds them and the lookup after. */
                if (MORE_LITERALS_BEFORE_REFILL && ENTRY_OP(entry) == OP_LITERAL) {
                    DROP_ENTRY(entry);
                    *out++ = (BYTE)ENTRY_VALUE(entry);
                    entry = literalTable[bitBuffer & literalMask];
                    if (ENTRY_OP(entry) == OP_LITERAL) {
                        DROP_ENTRY(entry);
                        *out++ = (BYTE)ENTRY_VALUE(entry);
                        entry = literalTable[bitBuffer & literalMask];
                    }
                }
                REFILL();
            } else {
                REFILL();
                entry = literalTable[bitBuffer & literalMask];
            }
            continue;
        }
        if (op == OP_END_OF_BLOCK) {
            result = FAST_END_OF_BLOCK;
            break;
        }
        /* a length: op extra bits above its base */
        length = ENTRY_VALUE(entry) + (unsigned)(bitBuffer & LOW_BITS(op));
        DROP(op);
        if (REFILL_INSIDE_MATCH && bitCount < MAX_CODE_BITS)
            REFILL();
        entry = distanceTable[bitBuffer & distanceMask];
        op = ENTRY_OP(entry);
        SUBTABLES(entry, op, distanceTable, HAVE);
        DROP_ENTRY(entry);
        if (REFILL_INSIDE_MATCH && bitCount < MAX_DISTANCE_EXTRA)
            REFILL();
        distance = ENTRY_VALUE(entry) + (unsigned)(bitBuffer & LOW_BITS(op));
        DROP(op);
        /* The next round's lookup goes before the copy, which then runs
         * while the entry loads. */
        REFILL();
        entry = literalTable[bitBuffer & literalMask];
        {
            /* The source: behind, or at the ring's other end (then at least
             * WINDOW_SIZE bytes ahead). */
            unsigned at = (unsigned)(out - window);
            unsigned from = (at - distance) & (WINDOW_RING - 1);
            if (distance >= COPY_STEP && from + length <= WINDOW_RING) {
                CopyMatchLong(out, window + from, length);
                out += length;
            } else if (distance <= at) {
                /* a short distance: the match repeats a few bytes */
                CopyMatch(out, out - distance, length);
                out += length;
            } else {
                /* crosses the ring's end: in pieces (never flushes here) */
                out = window + CopyMatchWrapping(s, from, length, at);
            }
        }
    } while (in < inLimit && out < outLimit);

    if (0) {
    invalid:
        result = FAST_INVALID;
    }
    /* Hand back the whole bytes the buffer holds but did not use.  Bytes
     * taken before the fast loop started are not handed back: they may have
     * come from an earlier piece of the input. */
    giveBack = bitCount >> 3;
    if (giveBack > (unsigned)(in - inStart))
        giveBack = (unsigned)(in - inStart);
    in -= giveBack;
    bitCount -= giveBack * 8;
    bitBuffer &= LOW_BITS(bitCount);
    s->avail -= (LONG)(in - inStart);
    s->next = in;
    *bitBufferIo = bitBuffer;
    *bitCountIo = bitCount;
    *pos = (unsigned)(out - window);
    return result;
}

/* ---- DecodeSymbols ---------------------------------------------------------- */

/*
 * Format notes.  A compressed block is a sequence of literal/length symbols,
 * ended by symbol 256.  A symbol from 257 on starts a match: its base length
 * plus some extra bits, then a distance symbol from the second code with its
 * own base and extra bits.  Extra bits are sent least significant bit first,
 * like every field that is not a Huffman code, so they are simply the next
 * bits of the buffer.  A match copies from `distance` bytes back in the
 * output, which the window keeps for 32768 bytes.
 *
 * A distance that reaches back before the first byte of the stream is not
 * detected: the copy takes what the window holds there.
 *
 * Results: INFLATE_DONE at the end of the block, INFLATE_BAD_DATA for
 * invalid data (an unused bit pattern, codes 286/287 or 30/31, a length
 * without a distance code, input drawn too far past its end).
 *
 * Speed.  Most of the work is in DecodeFast, which runs while the input and
 * the window are far from their ends.  Near either end this function's
 * careful path decodes one symbol at a time exactly as the format is
 * described: byte by byte through NextByte (which asks the state's fill for
 * more input and knows the end of the data), flushing the window as it fills;
 * then it hands back to the fast loop.  Both work on the same state, held
 * in locals (registers) for the whole block and stored back at its end.
 */
static InflateResult DecodeSymbols(InflateState *s, const HuffEntry *literalTable, int literalBits,
                                   const HuffEntry *distanceTable, int distanceBits)
{
    BitWord bitBuffer = s->bitBuffer; /* nothing above bitCount here */
    unsigned bitCount = s->bitCount;
    unsigned pos = s->windowPos;
    BYTE *const window = s->window;
    HuffEntry entry;
    unsigned op, length, distance;
    BlockCodes codes;
    InflateResult result;

    if (!distanceTable) {
        distanceTable = &noDistanceCode;
        distanceBits = 0;
    }
    codes.literalTable = literalTable;
    codes.distanceTable = distanceTable;
    codes.literalMask = LOW_BITS(literalBits);
    codes.distanceMask = LOW_BITS(distanceBits);

    for (;;) {
        if (s->avail >= FAST_INPUT_MIN && HALF_OFFSET(pos) < FAST_WINDOW_LIMIT) {
            FastResult fast = DecodeFast(s, &codes, &bitBuffer, &bitCount, &pos);
            if (fast == FAST_END_OF_BLOCK)
                break;
            if (fast == FAST_INVALID)
                goto invalid;
            continue;
        }

        /* ---- the careful path: one symbol, the same steps as the fast
         * loop with a NEED before each use of the bits ---- */
        NEED(literalBits);
        entry = literalTable[bitBuffer & codes.literalMask];
        op = ENTRY_OP(entry);
        SUBTABLES(entry, op, literalTable, NEED);
        DROP_ENTRY(entry);
        if (op == OP_LITERAL) {
            window[pos] = (BYTE)ENTRY_VALUE(entry);
            pos = AdvanceWindow(s, pos, 1);
            continue;
        }
        if (op == OP_END_OF_BLOCK)
            break;
        NEED(op);
        length = ENTRY_VALUE(entry) + (unsigned)(bitBuffer & LOW_BITS(op));
        DROP(op);
        NEED(distanceBits);
        entry = distanceTable[bitBuffer & codes.distanceMask];
        op = ENTRY_OP(entry);
        SUBTABLES(entry, op, distanceTable, NEED);
        DROP_ENTRY(entry);
        NEED(op);
        distance = ENTRY_VALUE(entry) + (unsigned)(bitBuffer & LOW_BITS(op));
        DROP(op);
        pos = CopyMatchWrapping(s, pos - distance, length, pos);
    }
    result = INFLATE_DONE;
    if (0) {
    invalid:
        result = INFLATE_BAD_DATA;
    }
    s->bitBuffer = (DWORD)bitBuffer;
    s->bitCount = (WORD)bitCount;
    s->windowPos = (WORD)pos;
    return result;
}

/* ---- the three kinds of block ---------------------------------------------- */

/* A block decoder's result is an InflateResult; where it passes on the table
 * builder's, an incomplete code is invalid data and an over-subscribed one a
 * header no decoder can follow. */
static_assert(CODE_COMPLETE == INFLATE_DONE && CODE_INCOMPLETE == INFLATE_BAD_DATA &&
                  CODE_OVER_SUBSCRIBED == INFLATE_BAD_HEADER,
              "the table builder's results pass on as the stream's");

/*
 * Format notes.  A stored block starts at the next byte boundary with its
 * length LEN and the complement NLEN, 16 bits each, least significant byte
 * first; the complement is the block's only check.  Then come LEN bytes as
 * they are.  They pass through the window like decoded bytes, because later
 * blocks may copy from them.
 */
static InflateResult CopyStoredBlock(InflateState *s)
{
    unsigned length;

    DropBits(s, s->bitCount & 7u);
    if (!NeedBits(s, 16))
        return INFLATE_BAD_DATA;
    length = s->bitBuffer & 0xFFFFu;
    DropBits(s, 16);
    if (!NeedBits(s, 16))
        return INFLATE_BAD_DATA;
    if (length != (~s->bitBuffer & 0xFFFFu))
        return INFLATE_BAD_DATA;
    DropBits(s, 16);

    /* Whole bytes still in the bit buffer come first (the buffer is at a
     * byte boundary here). */
    while (length && s->bitCount >= 8) {
        PutWindowByte(s, (BYTE)s->bitBuffer);
        DropBits(s, 8);
        length--;
    }
    /* The rest in runs straight from the buffered input: the same bytes
     * NextByte would take, without the per-byte trip. */
    while (length) {
        if (s->avail > 0) {
            unsigned run = (unsigned)s->avail;
            unsigned room = HALF_END(s->windowPos) - s->windowPos;
            if (run > length)
                run = length;
            if (run > room)
                run = room;
            CopyBytes(s->window + s->windowPos, s->next, run);
            s->next += run;
            s->avail -= (LONG)run;
            length -= run;
            s->windowPos = (WORD)AdvanceWindow(s, s->windowPos, run);
        } else {
            /* nothing buffered: NextByte asks fill for more (or finds the end) */
            if (!NeedBits(s, 8))
                return INFLATE_BAD_DATA;
            PutWindowByte(s, (BYTE)s->bitBuffer);
            DropBits(s, 8);
            length--;
        }
    }
    return INFLATE_DONE;
}

/*
 * Format notes.  A fixed block uses codes that the format defines once
 * (RFC 1951, 3.2.6): literal/length lengths 8, 9, 7, 8 for the ranges below,
 * and 5 bits for every distance code.  The distance code has 30 symbols in
 * 32 patterns and is therefore incomplete; that is expected here, and the
 * two unused patterns decode as invalid.  We build the tables for every
 * fixed block and free them at its end.
 */
static InflateResult DecodeFixedBlock(InflateState *s)
{
    WORD lengths[LITERAL_SYMBOLS];
    int literalBits = FIXED_LITERAL_LOOKUP_BITS;
    int distanceBits = FIXED_DISTANCE_LOOKUP_BITS;
    unsigned i;
    int result;

    for (i = 0; i < 144; i++)
        lengths[i] = 8;
    for (; i < 256; i++)
        lengths[i] = 9;
    for (; i < 280; i++)
        lengths[i] = 7;
    for (; i < LITERAL_SYMBOLS; i++)
        lengths[i] = 8;
    result = BuildHuffTable(lengths, LITERAL_SYMBOLS, FIRST_LENGTH_CODE, LengthBase, LengthExtra, &literalTables,
                            &literalBits);
    if (result != CODE_COMPLETE)
        goto done;

    for (i = 0; i < DISTANCE_SYMBOLS; i++)
        lengths[i] = 5;
    result = BuildHuffTable(lengths, DISTANCE_SYMBOLS, 0, DistanceBase, DistanceExtra, &distanceTables, &distanceBits);
    if (result == CODE_OVER_SUBSCRIBED)
        goto done; /* incomplete: the two unused patterns, expected */

    result = DecodeSymbols(s, literalTables, literalBits, distanceTables, distanceBits);
done:
    FreeBlockTables();
    return (InflateResult)result;
}

/*
 * Format notes.  A dynamic block sends its two codes as code lengths, and the
 * lengths themselves with a third, small code (the code-length code, whose
 * own 3-bit lengths come first, in CodeLengthOrder: the lengths most likely
 * to be unused go last, so HCLEN can cut them off).  Symbols 16, 17 and 18
 * of that code repeat the previous length or zeros; a repeat may run from
 * the literal/length lengths into the distance lengths, so both are read
 * into one array.  Before any length has been read, "the previous length"
 * is 0.
 *
 * Every code must be complete, except that a single distance code may have
 * length 1 (one distance code is all a block with one distance needs).  An
 * empty code-length or literal/length code cannot decode anything, so it is
 * invalid; an empty distance code is fine as long as the block holds only
 * literals.
 */
static const BYTE RepeatExtraBits[3] = {2, 3, 7};
static const BYTE RepeatBase[3] = {3, 3, 11};

static InflateResult DecodeDynamicBlock(InflateState *s)
{
    WORD lengths[MAX_HLIT + MAX_HDIST]; /* literal/length, then distance lengths */
    WORD codeLengthLengths[CODE_LENGTH_SYMBOLS];
    unsigned literalCount, distanceCount, codeLengthCount, total, i;
    unsigned previous;
    int codeLengthBits = CODE_LENGTH_LOOKUP_BITS;
    int literalBits = LITERAL_LOOKUP_BITS;
    int distanceBits = DISTANCE_LOOKUP_BITS;
    int result;

    static_assert(MAX_HLIT <= LITERAL_SYMBOLS, "lengths[] holds every literal/length length");

    if (!NeedBits(s, 14))
        return INFLATE_BAD_DATA;
    literalCount = FIRST_LENGTH_CODE + (s->bitBuffer & 0x1Fu);
    DropBits(s, 5);
    distanceCount = 1 + (s->bitBuffer & 0x1Fu);
    DropBits(s, 5);
    codeLengthCount = 4 + (s->bitBuffer & 0x0Fu);
    DropBits(s, 4);
    if (literalCount > MAX_HLIT || distanceCount > MAX_HDIST)
        return INFLATE_BAD_DATA;

    for (i = 0; i < CODE_LENGTH_SYMBOLS; i++)
        codeLengthLengths[i] = 0;
    for (i = 0; i < codeLengthCount; i++) {
        if (!NeedBits(s, 3))
            return INFLATE_BAD_DATA;
        codeLengthLengths[CodeLengthOrder[i]] = (WORD)(s->bitBuffer & 7u);
        DropBits(s, 3);
    }
    result = BuildHuffTable(codeLengthLengths, CODE_LENGTH_SYMBOLS, CODE_LENGTH_SYMBOLS, 0, 0, &codeLengthTables,
                            &codeLengthBits);
    if (result == CODE_COMPLETE && !codeLengthTables)
        result = INFLATE_BAD_DATA; /* every length 0: no code at all */
    if (result != CODE_COMPLETE)
        goto done;

    /* The lengths of both codes.  The code-length code is at most 7 bits and
     * its root is 7 bits, so every lookup is a single one. */
    total = literalCount + distanceCount;
    previous = 0;
    i = 0;
    while (i < total) {
        HuffEntry entry;
        unsigned symbol, repeat, fill, extra;

        if (!NeedBits(s, (unsigned)codeLengthBits)) {
            result = INFLATE_BAD_DATA;
            goto done;
        }
        entry = codeLengthTables[s->bitBuffer & LOW_BITS(codeLengthBits)];
        if (ENTRY_OP(entry) != OP_LITERAL) { /* the unused half of a single 1-bit code */
            result = INFLATE_BAD_DATA;
            goto done;
        }
        DropBits(s, ENTRY_BITS(entry));
        symbol = ENTRY_VALUE(entry);
        if (symbol < 16) {
            lengths[i++] = (WORD)symbol;
            previous = symbol;
            continue;
        }
        /* 16: the previous length 3-6 times (2 extra bits); 17: zeros 3-10
         * times (3 bits); 18: zeros 11-138 times (7 bits). */
        extra = RepeatExtraBits[symbol - 16];
        if (!NeedBits(s, extra)) {
            result = INFLATE_BAD_DATA;
            goto done;
        }
        repeat = RepeatBase[symbol - 16] + (s->bitBuffer & LOW_BITS(extra));
        DropBits(s, extra);
        if (symbol != 16)
            previous = 0;
        fill = previous;
        if (repeat > total - i) {
            result = INFLATE_BAD_DATA;
            goto done;
        }
        while (repeat--)
            lengths[i++] = (WORD)fill;
    }
    FreeHuffTable(codeLengthTables);
    codeLengthTables = 0;

    result =
        BuildHuffTable(lengths, literalCount, FIRST_LENGTH_CODE, LengthBase, LengthExtra, &literalTables, &literalBits);
    if (result == CODE_COMPLETE && !literalTables)
        result = INFLATE_BAD_DATA; /* every literal/length length 0 */
    if (result != CODE_COMPLETE)
        goto done;
    result = BuildHuffTable(lengths + literalCount, distanceCount, 0, DistanceBase, DistanceExtra, &distanceTables,
                            &distanceBits);
    if (result != CODE_COMPLETE)
        goto done;

    result = DecodeSymbols(s, literalTables, literalBits, distanceTables, distanceBits);
done:
    FreeBlockTables();
    return (InflateResult)result;
}

/* ---- blocks and streams ------------------------------------------------------ */

/*
 * Format notes.  Every block starts with a 3-bit header: the last-block flag,
 * then the type in two bits (0 stored, 1 fixed codes, 2 dynamic codes, 3
 * reserved).  Blocks do not end on byte boundaries; only a stored block
 * moves to one.
 */
static InflateResult DecodeBlock(InflateState *s, int *last)
{
    unsigned type;

    if (!NeedBits(s, 3))
        return INFLATE_BAD_DATA;
    *last = (int)(s->bitBuffer & 1u);
    DropBits(s, 1);
    type = s->bitBuffer & 3u;
    DropBits(s, 2);
    switch (type) {
    case 0:
        return CopyStoredBlock(s);
    case 1:
        return DecodeFixedBlock(s);
    case 2:
        return DecodeDynamicBlock(s);
    default:
        return INFLATE_BAD_HEADER;
    }
}

InflateResult InflateStream(InflateState *s)
{
    BYTE *const window = s->window;
    unsigned pos;
    int last;
    InflateResult result;

    /* Tables that an abandoned stream left behind and nobody released are
     * forgotten, not freed: their blocks may be gone with the heap they came
     * from. */
    literalTables = 0;
    distanceTables = 0;
    codeLengthTables = 0;
    s->windowPos = 0;
    s->bitBuffer = 0;
    s->bitCount = 0;
    s->bytesPastEnd = 0;
    do {
        result = DecodeBlock(s, &last);
        if (result != INFLATE_DONE)
            break;
    } while (!last);
    /* A valid stream only looks at the bits of the zero bytes fetched past
     * the end of its data, never uses them; they are the top 8 * bytesPastEnd
     * bits fetched, so a stream that has used any of them was cut short,
     * whatever it decoded them to. */
    if (result == INFLATE_DONE && s->bitCount < 8u * s->bytesPastEnd)
        result = INFLATE_BAD_DATA;
    pos = s->windowPos;
    if (result == INFLATE_DONE)
        s->flush(window + (pos & WINDOW_SIZE), (WORD)HALF_OFFSET(pos));

    /* The next stream starts at position 0, and a distance that reaches back
     * before its start takes what the ring's top half holds: make that the
     * last WINDOW_SIZE bytes in the order a single 32 KiB window would hold
     * them (place i: the latest byte whose position was i mod WINDOW_SIZE),
     * by copying the newer bytes of the other half up. */
    if (pos >= WINDOW_SIZE)
        CopyBytes(window + pos, window + pos - WINDOW_SIZE, WINDOW_RING - pos);
    else
        CopyBytes(window + WINDOW_SIZE, window, pos);
    return result;
}
