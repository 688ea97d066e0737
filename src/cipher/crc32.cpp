/*
 * crc32.cpp -- the shared CRC-32 (ISO 3309, reflected polynomial 0xEDB88320).
 *
 * crcTable is the classic byte-at-a-time table: the cipher uses it alone.
 * UpdateCrc runs eight bytes a round with seven more tables ("slicing by
 * eight"): table k gives the CRC contribution of a byte followed by k zero
 * bytes, so eight independent lookups replace eight dependent ones and the
 * round costs one load of two words and 8 lookups instead of a chain of 8
 * shift-XOR-lookups.  The result is bit for bit that of the byte loop.
 */
#include "cipher/crc32.h"

Crc32 crc;

#define CRC_SLICES 8
/* crcSlice[k - 1][n] = the CRC update of byte n followed by k zero bytes. */
static DWORD crcSlice[CRC_SLICES - 1][256];

typedef DWORD UnalignedCrcWord __attribute__((__may_alias__, __aligned__(1)));
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the eight-byte rounds load little-endian words");

void BuildCrcTable(void)
{
    DWORD n, value;
    int bit, k;

    for (n = 0; n < 256; n++) {
        value = n;
        for (bit = 0; bit < 8; bit++)
            value = (value & 1) ? (value >> 1) ^ CRC_POLYNOMIAL : value >> 1;
        crc.crcTable[n] = value;
    }
    for (n = 0; n < 256; n++) {
        value = crc.crcTable[n];
        for (k = 0; k < CRC_SLICES - 1; k++) {
            value = (value >> 8) ^ crc.crcTable[value & 0xFF];
            crcSlice[k][n] = value;
        }
    }
}

void UpdateCrc(const BYTE *data, DWORD length)
{
    DWORD value = crc.crcValue;

    /* Bytes one at a time up to a 4-byte boundary: the word loads below then
     * stay within aligned words (faster on older processors). */
    while (length && ((UINT_PTR)data & 3)) {
        value = (value >> 8) ^ crc.crcTable[(value ^ *data++) & 0xFF];
        length--;
    }
    while (length >= CRC_SLICES) {
        DWORD low = *(const UnalignedCrcWord *)data ^ value;
        DWORD high = *(const UnalignedCrcWord *)(data + 4);
        value = crcSlice[6][low & 0xFF] ^ crcSlice[5][(low >> 8) & 0xFF] ^
                crcSlice[4][(low >> 16) & 0xFF] ^ crcSlice[3][low >> 24] ^
                crcSlice[2][high & 0xFF] ^ crcSlice[1][(high >> 8) & 0xFF] ^
                crcSlice[0][(high >> 16) & 0xFF] ^ crc.crcTable[high >> 24];
        data += CRC_SLICES;
        length -= CRC_SLICES;
    }
    while (length--)
        value = (value >> 8) ^ crc.crcTable[(value ^ *data++) & 0xFF];

    crc.crcValue = value;
}
