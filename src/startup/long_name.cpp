/*
 * long_name.cpp -- the long name of the program file.  The module path may
 * end in a short (8.3) name; the segment names of a disk set and the
 * captions are made from the long one.
 */
#include "startup/startup.h"
#include "base/bytes.h"
#include "base/sfx_state.h"

/* `path` holds PATH_BUFFER_SIZE bytes; a long name that does not fit is cut. */
void ResolveLongSelfName(char *path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;

    size_t nameStart = 0;
    for (size_t i = TextLength(path); i > 1; i--) {
        if (path[i - 1] == '\\' || path[i - 1] == '/') {
            nameStart = i;
            break;
        }
    }
    found.cFileName[MAX_PATH - 1] = 0;
    CopyText(path + nameStart, found.cFileName, PATH_BUFFER_SIZE - nameStart);
    FindClose(search);
}
