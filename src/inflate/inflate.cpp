/*
 * inflate.cpp -- the InflateEngine: InflateStream and the block decoders.
 *
 * Input arrives through NextInputByte (one byte at a time, into
 * inflateState.inputByte) and, in the fast loop (DecodeFast) and for stored
 * blocks, straight from the bytes BufferedInput shows while there are
 * enough of them (see inflate.h).  Output goes
 * into the 64 KiB window ring and leaves it through FlushWindow, half a ring
 * at a time and the rest at the end of the stream.
 */
#include "inflate/inflate.h"
#include "inflate/huff_table.h"
#include "inflate/deflate_tables.h"
#include "extract/output_stage.h"
#include "base/bytes.h"

InflateState inflateState;

/* ---- words and the fast paths' constants --------------------------------- */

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

/* The fast loop decodes one match or one to three literals per round (more
 * than one only with a 64-bit word) and refills the bit buffer at most
 * three times in a round (before the distance code,
 * before its extra bits, and at the end for the next round; on a 64-bit word
 * only the last is ever taken), plus once before the first round.  A refill
 * reads one word and advances by at most a word minus one byte, so four
 * words of input cover the first round and three every later one. */
#define FAST_INPUT_MIN (4 * (LONG)sizeof(BitWord))
static_assert(2 * MAX_CODE_BITS + MAX_LENGTH_EXTRA + MAX_DISTANCE_EXTRA <= 64 - 8,
              "a refilled 64-bit buffer holds a whole match");
/* ...and it writes at most MAX_MATCH bytes a round, so it runs while that
 * many fit before the end of the ring's half it writes in: it never has to
 * flush. */
#define FAST_WINDOW_LIMIT (WINDOW_SIZE - MAX_MATCH)
#define HALF_OFFSET(pos) ((pos) & (WINDOW_SIZE - 1))    /* place in the current half */
#define HALF_END(pos) (((pos) | (WINDOW_SIZE - 1)) + 1) /* where the current half ends */
/* Whether a literal of up to MAX_CODE_BITS leaves enough bits for the next
 * root lookup, so that the lookup may go before the refill: with a 64-bit
 * word, not with a 32-bit one (24 bits after a refill).  A literal/length
 * root is LITERAL_LOOKUP_BITS (dynamic) or FIXED_LITERAL_LOOKUP_BITS;
 * BuildHuffTable widens it only to the shortest code, which in the complete
 * code of at most 288 symbols a block must have is at most 8 bits. */
#define LOOKUP_BEFORE_REFILL                                                                                           \
    (MAX_CODE_BITS + LITERAL_LOOKUP_BITS <= BITWORD_BITS - 8 &&                                                        \
     MAX_CODE_BITS + FIXED_LITERAL_LOOKUP_BITS <= BITWORD_BITS - 8)
/* ...and on a 64-bit word two more literals found in the root (each at most
 * a root's bits) and the lookup after them. */
static_assert(MAX_CODE_BITS + 3 * LITERAL_LOOKUP_BITS <= 64 - 8 && FIXED_LITERAL_LOOKUP_BITS <= LITERAL_LOOKUP_BITS,
              "a refilled 64-bit buffer holds three literals and the next root lookup");
static_assert(LITERAL_LOOKUP_BITS <= 32 - 8 && FIXED_LITERAL_LOOKUP_BITS <= 32 - 8,
              "a refilled 32-bit buffer holds a root lookup");
static_assert(MAX_CODE_BITS + MAX_LENGTH_EXTRA <= 32 - 8,
              "a refilled 32-bit buffer holds a whole literal/length code and its extra bits");
static_assert(MAX_CODE_BITS <= 32 - 8 && MAX_DISTANCE_EXTRA <= 32 - 8,
              "a refilled 32-bit buffer holds a distance code, or its extra bits");

/* The decoding tables of the current block.  They live here rather than only in
 * the block decoders' frames because FlushWindow may leave through the
 * fatal-error exit (a failed write, the user's abort, a memory block that is
 * too small): the frame that catches the exit can then free them with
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

/* ---- the bit buffer -------------------------------------------------------- */

/*
 * Format notes.  Deflate packs its fields from the least significant bit of
 * each byte up, so a buffer that takes each new byte above the bits it still
 * holds delivers the stream in order from bit 0.  Past the end of the data
 * NextInputByte leaves inputByte as it was and the last byte is used again;
 * a valid stream only ever looks at such bits, never consumes them.
 *
 * Between blocks (and in the block headers) the bits live in inflateState
 * and NeedBits/DropBits work on them there.  Inside a block, DecodeSymbols
 * and DecodeFast keep them in locals, and the macros below work on those.
 * A function that uses the macros names its locals
 *
 *     bitBuffer   BitWord, the bits not used yet (the next is bit 0), with
 *                 nothing above bitCount except where REFILL says otherwise
 *     bitCount    unsigned, how many bits bitBuffer holds
 *     in          const BYTE *, the next input byte (REFILL only)
 *
 * and has a label `invalid:` where they go on bad data: NEED when the stream
 * has drawn more than MAX_BYTES_PAST_END bytes past the end of its data,
 * DECODE and FAST_SUBTABLES on a bit pattern no code uses.
 *
 *   NEED(n)          careful path: at least n bits, a byte at a time through
 *                    NextInputByte (which refills the reader's buffer)
 *   DROP(n)          uses up n bits
 *   LOW_BITS(n)      a mask of the low n bits, by arithmetic rather than a
 *                    BitMask load: in the fast loop it sits in the chain
 *                    from one symbol to the next
 *   DECODE(e, t, bits, mask)
 *                    careful path: one code through its root table t and any
 *                    sub-tables; leaves e at the leaf with its bits dropped
 *   REFILL()         fast loop, branchless: loads a whole word at `in` above
 *                    the bits held and advances `in` by the whole bytes that
 *                    fitted, leaving between BITWORD_BITS - 8 and
 *                    BITWORD_BITS - 1 bits.  The bits of the next byte that
 *                    also landed in the buffer, above bitCount, are the
 *                    stream's true next bits, so the next refill ORs the same
 *                    bits over them.
 *   FAST_SUBTABLES(e, op, root)
 *                    fast loop: from an entry e (a PackedEntry, below) of the
 *                    tables `root` whose op is in `op` down through its
 *                    sub-tables to the leaf (the refill before it guarantees
 *                    the bits); leaves the leaf's bits in place
 */
#define NEED(n)                                                                                                        \
    while (bitCount < (unsigned)(n)) {                                                                                 \
        if (!NextInputByte(&inflateState.inputByte) && ++inflateState.bytesPastEnd > MAX_BYTES_PAST_END)               \
            goto invalid;                                                                                              \
        bitBuffer |= (BitWord)inflateState.inputByte << bitCount;                                                      \
        bitCount += 8;                                                                                                 \
    }
#define DROP(n)                                                                                                        \
    do {                                                                                                               \
        bitBuffer >>= (n);                                                                                             \
        bitCount -= (n);                                                                                               \
    } while (0)
#define LOW_BITS(n) ((((BitWord)1) << (n)) - 1)
#define DECODE(entry, table, rootBits, rootMask)                                                                       \
    do {                                                                                                               \
        NEED(rootBits);                                                                                                \
        (entry) = &(table)[bitBuffer & (rootMask)];                                                                    \
        while ((entry)->op > OP_LITERAL) {                                                                             \
            unsigned j;                                                                                                \
            if ((entry)->op == OP_INVALID)                                                                             \
                goto invalid;                                                                                          \
            DROP((entry)->bits);                                                                                       \
            j = (entry)->op - OP_POINTER_BASE;                                                                         \
            NEED(j);                                                                                                   \
            (entry) = SUB_TABLE_ENTRY(table, entry, bitBuffer & BitMask[j]);                                           \
        }                                                                                                              \
        DROP((entry)->bits);                                                                                           \
    } while (0)
#define REFILL()                                                                                                       \
    do {                                                                                                               \
        bitBuffer |= *(const UnalignedWord *)in << bitCount;                                                           \
        in += (BITWORD_BITS - 1 - bitCount) >> 3;                                                                      \
        bitCount |= BITWORD_BITS - 8;                                                                                  \
    } while (0)
#define FAST_SUBTABLES(entry, op, root)                                                                                \
    do {                                                                                                               \
        while ((op) > OP_LITERAL) {                                                                                    \
            if ((op) == OP_INVALID)                                                                                    \
                goto invalid;                                                                                          \
            FAST_DROP(entry);                                                                                          \
            (entry) = LOAD_ENTRY(root, ENTRY_VALUE(entry) + (bitBuffer & LOW_BITS((op)-OP_POINTER_BASE)));             \
            (op) = ENTRY_OP(entry);                                                                                    \
        }                                                                                                              \
    } while (0)

/* The fast loop takes a table entry as one DWORD (a PackedEntry): the bits
 * to drop in its low byte, then op, then value.  A shift by the whole entry
 * then drops the bits (the processor takes a shift count modulo the word's
 * width, and the compiler knows it), so the chain from one symbol to the
 * next is a mask, a load and a shift. */
typedef DWORD PackedEntry;
typedef DWORD AliasedEntry __attribute__((__may_alias__));
#define LOAD_ENTRY(table, index) (*(const AliasedEntry *)&(table)[index])
#define ENTRY_OP(e) (((e) >> 8) & 0xFFu)
#define ENTRY_VALUE(e) ((e) >> 16)
#define FAST_DROP(e)                                                                                                   \
    do {                                                                                                               \
        bitBuffer >>= (e) & (BITWORD_BITS - 1);                                                                        \
        bitCount -= (e)&0xFFu;                                                                                         \
    } while (0)
static_assert(sizeof(HuffEntry) == sizeof(PackedEntry) && __builtin_offsetof(HuffEntry, bits) == 0 &&
                  __builtin_offsetof(HuffEntry, op) == 1 && __builtin_offsetof(HuffEntry, value) == 2,
              "an entry read as a DWORD: bits, op, value from the lowest byte up");
static_assert(MAX_CODE_BITS < 32, "an entry's bits survive the shift count's masking");

/* The careful path's bit input for the block headers, on inflateState: the
 * same as NEED, answering 0 instead of leaving. */
static int NeedBits(unsigned n)
{
    while (inflateState.bitCount < n) {
        if (!NextInputByte(&inflateState.inputByte) && ++inflateState.bytesPastEnd > MAX_BYTES_PAST_END)
            return 0;
        inflateState.bitBuffer |= (DWORD)inflateState.inputByte << inflateState.bitCount;
        inflateState.bitCount = (WORD)(inflateState.bitCount + 8);
    }
    return 1;
}

static void DropBits(unsigned n)
{
    inflateState.bitBuffer >>= n;
    inflateState.bitCount = (WORD)(inflateState.bitCount - n);
}

/* ---- the window -------------------------------------------------------------- */

/* Moves the window position on past `written` bytes just stored at `pos`,
 * which must not cross the end of the ring's half, and passes the half on
 * when it is full; returns the position to write next.  The only place that
 * flushes a full half. */
static unsigned AdvanceWindow(unsigned pos, unsigned written)
{
    pos += written;
    if (HALF_OFFSET(pos) == 0) {
        FlushWindow(inflateState.window + pos - WINDOW_SIZE, (WORD)WINDOW_SIZE);
        pos &= WINDOW_RING - 1;
    }
    return pos;
}

/* Stores one output byte at inflateState.windowPos. */
static void PutWindowByte(BYTE value)
{
    inflateState.window[inflateState.windowPos] = value;
    inflateState.windowPos = (WORD)AdvanceWindow(inflateState.windowPos, 1);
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
static unsigned CopyMatchWrapping(unsigned from, unsigned length, unsigned pos)
{
    BYTE *window = inflateState.window;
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
        pos = AdvanceWindow(pos, piece);
        from += piece;
    }
    return pos;
}

/* A block without distance codes gets this one-entry table, which says
 * "invalid" to any lookup (with 0 lookup bits every lookup lands on it): a
 * length code then ends the block as invalid data, without a test for the
 * missing table on every match. */
static const HuffEntry noDistanceCode = {0, OP_INVALID, 0};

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
 * bytes (in, inAvail: what BufferedInput gave) a word at a time, and those
 * two bounds are its loop condition, so its body needs no test for the end
 * of the input or the window.
 *
 * On entry: inAvail >= FAST_INPUT_MIN and HALF_OFFSET(*pos) <
 * FAST_WINDOW_LIMIT (the caller's test); *bitBufferIo holds *bitCountIo <= BITWORD_BITS - 8 bits
 * with nothing above them.
 * On return: the whole bytes the buffer holds but did not use are not taken
 * (TakeInput gets only the bytes used), so that the input is exact again;
 * the bit buffer keeps the rest, with nothing above them; *pos is the next
 * free window byte.
 */
static FastResult DecodeFast(const BlockCodes *codes, BitWord *bitBufferIo, unsigned *bitCountIo, unsigned *pos,
                             const BYTE *in, LONG inAvail)
{
    const HuffEntry *const literalTable = codes->literalTable;
    const HuffEntry *const distanceTable = codes->distanceTable;
    const BitWord literalMask = codes->literalMask;
    const BitWord distanceMask = codes->distanceMask;
    BitWord bitBuffer = *bitBufferIo;
    unsigned bitCount = *bitCountIo;
    const BYTE *const inStart = in;
    /* while in < inLimit, at least FAST_INPUT_MIN bytes remain */
    const BYTE *const inLimit = in + (inAvail - FAST_INPUT_MIN) + 1;
    /* The loop writes through a pointer and stops at outLimit, the last place
     * with room for the longest match. */
    BYTE *const window = inflateState.window;
    BYTE *out = window + *pos;
    BYTE *const outLimit = window + HALF_END(*pos) - MAX_MATCH;
    PackedEntry entry;
    unsigned length, distance, giveBack;
    FastResult result = FAST_MORE;

    /* Each round starts with the next symbol's root entry already looked up
     * and the buffer refilled (at least BITWORD_BITS - 8 bits). */
    REFILL();
    entry = LOAD_ENTRY(literalTable, bitBuffer & literalMask);
    do {
        unsigned op = ENTRY_OP(entry);
        /* a longer code: through the sub-tables (or invalid) */
        FAST_SUBTABLES(entry, op, literalTable);
        FAST_DROP(entry);
        if (op == OP_LITERAL) {
            /* With a 64-bit word the next lookup goes before the refill, so
             * that it does not wait for the refill's load: the round started
             * refilled, and a literal code leaves enough bits for a root
             * lookup (LOOKUP_BEFORE_REFILL).  A 32-bit word refills first. */
            *out++ = (BYTE)ENTRY_VALUE(entry);
            if (LOOKUP_BEFORE_REFILL) {
                entry = LOAD_ENTRY(literalTable, bitBuffer & literalMask);
                /* A second literal found in the root goes out at once: a
                 * 64-bit buffer still holds it and the lookup after it. */
                if (BITWORD_BITS == 64 && ENTRY_OP(entry) == OP_LITERAL) {
                    FAST_DROP(entry);
                    *out++ = (BYTE)ENTRY_VALUE(entry);
                    entry = LOAD_ENTRY(literalTable, bitBuffer & literalMask);
                    if (ENTRY_OP(entry) == OP_LITERAL) {
                        FAST_DROP(entry);
                        *out++ = (BYTE)ENTRY_VALUE(entry);
                        entry = LOAD_ENTRY(literalTable, bitBuffer & literalMask);
                    }
                }
                REFILL();
            } else {
                REFILL();
                entry = LOAD_ENTRY(literalTable, bitBuffer & literalMask);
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
        /* Refills inside a round: only a 32-bit buffer can run short here
         * (a 64-bit one holds a whole match, see FAST_INPUT_MIN). */
        if (BITWORD_BITS == 32 && bitCount < MAX_CODE_BITS)
            REFILL();
        entry = LOAD_ENTRY(distanceTable, bitBuffer & distanceMask);
        op = ENTRY_OP(entry);
        FAST_SUBTABLES(entry, op, distanceTable);
        FAST_DROP(entry);
        if (BITWORD_BITS == 32 && bitCount < MAX_DISTANCE_EXTRA)
            REFILL();
        distance = ENTRY_VALUE(entry) + (unsigned)(bitBuffer & LOW_BITS(op));
        DROP(op);
        /* The next round's lookup goes before the copy, which then runs
         * while the entry loads. */
        REFILL();
        entry = LOAD_ENTRY(literalTable, bitBuffer & literalMask);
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
                out = window + CopyMatchWrapping(from, length, at);
            }
        }
    } while (in < inLimit && out < outLimit);

    if (0) {
    invalid:
        result = FAST_INVALID;
    }
    /* Hand back the whole bytes the buffer holds but did not use.  Bytes
     * taken before the fast loop started are not handed back: they may have
     * come from an earlier fill of the reader's buffer. */
    giveBack = bitCount >> 3;
    if (giveBack > (unsigned)(in - inStart))
        giveBack = (unsigned)(in - inStart);
    in -= giveBack;
    bitCount -= giveBack * 8;
    bitBuffer &= LOW_BITS(bitCount);
    TakeInput((LONG)(in - inStart));
    if (in > inStart)
        inflateState.inputByte = in[-1]; /* as if NextInputByte had delivered it */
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
 * Results: 0 at the end of the block, 1 for invalid data (an unused bit
 * pattern, codes 286/287 or 30/31, a length without a distance code, input
 * drawn too far past its end).
 *
 * Speed.  Most of the work is in DecodeFast, which runs while the input and
 * the window are far from their ends.  Near either end this function's
 * careful path decodes one symbol at a time exactly as the format is
 * described: byte by byte through NextInputByte (which refills the reader's
 * buffer and knows the end of the data), flushing the window as it fills;
 * then it hands back to the fast loop.  Both work on the same state, held
 * in locals (registers) for the whole block and stored back at its end.
 */
static int DecodeSymbols(const HuffEntry *literalTable, int literalBits, const HuffEntry *distanceTable,
                         int distanceBits)
{
    BitWord bitBuffer = inflateState.bitBuffer; /* nothing above bitCount here */
    unsigned bitCount = inflateState.bitCount;
    unsigned pos = inflateState.windowPos;
    BYTE *const window = inflateState.window;
    const HuffEntry *entry;
    unsigned length, distance, extra;
    BlockCodes codes;
    int result;

    if (!distanceTable) {
        distanceTable = &noDistanceCode;
        distanceBits = 0;
    }
    codes.literalTable = literalTable;
    codes.distanceTable = distanceTable;
    codes.literalMask = BitMask[literalBits];
    codes.distanceMask = BitMask[distanceBits];

    for (;;) {
        LONG inAvail;
        const BYTE *in = BufferedInput(&inAvail);
        if (inAvail >= FAST_INPUT_MIN && HALF_OFFSET(pos) < FAST_WINDOW_LIMIT) {
            FastResult fast = DecodeFast(&codes, &bitBuffer, &bitCount, &pos, in, inAvail);
            if (fast == FAST_END_OF_BLOCK)
                break;
            if (fast == FAST_INVALID)
                goto invalid;
            continue;
        }

        /* ---- the careful path: one symbol ---- */
        DECODE(entry, literalTable, literalBits, codes.literalMask);
        if (entry->op == OP_LITERAL) {
            window[pos] = (BYTE)entry->value;
            pos = AdvanceWindow(pos, 1);
            continue;
        }
        if (entry->op == OP_END_OF_BLOCK)
            break;
        extra = entry->op;
        NEED(extra);
        length = entry->value + (unsigned)(bitBuffer & BitMask[extra]);
        DROP(extra);
        DECODE(entry, distanceTable, distanceBits, codes.distanceMask);
        extra = entry->op;
        NEED(extra);
        distance = entry->value + (unsigned)(bitBuffer & BitMask[extra]);
        DROP(extra);
        pos = CopyMatchWrapping(pos - distance, length, pos);
    }
    result = 0;
    if (0) {
    invalid:
        result = 1;
    }
    inflateState.bitBuffer = (DWORD)bitBuffer;
    inflateState.bitCount = (WORD)bitCount;
    inflateState.windowPos = (WORD)pos;
    return result;
}

/* ---- the three kinds of block ---------------------------------------------- */

/*
 * Format notes.  A stored block starts at the next byte boundary with its
 * length LEN and the complement NLEN, 16 bits each, least significant byte
 * first; the complement is the block's only check.  Then come LEN bytes as
 * they are.  They pass through the window like decoded bytes, because later
 * blocks may copy from them.
 */
static int CopyStoredBlock(void)
{
    unsigned length;

    DropBits(inflateState.bitCount & 7u);
    if (!NeedBits(16))
        return 1;
    length = inflateState.bitBuffer & 0xFFFFu;
    DropBits(16);
    if (!NeedBits(16))
        return 1;
    if (length != (~inflateState.bitBuffer & 0xFFFFu))
        return 1;
    DropBits(16);

    /* Whole bytes still in the bit buffer come first (the buffer is at a
     * byte boundary here). */
    while (length && inflateState.bitCount >= 8) {
        PutWindowByte((BYTE)inflateState.bitBuffer);
        DropBits(8);
        length--;
    }
    /* The rest in runs straight from the buffered input: the same bytes
     * NextInputByte would deliver, without the per-byte trip. */
    while (length) {
        LONG avail;
        const BYTE *in = BufferedInput(&avail);
        if (avail > 0) {
            unsigned run = (unsigned)avail;
            unsigned room = HALF_END(inflateState.windowPos) - inflateState.windowPos;
            if (run > length)
                run = length;
            if (run > room)
                run = room;
            CopyBytes(inflateState.window + inflateState.windowPos, in, run);
            TakeInput((LONG)run);
            inflateState.inputByte = in[run - 1];
            length -= run;
            inflateState.windowPos = (WORD)AdvanceWindow(inflateState.windowPos, run);
        } else {
            /* the buffer is empty: NextInputByte refills it (or finds the end) */
            if (!NeedBits(8))
                return 1;
            PutWindowByte((BYTE)inflateState.bitBuffer);
            DropBits(8);
            length--;
        }
    }
    return 0;
}

/*
 * Format notes.  A fixed block uses codes that the format defines once
 * (RFC 1951, 3.2.6): literal/length lengths 8, 9, 7, 8 for the ranges below,
 * and 5 bits for every distance code.  The distance code has 30 symbols in
 * 32 patterns and is therefore incomplete; that is expected here, and the
 * two unused patterns decode as invalid.  We build the tables for every
 * fixed block and free them at its end.
 */
static int DecodeFixedBlock(void)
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
    if (result != 0)
        goto done;

    for (i = 0; i < DISTANCE_SYMBOLS; i++)
        lengths[i] = 5;
    result = BuildHuffTable(lengths, DISTANCE_SYMBOLS, 0, DistanceBase, DistanceExtra, &distanceTables, &distanceBits);
    if (result > 1)
        goto done;

    result = DecodeSymbols(literalTables, literalBits, distanceTables, distanceBits);
done:
    FreeBlockTables();
    return result;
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

static int DecodeDynamicBlock(void)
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

    if (!NeedBits(14))
        return 1;
    literalCount = FIRST_LENGTH_CODE + (inflateState.bitBuffer & 0x1Fu);
    DropBits(5);
    distanceCount = 1 + (inflateState.bitBuffer & 0x1Fu);
    DropBits(5);
    codeLengthCount = 4 + (inflateState.bitBuffer & 0x0Fu);
    DropBits(4);
    if (literalCount > MAX_HLIT || distanceCount > MAX_HDIST)
        return 1;

    for (i = 0; i < CODE_LENGTH_SYMBOLS; i++)
        codeLengthLengths[i] = 0;
    for (i = 0; i < codeLengthCount; i++) {
        if (!NeedBits(3))
            return 1;
        codeLengthLengths[CodeLengthOrder[i]] = (WORD)(inflateState.bitBuffer & 7u);
        DropBits(3);
    }
    result = BuildHuffTable(codeLengthLengths, CODE_LENGTH_SYMBOLS, CODE_LENGTH_SYMBOLS, 0, 0, &codeLengthTables,
                            &codeLengthBits);
    if (result == 0 && !codeLengthTables)
        result = 1; /* every length 0: no code at all */
    if (result != 0)
        goto done;

    /* The lengths of both codes.  The code-length code is at most 7 bits and
     * its root is 7 bits, so every lookup is a single one. */
    total = literalCount + distanceCount;
    previous = 0;
    i = 0;
    while (i < total) {
        const HuffEntry *entry;
        unsigned symbol, repeat, fill, extra;

        if (!NeedBits((unsigned)codeLengthBits)) {
            result = 1;
            goto done;
        }
        entry = &codeLengthTables[inflateState.bitBuffer & BitMask[codeLengthBits]];
        if (entry->op != OP_LITERAL) { /* the unused half of a single 1-bit code */
            result = 1;
            goto done;
        }
        DropBits(entry->bits);
        symbol = entry->value;
        if (symbol < 16) {
            lengths[i++] = (WORD)symbol;
            previous = symbol;
            continue;
        }
        /* 16: the previous length 3-6 times (2 extra bits); 17: zeros 3-10
         * times (3 bits); 18: zeros 11-138 times (7 bits). */
        extra = RepeatExtraBits[symbol - 16];
        if (!NeedBits(extra)) {
            result = 1;
            goto done;
        }
        repeat = RepeatBase[symbol - 16] + (inflateState.bitBuffer & BitMask[extra]);
        DropBits(extra);
        if (symbol != 16)
            previous = 0;
        fill = previous;
        if (repeat > total - i) {
            result = 1;
            goto done;
        }
        while (repeat--)
            lengths[i++] = (WORD)fill;
    }
    FreeHuffTable(codeLengthTables);
    codeLengthTables = 0;

    result =
        BuildHuffTable(lengths, literalCount, FIRST_LENGTH_CODE, LengthBase, LengthExtra, &literalTables, &literalBits);
    if (result == 0 && !literalTables)
        result = 1; /* every literal/length length 0 */
    if (result != 0)
        goto done;
    result = BuildHuffTable(lengths + literalCount, distanceCount, 0, DistanceBase, DistanceExtra, &distanceTables,
                            &distanceBits);
    if (result != 0)
        goto done;

    result = DecodeSymbols(literalTables, literalBits, distanceTables, distanceBits);
done:
    FreeBlockTables();
    return result;
}

/* ---- blocks and streams ------------------------------------------------------ */

/*
 * Format notes.  Every block starts with a 3-bit header: the last-block flag,
 * then the type in two bits (0 stored, 1 fixed codes, 2 dynamic codes, 3
 * reserved).  Blocks do not end on byte boundaries; only a stored block
 * moves to one.
 */
static int DecodeBlock(int *last)
{
    unsigned type;

    if (!NeedBits(3))
        return 1;
    *last = (int)(inflateState.bitBuffer & 1u);
    DropBits(1);
    type = inflateState.bitBuffer & 3u;
    DropBits(2);
    switch (type) {
    case 0:
        return CopyStoredBlock();
    case 1:
        return DecodeFixedBlock();
    case 2:
        return DecodeDynamicBlock();
    default:
        return 2;
    }
}

int InflateStream(void)
{
    BYTE *const window = inflateState.window;
    unsigned pos;
    int last;
    int result;

    /* Tables that an abandoned stream left behind and nobody released are
     * forgotten, not freed: their blocks may be gone with the heap they came
     * from. */
    literalTables = 0;
    distanceTables = 0;
    codeLengthTables = 0;
    inflateState.windowPos = 0;
    inflateState.bitBuffer = 0;
    inflateState.bitCount = 0;
    inflateState.bytesPastEnd = 0;
    /* A stream with no data at all must not decode a byte of the previous
     * one: past the end we repeat this stream's last byte, or zeros. */
    inflateState.inputByte = 0;
    do {
        result = DecodeBlock(&last);
        if (result != 0)
            break;
    } while (!last);
    pos = inflateState.windowPos;
    if (result == 0)
        FlushWindow(inflateState.window + (pos & WINDOW_SIZE), (WORD)HALF_OFFSET(pos));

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
