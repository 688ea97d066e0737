/*
 * entry_name_rule.cpp -- the entry-name rule shared by the program and the
 * builder.
 *
 * An entry name comes from the archive, so it is outside input: a name such
 * as "..\..\WINDOWS\x" or "C:x" must never decide where a file lands.  We
 * resolve the name the way the file system will, component by component,
 * relative to the unzip-to folder, and refuse it when any step climbs above
 * that folder:
 *
 *  - '\' and '/' separate; empty components stay where they are;
 *  - the file system drops trailing dots and blanks from a component, so a
 *    component made only of dots and blanks is the folder itself or one
 *    above it.  Windows 95 and 98 go further: "..." is two levels up and
 *    "...." three.  A component of k dots (and any blanks) therefore counts
 *    as k-1 levels up, which is exact there and only stricter on NT;
 *  - a ':' anywhere (a drive letter, a stream name) is refused;
 *  - a name that starts with two separators would be a network name;
 *  - a component that names a device (CON, NUL, COM1, LPT1, ... with any
 *    extension) opens that device wherever it stands;
 *  - bytes that no file name may hold, and a file entry whose last
 *    component trims to nothing, would make the file's creation fail half
 *    way through a run, so they are refused up front as well.
 *
 * In a double-byte code page the byte '\' can be the second half of a
 * character; the file system then does not split there, and neither does
 * any search for a separator here or in the program (FindSeparator).  The
 * name is resolved both by bytes and by characters, and must be sound both
 * ways.
 */
#include "format/entry_name_rule.h"

/* Upper case of an ASCII letter; every other byte as it is. */
static uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 'a' + 'A') : c; }

/* 1 when the bytes from start to end spell the upper-case word. */
static int SameWord(const uint8_t *start, const uint8_t *end, const char *word)
{
    while (start < end && *word && Upper(*start) == (uint8_t)*word) {
        start++;
        word++;
    }
    return start == end && !*word;
}

/* The digits that follow COM and LPT in a device name: 1 to 9, and the
 * superscripts one, two and three (0xB9, 0xB2, 0xB3 in code page 1252),
 * which Windows takes for the same ports.  The superscript bytes are
 * refused in every code page: where they are other letters, the refusal is
 * only stricter than it need be. */
static int IsPortDigit(uint8_t c) { return (c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

/* The file system's reserved device names: the part before the first '.',
 * without trailing blanks, whatever the extension and the case. */
int EntryNameIsDevice(const uint8_t *start, const uint8_t *end)
{
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    const uint8_t *stop = start;
    while (stop < end && *stop != '.')
        stop++;
    while (stop > start && stop[-1] == ' ')
        stop--;
    for (unsigned i = 0; i < sizeof devices / sizeof devices[0]; i++) {
        if (SameWord(start, stop, devices[i]))
            return 1;
    }
    return stop - start == 4 && IsPortDigit(stop[-1]) &&
           (SameWord(start, stop - 1, "COM") || SameWord(start, stop - 1, "LPT"));
}

/* Bytes Windows refuses in any file name (':' is a way out and tested on
 * its own). */
static int IsBadCharacter(uint8_t c)
{
    return c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

/* The length of the character at p: 2 for a lead byte with a byte (not NUL)
 * after it before end, else 1. */
static uint32_t CharacterLength(const uint8_t *p, const uint8_t *end, EntryNameLeadByteTest isLeadByte)
{
    return isLeadByte && isLeadByte(*p) && p + 1 < end && p[1] != 0 ? 2 : 1;
}

const uint8_t *FindSeparator(const uint8_t *p, const uint8_t *end, EntryNameLeadByteTest isLeadByte)
{
    while (p < end && !IsSeparator(*p))
        p += CharacterLength(p, end, isLeadByte);
    return p < end ? p : end;
}

const uint8_t *AfterLastSeparator(const uint8_t *name, const uint8_t *end, EntryNameLeadByteTest isLeadByte)
{
    const uint8_t *after = name;
    for (const uint8_t *p = name; (p = FindSeparator(p, end, isLeadByte)) < end; p++)
        after = p + 1;
    return after;
}

int EndsInSeparator(const uint8_t *name, uint32_t length, EntryNameLeadByteTest isLeadByte)
{
    return length > 0 && AfterLastSeparator(name, name + length, isLeadByte) == name + length;
}

/* One resolution of the name, by bytes (isLeadByte 0) or by characters.
 * judgeCharacters: also test for bytes no name may hold; done in the pass
 * that knows where characters start, since a trail byte may be one of them. */
static int ResolveName(const uint8_t *name, uint32_t length, EntryNameLeadByteTest isLeadByte, int judgeCharacters)
{
    const uint8_t *p = name, *end = name + length;
    if (IsSeparator(p[0])) {
        if (length > 1 && IsSeparator(p[1]))
            return ENTRY_NAME_LEADS_OUTSIDE;
        p++; /* one leading separator is dropped when the name is joined */
    }
    long depth = 0;
    while (p < end) {
        const uint8_t *start = p;
        uint32_t dots = 0;
        int named = 0;
        while (p < end && !IsSeparator(*p)) {
            if (*p == ':')
                return ENTRY_NAME_LEADS_OUTSIDE;
            if (judgeCharacters && IsBadCharacter(*p))
                return ENTRY_NAME_BAD_CHARACTER;
            if (*p == '.')
                dots++;
            else if (*p != ' ')
                named = 1;
            /* A trail byte is never a separator, a colon or a dot. */
            p += CharacterLength(p, end, isLeadByte);
        }
        if (p != start) {
            if (EntryNameIsDevice(start, p))
                return ENTRY_NAME_DEVICE;
            if (named)
                depth++;
            else if (dots >= 2 && (depth -= (long)(dots - 1)) < 0)
                return ENTRY_NAME_LEADS_OUTSIDE;
            if (p == end && !named)
                return ENTRY_NAME_NOT_A_FILE;
        }
        if (p < end)
            p++;
    }
    return ENTRY_NAME_OK;
}

int JudgeEntryName(const uint8_t *name, uint32_t length, EntryNameLeadByteTest isLeadByte)
{
    if (length == 0 || name[0] == 0)
        return ENTRY_NAME_EMPTY;
    if (length > ENTRY_NAME_MAX_LENGTH)
        return ENTRY_NAME_TOO_LONG;
    int verdict = ResolveName(name, length, 0, isLeadByte == 0);
    if (verdict == ENTRY_NAME_OK && isLeadByte)
        verdict = ResolveName(name, length, isLeadByte, 1);
    return verdict;
}

/* Lead bytes of the double-byte code pages (the ranges Windows gives them). */
static int LeadByte932(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

static int LeadByteWide(uint8_t c) /* 936, 949, 950 */ { return c >= 0x81 && c <= 0xFE; }

EntryNameLeadByteTest CodePageLeadByteTest(uint32_t codePage)
{
    if (codePage == 932)
        return LeadByte932;
    if (codePage == 936 || codePage == 949 || codePage == 950)
        return LeadByteWide;
    return 0;
}
