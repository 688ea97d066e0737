/*
 * paths.h -- small file and path operations shared by the entry output, the
 * unzip-to folder and the main dialog.  '\' and '/' both separate components
 * wherever a path is searched; only '\' is written.  Tests answer 0 for
 * success and 1 for failure.
 */
#ifndef EXTRACT_PATHS_H
#define EXTRACT_PATHS_H

#include "platform/platform.h"

/* 1 when nothing of that name exists; 0 when something does, and then
 * *isFolder = 0x10 if it is a folder (never cleared). */
int FindPath(const char *path, int *isFolder);
int MakeFolder(const char *path);
void AppendSeparator(char *path);
void StripTrailingSeparator(char *path);
char *CurrentFolder(char *buffer, DWORD size);
/* The part after the last '\' or '/', searched from the last character
 * back to the second. */
char *BaseName(char *path);
const char *BaseNameConst(const char *path);

#endif
