/*
 * archive_walk.cpp -- one extraction run: the archive read front to back,
 * each record chosen by its 4-byte signature, each file entry handed to the
 * entry output as soon as its local header is read.  The central directory
 * and end record are read past and never used, so an archive is extracted
 * from its local headers alone, in stored order, in one pass.
 *
 * Both kinds are walked to the end record, a disk set moving to the next
 * disk whenever a record read comes up short or a skip runs past the
 * segment's end.  The walk counts the local headers it meets and compares
 * them with the entry count of the end record: a disk set drops bytes that
 * match no record, so a damaged header, or a wrong disk taken at the
 * missing-disk prompt, would otherwise lose entries without a word.
 */
#include "extract/archive_walk.h"
#include "inflate/inflate.h"

#include "cipher/zip_cipher.h"
#include "extract/disk_set.h"
#include "extract/entry_name.h"
#include "extract/entry_output.h"
#include "extract/entry_password.h"
#include "extract/input_reader.h"
#include "extract/paths.h"
#include "extract/record_signatures.h"
#include "format/entry_name_rule.h"
#include "format/run_command_rule.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"

#define SIGNATURE_SIZE 4

/* Local headers read by this walk; the end record's count is 16-bit. */
static WORD entriesMet;

/* Moves archiveFile on by n bytes, never back (which could walk the same
 * records for ever).  A seek the file refuses leaves us at its end: the
 * next record read then comes up short, as for any skip past the end of a
 * segment. */
static void SkipInFile(DWORD n)
{
    if (SeekFile(sfx.archiveFile, n, FILE_CURRENT) == SEEK_FAILED)
        SeekFile(sfx.archiveFile, 0, FILE_END);
}

/* In a disk set the bytes to skip (the data of an entry that is not
 * written, an extra field, a data descriptor) may run on to the next disk,
 * like data that is read: we skip what the segment still holds and the rest
 * from the start of the next one, so the walk keeps its place.  A skip that
 * ends exactly at the end of a segment asks for no disk; the next read does. */
static void SkipBytes(DWORD n)
{
    if (!sfx.multiDisk) {
        SkipInFile(n);
        return;
    }
    while (n > 0) {
        DWORD here = SeekFile(sfx.archiveFile, 0, FILE_CURRENT);
        DWORD end = SeekFile(sfx.archiveFile, 0, FILE_END);
        if (here == SEEK_FAILED || end == SEEK_FAILED)
            ReadError(2);
        DWORD left = end > here ? end - here : 0;
        if (n <= left) {
            if (!SeekTo(sfx.archiveFile, here + n))
                ReadError(2);
            return;
        }
        n -= left; /* we stand at the segment's end */
        SwitchSegment((WORD)(sfx.currentDisk + 1), sfx.segmentsExe);
    }
}

/* Reads a fixed record of `size` bytes; in a disk set a short read moves to
 * the next disk and reads it afresh there (a record is never put together
 * from two segments).  shortCode / retryCode: the read-error codes. */
static void ReadRecord(void *record, UINT size, int shortCode, int retryCode)
{
    if (ReadArchive(record, size) == size)
        return;
    if (!sfx.multiDisk)
        ReadError(shortCode);
    SwitchSegment((WORD)(sfx.currentDisk + 1), sfx.segmentsExe);
    if (ReadArchive(record, size) != size)
        ReadError(retryCode);
}

/* A method we cannot decode is refused before any folder or file of the
 * entry exists: an existing file of that name must not be emptied for an
 * entry that cannot be written.  An entry without data (its encryption
 * header aside) is an empty file whatever its method. */
static void CheckMethod(const LocalHeader *header)
{
    DWORD data = header->remaining;
    if (sfx.encrypted)
        data = data > ENCRYPTION_HEADER_SIZE ? data - ENCRYPTION_HEADER_SIZE : 0;
    if (data > 0 && header->method != ZIP_METHOD_STORED && header->method != ZIP_METHOD_DEFLATE)
        FatalMessage(PackedString(STR_UNSUPPORTED_METHOD));
}

void ReadLocalEntry(void)
{
    LocalHeader *header = &sfx.localHeader;
    ReadRecord(header, LOCAL_HEADER_SIZE, 4, 3);
    entriesMet++; /* every entry counts, also one that is not written */
    sfx.encrypted = header->flags & ZIP_FLAG_ENCRYPTED ? 1 : 0;
    sfx.dataDescriptor = header->flags & ZIP_FLAG_DATA_DESCRIPTOR ? 1 : 0;
    if (header->nameLength > ZIP_NAME_LIMIT)
        FatalMessage(PackedString(STR_NAME_TOO_LONG));
    ReadExact(header->nameLength, sfx.entryPath);
    SkipBytes(header->extraLength);

    /* The name is outside input: it is checked, whole, before anything of
     * the entry is created.  It is never empty after this, and holds no NUL. */
    CheckEntryName(header->nameLength);
    CopyText(sfx.displayPath, sfx.entryPath, ENTRY_PATH_SIZE);

    /* The entry's own name says whether it is a folder; the output path
     * built from it says nothing reliable. */
    BOOL directoryEntry = EndsInSeparator((const uint8_t *)sfx.entryPath, header->nameLength, SystemLeadByte);
    if (!directoryEntry)
        CheckMethod(header);

    if (directoryEntry) {
        CreateParentFolders(TRUE);
        if (header->uncompressedSize == 0 && header->remaining > 0)
            SkipBytes(header->remaining);
    } else if (!BuildOutputPath() || !CreateParentFolders(FALSE) || !ConfirmOverwrite()) {
        /* An installer's own program kept as it was: the run is not
         * complete, and the old program must not start. */
        if ((sfxConfig.flags & SFXF_RUN_COMMAND) &&
            RunCommandNamesFile(sfx.runCommand, sfx.unzipFolder, sfx.entryPath))
            sfx.commandSkipped = 1;
        SkipBytes(header->remaining); /* the whole data, an encryption header included */
    } else {
        if (sfx.encrypted && !CheckPassword())
            FatalMessage(PackedString(sfx.password ? STR_WRONG_PASSWORD : STR_NO_PASSWORD));
        ExtractEntry();
        /* A stream that ended before its stored size leaves bytes that are
         * not a record; they are passed over, so the walk stays in step. */
        SkipBytes(header->remaining);
    }
    if (sfx.dataDescriptor)
        SkipBytes(ZIP_DESCRIPTOR_SIZE);
}

void SkipCentralHeader(void)
{
    ZipCentralHeader header;
    ReadRecord(&header, CENTRAL_HEADER_SIZE, 6, 6);
    if (header.nameLength > ZIP_NAME_LIMIT)
        FatalMessage(PackedString(STR_NAME_TOO_LONG));
    ReadExact(header.nameLength, sfx.entryPath);
    SkipBytes(header.extraLength);
    SkipBytes(header.commentLength);
}

/* Nothing is read after the end record: in a disk set its comment is not
 * followed on to another disk. */
void ReadEndRecord(void)
{
    ZipEndRecord record;
    ReadRecord(&record, END_RECORD_SIZE, 7, 7);
    if (record.totalEntries != entriesMet)
        FatalMessage(PackedString(STR_DAMAGED));
    SkipInFile(record.commentLength);
}

static int MatchSignature(const BYTE *bytes)
{
    for (int kind = 0; kind < ZIP_KIND_COUNT; kind++) {
        if (CompareBytes(bytes, recordSignatures[kind], SIGNATURE_SIZE) == 0)
            return kind;
    }
    return ZIP_KIND_COUNT;
}

void WalkArchive(void)
{
    entriesMet = 0;
    for (;;) {
        BYTE bytes[SIGNATURE_SIZE];
        if (ReadArchive(bytes, SIGNATURE_SIZE) != SIGNATURE_SIZE) {
            if (!sfx.multiDisk)
                ReadError(9);
            SwitchSegment((WORD)(sfx.currentDisk + 1), sfx.segmentsExe);
            if (ReadArchive(bytes, SIGNATURE_SIZE) != SIGNATURE_SIZE)
                ReadError(8);
        }
        /* The table order decides: the local header first, then the
         * spanning signature, central header, end record and marker. */
        int kind = MatchSignature(bytes);
        if (kind == ZIP_KIND_LOCAL_HEADER) {
            ReadLocalEntry();
        } else if (kind == ZIP_KIND_SPANNING) {
            if (!sfx.multiDisk)
                FatalMessage(PackedString(STR_INVALID_HEADER));
        } else if (kind == ZIP_KIND_CENTRAL_HEADER) {
            SkipCentralHeader();
        } else if (kind == ZIP_KIND_END_RECORD) {
            ReadEndRecord();
            return;
        } else if (kind == ZIP_KIND_SPANNING_MARKER) {
            /* passed over */
        } else if (!sfx.multiDisk) {
            FatalMessage(PackedString(STR_INVALID_HEADER));
        }
        /* a disk set drops 4 bytes that match nothing and reads on */
    }
}

int RunExtraction(void)
{
    RecoveryContext outer;
    int code = 0;

    KeepRecoveryPoint(outer);
    sfx.extracting = 1;
    if (ArmRecoveryPoint() != 0)
        code = sfx.recoveryCode;
    SetCursor(sfx.waitCursor);
    if (code == 0) {
        if (sfx.multiDisk)
            SwitchSegment(1, sfx.segmentsExe);
        if (!sfx.multiDisk || sfx.segmentsExe) {
            DWORD start = sfxConfig.archiveStart;
            if (!SeekTo(sfx.archiveFile, start))
                FatalMessage(PackedString(STR_IO_ERROR));
        }
        WalkArchive();
    } else {
        /* A run can end inside the decoder (a write error, an abort): the
         * block's tables are released here. */
        ReleaseInflateTables();
        /* The file being written when the run ended (a write error, a read
         * error, an abort) is incomplete: it goes, so that nothing half
         * written looks like a good file. */
        RemoveOutputFile();
    }
    /* Every entry starts its keys afresh from the password: after the run
     * they are of no more use. */
    ForgetKeys();
    SetCursor(sfx.arrowCursor);
    sfx.extracting = 0;
    RestoreRecoveryPoint(outer);
    return code;
}
