/*
 * input_reader.cpp -- the InputReader: the current entry's stored bytes,
 * read from archiveFile in pieces of at most INPUT_CHUNK bytes, decrypted in
 * place as they arrive, never past `remaining`; ReadExact and ReadError for
 * the archive walk; OpenSelf.
 *
 * Delivering a byte costs a decrement and a pointer step; the buffer is
 * refilled only when inputAvail runs out.  The same path serves memory-
 * target unpacking: the caller points inputCursor at its packed block and
 * sets inputAvail to its length, and `remaining` is 0, so the reader stops
 * at the block's end instead of turning to the file.
 */
#include "extract/input_reader.h"

#include "cipher/zip_cipher.h"
#include "resources/resource_store.h"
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

const BYTE *BufferedInput(LONG *count)
{
    /* inputAvail is never below 0 between calls (see NextInputByte) */
    *count = reader.inputAvail > 0 ? reader.inputAvail : 0;
    return reader.inputCursor;
}

void TakeInput(LONG count)
{
    reader.inputCursor += count;
    reader.inputAvail -= count;
}

LONG FillInput(void)
{
    DWORD remaining = sfx.localHeader.remaining;
    if (remaining == 0) {
        reader.inputAvail = 0;
        return 0;
    }
    UINT want = remaining < INPUT_CHUNK ? (UINT)remaining : (UINT)INPUT_CHUNK;
    LONG got = (LONG)_lread(sfx.archiveFile, reader.inputBuffer, want);

    if (got == HFILE_ERROR || (!sfx.multiDisk && got != (LONG)want))
        ReadError(2);
    if (sfx.multiDisk && got < (LONG)want) {
        /* The segment ended inside the entry's data: the rest is at the
         * start of the next disk's segment. */
        SwitchSegment((WORD)(sfx.currentDisk + 1), sfx.segmentsExe);
        if (got == 0) {
            got = (LONG)_lread(sfx.archiveFile, reader.inputBuffer, want);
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

void ReadExact(DWORD n, void *buffer)
{
    if (_lread(sfx.archiveFile, buffer, (UINT)n) != (UINT)n)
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
    return 0;
}

DWORD SeekFile(HFILE file, DWORD distance, DWORD origin)
{
    LONG high = 0; /* the distance is 0 to 4 GiB - 1 */
    DWORD position = SetFilePointer((HANDLE)(INT_PTR)file, (LONG)distance, &high, origin);
    return high == 0 ? position : SEEK_FAILED;
}

BOOL SeekTo(HFILE file, DWORD offset) { return offset != SEEK_FAILED && SeekFile(file, offset, FILE_BEGIN) == offset; }
