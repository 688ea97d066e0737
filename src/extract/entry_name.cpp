/*
 * entry_name.cpp -- entry names the program refuses, by the rule it shares
 * with the builder (format/entry_name_rule.cpp).  Here only the code page
 * and the messages are the program's own.
 */
#include "extract/entry_name.h"

#include "extract/paths.h"
#include "format/entry_name_rule.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"

int JudgeName(const char *name, DWORD length) { return JudgeEntryName((const uint8_t *)name, length, SystemLeadByte); }

void CheckEntryName(DWORD nameLength)
{
    const char *name = sfx.entryPath;
    int verdict = JudgeName(name, nameLength);
    /* Without a folder the name would stand on its own: a leading separator
     * would then mean the root of the drive. */
    if (verdict == ENTRY_NAME_OK && !sfx.unzipFolder[0] && IsSeparator(name[0]))
        verdict = ENTRY_NAME_LEADS_OUTSIDE;
    int message;
    switch (verdict) {
    case ENTRY_NAME_OK:
        return;
    case ENTRY_NAME_EMPTY:
        FatalMessage(PackedString(STR_INVALID_HEADER));
    case ENTRY_NAME_TOO_LONG:
        FatalMessage(PackedString(STR_NAME_TOO_LONG));
    case ENTRY_NAME_DEVICE:
        message = STR_NAME_IS_DEVICE;
        break;
    case ENTRY_NAME_BAD_CHARACTER:
    case ENTRY_NAME_NOT_A_FILE:
        message = STR_CANT_CREATE;
        break;
    default:
        message = STR_PATH_OUTSIDE;
        break;
    }
    char text[1024]; /* wsprintfA never writes more */
    wsprintfA(text, PackedString(message), name);
    CopyText(sfx.messageBuffer, text, MESSAGE_BUFFER_SIZE);
    FatalMessage(sfx.messageBuffer);
}
