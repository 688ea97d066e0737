/*
 * entry_output.h -- one archive entry to one file: output path, folders,
 * the overwrite question, the file, its data, its times and its CRC verdict.
 */
#ifndef EXTRACT_ENTRY_OUTPUT_H
#define EXTRACT_ENTRY_OUTPUT_H

#include "platform/platform.h"

void ExtractEntry(void);
BOOL BuildOutputPath(void);
BOOL CreateParentFolders(void);
BOOL ConfirmOverwrite(void);
int CreateOutputFile(void);
void SetEntryTimes(void);
BOOL SetFileTimes(HFILE file, WORD date, WORD time);
BOOL DriveIsValid(const char *path);

#endif
