/*
 * paths.cpp -- small file and path operations: existence tests, folder
 * creation, separators, the current folder and the last component.
 * '\' and '/' both separate wherever a path is searched; only '\' is
 * written.  Tests answer 0 for success and 1 for failure.
 */
#include "extract/paths.h"

#include "format/entry_name_rule.h"
#include "base/bytes.h"

/* The system's character stepping knows the lead bytes of its code page: a
 * lead byte followed by another byte makes one character. */
int SystemLeadByte(uint8_t byte)
{
    char pair[3] = {(char)byte, 'x', 0};
    return CharNextA(pair) == pair + 2;
}

char *NextSeparator(const char *p)
{
    const uint8_t *text = (const uint8_t *)p;
    return (char *)FindSeparator(text, text + TextLength(p), SystemLeadByte);
}

int EndsInSeparatorText(const char *text)
{
    return EndsInSeparator((const uint8_t *)text, (uint32_t)TextLength(text), SystemLeadByte);
}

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

int MakeFolder(const char *path) { return CreateDirectoryA(path, 0) ? 0 : 1; }

void AppendSeparator(char *path)
{
    size_t n = TextLength(path);
    if (EndsInSeparatorText(path))
        return;
    path[n] = '\\';
    path[n + 1] = 0;
}

/* "C:\DIR\" loses its last separator; "C:\", "\" and "\\" keep theirs.
 * A ':' is never the second byte of a character. */
void StripTrailingSeparator(char *path)
{
    size_t n = TextLength(path);
    char *previous = 0, *last = 0;
    for (char *p = path; *(p = NextSeparator(p)); p++) {
        previous = last;
        last = p;
    }
    if (n > 2 && last == path + n - 1 && *last == '\\' && previous != last - 1 && last[-1] != ':')
        *last = 0;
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
    const char *name = path;
    for (const char *p = path; *(p = NextSeparator(p)); p++) {
        if (p > path)
            name = p + 1;
    }
    return name;
}

char *BaseName(char *path) { return (char *)BaseNameConst(path); }
