/*
 * entry_password.cpp -- the password check before an encrypted entry's data:
 * the 12 header bytes come through the reader, counted off the entry's
 * stored size, and the cipher judges them.
 */
#include "extract/entry_password.h"

#include "cipher/zip_cipher.h"
#include "extract/input_reader.h"
#include "base/sfx_state.h"

int CheckPassword(void)
{
    if (!sfx.password)
        return 0;
    /* Too short to hold the header: the local header is damaged.  Counting
     * remaining below zero would let the reader run on into the next record. */
    if (sfx.localHeader.remaining < ENCRYPTION_HEADER_SIZE)
        ReadError(14);
    BYTE header[ENCRYPTION_HEADER_SIZE];
    UINT got = ReadArchive(header, ENCRYPTION_HEADER_SIZE);
    if (got == (UINT)-1 || got < ENCRYPTION_HEADER_SIZE)
        ReadError(14);
    sfx.localHeader.remaining -= ENCRYPTION_HEADER_SIZE;
    return VerifyEncryptionHeader(header) == 0 ? 1 : 0;
}
