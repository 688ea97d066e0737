/*
 * entry_output.h -- one archive entry to one file: output path, folders,
 * the overwrite question, the file, its data, its times and the verdict on
 * its data.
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
/* Creates sfx.outputFile at entryPath (displayPath takes the path), noting
 * in outputReplaced whether a file of that name was there before. */
int CreateOutputFile(void);
/* The entry's data is damaged: its file goes (RemoveOutputFile), and the
 * box names it, and the file it replaced; the run ends. */
PF_NORETURN void DamagedEntry(void);
/* Closes and deletes the output file being written, if there is one. */
void RemoveOutputFile(void);
/* Gives the output file the entry's time; FALSE when none was set. */
BOOL SetEntryTimes(void);
BOOL DriveIsValid(const char *path);

#endif
