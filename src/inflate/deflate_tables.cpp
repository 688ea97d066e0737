/* deflate_tables.cpp -- the Deflate format's constant tables (RFC 1951, 3.2.5 and 3.2.7). */
#include "inflate/deflate_tables.h"

// Indexed by length code minus 257: code 265 is index 8, base 11, and its one extra bit gives
// lengths 11 and 12.
const WORD LengthBase[LITERAL_SYMBOLS - FIRST_LENGTH_CODE] = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0 /* 286, 287: never valid */
};
// Code 285 takes no extra bits, so it always means exactly 258.
const BYTE LengthExtra[LITERAL_SYMBOLS - FIRST_LENGTH_CODE] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99 /* OP_INVALID: see huff_table.h */
};
// Code 4 has base 5 and one extra bit, giving distances 5 and 6; code 29 reaches 24577 + 8191 =
// 32768.
const WORD DistanceBase[DISTANCE_SYMBOLS] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const BYTE DistanceExtra[DISTANCE_SYMBOLS] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The i-th length a dynamic block sends belongs to symbol CodeLengthOrder[i], so the first three
// are for symbols 16, 17 and 18.
const BYTE CodeLengthOrder[CODE_LENGTH_SYMBOLS] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
