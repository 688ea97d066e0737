/*
 * long_name.cpp -- the long name of the program file.  The module path may
 * end in a short (8.3) name; the segment names of a disk set and the
 * captions are made from the long one.
 */
#include "startup/long_name.h"

#include "base/bytes.h"
#include "extract/paths.h"
#include "base/sfx_state.h"

/* `path` holds PATH_BUFFER_SIZE bytes; a long name that does not fit is cut. */
void ResolveLongSelfName(char *path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;

    /* The name starts after the last separator, found by characters: a
     * character of the name may end in the byte '\\'. */
    size_t nameStart = (size_t)(BaseName(path) - path);
    found.cFileName[MAX_PATH - 1] = 0;
    CopyText(path + nameStart, found.cFileName, PATH_BUFFER_SIZE - nameStart);
    FindClose(search);
}
