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
#include "format/run_command_rule.h"
#include "platform/system_library.h"
#include "resources/resource_store.h"
#include "startup/sfx_config.h"
#include "ui/ui_text.h"

typedef BOOL(WINAPI *ShellExecuteExProc)(SHELLEXECUTEINFOA *info);
/* RtlGenRandom, exported by ADVAPI32 under this name. */
typedef BYTE(WINAPI *GenRandomProc)(void *buffer, ULONG length);

static_assert((PATH_BUFFER_SIZE - 1) + 1 + (RUN_COMMAND_SIZE - 1) + 1 <= RUN_FILE_SIZE,
              "the folder, a separator, the longest program and the terminator fit");
#define RUN_MESSAGE_SIZE (RUN_FILE_SIZE + 128) /* a reason's template and the file */
#define CLEAN_PATH_SIZE PATH_BUFFER_SIZE       /* what the ANSI file calls can reach */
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
 * source.  Systems older than that source get a name from the clock, which
 * can be guessed; that is still safe, only slower to get, because a name
 * that exists is never taken: CreateDirectory fails on it and we draw again.
 */
static void RandomBytes(GenRandomProc generate, BYTE *out, ULONG count, int attempt)
{
    if (generate != 0 && generate(out, count))
        return;
    DWORD seed = GetTickCount() ^ ((DWORD)attempt * 0x9E3779B9u);
    for (ULONG i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (BYTE)(seed >> 16);
    }
}

BOOL MakeTempUnzipFolder(void)
{
    static const char hexDigits[] = "0123456789abcdef";
    char base[PATH_BUFFER_SIZE];
    char message[RUN_MESSAGE_SIZE];
    DWORD length = GetTempPathA(PATH_BUFFER_SIZE, base);
    const size_t nameLength = sizeof TEMP_NAME_PREFIX - 1 + TEMP_NAME_DIGITS;

    if (length == 0 || length >= PATH_BUFFER_SIZE - 1)
        base[0] = 0;
    if (base[0] != 0) {
        AppendSeparator(base);
        size_t used = TextLength(base);
        HMODULE advapi = LoadSystemLibrary("advapi32.dll");
        GenRandomProc generate = advapi != 0 ? (GenRandomProc)(void *)GetProcAddress(advapi, "SystemFunction036") : 0;

        for (int attempt = 0; used + nameLength < PATH_BUFFER_SIZE && attempt < TEMP_NAME_TRIES; attempt++) {
            BYTE random[TEMP_NAME_DIGITS / 2];
            char *p = sfx.tempFolder;
            RandomBytes(generate, random, sizeof random, attempt);
            CopyBytes(p, base, used);
            p += used;
            CopyBytes(p, TEMP_NAME_PREFIX, sizeof TEMP_NAME_PREFIX - 1);
            p += sizeof TEMP_NAME_PREFIX - 1;
            for (size_t i = 0; i < sizeof random; i++) {
                *p++ = hexDigits[random[i] >> 4];
                *p++ = hexDigits[random[i] & 15];
            }
            *p = 0;
            /* Only a folder this run creates is ours: an existing one,
             * whoever made it, is never used. */
            if (CreateDirectoryA(sfx.tempFolder, 0)) {
                CopyText(sfx.unzipFolder, sfx.tempFolder, PATH_BUFFER_SIZE);
                return TRUE;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
    }
    sfx.tempFolder[0] = 0;
    FormatText(message, sizeof message, PackedString(STR_TEMP_FAILED), base, 0);
    MessageBoxA(0, message, SFX_CAPTION, MB_ICONERROR);
    return FALSE;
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

    if (!RunProgramIsAbsolute(command + parts.programStart, parts.programLength)) {
        used = CopyText(file, folder, sizeof file);
        AppendSeparator(file);
        used = TextLength(file);
    }
    CopyBytes(file + used, command + parts.programStart, parts.programLength);
    file[used + parts.programLength] = 0;

    ShellExecuteExProc start = 0;
    if (sfx.shellLibrary != 0)
        start = (ShellExecuteExProc)(void *)GetProcAddress(sfx.shellLibrary, "ShellExecuteExA");
    char *parameters = JoinParameters(command + parts.argumentsStart);
    if (parameters == 0)
        error = ERROR_NOT_ENOUGH_MEMORY;
    else if (start == 0)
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
        info.nShow = SW_SHOWNORMAL;
        /* Not every shell sets the error it fails with; hInstApp then
         * tells, and an earlier call's error must not. */
        SetLastError(0);
        if (start(&info)) {
            sfx.runProcess = info.hProcess;
            sfx.exitCode = 0;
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

static BOOL IsDotName(const char *name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

static BOOL HasQuestionMark(const char *name)
{
    for (; *name != 0; name++)
        if (*name == '?')
            return TRUE;
    return FALSE;
}

/*
 * Removes what the folder `path` (length bytes, in a CLEAN_PATH_SIZE buffer)
 * holds; path is the same text again on return.  A folder that is a
 * junction or a symbolic link is removed as the link it is and never
 * entered: what it points at is not ours.  TRUE when everything went.
 */
static BOOL RemoveContents(char *path, size_t length)
{
    WIN32_FIND_DATAA found;
    BOOL removedAll = TRUE;

    if (length + 2 >= CLEAN_PATH_SIZE)
        return FALSE;
    path[length] = '\\';
    path[length + 1] = '*';
    path[length + 2] = 0;
    HANDLE find = FindFirstFileA(path, &found);
    path[length] = 0;
    if (find == INVALID_HANDLE_VALUE)
        return FALSE;
    do {
        const char *name = found.cFileName;
        if (IsDotName(name))
            continue;
        /* A name the code page cannot hold comes with '?' in it; the short
         * name reaches the same file. */
        if (HasQuestionMark(name) && found.cAlternateFileName[0] != 0)
            name = found.cAlternateFileName;
        size_t nameLength = TextLength(name);
        if (length + 1 + nameLength >= CLEAN_PATH_SIZE) {
            removedAll = FALSE;
            continue;
        }
        path[length] = '\\';
        CopyBytes(path + length + 1, name, nameLength + 1);
        BOOL removed;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveContents(path, length + 1 + nameLength);
            removed = RemoveDirectoryA(path);
        } else {
            removed = DeleteFileA(path); /* a link to a file: the link goes */
        }
        if (!removed)
            removedAll = FALSE;
        path[length] = 0;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return removedAll;
}

BOOL RemoveFolderTree(const char *folder)
{
    char path[CLEAN_PATH_SIZE];
    WIN32_FIND_DATAA self;
    size_t length = CopyText(path, folder, sizeof path);

    if (length != TextLength(folder) || length == 0)
        return FALSE;
    HANDLE find = FindFirstFileA(path, &self);
    if (find == INVALID_HANDLE_VALUE)
        return TRUE; /* gone already */
    FindClose(find);
    BOOL isLink = (self.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    /* Files that the command's children still hold open cannot go yet:
     * a few more passes, then they stay. */
    for (int pass = 1;; pass++) {
        if (!isLink)
            RemoveContents(path, length);
        if (RemoveDirectoryA(path))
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
        }
        CloseHandle(sfx.runProcess);
        sfx.runProcess = 0;
    }
    if (sfx.tempFolder[0] != 0) {
        /* No process can remove its own current folder: step out into
         * the folder that holds it (the name after the last '\' is ours,
         * plain ASCII). */
        char parent[PATH_BUFFER_SIZE];
        size_t cut = CopyText(parent, sfx.tempFolder, sizeof parent);
        while (cut > 0 && parent[cut - 1] != '\\')
            cut--;
        if (cut > 0) {
            parent[cut] = 0;
            SetCurrentDirectoryA(parent);
        }
        RemoveFolderTree(sfx.tempFolder);
        sfx.tempFolder[0] = 0;
    }
}
