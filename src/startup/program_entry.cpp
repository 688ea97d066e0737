/*
 * program_entry.cpp -- the process entry: no C runtime, so this is where the
 * system starts the program.  It cuts the program name off the command line,
 * runs the start-up sequence and ends the process with its result (the exit
 * code, base/exit_codes.h).
 */
#include "base/sfx_state.h"
#include "startup/program_entry.h"

#include "startup/startup.h"
#include "ui/password_prompt.h"

/*
 * The program name is the first word of the command line: up to the closing
 * quote when it starts with a quote, else up to the first blank.  Only the
 * delimiter itself is stepped over, so after a quoted name the tail usually
 * begins with a blank.
 */
char *CommandTail(char *commandLine)
{
    char delimiter = commandLine[0] == '"' ? '"' : ' ';
    char *p = commandLine;

    if (*p == 0)
        return p;
    p++;
    while (*p != 0 && *p != delimiter)
        p++;
    if (*p == delimiter)
        p++;
    return p;
}

extern "C" void WINAPI ProgramEntry(void)
{
    char *tail;

    /* The loader hands over SfxState zero-filled; a few fields start otherwise. */
    ResetSfxState();
    tail = CommandTail(GetCommandLineA());
    int code = StartUp(GetModuleHandleA(0), tail);
    /* Every way out of the program comes back here: the password the
     * person typed is wiped before the process ends. */
    ForgetPassword();
    ExitProcess(code);
}
