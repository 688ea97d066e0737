/*
 * zip_cipher.h -- the traditional Zip cipher and the password check.
 *
 * Decrypting one byte x is always the pair: p = x ^ DecryptByte(), then
 * UpdateKeys(p) with the plain byte.
 */
#ifndef CIPHER_ZIP_CIPHER_H
#define CIPHER_ZIP_CIPHER_H

#include "base/bytes.h"
#include "format/zip_records.h"
#include "platform/platform.h"

#define KEY0_START 0x12345678u
#define KEY1_START 0x23456789u
#define KEY2_START 0x34567890u
#define KEY1_MULTIPLIER 134775813u /* 0x08088405 */
#define ENCRYPTION_HEADER_SIZE ZIP_ENCRYPTION_HEADER_SIZE

typedef struct ZipCipher {
    DWORD key0, key1, key2;
} ZipCipher;

extern ZipCipher cipher;

void InitKeys(const char *password);
void UpdateKeys(BYTE b);
BYTE DecryptByte(void);
/* Decrypts n bytes in place, advancing the keys. */
void DecryptBytes(BYTE *data, DWORD n);
/* Wipes the keys: they hold what the password made of them. */
static inline void ForgetKeys(void) { WipeBytes(&cipher, sizeof cipher); }
/* 0 when the check byte of the 12 header bytes matches, -1 otherwise. */
int VerifyEncryptionHeader(const BYTE *header);

#endif
