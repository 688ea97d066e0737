/*
 * paths.h -- small file and path operations shared by the entry output, the
 * unzip-to folder and the main dialog.  '\' and '/' both separate components
 * wherever a path is searched; only '\' is written.  Tests answer 0 for
 * success and 1 for failure.
 */
#ifndef EXTRACT_PATHS_H
#define EXTRACT_PATHS_H

#include <stdint.h>

#include "platform/platform.h"

/* 1 when the byte starts a two-byte character in the system's code page. */
int SystemLeadByte(uint8_t byte);
/* The first separator at or after p (which starts a character), found by
 * the system's characters; the terminator when there is none. */
char *NextSeparator(const char *p);
/* 1 when the last character of the text is a separator. */
int EndsInSeparatorText(const char *text);

/* 1 when nothing of that name exists; 0 when something does, and then
 * *isFolder = 0x10 if it is a folder (never cleared). */
int FindPath(const char *path, int *isFolder);
int MakeFolder(const char *path);
void AppendSeparator(char *path);
void StripTrailingSeparator(char *path);
char *CurrentFolder(char *buffer, DWORD size);
/* The root folder ("A:\") of the drive that the path's first letter names:
 * the drive queries want the root, not the drive text alone. */
static inline void DriveRoot(const char *path, char root[4])
{
    root[0] = path[0];
    root[1] = ':';
    root[2] = '\\';
    root[3] = 0;
}
/* The part after the last '\' or '/' (by characters) that is not the first
 * character: "\name" and "name" both give the whole path. */
char *BaseName(char *path);
const char *BaseNameConst(const char *path);

#endif
