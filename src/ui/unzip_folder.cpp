/*
 * unzip_folder.cpp -- where the files go: the default folder, "." and the
 * folder browser.
 *
 * Every source is read into a buffer of PATH_BUFFER_SIZE bytes.  A value
 * that does not fit is passed over as unusable rather than cut: a cut
 * folder name would send the files somewhere the user never named.
 */

/* The shell allocator is called through its table of procedures (lpVtbl),
 * the plain-C form of the interface; the system headers declare that form
 * only when CINTERFACE is defined before they are read. */
#ifndef CINTERFACE
#define CINTERFACE
#endif
#include "ui/unzip_folder.h"

#include "extract/paths.h"
#include "format/folder_rule.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "ui/main_dialog.h"

static_assert(WINDOWS_DIR_LIMIT + 1 + 4 < PATH_BUFFER_SIZE,
              "the Windows directory, a backslash and TEMP fit a path buffer");

/* The three shell functions, by the types Shell32 gives them; we hold them
 * as plain procedure addresses taken at start-up. */
typedef LPITEMIDLIST(WINAPI *BrowseForFolderProc)(BROWSEINFOA *info);
typedef LONG(WINAPI *GetShellMallocProc)(LPMALLOC *allocator);
typedef BOOL(WINAPI *PathFromIdListProc)(PCIDLIST_ABSOLUTE list, LPSTR path);

#define BROWSE_DISPLAY_NAME_SIZE 512
#define BROWSE_FLAGS (BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS)
#define FORMAT_BUFFER_SIZE 1024

/*
 * In the double-byte code pages a trail byte may be 0x5C or 0x2F, so a
 * character can carry a byte that the file system would take for a
 * separator.  We step with CharNextA, which knows the lead bytes of the
 * current code page, and look only inside characters of two bytes or more:
 * plain slashes and backslashes are ordinary separators.  CharNextA never
 * steps over the terminator, so p[1] is inside the text whenever the step is
 * longer than one byte.
 */
BOOL HasUnsupportedChars(const char *path)
{
    const char *p = path;

    while (*p) {
        const char *next = CharNextA(p);
        if (next - p > 1) {
            if (p[0] == '/' || p[0] == '\\' || p[1] == '/' || p[1] == '\\')
                return TRUE;
        }
        if (next <= p) /* a stepping that does not move ends the walk */
            break;
        p = next;
    }
    return FALSE;
}

BOOL ReadTempVariable(const char *name, char *buffer)
{
    /* The result is the length without the terminator when the value fits,
     * or the size it needs (terminator included) when it does not: anything
     * from PATH_BUFFER_SIZE up means that buffer holds no usable value. */
    DWORD length = GetEnvironmentVariableA(name, buffer, PATH_BUFFER_SIZE);

    if (length == 0 || length >= PATH_BUFFER_SIZE) {
        buffer[0] = 0;
        return FALSE;
    }
    buffer[length] = 0;
    if (buffer[0] == 0)
        return FALSE;
    return !HasUnsupportedChars(buffer);
}

BOOL WindowsTempFolder(char *buffer)
{
    UINT length = GetWindowsDirectoryA(buffer, WINDOWS_DIR_LIMIT);
    const char *subfolder = PackedString(STR_TEMP);
    size_t used;
    int isFolder = 0;

    if (length == 0 || length >= WINDOWS_DIR_LIMIT) {
        buffer[0] = 0;
        return FALSE;
    }
    buffer[length] = 0;
    AppendSeparator(buffer);
    used = TextLength(buffer);
    if (used + TextLength(subfolder) >= PATH_BUFFER_SIZE)
        return FALSE;
    CopyText(buffer + used, subfolder, PATH_BUFFER_SIZE - used);

    if (FindPath(buffer, &isFolder) != 0) {
        if (MakeFolder(buffer) != 0)
            return FALSE;
    } else if (!(isFolder & FILE_ATTRIBUTE_DIRECTORY)) {
        return FALSE; /* a plain file of that name */
    }
    return !HasUnsupportedChars(buffer);
}

BOOL DefaultFolder(char *folder)
{
    char found[PATH_BUFFER_SIZE];

    if (!ReadTempVariable("TMP", found) && !ReadTempVariable("TEMP", found) && !WindowsTempFolder(found))
        return FALSE;
    StripTrailingSeparator(found);
    CopyText(folder, found, PATH_BUFFER_SIZE);
    return TRUE;
}

void SettleUnzipFolder(void)
{
    char current[PATH_BUFFER_SIZE];

    if (sfx.unzipFolder[0] == 0) {
        DefaultFolder(sfx.unzipFolder);
    } else if (sfx.unzipFolder[0] == '.' && sfx.unzipFolder[1] == 0) {
        current[0] = 0;
        CurrentFolder(current, PATH_BUFFER_SIZE);
        CopyText(sfx.unzipFolder, current, PATH_BUFFER_SIZE);
    }
}

/* A box about a folder: the text `id` with the folder in it. */
static void FolderBox(HWND owner, int id, const char *folder)
{
    char text[FORMAT_BUFFER_SIZE]; /* wsprintfA never writes more */
    wsprintfA(text, PackedString(id), folder);
    MessageBoxA(owner, text, SFX_CAPTION, MB_ICONERROR);
}

BOOL ExpandUnzipFolder(void)
{
    char given[PATH_BUFFER_SIZE];
    FolderJudgement judged;
    int percents = 0;

    CopyText(given, sfx.unzipFolder, PATH_BUFFER_SIZE);
    /* The length counts the terminator; more than the buffer: too long,
     * and what the buffer then holds is never used. */
    DWORD length = ExpandEnvironmentStringsA(given, sfx.unzipFolder, PATH_BUFFER_SIZE);
    /* A '%' with another after it: a variable that was not expanded. */
    for (const char *p = sfx.unzipFolder; length - 2 < PATH_BUFFER_SIZE - 1 && *p != 0; p++)
        percents += *p == '%';
    if (length - 2 < PATH_BUFFER_SIZE - 1 && percents < 2 &&
        JudgeFolder((const uint8_t *)sfx.unzipFolder, length - 1, SystemLeadByte, &judged) == FOLDER_OK &&
        judged.start == FOLDER_ABSOLUTE)
        return TRUE;
    FolderBox(0, STR_FOLDER_VARIABLES, given);
    return FALSE;
}

void RefuseLongFolder(HWND owner, const char *folder) { FolderBox(owner, STR_PATH_TOO_LONG, folder); }

BOOL ReadFolderField(HWND dialog)
{
    /* Read with room to spare, so that a text longer than the folder
     * buffer shows as such instead of arriving cut. */
    char field[FORMAT_BUFFER_SIZE];
    field[0] = 0;
    UINT length = GetDlgItemTextA(dialog, IDC_FOLDER, field, sizeof field);
    field[sizeof field - 1] = 0;
    sfx.unzipFolder[0] = 0;
    if (length > PATH_BUFFER_SIZE - 1 || TextLength(field) > PATH_BUFFER_SIZE - 1) {
        RefuseLongFolder(dialog, field);
        return FALSE;
    }
    CopyText(sfx.unzipFolder, field, PATH_BUFFER_SIZE);
    return TRUE;
}

/* Function addresses of another type are converted through a data pointer,
 * which the compilers for both platforms accept without complaint. */
#define SHELL_PROC(type, proc) reinterpret_cast<type>(reinterpret_cast<void *>(proc))

void BrowseForFolder(HWND dialog)
{
    LPMALLOC allocator = 0;
    char displayName[BROWSE_DISPLAY_NAME_SIZE];
    char chosen[PATH_BUFFER_SIZE];
    BROWSEINFOA info;
    LPITEMIDLIST list;

    if (!sfx.browseForFolder || !sfx.getShellMalloc || !sfx.pathFromIdList)
        return;
    if (SHELL_PROC(GetShellMallocProc, sfx.getShellMalloc)(&allocator) < 0 || !allocator)
        return;

    FillBytes(&info, 0, sizeof info);
    info.hwndOwner = dialog;
    info.pidlRoot = 0;
    info.pszDisplayName = displayName;
    info.lpszTitle = PackedString(STR_BROWSE_TITLE);
    info.ulFlags = BROWSE_FLAGS;
    info.lpfn = 0;
    info.lParam = 0;

    list = SHELL_PROC(BrowseForFolderProc, sfx.browseForFolder)(&info);
    if (list) {
        /* The shell writes at most MAX_PATH bytes; we take its answer into a
         * buffer of our own so that a failed conversion leaves the folder
         * as it was. */
        chosen[0] = 0;
        if (SHELL_PROC(PathFromIdListProc, sfx.pathFromIdList)(list, chosen)) {
            chosen[PATH_BUFFER_SIZE - 1] = 0;
            CopyText(sfx.unzipFolder, chosen, PATH_BUFFER_SIZE);
            SetDlgItemTextA(dialog, IDC_FOLDER, sfx.unzipFolder);
        }
        allocator->lpVtbl->Free(allocator, list);
    }
    allocator->lpVtbl->Release(allocator);
}
