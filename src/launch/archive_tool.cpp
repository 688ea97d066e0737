/*
 * archive_tool.cpp -- the Run button: start the archive tool on this file.
 *
 * The registered open command is the tool's program and its own arguments
 * ("%1" and the like).  We keep only the program and name this file as its
 * one argument, in double quotes so that a path with blanks stays whole.
 */
#include "launch/archive_tool.h"

#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"

static_assert(TOOL_COMMAND_SIZE >= 260 + 1 + (260 + 4) + 2 + 1, "the longest command line fits");

/* Appends c when there is room for it and the terminator. */
static void PutCommandByte(char *out, size_t *used, char c)
{
    if (*used + 1 < TOOL_COMMAND_SIZE)
        out[(*used)++] = c;
}

/*
 * The program word is what comes before the first blank.  A program path in
 * double quotes (as installers register it under a folder with blanks) is
 * one word up to its closing quote, quotes kept, so that WinExec sees one
 * path.  A value that is empty or starts with a blank names no program:
 * WinExec would take the first word of the rest, our own path, and start
 * this program again.  For a disk set whose segments are named .ZIP, the
 * tool must open the .ZIP segment: we name it as the disk set does, the
 * extension of the file name replaced (or appended when it has none).
 */
BOOL BuildToolCommandLine(const char *value, const char *selfPath, DWORD flags, char *out)
{
    size_t used = 0;
    size_t valueLength = TextLength(value);
    size_t wordEnd = 0;
    size_t i;
    char segment[SEGMENT_NAME_SIZE];
    const char *path = selfPath;
    size_t pathLimit = PATH_BUFFER_SIZE - 1;

    out[0] = 0;
    if (valueLength > PATH_BUFFER_SIZE - 1)
        valueLength = PATH_BUFFER_SIZE - 1;
    if (value[0] == '"') {
        wordEnd = 1;
        while (wordEnd < valueLength && value[wordEnd] != '"')
            wordEnd++;
        if (wordEnd < valueLength)
            wordEnd++; /* keep the closing quote */
    } else {
        while (wordEnd < valueLength && value[wordEnd] != ' ')
            wordEnd++;
    }
    /* "" or an opening quote alone holds no program either. */
    size_t programLength = wordEnd;
    if (value[0] == '"')
        programLength = wordEnd >= 2 && value[wordEnd - 1] == '"' ? wordEnd - 2 : wordEnd - 1;
    if (programLength == 0)
        return FALSE;

    if ((flags & SFXF_MULTI_DISK) && !(flags & SFXF_SEGMENTS_EXE)) {
        SegmentName(segment, selfPath, ".zip");
        path = segment;
        pathLimit = SEGMENT_NAME_SIZE - 1;
    }
    for (i = 0; i < wordEnd; i++)
        PutCommandByte(out, &used, value[i]);
    PutCommandByte(out, &used, ' ');
    PutCommandByte(out, &used, '"');
    for (i = 0; path[i] && i < pathLimit; i++)
        PutCommandByte(out, &used, path[i]);
    PutCommandByte(out, &used, '"');
    out[used] = 0;
    return TRUE;
}

BOOL RunArchiveTool(void)
{
    char value[TOOL_VALUE_SIZE];
    char command[TOOL_COMMAND_SIZE];
    LONG size = TOOL_VALUE_SIZE;

    /* Shift held down asks for the message, as if no tool were installed. */
    if (!(GetKeyState(VK_SHIFT) & 0x8000)) {
        value[0] = 0;
        if (RegQueryValueA(HKEY_CLASSES_ROOT, TOOL_COMMAND_KEY, value, &size) == ERROR_SUCCESS) {
            value[TOOL_VALUE_SIZE - 1] = 0;
            if (BuildToolCommandLine(value, sfx.selfPath, sfxConfig.flags, command))
                return WinExec(command, SW_SHOWNORMAL) > WINEXEC_FAILURE_LIMIT;
        }
    }
    MessageBoxA(sfx.mainWindow, PackedString(STR_TOOL_NOT_FOUND), SFX_CAPTION, MB_OK);
    return FALSE;
}
