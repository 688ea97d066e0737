/*
 * entry_name.h -- the test that keeps every entry inside the unzip-to folder.
 */
#ifndef EXTRACT_ENTRY_NAME_H
#define EXTRACT_ENTRY_NAME_H

#include "platform/platform.h"

/* 1 when the raw entry name, joined under a folder with one leading
 * separator dropped, names that folder or something below it at every step
 * of the way; 0 when it could lead elsewhere.  honourLeadBytes: split the
 * name by characters of the ANSI code page (as the file system does) rather
 * than by bytes. */
int NameStaysInside(const char *name, int honourLeadBytes);

/* Refuses the entry whose raw name is in entryPath, before anything of it
 * is created, when the name could lead out of unzipFolder: the message of
 * string-table entry 2 with the name, then FATAL_ERROR. */
void CheckEntryName(void);

#endif
