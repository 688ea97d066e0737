/*
 * archive_tool.h -- handing this file to the installed Kavlor archive tool,
 * found through the shell's open command for it.
 */
#ifndef LAUNCH_ARCHIVE_TOOL_H
#define LAUNCH_ARCHIVE_TOOL_H

#include "platform/platform.h"
#include "extract/disk_set.h"
#include "base/sfx_state.h"

#define TOOL_COMMAND_KEY "kavlor\\shell\\open\\command"
#define TOOL_VALUE_SIZE PATH_BUFFER_SIZE
/* The program word (up to 260 characters), a blank, the program file's path
 * or its segment's name (a path with ".zip" in place of its extension or
 * after it) in double quotes, and the terminator. */
#define TOOL_COMMAND_SIZE ((PATH_BUFFER_SIZE - 1) + 1 + (SEGMENT_NAME_SIZE - 1) + 2 + 1)
#define WINEXEC_FAILURE_LIMIT 31 /* WinExec's error results are 0 to 31 */

/* Builds the command line from the registered open command `value`, the
 * program file's path and the SfxConfig flags into out (TOOL_COMMAND_SIZE
 * bytes).  FALSE, and out empty, when the value names no program. */
BOOL BuildToolCommandLine(const char *value, const char *selfPath, DWORD flags, char *out);
/* TRUE when the tool was started. */
BOOL RunArchiveTool(void);

#endif
