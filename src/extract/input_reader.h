/*
 * input_reader.h -- the InputReader: the current entry's stored bytes, read
 * from archiveFile in pieces of at most INPUT_CHUNK bytes, decrypted as they
 * arrive, never past `remaining` (the disk-set services: extract/disk_set.h).
 */
#ifndef EXTRACT_INPUT_READER_H
#define EXTRACT_INPUT_READER_H

#include "platform/platform.h"

#define INPUT_CHUNK 2048
/* The piece and 20 bytes to spare, as the buffer has always been sized;
 * nothing is read into or taken from the spare bytes. */
#define INPUT_BUFFER_SIZE (INPUT_CHUNK + 20)

/* The archive is read in blocks of this size, and the records and data are
 * taken out of the block (sfx.archiveBlock): a few large reads rather than
 * one small read per record, and no seek while the wanted bytes are in it. */
#define ARCHIVE_BLOCK_SIZE 0x10000u

typedef struct InputReader {
    BYTE *inputBuffer;       /* INPUT_BUFFER_SIZE bytes, allocated at start-up */
    LONG inputAvail;         /* bytes still to deliver after the one being delivered */
    const BYTE *inputCursor; /* next byte to deliver */
} InputReader;

extern InputReader reader;

/* The entry's data a byte at a time (a stored entry): stores the next byte
 * in *slot and returns 8; returns 0 and leaves *slot unchanged at the end of
 * the data. */
int NextInputByte(WORD *slot);
/* The entry's data a piece at a time, as the decoder's fill (InflateFill):
 * reads the next piece into inputBuffer, points *next at it and returns its
 * count, 0 at the end of the data. */
LONG NextEntryPiece(const BYTE **next);
/* Refills inputBuffer from the entry's data; count now in it, 0 at the end. */
LONG FillInput(void);
/* Reads exactly n bytes into buffer (room for n + 1) and terminates them;
 * ReadError(1) on a short read. */
void ReadExact(DWORD n, void *buffer);
/* The fatal read-error message with its code; does not return. */
PF_NORETURN void ReadError(int code);
/* Reads up to count bytes of archiveFile at its position, through the
 * block; every read of archiveFile goes through here, and every seek of it
 * through SeekFile.  The count read, short at the file's end; HFILE_ERROR
 * when the system fails before anything was read. */
UINT ReadArchive(void *buffer, UINT count);
/* archiveFile was just opened (it may have the handle of the file closed
 * before it): the block holds nothing of it. */
void ForgetArchiveBlock(void);
/* Seeks take unsigned 32-bit offsets: Windows runs a program file of up to
 * 4 GiB, and _llseek's signed offset would stop at 2 GiB.  SeekFile moves
 * the file to `distance` from its start (FILE_BEGIN), on by it
 * (FILE_CURRENT, never back) or to its end (FILE_END, distance 0) and
 * gives the new position, or SEEK_FAILED when the system refuses the move
 * or it lands at 4 GiB or beyond.  SeekTo: TRUE when the file now stands
 * at offset.  For archiveFile both stay inside the block where they can. */
#define SEEK_FAILED 0xFFFFFFFFu
DWORD SeekFile(HFILE file, DWORD distance, DWORD origin);
BOOL SeekTo(HFILE file, DWORD offset);
/* Opens selfPath into archiveFile; FatalHeaderCorrupt on failure. */
int OpenSelf(void);

#endif
