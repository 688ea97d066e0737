/*
 * zip_cipher.cpp -- the traditional Zip cipher and the check of its 12-byte
 * encryption header (extract/entry_password.cpp reads the header).
 *
 * Three 32-bit keys: key0 runs a CRC-32 over the plain bytes, key1 is a
 * linear congruential sequence driven by key0, and key2 runs a CRC-32 over
 * the top byte of key1; each key-stream byte comes from the low 16 bits of
 * key2.  The CRC steps use the shared crcTable, built at start-up.
 */
#include "cipher/zip_cipher.h"

#include "cipher/crc32.h"
#include "base/sfx_state.h"

ZipCipher cipher;

void UpdateKeys(BYTE b)
{
    cipher.key0 = (cipher.key0 >> 8) ^ crc.crcTable[(cipher.key0 ^ b) & 0xFF];
    cipher.key1 = (cipher.key1 + (cipher.key0 & 0xFF)) * KEY1_MULTIPLIER + 1;
    cipher.key2 = (cipher.key2 >> 8) ^ crc.crcTable[(cipher.key2 ^ (cipher.key1 >> 24)) & 0xFF];
}

BYTE DecryptByte(void)
{
    DWORD t = (cipher.key2 & 0xFFFF) | 2;
    return (BYTE)((t * (t ^ 1)) >> 8);
}

void InitKeys(const char *password)
{
    cipher.key0 = KEY0_START;
    cipher.key1 = KEY1_START;
    cipher.key2 = KEY2_START;
    /* Bytes of 0x80 and above count as unsigned values. */
    for (const BYTE *p = (const BYTE *)password; *p; ++p)
        UpdateKeys(*p);
}

/* The same steps as DecryptByte and UpdateKeys, with the keys held in locals
 * for the length of the buffer: this loop runs over every encrypted byte. */
void DecryptBytes(BYTE *data, DWORD n)
{
    const DWORD *table = crc.crcTable;
    DWORD k0 = cipher.key0, k1 = cipher.key1, k2 = cipher.key2;
    for (DWORD i = 0; i < n; ++i) {
        DWORD t = (k2 & 0xFFFF) | 2;
        BYTE plain = (BYTE)(data[i] ^ (BYTE)((t * (t ^ 1)) >> 8));
        data[i] = plain;
        k0 = (k0 >> 8) ^ table[(k0 ^ plain) & 0xFF];
        k1 = (k1 + (k0 & 0xFF)) * KEY1_MULTIPLIER + 1;
        k2 = (k2 >> 8) ^ table[(k2 ^ (k1 >> 24)) & 0xFF];
    }
    cipher.key0 = k0;
    cipher.key1 = k1;
    cipher.key2 = k2;
}

int VerifyEncryptionHeader(const BYTE *header)
{
    InitKeys(sfx.password);
    BYTE plain = 0;
    for (int i = 0; i < ENCRYPTION_HEADER_SIZE; ++i) {
        plain = (BYTE)(header[i] ^ DecryptByte());
        UpdateKeys(plain);
    }
    /* With a data descriptor the CRC-32 is not known when the header is
     * written, so the check byte comes from the modification time. */
    BYTE check = sfx.dataDescriptor ? (BYTE)(sfx.localHeader.modTime >> 8) : (BYTE)(sfx.localHeader.crc32 >> 24);
    return plain == check ? 0 : -1;
}
