/*
 * entry_name.cpp -- entry names that would lead out of the unzip-to folder.
 *
 * An entry name comes from the archive, so it is outside input: a name such
 * as "..\..\WINDOWS\x" or "C:x" must never decide where a file lands.  We
 * resolve the name the way the file system will, component by component,
 * relative to the unzip-to folder, and refuse it when any step climbs above
 * that folder:
 *
 *  - '\' and '/' separate; empty components and "." stay where they are;
 *  - the file system drops trailing dots and blanks from a component, so a
 *    component made only of dots and blanks with two or more dots ("..",
 *    "...", ". .") is the parent folder;
 *  - a ':' anywhere (a drive letter, a stream name) is refused;
 *  - a name that starts with two separators would be a network name;
 *  - a component that names a device (CON, NUL, COM1, LPT1, ... with any
 *    extension) opens that device wherever it stands, so it counts as
 *    outside as well.
 *
 * In a double-byte code page the byte '\' can be the second half of a
 * character; the file system then does not split there.  The name is
 * resolved both by bytes and by characters, and must stay inside both ways:
 * the folders on the way are created by bytes, the file system reads the
 * final path by characters.
 */
#include "extract/entry_name.h"

#include "resources/resource_store.h"
#include "startup/bytes.h"
#include "startup/fatal.h"
#include "startup/sfx_state.h"

static int IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

static char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

/* 1 when the text from start to end matches the upper-case word. */
static int SameWord(const char *start, const char *end, const char *word)
{
    while (start < end && *word && Upper(*start) == *word) {
        start++;
        word++;
    }
    return start == end && !*word;
}

/* The file system's reserved device names: the part before the first '.',
 * without trailing blanks, whatever the extension and the case. */
static int IsDeviceName(const char *start, const char *end)
{
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    const char *stop = start;
    while (stop < end && *stop != '.')
        stop++;
    while (stop > start && stop[-1] == ' ')
        stop--;
    for (unsigned i = 0; i < sizeof devices / sizeof devices[0]; i++) {
        if (SameWord(start, stop, devices[i]))
            return 1;
    }
    /* COM1 to COM9 and LPT1 to LPT9 */
    return stop - start == 4 && stop[-1] >= '1' && stop[-1] <= '9' &&
           (SameWord(start, stop - 1, "COM") || SameWord(start, stop - 1, "LPT"));
}

int NameStaysInside(const char *name, int honourLeadBytes)
{
    const char *p = name;
    if (IsSeparator(p[0])) {
        if (IsSeparator(p[1]))
            return 0;
        p++; /* one leading separator is dropped when the name is joined */
    }
    int depth = 0;
    while (*p) {
        const char *start = p;
        int dots = 0, named = 0;
        while (*p && !IsSeparator(*p)) {
            if (*p == ':')
                return 0;
            if (*p == '.')
                dots++;
            else if (*p != ' ')
                named = 1;
            p = honourLeadBytes ? CharNextA(p) : p + 1;
        }
        if (p != start) {
            if (IsDeviceName(start, p))
                return 0;
            if (named)
                depth++;
            else if (dots >= 2 && --depth < 0)
                return 0;
        }
        if (*p)
            p++;
    }
    return 1;
}

void CheckEntryName(void)
{
    const char *name = sfx.entryPath;
    int inside = NameStaysInside(name, 0) && NameStaysInside(name, 1);
    /* Without a folder the name would stand on its own: a leading separator
     * would then mean the root of the drive. */
    if (!sfx.unzipFolder[0] && IsSeparator(name[0]))
        inside = 0;
    if (inside)
        return;
    char text[1024]; /* wsprintfA never writes more */
    wsprintfA(text, PackedString(STR_PATH_OUTSIDE), name);
    CopyText(sfx.messageBuffer, text, MESSAGE_BUFFER_SIZE);
    FatalMessage(sfx.messageBuffer);
}
