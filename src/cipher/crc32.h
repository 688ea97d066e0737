/*
 * crc32.h -- the shared CRC-32 of ISO 3309 (reflected polynomial 0xEDB88320).
 *
 * crcTable is the byte-at-a-time table that the traditional cipher also
 * uses.  Users set crcValue to CRC_START before and take its complement after.
 */
#ifndef CIPHER_CRC32_H
#define CIPHER_CRC32_H

#include "platform/platform.h"

#define CRC_POLYNOMIAL 0xEDB88320u
#define CRC_START 0xFFFFFFFFu

typedef struct Crc32 {
    DWORD crcTable[256];
    DWORD crcValue;
    /* 1 when UpdateCrc folds with carry-less multiplies: set by BuildCrcTable
     * from what the processor offers; 0 takes the table path (the tests run
     * it on its own that way). */
    DWORD folding;
} Crc32;

extern Crc32 crc;

/* Fills crcTable (and any faster tables) once, at start-up. */
void BuildCrcTable(void);
/* Runs length bytes of data through crcValue. */
void UpdateCrc(const BYTE *data, DWORD length);

#endif
