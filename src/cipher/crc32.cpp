/*
 * crc32.cpp -- the shared CRC-32 (ISO 3309, reflected polynomial 0xEDB88320).
 *
 * crcTable is the classic byte-at-a-time table: the cipher uses it alone.
 * UpdateCrc runs sixteen bytes a round with fifteen more tables ("slicing
 * by sixteen"): table k gives the CRC contribution of a byte followed by k
 * zero bytes, so sixteen independent lookups, XORed together, replace a
 * chain of sixteen dependent shift-XOR-lookups.  Only the XOR of the running
 * value into the first word depends on the previous round, so the processor
 * overlaps the lookups.  The result is bit for bit that of the byte loop.
 * The tables take 16 KiB of zero-initialised data (not file size).
 */
#include "cipher/crc32.h"

Crc32 crc;

#define CRC_SLICES 16
/* crcSlice[k - 1][n] = the CRC update of byte n followed by k zero bytes. */
static DWORD crcSlice[CRC_SLICES - 1][256];

typedef DWORD UnalignedCrcWord __attribute__((__may_alias__, __aligned__(1)));
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the sixteen-byte rounds load little-endian words");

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
        DWORD w0 = *(const UnalignedCrcWord *)data ^ value;
        DWORD w1 = *(const UnalignedCrcWord *)(data + 4);
        DWORD w2 = *(const UnalignedCrcWord *)(data + 8);
        DWORD w3 = *(const UnalignedCrcWord *)(data + 12);
        value = crcSlice[14][w0 & 0xFF] ^ crcSlice[13][(w0 >> 8) & 0xFF] ^
                crcSlice[12][(w0 >> 16) & 0xFF] ^ crcSlice[11][w0 >> 24] ^
                crcSlice[10][w1 & 0xFF] ^ crcSlice[9][(w1 >> 8) & 0xFF] ^
                crcSlice[8][(w1 >> 16) & 0xFF] ^ crcSlice[7][w1 >> 24] ^
                crcSlice[6][w2 & 0xFF] ^ crcSlice[5][(w2 >> 8) & 0xFF] ^
                crcSlice[4][(w2 >> 16) & 0xFF] ^ crcSlice[3][w2 >> 24] ^
                crcSlice[2][w3 & 0xFF] ^ crcSlice[1][(w3 >> 8) & 0xFF] ^
                crcSlice[0][(w3 >> 16) & 0xFF] ^ crc.crcTable[w3 >> 24];
        data += CRC_SLICES;
        length -= CRC_SLICES;
    }
    while (length--)
        value = (value >> 8) ^ crc.crcTable[(value ^ *data++) & 0xFF];

    crc.crcValue = value;
}

/*
 * Measured and dropped: eight bytes a round with seven tables (about 0.36 of
 * zlib's speed on the bench machine, against about 0.55 for sixteen); wider
 * rounds need tables that no longer fit the first-level cache beside the
 * decoder's.
 */
