/*
 * folder_rule.h -- which unzip-to folders a self-extractor may be given:
 * one rule for the builder, which judges the --folder text when the file is
 * made, and the program, which judges a folder it expanded from environment
 * variables when it runs.  What Windows would refuse, or what would put the
 * files somewhere other than the text says, is refused.
 *
 * Pure, like the entry-name rule it builds on: the folder's bytes and a
 * lead-byte test, no platform, no allocation.
 */
#ifndef FORMAT_FOLDER_RULE_H
#define FORMAT_FOLDER_RULE_H

#include <stdint.h>

#include "format/entry_name_rule.h"

/* The verdicts, in the order they are tested. */
enum FolderVerdict {
    FOLDER_OK = 0,
    FOLDER_SPLIT_SEPARATOR,  /* a double-byte character whose second byte is '\' or '/' */
    FOLDER_CONTROL,          /* a control character */
    FOLDER_BAD_CHARACTER,    /* < > " | ? * */
    FOLDER_BAD_COLON,        /* a ':' other than a drive's (C:\Folder) */
    FOLDER_BAD_SHARE,        /* two leading separators without \\server\share */
    FOLDER_LEADS_UP,         /* a component of two dots or more */
    FOLDER_DEVICE            /* a component that names a device (NUL, COM1, ...) */
};

/* Where a folder starts, which tells what a relative one is relative to. */
enum FolderStart {
    FOLDER_FROM_PROGRAM = 0, /* "Tools\App": the folder that holds the program */
    FOLDER_FROM_DRIVE,       /* "C:Tools": drive C:'s current folder */
    FOLDER_FROM_ROOT,        /* "\Tools": the root of the current drive */
    FOLDER_ABSOLUTE          /* "C:\Tools", "\\server\share\Tools" */
};

typedef struct FolderJudgement {
    int start;       /* a FolderStart */
    uint32_t at;     /* the verdict's byte, or its component's first */
    uint32_t length; /* 1, or the component's length */
} FolderJudgement;

/* The verdict on a folder of `length` bytes (not empty, not "."), and in
 * *judgement where it starts and where the fault lies. */
int JudgeFolder(const uint8_t *folder, uint32_t length, EntryNameLeadByteTest isLeadByte, FolderJudgement *judgement);

#endif
