/*
 * sfx_state.h -- SfxState, the one process-wide record of the running
 * program, and the current entry's local header.
 *
 * Every field starts zero, empty or absent, except overwriteAll and
 * currentDisk, which start at 1 (ResetSfxState, at the process entry).  Text is 8-bit ANSI,
 * zero-terminated, in fixed buffers.
 */
#ifndef BASE_SFX_STATE_H
#define BASE_SFX_STATE_H

#include "format/zip_records.h"
#include "platform/platform.h"

#define PATH_BUFFER_SIZE 261 /* 260 characters and the terminator */
#define ENTRY_PATH_SIZE 264  /* entryPath and displayPath: 263 characters and the terminator */
#define INTRO_TEXT_SIZE 514
#define CUSTOM_TITLE_SIZE 65
#define INFO_TEXT_SIZE 512
#define ABOUT_TEXT_SIZE 512
#define MESSAGE_BUFFER_SIZE 500
#define RUN_COMMAND_SIZE 512 /* an installer's command: 511 characters and the terminator */
#define TEMP_FOLDER_SIZE (3 * PATH_BUFFER_SIZE) /* a wide path of PATH_BUFFER_SIZE units, in UTF-8 */

/*
 * LocalHeader: the 26 bytes that follow a local file header signature, read
 * in one piece.  The compressed-size field is `remaining`: it is counted down
 * in place as the entry's data is read (by 12 at once for the encryption
 * header).
 */
#pragma pack(push, 1)
typedef struct LocalHeader {
    WORD versionNeeded;     /*  0: not used */
    WORD flags;             /*  2: bit 0 encrypted, bit 3 data descriptor */
    WORD method;            /*  4: 0 stored, 8 Deflate */
    WORD modTime;           /*  6: DOS time; high byte = check byte with flag bit 3 */
    WORD modDate;           /*  8: DOS date */
    DWORD crc32;            /* 10: CRC-32 of the data; high byte = check byte without bit 3 */
    DWORD remaining;        /* 14: compressed size, counted down as the data is read */
    DWORD uncompressedSize; /* 18: tested for directory entries; counted down as a file is written */
    WORD nameLength;        /* 22: at most 200 */
    WORD extraLength;       /* 24: skipped */
} LocalHeader;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(LocalHeader) == sizeof(ZipLocalHeader), "LocalHeader is the 26-byte fixed part");
static_assert(offsetof(LocalHeader, flags) == offsetof(ZipLocalHeader, flags) &&
                  offsetof(LocalHeader, remaining) == offsetof(ZipLocalHeader, compressedSize) &&
                  offsetof(LocalHeader, nameLength) == offsetof(ZipLocalHeader, nameLength),
              "LocalHeader is laid out as the local file header");
#endif

/* The block archiveFile is read through: the bytes of `file` from `start`
 * on, `length` of them; `at` is the next byte to hand out.  The file itself
 * always stands at start + length, so its position is known without asking
 * the system.  When archiveFile is not `file` (a segment opened, a handle
 * reused), the block is dropped and the position asked once. */
typedef struct ArchiveBlock {
    BYTE *bytes; /* allocated at start-up; 0: reads go straight to the file */
    HFILE file;
    DWORD start;
    DWORD length;
    DWORD at;
} ArchiveBlock;

typedef struct SfxState {
    HINSTANCE instance;
    char selfPath[PATH_BUFFER_SIZE];
    HWND mainWindow;
    char unzipFolder[PATH_BUFFER_SIZE];
    char *introText;     /* 514-byte heap block, or 0 */
    char *customTitle;   /* 65-byte zero-filled block */
    char *infoText;      /* 512-byte zero-filled block */
    char *aboutText;     /* SFXF_ABOUT_TEXT: the publisher's About text (ABOUT_TEXT_SIZE), or 0 */
    char *messageBuffer; /* 500-byte zero-filled block */
    int overwriteAll;    /* starts at 1 */
    int autoMode;
    int encrypted;      /* SFXF_ASK_PASSWORD before a run, bit 0 of the entry during it */
    char *password;     /* locked global block, or 0 */
    int dataDescriptor; /* bit 3 of the current entry's flags */
    HFILE archiveFile;  /* 0 = none */
    ArchiveBlock archiveBlock;
    HFILE outputFile;   /* 0 = none */
    int outputReplaced; /* the output file took the place of one that was there */
    int multiDisk;
    int segmentsExe;
    WORD currentDisk; /* starts at 1 */
    int fileCount;
    DWORD bytesDone;
    DWORD bytesAtLastUpdate;
    int meterShown;
    int extracting;
    int abortChosen; /* Yes to the abort question outside the pump: the run ends at its next turn */
    int meterTimer;
    int useCjkFont;
    HFONT cjkFont;
    int hasNewShell;
    HMODULE shellLibrary;
    FARPROC browseForFolder;
    FARPROC getShellMalloc;
    FARPROC pathFromIdList;
    HCURSOR waitCursor;
    HCURSOR arrowCursor;
    char entryPath[ENTRY_PATH_SIZE];
    char displayPath[ENTRY_PATH_SIZE];
    RecoveryContext recoveryPoint;
    int recoveryCode;        /* the code that travels with a jump */
    LocalHeader localHeader; /* the current entry; localHeader.remaining is `remaining` */

    /* Installer mode (SFXF_RUN_COMMAND): launch/installer_command.h. */
    char runCommand[RUN_COMMAND_SIZE]; /* the SettingsBlock's second string */
    const char *passThrough;           /* the tail after a lone "--", or 0 */
    HANDLE runProcess;                 /* the started command, 0 = none */
    HANDLE runJob;                     /* the job it and what it starts belong to, 0 = none */
    char tempFolder[TEMP_FOLDER_SIZE]; /* the folder this run made under TEMP (UTF-8), or empty */
    UINT exitCode;                     /* the process's exit code (base/exit_codes.h) */
    /* Where the files go, as the switches and the installer's default
     * leave it (startup/switches.cpp, launch/installer_command.h). */
    int folderFromSwitch;               /* -auto FOLDER or -x FOLDER gave the folder */
    int extractOnly;                    /* -x: unzip, run no command, keep the files */
    char madeFolder[PATH_BUFFER_SIZE]; /* the private folder made for a command, kept, or empty */
    int commandSkipped;                /* the command's program was not overwritten (answered No) */
} SfxState;

extern SfxState sfx;

/* Puts every field to its start value: first thing at the process entry,
 * and by the host tests between cases. */
void ResetSfxState(void);

#endif
