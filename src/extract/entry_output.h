/*
 * entry_output.h -- one archive entry to one file: output path, folders,
 * the overwrite question, the file, its data, its times and its CRC verdict.
 */
#ifndef EXTRACT_ENTRY_OUTPUT_H
#define EXTRACT_ENTRY_OUTPUT_H

#include "platform/platform.h"

void ExtractEntry(void);
BOOL BuildOutputPath(void);
/* directoryEntry: the entry is a folder (its raw name ends in a separator)
 * and entryPath still holds that raw name; else entryPath is the full output
 * path of a file, whose last component is never made a folder. */
BOOL CreateParentFolders(BOOL directoryEntry);
BOOL ConfirmOverwrite(void);
int CreateOutputFile(void);
/* Gives the output file the entry's time; FALSE when none was set. */
BOOL SetEntryTimes(void);
BOOL DriveIsValid(const char *path);

#endif
