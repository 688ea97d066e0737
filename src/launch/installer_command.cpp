/*
 * installer_command.cpp -- the installer mode: the publisher's command after
 * a complete run, the wait for it, and the temporary folder's life.
 *
 * The command is started through the shell (ShellExecuteExA of Shell32,
 * which start-up loaded from the system folder), not with CreateProcess:
 * so a program whose manifest asks for administrator rights gets the
 * elevation prompt instead of failing, and a document opens in its program.
 * The command line is the publisher's (it lies in the self-checked head);
 * only the switches after "--" are the person's own, and they go to the
 * command as its arguments, never into the program's path.
 */
#include "launch/installer_command.h"

#include "base/bytes.h"
#include "base/exit_codes.h"
#include "base/fatal.h"
#include "extract/paths.h"
#include "format/le_bytes.h"
#include "format/run_command_rule.h"
#include "platform/system_library.h"
#include "platform/wide_text.h"
#include "base/message_text.h"
#include "base/sfx_config.h"
#include "base/format_text.h"

typedef BOOL(WINAPI *ShellExecuteExProc)(SHELLEXECUTEINFOA *info);
/* RtlGenRandom, exported by ADVAPI32 under this name. */
typedef BYTE(WINAPI *GenRandomProc)(void *buffer, ULONG length);

static_assert((PATH_BUFFER_SIZE - 1) + 1 + (RUN_COMMAND_SIZE - 1) + 1 <= RUN_FILE_SIZE,
              "the folder, a separator, the longest program and the terminator fit");
#define RUN_MESSAGE_SIZE (RUN_FILE_SIZE + 128) /* a reason's template and the file */
#define CLEAN_PATH_SIZE PATH_BUFFER_SIZE       /* what the wide calls reach without a prefix */
/* The shell's older failure values, in hInstApp when no error is set. */
#define SE_ERR_SHARE_VALUE 26
#define SE_ERR_ASSOCINCOMPLETE_VALUE 27
#define SE_ERR_DDETIMEOUT_VALUE 28
#define SE_ERR_DDEFAIL_VALUE 29
#define SE_ERR_DDEBUSY_VALUE 30
#define SE_ERR_NOASSOC_VALUE 31
#define SE_ERR_DLLNOTFOUND_VALUE 32
#define ERROR_SHARING_VIOLATION_NUMBER 32
#define ERROR_DDE_FAIL_NUMBER 1156
#define ERROR_DLL_NOT_FOUND_NUMBER 1157

static BOOL IsBlank(char c) { return c == ' ' || c == '\t'; }

void PrepareInstaller(char *tail)
{
    int quoted = 0;

    if (!(sfxConfig.flags & SFXF_RUN_COMMAND))
        return;
    for (char *p = tail; *p != 0; p++) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && p[0] == '-' && p[1] == '-' && (p == tail || IsBlank(p[-1])) &&
                   (p[2] == 0 || IsBlank(p[2]))) {
            char *rest = p + 2;
            while (IsBlank(*rest))
                rest++;
            sfx.passThrough = rest;
            /* The blanks before "--" would end the folder after AUTO. */
            while (p > tail && IsBlank(p[-1]))
                p--;
            *p = 0;
            return;
        }
    }
}

/*
 * The folder's name must not be known in advance to anyone who could plant
 * a folder or a link of that name first: 64 bits of the system's random
 * source.  Systems older than that source get a name from the clock, the
 * high-resolution counter and the process id, which is harder to guess
 * but can be; that is still safe, only slower to get, because a name that
 * exists is never taken: CreateDirectory fails on it and we draw again.
 */
static void RandomBytes(GenRandomProc generate, BYTE *out, ULONG count, int attempt)
{
    LARGE_INTEGER counter;

    if (generate != 0 && generate(out, count))
        return;
    counter.QuadPart = 0;
    QueryPerformanceCounter(&counter);
    DWORD seed = GetTickCount() ^ counter.LowPart ^ (DWORD)counter.HighPart ^
                 ((GetCurrentProcessId() + (DWORD)attempt) * 0x9E3779B9u);
    for (ULONG i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (BYTE)(seed >> 16);
    }
}

/*
 * The temporary folder's rights: full control for the user this process
 * runs as, for SYSTEM and for the Administrators, passed on to everything
 * made inside, and nothing taken from the folder above (the access list is
 * protected).  TEMP of SYSTEM is C:\Windows\Temp, where every user may make
 * files in the subfolders: there the inherited rights would let anyone
 * plant a DLL beside the command before it runs.  The descriptor is laid
 * out here, as the system documents it (an absolute security descriptor,
 * an access list, three access-allowed entries); only the user's own
 * identifier is asked of ADVAPI32, by calls looked up at run time.
 */
#define ACE_ALLOWED 0           /* ACCESS_ALLOWED_ACE_TYPE */
#define ACE_INHERITED 3         /* OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE */
#define ACE_FULL_CONTROL 0x1F01FFu /* FILE_ALL_ACCESS */
#define ACL_REVISION_2 2
#define DESCRIPTOR_REVISION 1
#define DACL_PRESENT_PROTECTED 0x1004 /* SE_DACL_PRESENT | SE_DACL_PROTECTED */
#define QUERY_TOKEN 0x0008            /* TOKEN_QUERY */
#define TOKEN_USER_CLASS 1            /* TokenUser */
#define LONGEST_SID 68                /* 8 bytes and 15 sub-authorities */
#define TEMP_ACL_SIZE (8 + 3 * (8 + LONGEST_SID))

typedef BOOL(WINAPI *OpenTokenProc)(HANDLE process, DWORD access, HANDLE *token);
typedef BOOL(WINAPI *TokenInfoProc)(HANDLE token, int infoClass, void *info, DWORD size, DWORD *needed);

/* SECURITY_DESCRIPTOR in its absolute form. */
typedef struct Descriptor {
    BYTE revision, zero;
    WORD control;
    void *owner, *group, *sacl, *dacl;
} Descriptor;

typedef struct TempAccess {
    SECURITY_ATTRIBUTES attributes;
    Descriptor descriptor;
    DWORD acl[TEMP_ACL_SIZE / 4];
    DWORD user[(2 * sizeof(void *) + LONGEST_SID) / 4]; /* TOKEN_USER: the SID's address, then the SID */
} TempAccess;

static const BYTE systemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};                        /* S-1-5-18 */
static const BYTE administratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}; /* S-1-5-32-544 */

/* FALSE where the system has no access lists (no token to ask). */
static BOOL MakeTempAccess(HMODULE advapi, TempAccess *access)
{
    OpenTokenProc openToken = advapi != 0 ? (OpenTokenProc)(void *)GetProcAddress(advapi, "OpenProcessToken") : 0;
    TokenInfoProc tokenInfo = advapi != 0 ? (TokenInfoProc)(void *)GetProcAddress(advapi, "GetTokenInformation") : 0;
    HANDLE token;
    DWORD needed;
    BYTE *acl = (BYTE *)access->acl;
    size_t used = 8;

    FillBytes(access, 0, sizeof *access);
    if (openToken == 0 || tokenInfo == 0 || !openToken(GetCurrentProcess(), QUERY_TOKEN, &token))
        return FALSE;
    BOOL known = tokenInfo(token, TOKEN_USER_CLASS, access->user, sizeof access->user, &needed);
    CloseHandle(token);
    if (!known)
        return FALSE;
    const BYTE *sids[3];
    CopyBytes(&sids[0], access->user, sizeof sids[0]); /* TOKEN_USER starts with the SID's address */
    sids[1] = systemSid; /* set here, not as an initialiser: no writable data section for it */
    sids[2] = administratorsSid;
    for (int i = 0; i < 3; i++) {
        size_t sidLength = 8 + 4 * (size_t)(sids[i][1] & 15);
        BYTE *ace = acl + used;
        ace[0] = ACE_ALLOWED;
        ace[1] = ACE_INHERITED;
        LePut16(ace + 2, (uint32_t)(8 + sidLength));
        LePut32(ace + 4, ACE_FULL_CONTROL);
        CopyBytes(ace + 8, sids[i], sidLength);
        used += 8 + sidLength;
    }
    acl[0] = ACL_REVISION_2;
    LePut16(acl + 2, (uint32_t)used);
    acl[4] = 3;
    access->descriptor.revision = DESCRIPTOR_REVISION;
    access->descriptor.control = DACL_PRESENT_PROTECTED;
    access->descriptor.dacl = acl;
    access->attributes.nLength = sizeof access->attributes;
    access->attributes.lpSecurityDescriptor = &access->descriptor;
    return TRUE;
}

static BOOL SameWide(const WCHAR *a, const WCHAR *b)
{
    while (*a != 0 && *a == *b)
        a++, b++;
    return *a == *b;
}

/* The ANSI form of a wide path, in a PATH_BUFFER_SIZE buffer: FALSE when
 * the code page cannot hold it exactly (it must lead back to the same
 * path, never to a look-alike). */
static BOOL AnsiForm(const WCHAR *wide, char *ansi)
{
    WCHAR back[PATH_BUFFER_SIZE];
    return WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, PATH_BUFFER_SIZE, 0, 0) != 0 &&
           MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, PATH_BUFFER_SIZE) != 0 && SameWide(back, wide);
}

/*
 * The folder is made with the wide calls, so a TEMP path outside the code
 * page (a user name in another script) still works: its UTF-8 form is kept
 * for the clean-up.  The rest of the program unzips with the ANSI calls, so
 * the unzip-to folder is the path's ANSI form, or its short (8.3) form
 * where only that one fits the code page; with neither the folder goes
 * again and the run is refused.
 */
BOOL MakeTempUnzipFolder(void)
{
    static const char hexDigits[] = "0123456789abcdef";
    WCHAR path[PATH_BUFFER_SIZE];
    char base[PATH_BUFFER_SIZE];
    char message[RUN_MESSAGE_SIZE];
    DWORD length = GetTempPathW(PATH_BUFFER_SIZE, path);
    const size_t nameLength = sizeof TEMP_NAME_PREFIX - 1 + TEMP_NAME_DIGITS;

    if (length == 0 || length >= PATH_BUFFER_SIZE - 1)
        length = 0;
    path[length] = 0;
    base[0] = 0; /* for the message: '?' for what the code page lacks */
    WideCharToMultiByte(CP_ACP, 0, path, -1, base, PATH_BUFFER_SIZE, 0, 0);
    if (length != 0 && path[length - 1] != '\\')
        path[length++] = '\\';
    if (length != 0 && length + nameLength < PATH_BUFFER_SIZE) {
        HMODULE advapi = LoadSystemLibrary("advapi32.dll");
        GenRandomProc generate = advapi != 0 ? (GenRandomProc)(void *)GetProcAddress(advapi, "SystemFunction036") : 0;
        TempAccess access;
        SECURITY_ATTRIBUTES *rights = MakeTempAccess(advapi, &access) ? &access.attributes : 0;

        for (int attempt = 0; attempt < TEMP_NAME_TRIES; attempt++) {
            BYTE random[TEMP_NAME_DIGITS / 2];
            WCHAR *p = path + length;
            RandomBytes(generate, random, sizeof random, attempt);
            for (const char *prefix = TEMP_NAME_PREFIX; *prefix != 0; prefix++)
                *p++ = (WCHAR)*prefix;
            for (size_t i = 0; i < sizeof random; i++) {
                *p++ = (WCHAR)hexDigits[random[i] >> 4];
                *p++ = (WCHAR)hexDigits[random[i] & 15];
            }
            *p = 0;
            /* Only a folder this run creates is ours: an existing one,
             * whoever made it, is never used. */
            if (CreateDirectoryW(path, rights)) {
                WCHAR shortPath[PATH_BUFFER_SIZE];
                DWORD shortLength;
                if (Utf8FromWide(sfx.tempFolder, sizeof sfx.tempFolder, path) >= 0 &&
                    (AnsiForm(path, sfx.unzipFolder) ||
                     ((shortLength = GetShortPathNameW(path, shortPath, PATH_BUFFER_SIZE)) != 0 &&
                      shortLength < PATH_BUFFER_SIZE && AnsiForm(shortPath, sfx.unzipFolder))))
                    return TRUE;
                RemoveDirectoryW(path);
                break;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
    }
    sfx.tempFolder[0] = 0;
    sfx.unzipFolder[0] = 0;
    FormatText(message, sizeof message, PackedString(STR_TEMP_FAILED), base, 0);
    MessageBoxA(0, message, SFX_CAPTION, MB_ICONERROR);
    return FALSE;
}

BOOL PrepareInstallerFolder(void)
{
    DWORD flags = sfxConfig.flags;

    if (!(flags & SFXF_RUN_COMMAND) || sfx.extractOnly)
        return TRUE;
    /* The temporary-folder mode asks nothing: a folder of its own, at once. */
    if (flags & SFXF_RUN_TEMP) {
        sfx.autoMode = 1;
        return MakeTempUnzipFolder();
    }
    if (sfx.unzipFolder[0] != 0)
        return TRUE;
    /* No folder given: the command must never run from the bare TEMP
     * folder, where anyone may have left a DLL it would load.  A fresh
     * folder of its own instead, made as in the temporary mode but kept;
     * the person may still choose another (the made one goes if it stays
     * empty, FinishInstaller). */
    if (!MakeTempUnzipFolder())
        return FALSE;
    CopyText(sfx.madeFolder, sfx.tempFolder, PATH_BUFFER_SIZE);
    sfx.tempFolder[0] = 0;
    return TRUE;
}

static int ReasonText(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return STR_RUN_NOT_FOUND;
    case ERROR_CANCELLED:
        return STR_RUN_REFUSED;
    case SFX_EXIT_INCOMPLETE:
        return STR_RUN_NOT_REPLACED;
    case ERROR_BAD_FORMAT:
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_NO_ASSOCIATION:
        return STR_RUN_NOT_PROGRAM;
    default:
        return STR_RUN_ERROR;
    }
}

DWORD ShellStartError(UINT_PTR hInstApp)
{
    switch (hInstApp) {
    case 0:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ERROR_FILE_NOT_FOUND: /* SE_ERR_FNF, SE_ERR_PNF, SE_ERR_ACCESSDENIED, */
    case ERROR_PATH_NOT_FOUND: /* SE_ERR_OOM and ERROR_BAD_FORMAT: the same */
    case ERROR_ACCESS_DENIED:  /* numbers as the errors they stand for */
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_BAD_FORMAT:
        return (DWORD)hInstApp;
    case SE_ERR_SHARE_VALUE:
        return ERROR_SHARING_VIOLATION_NUMBER;
    case SE_ERR_ASSOCINCOMPLETE_VALUE:
    case SE_ERR_NOASSOC_VALUE:
        return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT_VALUE:
    case SE_ERR_DDEFAIL_VALUE:
    case SE_ERR_DDEBUSY_VALUE:
        return ERROR_DDE_FAIL_NUMBER;
    case SE_ERR_DLLNOTFOUND_VALUE:
        return ERROR_DLL_NOT_FOUND_NUMBER;
    default:
        return SFX_EXIT_FAILED;
    }
}

/* The command's arguments and then the person's switches, in a block of
 * their own size: neither is cut.  0 when no memory is left. */
static char *JoinParameters(const char *arguments)
{
    const char *extra = sfx.passThrough != 0 ? sfx.passThrough : "";
    size_t argumentsLength = TextLength(arguments);
    size_t extraLength = TextLength(extra);
    char *parameters = (char *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, argumentsLength + 1 + extraLength + 1);
    size_t used = argumentsLength;

    if (parameters == 0)
        return 0;
    CopyBytes(parameters, arguments, argumentsLength);
    if (extraLength != 0) {
        if (used != 0)
            parameters[used++] = ' ';
        CopyBytes(parameters + used, extra, extraLength);
        used += extraLength;
    }
    parameters[used] = 0;
    return parameters;
}

/*
 * The wait covers what the command starts, too: a setup.exe that starts
 * itself again elevated, or hands over to another installer and ends, is
 * not done when its first process is.  The command goes into a job object
 * of its own, and everything it starts then belongs to the job; the wait
 * ends when the job has no process left.  The shell cannot start the
 * command suspended, so it joins the job a moment after it started: what
 * it starts in that moment is not waited for.  Where there is no job -- a
 * system before Windows 2000, a program already in a job that allows none
 * inside it (before Windows 8), a command the system started elevated for
 * us, whose process we may not put in a job -- the wait is for the first
 * process alone.  A process in the job may still leave it where the job
 * allows that; this one does not (no breakaway).
 */
typedef HANDLE(WINAPI *CreateJobProc)(void *security, LPCSTR name);
typedef BOOL(WINAPI *AssignJobProc)(HANDLE job, HANDLE process);
typedef BOOL(WINAPI *QueryJobProc)(HANDLE job, int infoClass, void *info, DWORD size, DWORD *returned);
#define JOB_ACCOUNTING 1 /* JobObjectBasicAccountingInformation */
#define JOB_POLL_MS 100  /* how often the job is asked whether it is empty */

/* JOBOBJECT_BASIC_ACCOUNTING_INFORMATION */
typedef struct JobAccounting {
    LARGE_INTEGER times[4];
    DWORD pageFaults, totalProcesses, activeProcesses, terminatedProcesses;
} JobAccounting;

static HANDLE JobFor(HANDLE process)
{
    CreateJobProc createJob = (CreateJobProc)(void *)KernelProc("CreateJobObjectA");
    AssignJobProc assign = (AssignJobProc)(void *)KernelProc("AssignProcessToJobObject");
    HANDLE job = createJob != 0 && assign != 0 && process != 0 ? createJob(0, 0) : 0;

    if (job != 0 && !assign(job, process)) {
        CloseHandle(job);
        job = 0;
    }
    return job;
}

/* Returns once no process of the job is left (or the job cannot tell). */
static void WaitForJob(HANDLE job)
{
    QueryJobProc query = (QueryJobProc)(void *)KernelProc("QueryInformationJobObject");
    JobAccounting accounting;

    while (query != 0 && query(job, JOB_ACCOUNTING, &accounting, sizeof accounting, 0) &&
           accounting.activeProcesses != 0)
        Sleep(JOB_POLL_MS);
}

BOOL StartInstallerCommand(HWND owner)
{
    char folder[PATH_BUFFER_SIZE];
    char file[RUN_FILE_SIZE];
    char message[RUN_MESSAGE_SIZE];
    const char *command = sfx.runCommand;
    RunCommandParts parts;
    DWORD error = 0;
    size_t used = 0;

    RunCommandSplit(command, &parts); /* it names a program: checked when read */

    /* The unzip-to folder becomes the current folder, the command's too,
     * and so gives a relative folder its full path. */
    folder[0] = 0;
    if (SetCurrentDirectoryA(sfx.unzipFolder))
        CurrentFolder(folder, sizeof folder);
    if (folder[0] == 0)
        CopyText(folder, sfx.unzipFolder, sizeof folder);

    if (sfxConfig.flags & SFXF_RUN_SYSTEM) {
        /* A system program by its bare name: from the system folder and
         * nowhere else (neither the unzip-to folder nor the PATH). */
        UINT length = GetSystemDirectoryA(file, PATH_BUFFER_SIZE);
        if (length - 1 >= PATH_BUFFER_SIZE - 1)
            error = ERROR_PATH_NOT_FOUND, length = 0;
        file[length] = 0;
    } else if (!RunProgramIsAbsolute(command + parts.programStart, parts.programLength)) {
        CopyText(file, folder, sizeof file);
    } else {
        file[0] = 0; /* the program's own path, as it is */
    }
    if (file[0] != 0) {
        AppendSeparator(file);
        used = TextLength(file);
    }
    CopyBytes(file + used, command + parts.programStart, parts.programLength);
    file[used + parts.programLength] = 0;

    ShellExecuteExProc start = 0;
    if (sfx.shellLibrary != 0)
        start = (ShellExecuteExProc)(void *)GetProcAddress(sfx.shellLibrary, "ShellExecuteExA");
    char *parameters = JoinParameters(command + parts.argumentsStart);
    if (sfx.commandSkipped)
        error = SFX_EXIT_INCOMPLETE; /* the program on disk is not the one this file carries */
    else if (parameters == 0)
        error = ERROR_NOT_ENOUGH_MEMORY;
    else if (start == 0 && error == 0)
        error = ERROR_PROC_NOT_FOUND;
    if (error == 0) {
        SHELLEXECUTEINFOA info;
        FillBytes(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        /* The process handle for the wait; our own box on failure; and the
         * start finished before we return, as we may end at once. */
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.hwnd = owner;
        info.lpVerb = 0; /* the default verb: open, elevated when the manifest asks */
        info.lpFile = file;
        info.lpParameters = parameters[0] != 0 ? parameters : 0;
        info.lpDirectory = folder;
        info.nShow = (sfxConfig.flags & SFXF_RUN_HIDDEN) ? SW_HIDE : SW_SHOWNORMAL;
        /* Not every shell sets the error it fails with; hInstApp then
         * tells, and an earlier call's error must not. */
        SetLastError(0);
        if (start(&info)) {
            sfx.runProcess = info.hProcess;
            sfx.exitCode = 0;
            /* A document handed to a program that was running already, or
             * to a packaged one, gives no process: there is nothing to wait
             * for, and that is no success.  A temporary folder stays, as
             * the command may still be reading it. */
            if (info.hProcess == 0 && (sfxConfig.flags & (SFXF_RUN_WAIT | SFXF_RUN_TEMP))) {
                sfx.exitCode = SFX_EXIT_NO_PROCESS;
                sfx.tempFolder[0] = 0;
            } else if (sfxConfig.flags & (SFXF_RUN_WAIT | SFXF_RUN_TEMP)) {
                sfx.runJob = JobFor(info.hProcess);
            }
        } else {
            error = GetLastError();
            if (error == 0)
                error = ShellStartError((UINT_PTR)info.hInstApp);
        }
    }
    if (parameters != 0)
        LocalFree(parameters);
    if (error == 0)
        return TRUE;

    FormatText(message, sizeof message, PackedString(ReasonText(error)), file, (int)error);
    MessageBoxA(owner, message, SFX_CAPTION, MB_ICONERROR);
    sfx.exitCode = error;
    return FALSE;
}

/* SetFileInformationByHandle (Windows Vista and later), its two classes
 * used here and FILE_BASIC_INFO, where a time of 0 is left as it is. */
typedef BOOL(WINAPI *SetInfoProc)(HANDLE file, int infoClass, void *info, DWORD size);
#define INFO_BASIC 0       /* FileBasicInfo */
#define INFO_DISPOSITION 4 /* FileDispositionInfo */
typedef struct BasicInfo {
    long long times[4];
    DWORD attributes;
} BasicInfo;

/* The clean-up's SetFileInformationByHandle, 0 where the system lacks it. */
static SetInfoProc setInfo;

static BOOL IsDotName(const WCHAR *name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

static BOOL RemoveEntry(WCHAR *path, size_t length);

/* Removes what the folder `path` (length units, in a CLEAN_PATH_SIZE
 * buffer) holds; path is the same text again on return.  The caller holds
 * the folder open, so the names found are the names in it. */
static void RemoveContents(WCHAR *path, size_t length)
{
    WIN32_FIND_DATAW found;

    if (length + 2 >= CLEAN_PATH_SIZE)
        return;
    path[length] = '\\';
    path[length + 1] = '*';
    path[length + 2] = 0;
    HANDLE find = FindFirstFileW(path, &found);
    path[length] = 0;
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        size_t nameLength = 0;
        while (found.cFileName[nameLength] != 0)
            nameLength++;
        if (IsDotName(found.cFileName) || length + 1 + nameLength >= CLEAN_PATH_SIZE)
            continue; /* a name too long stays, and so does its folder */
        path[length] = '\\';
        CopyBytes(path + length + 1, found.cFileName, (nameLength + 1) * sizeof(WCHAR));
        RemoveEntry(path, length + 1 + nameLength);
        path[length] = 0;
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

/* `path` itself (a link is opened, not followed), with `access`, and what
 * it is; INVALID_HANDLE_VALUE when it cannot be opened.  Others may still
 * read and write it, but nobody may delete or rename it while it is open. */
static HANDLE OpenEntry(const WCHAR *path, DWORD access, BY_HANDLE_FILE_INFORMATION *info)
{
    HANDLE entry = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (entry != INVALID_HANDLE_VALUE && !GetFileInformationByHandle(entry, info)) {
        CloseHandle(entry);
        entry = INVALID_HANDLE_VALUE;
    }
    return entry;
}

/*
 * Removes `path` (length units in a CLEAN_PATH_SIZE buffer, the same text
 * again on return): a real folder with everything in it, anything else as
 * what it is -- a junction or a symbolic link goes as the link, and what
 * it leads to is not ours.  What the entry is comes from a handle on the
 * entry itself.  A folder stays open while it is emptied, and without
 * sharing delete: nobody can rename it or swap it for a link meanwhile,
 * so every name below it is found in the folder that was checked.  (That
 * handle reads -- a handle that reads nothing holds nothing -- and asks
 * for no delete access: the listing opens the folder without sharing
 * delete.)  Then the entry is opened for deletion and that handle is
 * deleted; whatever was put in its place in between goes as what it is,
 * or stays when it is a folder that is not empty.  Windows refuses to
 * delete a read-only file: its attribute goes first.  Before Windows
 * Vista there is no delete by handle: the entry is then deleted by its
 * name, with calls that never follow a link either.  TRUE when the entry
 * is gone.
 */
static BOOL RemoveEntry(WCHAR *path, size_t length)
{
    BY_HANDLE_FILE_INFORMATION info;
    BOOL removed;
    HANDLE entry = OpenEntry(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, &info);

    if (entry == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY)
        RemoveContents(path, length);
    CloseHandle(entry);
    entry = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &info);
    if (entry == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD attributes = info.dwFileAttributes;
    if (setInfo != 0) {
        BYTE deleteIt = 1; /* FILE_DISPOSITION_INFO: one BOOLEAN */
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            BasicInfo basic;
            FillBytes(&basic, 0, sizeof basic);
            basic.attributes = attributes & ~FILE_ATTRIBUTE_READONLY;
            if (basic.attributes == 0)
                basic.attributes = FILE_ATTRIBUTE_NORMAL;
            setInfo(entry, INFO_BASIC, &basic, sizeof basic);
        }
        removed = setInfo(entry, INFO_DISPOSITION, &deleteIt, sizeof deleteIt);
        CloseHandle(entry);
    } else {
        CloseHandle(entry);
        if (attributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        removed = attributes & FILE_ATTRIBUTE_DIRECTORY ? RemoveDirectoryW(path) : DeleteFileW(path);
    }
    return removed;
}

BOOL RemoveFolderTree(const char *folder)
{
    WCHAR path[CLEAN_PATH_SIZE];
    int length = WideFromUtf8(path, CLEAN_PATH_SIZE, folder);

    if (length <= 0)
        return FALSE;
    setInfo = (SetInfoProc)(void *)KernelProc("SetFileInformationByHandle");
    /* No process can remove its own current folder: step out into the
     * folder that holds this one. */
    int cut = length;
    while (cut > 0 && path[cut - 1] != '\\')
        cut--;
    if (cut > 0) {
        WCHAR kept = path[cut];
        path[cut] = 0;
        SetCurrentDirectoryW(path);
        path[cut] = kept;
    }
    /* Files that the command's children still hold open cannot go yet:
     * a few more passes, then they stay. */
    for (int pass = 1;; pass++) {
        if (RemoveEntry(path, (size_t)length))
            return TRUE;
        if (pass >= CLEAN_TRIES)
            return FALSE;
        Sleep(CLEAN_PAUSE_MS);
    }
}

void FinishInstaller(void)
{
    DWORD flags = sfxConfig.flags;

    if (!(flags & SFXF_RUN_COMMAND))
        return;
    if (sfx.runProcess != 0) {
        if (flags & (SFXF_RUN_WAIT | SFXF_RUN_TEMP)) {
            DWORD code = SFX_EXIT_WAIT_FAILED;
            if (WaitForSingleObject(sfx.runProcess, INFINITE) != WAIT_OBJECT_0 ||
                !GetExitCodeProcess(sfx.runProcess, &code))
                code = SFX_EXIT_WAIT_FAILED;
            sfx.exitCode = code;
            /* The command's own code; then what it started. */
            if (sfx.runJob != 0)
                WaitForJob(sfx.runJob);
        }
        CloseHandle(sfx.runProcess);
        sfx.runProcess = 0;
        if (sfx.runJob != 0)
            CloseHandle(sfx.runJob);
        sfx.runJob = 0;
    }
    if (sfx.tempFolder[0] != 0) {
        RemoveFolderTree(sfx.tempFolder);
        sfx.tempFolder[0] = 0;
    }
    /* The private folder made for a file without a folder of its own: it
     * stays with what was unzipped into it, and goes only when empty (the
     * person chose another folder, or closed). */
    if (sfx.madeFolder[0] != 0) {
        RemoveDirectoryA(sfx.madeFolder);
        sfx.madeFolder[0] = 0;
    }
}
