/*
 * switches.cpp -- the command-line switches "AUTO", "NOAUTO" and "X".
 *
 * Only the first '-' or '/' of the tail is looked at.  The switch word after
 * it (up to the first blank) has bit 5 of every byte cleared in place, which
 * makes the keyword test case-blind for ASCII letters; both keywords are
 * matched as prefixes.  "AUTO" may be followed by the unzip-to folder, in
 * double quotes or as the whole rest of the tail; a folder longer than the
 * folder buffer is refused with a box, and the program then ends.
 *
 * "X" (a word of its own: "-x", "/X") unzips only: no installer command
 * runs and no temporary folder is made or removed; the files stay.  With a
 * folder after it, unattended into that folder; without one (or with a
 * word that starts like a switch), the dialog asks where.
 */
#include "startup/switches.h"

#include "startup/startup.h"
#include "base/bytes.h"
#include "base/sfx_state.h"
#include "base/message_text.h"
#include "ui/unzip_folder.h"

#define CASE_BIT 0x20
#define SHORTEST_KEYWORD 4 /* "AUTO" */

BOOL ParseSwitches(char *tail)
{
    char *p = tail;
    while (*p != 0 && *p != '-' && *p != '/')
        p++;
    if (*p == 0)
        return TRUE;
    char *word = p + 1;

    for (char *q = word; *q != 0 && *q != ' '; q++)
        *q = (char)(*q & ~CASE_BIT);
    char *folder;
    if (word[0] == 'X' && (word[1] == 0 || word[1] == ' ')) {
        sfx.extractOnly = 1;
        sfx.autoMode = 0;
        folder = word + 1;
    } else {
        if (TextLength(word) < SHORTEST_KEYWORD)
            return TRUE;
        const char *noAuto = PackedString(STR_NOAUTO);
        const char *autoWord = PackedString(STR_AUTO);
        if (CompareBytes(word, noAuto, TextLength(noAuto)) == 0) {
            sfx.autoMode = 0;
            return TRUE;
        }
        size_t autoLength = TextLength(autoWord);
        if (CompareBytes(word, autoWord, autoLength) != 0)
            return TRUE;
        sfx.autoMode = 1;
        folder = word + autoLength;
    }

    while (*folder == ' ')
        folder++;
    /* No folder: the settings block's stays.  After -x a switch is no
     * folder ("-x -auto"; as ever, only the first switch counts). */
    if (*folder == 0 || (sfx.extractOnly && (*folder == '-' || *folder == '/')))
        return TRUE;

    size_t length;
    if (*folder == '"') {
        folder++;
        length = 0;
        while (folder[length] != 0 && folder[length] != '"')
            length++;
    } else {
        length = TextLength(folder);
    }
    /* A folder longer than the buffer is refused, never cut: a cut folder
     * is another folder (or ends in half a double-byte character). */
    if (length > PATH_BUFFER_SIZE - 1) {
        folder[length] = 0; /* the tail is ours to change: the box names the folder */
        RefuseLongFolder(0, folder);
        return FALSE;
    }
    CopyCut(sfx.unzipFolder, PATH_BUFFER_SIZE, folder, (DWORD)length);
    /* A folder given here makes the run unattended. */
    sfx.folderFromSwitch = 1;
    sfx.autoMode = 1;
    return TRUE;
}
