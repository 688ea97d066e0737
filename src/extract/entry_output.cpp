/*
 * entry_output.cpp -- one archive entry to one file: the output path under
 * the unzip-to folder, the folders it needs, the overwrite question, the
 * file, its data (stored bytes copied, Deflate through the decoder), its
 * times and the verdict on its data.  Every failure ends the run (fatal.h).
 *
 * An entry whose data turns out damaged (a Deflate stream that breaks off, a
 * file longer or shorter than its header says, a wrong CRC) is never left
 * behind looking like a good file: what was written of it is removed, and
 * the box names it, and says so when it replaced a file that was there.
 */
#include "extract/entry_output.h"

#include "cipher/crc32.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "extract/paths.h"
#include "extract/web_mark.h"
#include "extract/record_signatures.h"
#include "format/entry_name_rule.h"
#include "inflate/inflate.h"
#include "platform/system_library.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/progress.h"
#include "base/sfx_state.h"

/* The joined output path and the folder walk's copy: a folder of up to 260
 * characters, a separator and a name of up to 200 always fit. */
#define PATH_WORK_SIZE 520
static_assert(PATH_BUFFER_SIZE - 1 + 1 + ZIP_NAME_LIMIT < PATH_WORK_SIZE, "a joined path fits the work buffer");
/* wsprintfA never writes more than this. */
#define FORMAT_BUFFER_SIZE 1024
/* The longest paths Windows takes through these calls: a file path of
 * MAX_PATH characters with its terminator, and a folder path 12 shorter,
 * room for an 8.3 name kept in it.  Counted in bytes, which is only
 * stricter for double-byte characters. */
#define LONGEST_FILE_PATH (MAX_PATH - 1)
#define LONGEST_FOLDER_PATH (MAX_PATH - 12 - 1)
/* The attributes under which Windows refuses to create over a file. */
#define REPLACE_REFUSING_ATTRIBUTES (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)

/* Formats a message with one text argument into messageBuffer, cut to fit,
 * and shows it; does not return. */
static PF_NORETURN void FatalWithText(int id, const char *argument)
{
    char text[FORMAT_BUFFER_SIZE];
    wsprintfA(text, PackedString(id), argument);
    CopyText(sfx.messageBuffer, text, MESSAGE_BUFFER_SIZE);
    FatalMessage(sfx.messageBuffer);
}

/* A path Windows would refuse for its length is refused with the entry's
 * name, before anything of it is made; it also never outgrows entryPath
 * (a cut path would name another file). */
static_assert(LONGEST_FILE_PATH < ENTRY_PATH_SIZE, "a path Windows takes fits entryPath");
static void RefuseIfTooLong(size_t length, size_t longest, const char *name)
{
    if (length > longest)
        FatalWithText(STR_PATH_TOO_LONG, name);
}

BOOL DriveIsValid(const char *path)
{
    char root[4];
    DriveRoot(path, root);
    return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
}

BOOL BuildOutputPath(void)
{
    if (sfx.unzipFolder[0]) {
        char work[PATH_WORK_SIZE];
        CopyText(work, sfx.unzipFolder, PATH_BUFFER_SIZE);
        AppendSeparator(work);
        const char *name = sfx.entryPath;
        if (IsSeparator(name[0]))
            name++; /* one leading separator, not more */
        size_t used = TextLength(work);
        used += CopyText(work + used, name, sizeof work - used);
        RefuseIfTooLong(used, LONGEST_FILE_PATH, sfx.entryPath);
        CopyText(sfx.entryPath, work, ENTRY_PATH_SIZE);
    }
    for (char *p = sfx.entryPath; *p; p++) {
        if (*p == '/')
            *p = '\\';
    }
    return TRUE;
}

BOOL CreateParentFolders(BOOL directoryEntry)
{
    char copy[PATH_WORK_SIZE];
    if (directoryEntry) {
        /* A directory entry: entryPath still holds the raw name. */
        size_t used = CopyText(copy, sfx.unzipFolder, PATH_BUFFER_SIZE);
        if (used > 0 && !EndsInSeparatorText(copy)) {
            copy[used++] = '\\';
            copy[used] = 0;
        }
        used += CopyText(copy + used, sfx.entryPath, sizeof copy - used);
        RefuseIfTooLong(used, LONGEST_FILE_PATH, sfx.entryPath);
    } else {
        CopyText(copy, sfx.entryPath, sizeof copy);
    }

    if (copy[0] && copy[1] == ':' && !DriveIsValid(copy)) {
        copy[1] = 0; /* the message names the drive letter alone */
        FatalWithText(STR_INVALID_DRIVE, copy);
    }

    char *start = copy;
    if (IsSeparator(copy[0]) && IsSeparator(copy[1])) {
        /* \\server\share: neither can be made, the walk starts below them. */
        start = NextSeparator(copy + 2);
        if (*start)
            start = NextSeparator(start + 1);
    }
    if (IsSeparator(*start))
        start++;

    char *end = BaseName(copy);
    while (start < end) {
        char *p = NextSeparator(start);
        if (p == start) {
            /* An empty component (a doubled separator) names the folder we
             * are in, which exists. */
            *p = '\\';
            start = p + 1;
            continue;
        }
        *p = 0;
        size_t length = TextLength(copy);
        int bareDrive = copy[1] == ':' && length == 2;
        if (FindPath(copy, 0) && !bareDrive) {
            /* displayPath still holds the entry's name here. */
            RefuseIfTooLong(length, LONGEST_FOLDER_PATH, sfx.displayPath);
            if (MakeFolder(copy))
                FatalWithText(STR_COULD_NOT_CREATE, copy);
        }
        *p = '\\';
        start = p + 1;
    }
    return TRUE;
}

BOOL ConfirmOverwrite(void)
{
    if (sfx.overwriteAll)
        return TRUE;
    if (FindPath(sfx.entryPath, 0))
        return TRUE;
    if (sfx.meterShown)
        ShowProgress();
    CopyText(sfx.displayPath, sfx.entryPath, ENTRY_PATH_SIZE);
    char question[FORMAT_BUFFER_SIZE];
    wsprintfA(question, PackedString(STR_FILE_EXISTS), sfx.displayPath);
    int answer = MessageBoxA(sfx.mainWindow, question, SFX_CAPTION, MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        RaiseFatal(FATAL_CANCEL);
    return answer == IDYES;
}

void DamagedEntry(void)
{
    RemoveOutputFile();
    FatalWithText(sfx.outputReplaced ? STR_DAMAGED_REPLACED : STR_DAMAGED_ENTRY, sfx.displayPath);
}

void RemoveOutputFile(void)
{
    if (sfx.outputFile == 0)
        return;
    _lclose(sfx.outputFile);
    sfx.outputFile = 0;
    DeleteFileA(sfx.displayPath);
}

int CreateOutputFile(void)
{
    CopyText(sfx.displayPath, sfx.entryPath, ENTRY_PATH_SIZE);
    sfx.outputReplaced = GetFileAttributesA(sfx.displayPath) != INVALID_FILE_ATTRIBUTES;
    HFILE file = _lcreat(sfx.displayPath, 0);
    /* Windows refuses to create over a read-only, hidden or system file.
     * The person agreed to replace it (or the file was built to overwrite):
     * the attributes go and the file is created again.  A file another
     * program holds stays refused. */
    if (file == HFILE_ERROR) {
        DWORD attributes = GetFileAttributesA(sfx.displayPath);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (attributes & REPLACE_REFUSING_ATTRIBUTES) && SetFileAttributesA(sfx.displayPath, FILE_ATTRIBUTE_NORMAL))
            file = _lcreat(sfx.displayPath, 0);
    }
    if (file == HFILE_ERROR)
        FatalWithText(STR_CANT_CREATE, sfx.displayPath);
    sfx.outputFile = file;
    return 0;
}

/* Converts a local time to UTC by the daylight rule of its own date. */
typedef BOOL(WINAPI *LocalToUtcProc)(const TIME_ZONE_INFORMATION *zone, const SYSTEMTIME *local, SYSTEMTIME *utc);

static WORD Clamp(WORD value, WORD low, WORD high) { return value < low ? low : value > high ? high : value; }

/*
 * The header's time is the local time of the file's own date.  Its fields
 * are clamped into range; a day the month does not have is refused, and the
 * file then keeps the times the file system gave it.  The local time becomes
 * UTC by the daylight rule of that date where the system offers the call
 * (a summer file unzipped in winter keeps its hour), else by today's offset.
 */
BOOL SetEntryTimes(void)
{
    WORD time = sfx.localHeader.modTime;
    WORD date = sfx.localHeader.modDate;
    SYSTEMTIME local, utc;
    FILETIME localStamp, stamp;

    local.wYear = (WORD)(1980 + (date >> 9));
    local.wMonth = Clamp((date >> 5) & 0x0F, 1, 12);
    local.wDayOfWeek = 0;
    local.wDay = Clamp(date & 0x1F, 1, 31);
    local.wHour = Clamp(time >> 11, 0, 23);
    local.wMinute = Clamp((time >> 5) & 0x3F, 0, 59);
    local.wSecond = (WORD)(Clamp(time & 0x1F, 0, 29) * 2);
    local.wMilliseconds = 0;
    if (!SystemTimeToFileTime(&local, &localStamp))
        return FALSE;
    /* Neither conversion fails for a valid time of the years a DOS date
     * holds (1980 to 2107). */
    LocalToUtcProc toUtc = (LocalToUtcProc)(void *)KernelProc("TzSpecificLocalTimeToSystemTime");
    if (toUtc != 0 && toUtc(0, &local, &utc))
        SystemTimeToFileTime(&utc, &stamp);
    else
        LocalFileTimeToFileTime(&localStamp, &stamp);
    return SetFileTime((HANDLE)(INT_PTR)sfx.outputFile, &stamp, &stamp, &stamp);
}

void ExtractEntry(void)
{
    crc.crcValue = CRC_START;
    reader.inputAvail = 0;
    stage.chunkUsed = 0;
    stage.writePointer = stage.chunk;

    CreateOutputFile();
    /* Before the data and the times: the mark's stream changes neither. */
    MarkWrittenFile(sfx.displayPath);
    if (sfx.localHeader.remaining > 0) {
        switch (sfx.localHeader.method) {
        case ZIP_METHOD_STORED: {
            ShowUnzipping();
            WORD byte;
            while (NextInputByte(&byte)) {
                *stage.writePointer++ = (BYTE)byte;
                if (++stage.chunkUsed == CHUNK_SIZE)
                    FlushChunk();
            }
            break;
        }
        case ZIP_METHOD_DEFLATE:
            ShowUnzipping();
            inflateState.avail = 0;
            inflateState.fill = NextEntryPiece;
            inflateState.flush = FlushWindow;
            if (InflateStream(&inflateState) != INFLATE_DONE)
                DamagedEntry();
            break;
        default:
            FatalMessage(PackedString(STR_UNSUPPORTED_METHOD));
        }
    }
    sfx.fileCount++;

    if (stage.writePointer != stage.chunk) {
        /* What waits, with the last partial chunk: checksummed, written and
         * counted, so that the meter ends at the archive's total (a tree of
         * small files, each less than a chunk, would never move it). */
        WriteChunk();
        CountOutput();
    }
    /* WriteChunk counted the header's size down to what is still missing. */
    if (sfx.localHeader.uncompressedSize != 0 || ~crc.crcValue != sfx.localHeader.crc32)
        DamagedEntry();
    SetEntryTimes();
    _lclose(sfx.outputFile);
    sfx.outputFile = 0;
}
