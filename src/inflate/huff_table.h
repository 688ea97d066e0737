/*
 * huff_table.h -- the decoding tables of the Deflate decoder: multi-level
 * lookup tables built from a list of code lengths, one heap block per code.
 *
 * A table of level h is indexed by the next n input bits (least significant
 * bit first, as the bit buffer delivers them); n is the table's size in bits.
 * Codes no longer than the root's lookup bits are decoded with one lookup;
 * longer codes go through a pointer entry into a sub-table.
 */
#ifndef INFLATE_HUFF_TABLE_H
#define INFLATE_HUFF_TABLE_H

#include "platform/platform.h"
#include "inflate/deflate_tables.h"

/*
 * HuffEntry: one table entry, a DWORD, read and written whole.  The table
 * builder, the careful path and the fast loop all take it apart with the
 * same three names:
 *
 *   ENTRY_BITS (bits 0..7)
 *                  leaf: the code's length minus the bits the levels above
 *                  already took; pointer: the lookup bits of the levels
 *                  above (each level above accounts for exactly that many).
 *                  In the lowest byte, so that the decoder may shift its bit
 *                  buffer by the whole entry (see DROP_ENTRY in inflate.cpp)
 *   ENTRY_OP (bits 8..15)
 *                  0..13  a length or distance code with `op` extra bits;
 *                         the value is its base length or base distance
 *                  14     never built
 *                  15     OP_END_OF_BLOCK: literal/length symbol 256
 *                  16     OP_LITERAL: the value is a literal byte (0..255) or
 *                         a code-length symbol (0..18)
 *                  17..31 pointer: decoding continues in the sub-table that
 *                         starts `value` entries after the root, indexed by
 *                         the next op - OP_POINTER_BASE bits
 *                  99     OP_INVALID: a bit pattern no code uses (incomplete
 *                         code) or literal/length symbols 286 and 287
 *   ENTRY_VALUE (bits 16..31)
 *                  leaf: the value; pointer: the sub-table's place
 *
 * Every op that ends a lookup is at most 16, so one test (op > OP_LITERAL)
 * separates "go on" (pointer or invalid) from "done".
 */
#define OP_END_OF_BLOCK 15
#define OP_LITERAL 16
#define OP_POINTER_BASE 16 /* pointer ops are OP_POINTER_BASE + sub-table bits */
#define OP_INVALID 99

typedef DWORD HuffEntry;
#define MAKE_ENTRY(bits, op, value) ((HuffEntry)(bits) | (HuffEntry)(op) << 8 | (HuffEntry)(value) << 16)
#define ENTRY_BITS(e) ((e)&0xFFu)
#define ENTRY_OP(e) (((e) >> 8) & 0xFFu)
#define ENTRY_VALUE(e) ((e) >> 16)

/*
 * Table blocks: all the tables of one code (the root first, then its
 * sub-tables) are one heap block, sized by a first walk over the code that
 * only counts.  Small entries and one block keep the tables of a block in
 * few cache lines, and a pointer entry in 16 bits.
 *
 * Sizes: a table never holds more than 2^l entries, l the clamped lookup
 * bits.  With the decoder's roots (at least 8 bits where codes are longer) a
 * code needs two levels at most.  At any root the sub-tables of a code of at
 * most 15 bits hold no more entries than its 2^15 patterns and the tables
 * between them, under 2^15 in all (the deepest case, one 1-bit code and the
 * rest 15-bit, is in the tests), so a block stays under 2^l + 2^15 entries.
 * A code of at most 15 bits needs at most 15 levels.
 */
#define LITERAL_LOOKUP_BITS 10 /* root of a dynamic literal/length code */
#define DISTANCE_LOOKUP_BITS 8 /* root of a dynamic distance code */
#define FIXED_LITERAL_LOOKUP_BITS 9
#define FIXED_DISTANCE_LOOKUP_BITS 5
#define CODE_LENGTH_LOOKUP_BITS 7
#define MAX_TABLE_LEVELS 16       /* one more than the longest code needs */
#define MAX_TABLE_ENTRIES 0xFFFFu /* a pointer's 16-bit place reaches them all */
static_assert(CODE_LENGTH_LOOKUP_BITS >= MAX_CODE_LENGTH_BITS, "the code-length code must decode with one lookup");
static_assert(LITERAL_LOOKUP_BITS <= 16 && DISTANCE_LOOKUP_BITS <= 16,
              "a lookup's bits fit an entry's 16-bit place");
static_assert((1u << LITERAL_LOOKUP_BITS) + (1u << MAX_CODE_BITS) <= MAX_TABLE_ENTRIES &&
                  2 * LITERAL_LOOKUP_BITS >= MAX_CODE_BITS && 2 * DISTANCE_LOOKUP_BITS >= MAX_CODE_BITS,
              "the decoder's codes fit in one block of two levels");
static_assert(sizeof(HuffEntry) == 4, "a table entry is four bytes");

/* BuildHuffTable's results. */
#define CODE_COMPLETE 0
#define CODE_INCOMPLETE 1
#define CODE_OVER_SUBSCRIBED 2

/*
 * Builds the tables of the canonical Huffman code given by lengths[0..n-1]
 * (each 0..15; n at most LITERAL_SYMBOLS).  Symbols below s are simple: 16
 * (OP_LITERAL) below 256, 15 (OP_END_OF_BLOCK) for 256.  Symbol i >= s gets
 * op = extra[i - s] and value = base[i - s].  *lookupBits is the requested
 * root size on entry and the size actually used on return.
 *
 * Results:
 *   CODE_COMPLETE  built; also for an empty code (every length 0: *table =
 *      0, *lookupBits = 0) and for a code of a single 1-bit length (its
 *      other pattern is OP_INVALID)
 *   CODE_INCOMPLETE  built, but unused patterns are OP_INVALID
 *   CODE_OVER_SUBSCRIBED  the lengths over-subscribe the code space; nothing
 *      is built.  (Also
 *      if the tables would not fit in MAX_TABLE_ENTRIES: a guard of the
 *      16-bit places, which the sizes above never reach.)
 * When the block cannot be allocated, ends through FatalMessage("not enough
 * memory"), with nothing allocated.
 */
int BuildHuffTable(const WORD *lengths, unsigned n, unsigned s, const WORD *base, const BYTE *extra, HuffEntry **table,
                   int *lookupBits);

/* Frees the tables of a code (table may be 0). */
void FreeHuffTable(HuffEntry *table);

#endif
