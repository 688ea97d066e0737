/*
 * huff_table.cpp -- BuildHuffTable and FreeHuffTable: from code lengths to
 * the multi-level lookup tables described in huff_table.h.
 */
#include "inflate/huff_table.h"
#include "base/fatal.h"

static const char notEnoughMemoryText[] = "not enough memory";

void FreeHuffTable(HuffEntry *table)
{
    if (table)
        LocalFree((HLOCAL)table);
}

/*
 * Format notes.  Deflate sends a code as its lengths only: the code is the
 * canonical one in which shorter codes come first and codes of one length
 * are numbered in symbol order (RFC 1951, 3.2.2).  Codes are sent most
 * significant bit first, but our bit buffer delivers the least significant
 * bit first, so we walk the codes in bit-reversed form and index the tables
 * with the reversed code: a code of k bits then owns every index whose low k
 * bits equal it, and one lookup of the root size decodes any code that fits.
 *
 * A code may be incomplete (its lengths leave patterns unused): the unused
 * patterns become OP_INVALID entries, filled in as dummy codes of the
 * longest length.  Deflate allows exactly one incomplete case, a code with a
 * single 1-bit length (one distance code); we report every other as
 * CODE_INCOMPLETE and let the caller decide.  Over-subscribed lengths
 * describe no code at all: CODE_OVER_SUBSCRIBED, nothing built.
 *
 * Sub-tables: a code longer than the bits that the open levels account for
 * opens a new level.  Its size starts at the bits the code still needs and
 * grows while the codes that will share it (this length and the longer ones
 * that follow in canonical order) would fill the larger table, so that a
 * crowd of long codes shares one sub-table instead of many small ones.
 *
 * The walk runs twice: first only to add up the tables' sizes, then to fill
 * them, in one block, each table after the one opened before it.
 */
int BuildHuffTable(const WORD *lengths, unsigned n, unsigned s, const WORD *base, const BYTE *extra, HuffEntry **table,
                   int *lookupBits)
{
    unsigned count[MAX_CODE_BITS + 2];       /* codes of each length 0..16 */
    unsigned offset[MAX_CODE_BITS + 2];      /* first place of each length in sorted[] */
    WORD sorted[LITERAL_SYMBOLS];            /* symbols by length, then by symbol */
    DWORD levelStart[MAX_TABLE_LEVELS];      /* where the open table of each level starts */
    unsigned levelPattern[MAX_TABLE_LEVELS]; /* reversed code bits that led to each level */
    unsigned levelSize[MAX_TABLE_LEVELS];    /* entries of the open table of each level */
    HuffEntry *block;                        /* all the tables; 0 in the counting walk */
    DWORD blockUsed;                         /* entries of the block given to tables so far */
    unsigned i, j, k;
    unsigned minLen, maxLen, used;
    int room;           /* code space left: a count of patterns */
    int l;              /* lookup bits of every level */
    int level;          /* current level, -1 before the root */
    int w;              /* bits the levels above the current one account for */
    unsigned tableSize; /* entries of the current table */
    DWORD start;        /* where the current table starts in the block */
    unsigned code;      /* current code, bit-reversed */
    const WORD *next;   /* next symbol of sorted[] to place */

    if (n > LITERAL_SYMBOLS)
        return CODE_OVER_SUBSCRIBED;

    /* 1. Count the codes of each length.  Lengths come from 4-bit (or 3-bit)
     * fields; anything longer cannot be a Deflate code. */
    for (i = 0; i <= MAX_CODE_BITS + 1; i++)
        count[i] = 0;
    for (i = 0; i < n; i++) {
        if (lengths[i] > MAX_CODE_BITS)
            return CODE_OVER_SUBSCRIBED;
        count[lengths[i]]++;
    }

    /* 2. An empty code. */
    if (count[0] == n) {
        *table = 0;
        *lookupBits = 0;
        return CODE_COMPLETE;
    }

    /* 3. Clamp the lookup bits to the lengths that occur. */
    for (minLen = 1; minLen <= MAX_CODE_BITS; minLen++)
        if (count[minLen])
            break;
    for (maxLen = MAX_CODE_BITS; maxLen > 0; maxLen--)
        if (count[maxLen])
            break;
    l = *lookupBits;
    if (l < (int)minLen)
        l = (int)minLen;
    if (l > (int)maxLen)
        l = (int)maxLen;
    *lookupBits = l;

    /* 4. Check the code space; fill what is left with dummy codes of the
     * longest length. */
    room = 1 << minLen;
    for (k = minLen; k < maxLen; k++) {
        room -= (int)count[k];
        if (room < 0)
            return CODE_OVER_SUBSCRIBED;
        room <<= 1;
    }
    room -= (int)count[maxLen];
    if (room < 0)
        return CODE_OVER_SUBSCRIBED;
    count[maxLen] += (unsigned)room;

    /* 5. Sort the real symbols by length, then symbol. */
    offset[1] = 0;
    for (k = 1; k < maxLen; k++)
        offset[k + 1] = offset[k] + count[k];
    for (i = 0; i < n; i++)
        if (lengths[i])
            sorted[offset[lengths[i]]++] = (WORD)i;
    used = 0;
    for (i = 0; i < n; i++)
        if (lengths[i])
            used++;

    /* 6-9. Walk the codes in canonical order: count, then fill. */
    *table = 0;
    block = 0;
    for (;;) {
        blockUsed = 0;
        level = -1;
        w = -l;
        start = 0;
        tableSize = 0;
        code = 0;
        levelPattern[0] = 0;
        next = sorted;
        for (k = minLen; k <= maxLen; k++) {
            unsigned left = count[k]; /* codes of length k still to place */
            while (left--) {
                HuffEntry entry;
                unsigned step;

                /* Open levels until this code ends within the current one. */
                while ((int)k > w + l) {
                    unsigned size;  /* bits of the new table */
                    unsigned limit; /* z: it never needs more than this */
                    unsigned spare; /* patterns of the new table not yet claimed */

                    level++;
                    w += l;
                    limit = maxLen - (unsigned)w;
                    if (limit > (unsigned)l)
                        limit = (unsigned)l;
                    size = k - (unsigned)w;
                    if (size > limit) {
                        /* The code needs yet another level below this one,
                         * so this table must take exactly l bits: every
                         * level above the next one accounts for l bits.
                         * (Starting such a table at k - w bits would give it
                         * more index bits than the l its entries drop, and
                         * its codes with nonzero bits past l would meet
                         * empty entries.) */
                        size = limit;
                    } else if ((spare = 1u << size) > left + 1) {
                        /* Too few codes of this length to fill it: see
                         * whether longer codes will use a bigger table. */
                        unsigned *longer = count + k;
                        spare -= left + 1;
                        if (size < limit) {
                            while (++size < limit) {
                                spare <<= 1;
                                if (spare <= *++longer)
                                    break;
                                spare -= *longer;
                            }
                        }
                    }
                    tableSize = 1u << size;
                    /* Not zero-filled: the code is complete (step 4), so
                     * every entry is written below, by a leaf or a pointer. */
                    start = blockUsed;
                    if (level > 0 && block)
                        block[levelStart[level - 1] + (code >> (w - l))] =
                            MAKE_ENTRY(l, OP_POINTER_BASE + size, blockUsed);
                    blockUsed += tableSize;
                    levelPattern[level] = code;
                    levelStart[level] = start;
                    levelSize[level] = tableSize;
                }

                /* The entry for this code. */
                if (next >= sorted + used) {
                    entry = MAKE_ENTRY(k - (unsigned)w, OP_INVALID, 0); /* a dummy code */
                } else if (*next < s) {
                    entry = MAKE_ENTRY(k - (unsigned)w, *next < END_OF_BLOCK ? OP_LITERAL : OP_END_OF_BLOCK, *next);
                    next++;
                } else {
                    entry = MAKE_ENTRY(k - (unsigned)w, extra[*next - s], base[*next - s]);
                    next++;
                }

                /* It owns every index whose low k - w bits are its code. */
                step = 1u << (k - (unsigned)w);
                if (block)
                    for (j = code >> w; j < tableSize; j += step)
                        block[start + j] = entry;

                /* Next code: bit-reversed increment. */
                for (j = 1u << (k - 1); code & j; j >>= 1)
                    code ^= j;
                code ^= j;

                /* Close levels whose pattern the next code no longer has. */
                while (level > 0 && (code & ((1u << w) - 1)) != levelPattern[level]) {
                    level--;
                    w -= l;
                    start = levelStart[level];
                    tableSize = levelSize[level];
                }
            }
        }
        if (block)
            break;
        if (blockUsed > MAX_TABLE_ENTRIES)
            return CODE_OVER_SUBSCRIBED;
        block = (HuffEntry *)LocalAlloc(LMEM_FIXED, blockUsed * sizeof(HuffEntry));
        if (!block)
            FatalMessage(notEnoughMemoryText);
        *table = block;
    }

    return (room != 0 && maxLen != 1) ? CODE_INCOMPLETE : CODE_COMPLETE;
}
