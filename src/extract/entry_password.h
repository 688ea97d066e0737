/*
 * entry_password.h -- the password check that runs before every encrypted
 * entry: its 12-byte encryption header read from the archive and judged by
 * the cipher (cipher/zip_cipher.h).
 */
#ifndef EXTRACT_ENTRY_PASSWORD_H
#define EXTRACT_ENTRY_PASSWORD_H

/* 1 when the password fits the current entry's encryption header, 0 when
 * there is no password or it is wrong.  Reads the 12-byte header. */
int CheckPassword(void);

#endif
