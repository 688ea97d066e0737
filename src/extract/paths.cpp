/*
 * paths.cpp -- small file and path operations: existence tests, folder
 * creation, separators, the current folder and the last component.
 * '\' and '/' both separate wherever a path is searched; only '\' is
 * written.  Tests answer 0 for success and 1 for failure.
 */
#include "extract/paths.h"

#include "format/entry_name_rule.h"
#include "base/bytes.h"

int FindPath(const char *path, int *isFolder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    if (isFolder && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        *isFolder = FILE_ATTRIBUTE_DIRECTORY;
    FindClose(search);
    return 0;
}

int MakeFolder(const char *path)
{
    return CreateDirectoryA(path, 0) ? 0 : 1;
}

void AppendSeparator(char *path)
{
    size_t n = TextLength(path);
    if (n > 0 && IsSeparator(path[n - 1]))
        return;
    path[n] = '\\';
    path[n + 1] = 0;
}

void StripTrailingSeparator(char *path)
{
    size_t n = TextLength(path);
    if (n > 2 && path[n - 1] == '\\' && path[n - 2] != '\\' && path[n - 2] != ':')
        path[n - 1] = 0;
}

char *CurrentFolder(char *buffer, DWORD size)
{
    DWORD n = GetCurrentDirectoryA(size, buffer);
    if (n == 0 || n >= size)
        buffer[0] = 0; /* failed, or too long for the buffer */
    return buffer;
}

const char *BaseNameConst(const char *path)
{
    size_t n = TextLength(path);
    /* From the last character back to the second; the first is never
     * looked at, so "\name" and "name" both give the whole path. */
    for (size_t i = n; i > 1; i--) {
        if (IsSeparator(path[i - 1]))
            return path + i;
    }
    return path;
}

char *BaseName(char *path)
{
    return (char *)BaseNameConst(path);
}
