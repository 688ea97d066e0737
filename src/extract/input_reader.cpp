/*
 * input_reader.cpp -- the InputReader: the current entry's stored bytes,
 * read from archiveFile in pieces of at most INPUT_CHUNK bytes, decrypted in
 * place as they arrive, never past `remaining`; ReadExact and ReadError for
 * the archive walk; OpenSelf.
 *
 * A stored entry takes its bytes one at a time (NextInputByte: a decrement
 * and a pointer step; the buffer is refilled only when inputAvail runs out);
 * a compressed one hands the decoder whole pieces (NextEntryPiece).
 */
#include "extract/input_reader.h"

#include "extract/disk_set.h"
#include "cipher/zip_cipher.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"

InputReader reader;

static_assert(INPUT_CHUNK <= INPUT_BUFFER_SIZE, "a piece fits the input buffer");

int NextInputByte(WORD *slot)
{
    LONG avail = reader.inputAvail--;
    /* avail is never below 0: FillInput either delivers bytes or sets
     * inputAvail back to 0; "<= 0" keeps a stray state from reading on. */
    if (avail <= 0 && FillInput() == 0)
        return 0;
    *slot = *reader.inputCursor++;
    return 8;
}

LONG NextEntryPiece(const BYTE **next)
{
    /* The decoder keeps its own place in the piece: the reader's cursor
     * (for NextInputByte) is not used while it decodes. */
    *next = reader.inputBuffer;
    return FillInput();
}

LONG FillInput(void)
{
    DWORD remaining = sfx.localHeader.remaining;
    if (remaining == 0) {
        reader.inputAvail = 0;
        return 0;
    }
    UINT want = remaining < INPUT_CHUNK ? (UINT)remaining : (UINT)INPUT_CHUNK;
    LONG got = (LONG)ReadArchive(reader.inputBuffer, want);

    if (got == HFILE_ERROR || (!sfx.multiDisk && got != (LONG)want))
        ReadError(2);
    if (sfx.multiDisk && got < (LONG)want) {
        /* The segment ended inside the entry's data: the rest is at the
         * start of the next disk's segment. */
        SwitchSegment((WORD)(sfx.currentDisk + 1), sfx.segmentsExe);
        if (got == 0) {
            got = (LONG)ReadArchive(reader.inputBuffer, want);
            /* Nothing at all from a fresh segment is a damaged set: we never
             * hand out bytes that were not read. */
            if (got == HFILE_ERROR || got == 0)
                ReadError(2);
        }
    }

    sfx.localHeader.remaining = remaining - (DWORD)got;
    reader.inputCursor = reader.inputBuffer;
    if (sfx.encrypted)
        DecryptBytes(reader.inputBuffer, (DWORD)got);
    reader.inputAvail = got - 1; /* the caller delivers the first byte at once */
    return got;
}

static DWORD SeekInSystem(HFILE file, DWORD distance, DWORD origin)
{
    LONG high = 0; /* the distance is 0 to 4 GiB - 1 */
    DWORD position = SetFilePointer((HANDLE)(INT_PTR)file, (LONG)distance, &high, origin);
    return high == 0 ? position : SEEK_FAILED;
}

void ForgetArchiveBlock(void) { sfx.archiveBlock.file = 0; }

/* The block of archiveFile, begun afresh at the file's position where it
 * was of another file. */
static ArchiveBlock *BlockOfArchive(void)
{
    ArchiveBlock *b = &sfx.archiveBlock;
    if (b->file != sfx.archiveFile) {
        b->file = sfx.archiveFile;
        b->start = SeekInSystem(sfx.archiveFile, 0, FILE_CURRENT);
        b->length = 0;
        b->at = 0;
    }
    return b;
}

UINT ReadArchive(void *buffer, UINT count)
{
    ArchiveBlock *b = BlockOfArchive();
    BYTE *out = (BYTE *)buffer;
    UINT done = 0;

    while (done < count) {
        DWORD held = b->length - b->at;
        if (held != 0) {
            UINT piece = count - done < held ? count - done : (UINT)held;
            CopyBytes(out + done, b->bytes + b->at, piece);
            b->at += piece;
            done += piece;
            continue;
        }
        /* The block is used up: the file stands at its end. */
        b->start += b->length;
        b->length = 0;
        b->at = 0;
        UINT want = count - done;
        BOOL direct = b->bytes == 0 || want >= ARCHIVE_BLOCK_SIZE;
        UINT got = _lread(sfx.archiveFile, direct ? out + done : b->bytes, direct ? want : ARCHIVE_BLOCK_SIZE);
        if (got == (UINT)HFILE_ERROR)
            return done != 0 ? done : got;
        if (got == 0)
            break;
        if (direct) {
            b->start += got;
            done += got;
        } else {
            b->length = got;
        }
    }
    return done;
}

void ReadExact(DWORD n, void *buffer)
{
    if (ReadArchive(buffer, (UINT)n) != (UINT)n)
        ReadError(1);
    ((BYTE *)buffer)[n] = 0;
}

void ReadError(int code)
{
    char codeText[32];
    char text[1024]; /* wsprintfA never writes more */
    wsprintfA(codeText, " <%d>", code);
    wsprintfA(text, PackedString(STR_READ_ERROR), sfx.selfPath);
    size_t used = CopyText(sfx.messageBuffer, text, MESSAGE_BUFFER_SIZE);
    CopyText(sfx.messageBuffer + used, codeText, MESSAGE_BUFFER_SIZE - used);
    FatalMessage(sfx.messageBuffer);
}

int OpenSelf(void)
{
    HFILE file = _lopen(sfx.selfPath, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR)
        FatalHeaderCorrupt();
    sfx.archiveFile = file;
    ForgetArchiveBlock();
    return 0;
}

DWORD SeekFile(HFILE file, DWORD distance, DWORD origin)
{
    if (file != sfx.archiveFile || file == 0)
        return SeekInSystem(file, distance, origin);
    ArchiveBlock *b = BlockOfArchive();
    if (origin != FILE_END) {
        DWORD here = b->start + b->at;
        DWORD target = origin == FILE_CURRENT ? here + distance : distance;
        if (target < here && origin == FILE_CURRENT)
            return SEEK_FAILED; /* past 4 GiB */
        if (target >= b->start && target - b->start <= b->length) {
            b->at = target - b->start;
            return target;
        }
        distance = target;
        origin = FILE_BEGIN;
    }
    DWORD position = SeekInSystem(file, distance, origin);
    if (position != SEEK_FAILED) {
        b->start = position;
        b->length = 0;
        b->at = 0;
    } else {
        /* Where the system left the file is not known: ask once. */
        b->start = SeekInSystem(file, 0, FILE_CURRENT);
        b->length = 0;
        b->at = 0;
    }
    return position;
}

BOOL SeekTo(HFILE file, DWORD offset) { return offset != SEEK_FAILED && SeekFile(file, offset, FILE_BEGIN) == offset; }
