/*
 * crc32.cpp -- the shared CRC-32 (ISO 3309, reflected polynomial 0xEDB88320).
 *
 * crcTable is the classic byte-at-a-time table: the cipher uses it alone.
 * UpdateCrc takes one of two paths, chosen once at start-up:
 *
 * - Folding with carry-less multiplies, where the processor has them (and
 *   the system saves the vector registers), over the whole 64-byte blocks:
 *   four 16-byte accumulators are each carried 64 bytes on, by multiplying
 *   their two halves with x^(512+32) and x^(512-32) mod P (bit-reflected,
 *   shifted by one for the product's reflection), and XORed into the next
 *   data.  At the end the four fold into one with the 128-bit constants,
 *   and the 16 bytes left stand for all the data before them: the CRC of
 *   data that begins with zero is the same for any two messages equal mod
 *   P, so one table round over those 16 bytes, from 0, gives the running
 *   value.  The bytes after the last whole block take the table path.
 *
 * - Slicing by sixteen for every other processor: table k gives the CRC
 *   contribution of a byte followed by k zero bytes, so sixteen independent
 *   lookups, XORed together, replace a chain of sixteen dependent
 *   shift-XOR-lookups.  The tables take 16 KiB of zero-initialised data (not
 *   file size).
 *
 * Both give bit for bit the result of the byte loop.
 */
#include "cipher/crc32.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define CRC_CAN_FOLD 1
#endif

Crc32 crc;

#define CRC_SLICES 16
/* crcSlice[k - 1][n] = the CRC update of byte n followed by k zero bytes. */
static DWORD crcSlice[CRC_SLICES - 1][256];

typedef DWORD UnalignedCrcWord __attribute__((__may_alias__, __aligned__(1)));
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the sixteen-byte rounds load little-endian words");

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

    crc.folding = 0;
#ifdef CRC_CAN_FOLD
    {
        /* The carry-less multiply (ECX bit 1) and SSE2 (EDX bit 26); ECX bit
         * 27 says the system has turned on the extended register saving, and
         * a system that does that saves the vector registers: an older one
         * (that may not) keeps the table path. */
        unsigned a, b, c, d;
        if (__get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 1)) && (c & (1u << 27)) && (d & (1u << 26)))
            crc.folding = 1;
    }
#endif
}

#ifdef CRC_CAN_FOLD
/* Folds length bytes (a multiple of 64, at least 64) into 16, which it
 * stores at rest; the running value goes into the first word.  The function
 * alone is compiled for the carry-less multiply; it realigns the stack,
 * which the 32-bit Windows convention leaves at 4 bytes, should the compiler
 * ever keep a vector there. */
__attribute__((target("pclmul,sse2"), force_align_arg_pointer)) static void FoldBlocks(const BYTE *data, DWORD length,
                                                                                       DWORD value, BYTE *rest)
{
    /* low half: x^(4*128+32), high half: x^(4*128-32); then the same for 128 */
    const __m128i by64 = _mm_set_epi32(0x00000001, (int)0xc6e41596, 0x00000001, 0x54442bd4);
    const __m128i by16 = _mm_set_epi32(0x00000000, (int)0xccaa009e, 0x00000001, 0x751997d0);
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)data), _mm_cvtsi32_si128((int)value));
    __m128i x1 = _mm_loadu_si128((const __m128i *)(data + 16));
    __m128i x2 = _mm_loadu_si128((const __m128i *)(data + 32));
    __m128i x3 = _mm_loadu_si128((const __m128i *)(data + 48));

#define FOLD(x, k, next)                                                                                               \
    _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next)
    for (data += 64, length -= 64; length >= 64; data += 64, length -= 64) {
        x0 = FOLD(x0, by64, _mm_loadu_si128((const __m128i *)data));
        x1 = FOLD(x1, by64, _mm_loadu_si128((const __m128i *)(data + 16)));
        x2 = FOLD(x2, by64, _mm_loadu_si128((const __m128i *)(data + 32)));
        x3 = FOLD(x3, by64, _mm_loadu_si128((const __m128i *)(data + 48)));
    }
    x0 = FOLD(x0, by16, x1);
    x0 = FOLD(x0, by16, x2);
    x0 = FOLD(x0, by16, x3);
#undef FOLD
    _mm_storeu_si128((__m128i *)rest, x0);
}
#endif

void UpdateCrc(const BYTE *data, DWORD length)
{
    DWORD value;

#ifdef CRC_CAN_FOLD
    if (crc.folding && length >= 64) {
        DWORD rest[4];
        DWORD whole = length & ~63u;
        FoldBlocks(data, whole, crc.crcValue, (BYTE *)rest);
        /* the 16 bytes that stand for the folded data, from 0 (a table round) */
        crc.crcValue = 0;
        UpdateCrc((const BYTE *)rest, 16);
        data += whole;
        length -= whole;
    }
#endif
    value = crc.crcValue;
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
        value = crcSlice[14][w0 & 0xFF] ^ crcSlice[13][(w0 >> 8) & 0xFF] ^ crcSlice[12][(w0 >> 16) & 0xFF] ^
                crcSlice[11][w0 >> 24] ^ crcSlice[10][w1 & 0xFF] ^ crcSlice[9][(w1 >> 8) & 0xFF] ^
                crcSlice[8][(w1 >> 16) & 0xFF] ^ crcSlice[7][w1 >> 24] ^ crcSlice[6][w2 & 0xFF] ^
                crcSlice[5][(w2 >> 8) & 0xFF] ^ crcSlice[4][(w2 >> 16) & 0xFF] ^ crcSlice[3][w2 >> 24] ^
                crcSlice[2][w3 & 0xFF] ^ crcSlice[1][(w3 >> 8) & 0xFF] ^ crcSlice[0][(w3 >> 16) & 0xFF] ^
                crc.crcTable[w3 >> 24];
        data += CRC_SLICES;
        length -= CRC_SLICES;
    }
    while (length--)
        value = (value >> 8) ^ crc.crcTable[(value ^ *data++) & 0xFF];

    crc.crcValue = value;
}

/*
 * Measured (sfx-bench, ratio to zlib's crc32 = 1.00):
 * - Slicing by eight: about 0.36; slicing by sixteen: about 0.55.  Wider
 *   rounds need tables that no longer fit the first-level cache beside the
 *   decoder's.
 * - Folding, four accumulators of 16 bytes, over the 64-byte blocks only
 *   (the rest through the tables, to keep the program small): 2.41 to 2.43
 *   (13 GB/s against zlib's 5.4 here), the table path 0.56 to 0.58 in the
 *   same runs.  The whole of it (start-up test included) costs the program
 *   about 500 bytes.
 */
