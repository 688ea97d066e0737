/*
 * deflate_tables.h -- the constants of the Deflate format (RFC 1951) that the
 * decoder needs: limits, the base values and extra-bit counts of the length
 * and distance codes, and the order of the code-length code lengths.  Format
 * constants only; nothing here depends on how we decode.
 */
#ifndef INFLATE_DEFLATE_TABLES_H
#define INFLATE_DEFLATE_TABLES_H

#include "platform/platform.h"

#define MAX_CODE_BITS 15       /* longest literal/length or distance code */
#define MAX_CODE_LENGTH_BITS 7 /* longest code of the code-length code */
#define MAX_LENGTH_EXTRA 5     /* extra bits of a length code */
#define MAX_DISTANCE_EXTRA 13  /* extra bits of a distance code */
#define MAX_MATCH 258          /* longest match: length code 285 */
#define MAX_DISTANCE 32768     /* farthest match source: code 29 + 8191 */

#define LITERAL_SYMBOLS 288 /* literal/length alphabet incl. the two unused codes */
#define MAX_HLIT 286        /* most literal/length code lengths a dynamic block may send */
#define DISTANCE_SYMBOLS 30 /* distance codes 0..29 (30 and 31 are never valid) */
#define MAX_HDIST 30
#define CODE_LENGTH_SYMBOLS 19
#define END_OF_BLOCK 256
#define FIRST_LENGTH_CODE 257

/* Literal/length codes 257..287: base length and extra bits.  The last two
 * (286, 287) carry extra count 99 so that they decode as invalid. */
extern const WORD LengthBase[LITERAL_SYMBOLS - FIRST_LENGTH_CODE];
extern const BYTE LengthExtra[LITERAL_SYMBOLS - FIRST_LENGTH_CODE];
/* Distance codes 0..29: base distance and extra bits; no entries for 30, 31. */
extern const WORD DistanceBase[DISTANCE_SYMBOLS];
extern const BYTE DistanceExtra[DISTANCE_SYMBOLS];
/* The order in which a dynamic block sends the code-length code lengths. */
extern const BYTE CodeLengthOrder[CODE_LENGTH_SYMBOLS];

#endif
