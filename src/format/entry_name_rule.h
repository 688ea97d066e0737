/*
 * entry_name_rule.h -- which entry names may be extracted: one rule for the
 * program, which refuses a name before anything of its entry is created, and
 * the builder, which refuses it when the self-extractor is made.  Both link
 * this one function, so the two can never disagree about a name.
 *
 * Pure: it looks only at the name's bytes and at a lead-byte test for the
 * code page the name will be read in; no platform, no allocation.
 */
#ifndef FORMAT_ENTRY_NAME_RULE_H
#define FORMAT_ENTRY_NAME_RULE_H

#include <stdint.h>

/* The longest name the program reads (its entry-path buffer is sized for
 * a folder of 260 characters, a separator and this). */
#define ENTRY_NAME_MAX_LENGTH 200

/* Both '\' and '/' separate the components of a path wherever one is read;
 * only '\' is ever written. */
inline int IsSeparator(int c) { return c == '\\' || c == '/'; }

/* 1 when the byte starts a two-byte character in the code page the name is
 * read in; 0 (or no test at all) for a single-byte code page. */
typedef int (*EntryNameLeadByteTest)(uint8_t byte);

/* The first separator at or after p and before end, found by characters:
 * in the double-byte code pages the second byte of a character may be 0x5C,
 * which is then part of the character and no separator.  p must start a
 * character; a lead byte followed by a byte (not NUL) before end makes one
 * character.  end when there is none.  Every search for a separator in a
 * name or a path goes through here. */
const uint8_t *FindSeparator(const uint8_t *p, const uint8_t *end, EntryNameLeadByteTest isLeadByte);

/* The byte just past the last separator of [name, end), by characters;
 * name when there is none. */
const uint8_t *AfterLastSeparator(const uint8_t *name, const uint8_t *end, EntryNameLeadByteTest isLeadByte);

/* 1 when the last character of the name is a separator: the name of a
 * directory entry ("表" is 0x95 0x5C in code page 932, and a file). */
int EndsInSeparator(const uint8_t *name, uint32_t length, EntryNameLeadByteTest isLeadByte);

/* 1 when the component [start, end) names a device wherever it stands:
 * CON, NUL, COM1, LPT1, ... with any extension and trailing blanks. */
int EntryNameIsDevice(const uint8_t *start, const uint8_t *end);

/* The verdicts, in the order they are tested. */
enum EntryNameVerdict {
    ENTRY_NAME_OK = 0,
    ENTRY_NAME_EMPTY,         /* no bytes, or a NUL first: no name at all */
    ENTRY_NAME_TOO_LONG,      /* longer than ENTRY_NAME_MAX_LENGTH */
    ENTRY_NAME_LEADS_OUTSIDE, /* could resolve above the unzip-to folder, or
                                 to another drive, a stream or a network name */
    ENTRY_NAME_DEVICE,        /* a component names a device (CON, NUL, COM1, ...) */
    ENTRY_NAME_BAD_CHARACTER, /* a byte no file name may hold: a control
                                 character (NUL included) or < > " | ? * */
    ENTRY_NAME_NOT_A_FILE     /* a file entry whose last component is made of
                                 dots and blanks only: it names a folder */
};

/* The verdict on a raw entry name of `length` bytes (no terminator needed).
 * The name is resolved the way the file system will resolve it when it is
 * joined under the unzip-to folder with one leading separator dropped, and
 * that by bytes and, given isLeadByte, also by characters: the file system
 * reads the path by characters, and the name must be sound both ways, since
 * a program built for one code page may meet a system of another.  A name
 * whose last character is a separator is a directory entry. */
int JudgeEntryName(const uint8_t *name, uint32_t length, EntryNameLeadByteTest isLeadByte);

/* The lead-byte test of a Windows ANSI code page (932, 936, 949, 950);
 * 0 for the single-byte code pages. */
EntryNameLeadByteTest CodePageLeadByteTest(uint32_t codePage);

#endif
