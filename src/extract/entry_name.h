/*
 * entry_name.h -- the test every entry name passes before anything of its
 * entry is created (the rule itself is format/entry_name_rule.h, shared with
 * the builder).
 */
#ifndef EXTRACT_ENTRY_NAME_H
#define EXTRACT_ENTRY_NAME_H

#include "platform/platform.h"

/* The verdict of the shared rule (EntryNameVerdict) on a raw name of
 * `length` bytes, read in the ANSI code page the program runs in. */
int JudgeName(const char *name, DWORD length);

/* Refuses the entry whose raw name of nameLength bytes is in entryPath,
 * before anything of it is created, when the rule refuses it: a message
 * with the name (a name leading outside, a device, a name that cannot be
 * created) or the invalid-header message for an empty name; then
 * FATAL_ERROR. */
void CheckEntryName(DWORD nameLength);

#endif
