/*
 * huff_table.h -- the decoding tables of the Deflate decoder: multi-level
 * lookup tables built from a list of code lengths, one chain of heap blocks
 * per code.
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
 * HuffEntry: one table entry.
 *
 *   op (8 bits)    0..13  a length or distance code with `op` extra bits;
 *                         `value` is its base length or base distance
 *                  14     never built
 *                  15     OP_END_OF_BLOCK: literal/length symbol 256
 *                  16     OP_LITERAL: `value` is a literal byte (0..255) or a
 *                         code-length symbol (0..18)
 *                  17..31 pointer: decoding continues in `subTable`, indexed
 *                         by the next op - 16 bits
 *                  99     OP_INVALID: a bit pattern no code uses (incomplete
 *                         code) or literal/length symbols 286 and 287
 *   bits (8 bits)  leaf: the code's length minus the bits the levels above
 *                  already took; pointer: the lookup bits of the levels
 *                  above (each level above accounts for exactly that many)
 *   value / subTable  share one place: 16-bit value for leaves, the next
 *                  table for pointers
 *
 * Every op that ends a lookup is at most 16, so one test (op > OP_LITERAL)
 * separates "go on" (pointer or invalid) from "done".
 */
#define OP_END_OF_BLOCK 15
#define OP_LITERAL 16
#define OP_POINTER_BASE 16 /* pointer ops are OP_POINTER_BASE + sub-table bits */
#define OP_INVALID 99

typedef struct HuffEntry {
    BYTE op;
    BYTE bits;
    union {
        WORD value;
        struct HuffEntry *subTable;
    };
} HuffEntry;

/*
 * Table blocks: every table (root or sub-table) is one heap block
 * of 2^n + 1 entries.  Entry 0 is the chain link: its subTable points at the
 * first real entry of the next table built for the same code, or is 0.  A
 * table reference always points at the first real entry, so the link of
 * table t is t[-1].
 *
 * Sizes: a table never holds more than 2^l entries, l the clamped lookup bits
 * (at most LITERAL_LOOKUP_BITS = 9, so a block is at most 513 entries); a
 * code of at most 15 bits needs at most 15 levels.
 */
#define LITERAL_LOOKUP_BITS 9  /* root of a dynamic literal/length code */
#define DISTANCE_LOOKUP_BITS 6 /* root of a dynamic distance code */
#define FIXED_LITERAL_LOOKUP_BITS 9
#define FIXED_DISTANCE_LOOKUP_BITS 5
#define CODE_LENGTH_LOOKUP_BITS 7
#define MAX_TABLE_LEVELS 16 /* one more than the longest code needs */
static_assert(CODE_LENGTH_LOOKUP_BITS >= MAX_CODE_LENGTH_BITS, "the code-length code must decode with one lookup");
static_assert(LITERAL_LOOKUP_BITS <= 16 && DISTANCE_LOOKUP_BITS <= 16,
              "lookups are masked with BitMask, 16 bits at most");

/*
 * Builds the tables of the canonical Huffman code given by lengths[0..n-1]
 * (each 0..15; n at most LITERAL_SYMBOLS).  Symbols below s are simple: 16
 * (OP_LITERAL) below 256, 15 (OP_END_OF_BLOCK) for 256.  Symbol i >= s gets
 * op = extra[i - s] and value = base[i - s].  *lookupBits is the requested
 * root size on entry and the size actually used on return.
 *
 * Results:
 *   0  built; also for an empty code (every length 0: *table = 0, *lookupBits
 *      = 0) and for a code of a single 1-bit length (its other pattern is
 *      OP_INVALID)
 *   1  built, but the code is incomplete: unused patterns are OP_INVALID
 *   2  the lengths over-subscribe the code space; nothing is built
 * When a block cannot be allocated, frees what this call built and ends
 * through FatalMessage("not enough memory").
 */
int BuildHuffTable(const WORD *lengths, unsigned n, unsigned s, const WORD *base, const BYTE *extra, HuffEntry **table,
                   int *lookupBits);

/* Frees the chain that starts at table (which may be 0). */
void FreeHuffTable(HuffEntry *table);

#endif
