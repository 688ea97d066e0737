/*
 * run_command_rule.h -- how an installer's command (the SettingsBlock's
 * second string under SFXF_RUN_COMMAND) divides into the program and its
 * arguments, and when the program's path is absolute.  The program starts
 * the command by this rule; the builder checks the command by it.
 *
 * The command is the program, then blanks, then the arguments as they are
 * handed over.  A program path with blanks is written in double quotes,
 * which are not part of it.  A path that is not absolute ("setup.exe",
 * "bin\tool.exe") names a file under the unzip-to folder.  Only blanks,
 * double quotes and the first three bytes are looked at: none of them can
 * be the trail byte of a double-byte character.
 */
#ifndef FORMAT_RUN_COMMAND_RULE_H
#define FORMAT_RUN_COMMAND_RULE_H

#include <stddef.h>

typedef struct RunCommandParts {
    size_t programStart;   /* the program's path: command[programStart ...] */
    size_t programLength;  /* without the quotes */
    size_t argumentsStart; /* the rest after the blanks that follow the program */
} RunCommandParts;

/* 0 when the command names no program (empty, blanks only, or ""). */
static inline int RunCommandSplit(const char *command, RunCommandParts *parts)
{
    size_t at = 0;
    while (command[at] == ' ')
        at++;
    /* A quoted program ends at the closing quote, which is passed over;
     * a bare one at the first blank. */
    char stop = ' ';
    if (command[at] == '"') {
        stop = '"';
        at++;
    }
    size_t end = at;
    while (command[end] != 0 && command[end] != stop)
        end++;
    parts->programStart = at;
    parts->programLength = end - at;
    if (command[end] == '"')
        end++;
    while (command[end] == ' ')
        end++;
    parts->argumentsStart = end;
    return parts->programLength != 0;
}

/* A drive and a separator ("C:\", "C:/") or a network path ("\\server"). */
static inline int RunProgramIsAbsolute(const char *program, size_t length)
{
    char first = length > 0 ? program[0] : 0;
    if (length >= 2 && (first == '\\' || first == '/') && (program[1] == '\\' || program[1] == '/'))
        return 1;
    int letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    return length >= 3 && letter && program[1] == ':' && (program[2] == '\\' || program[2] == '/');
}

/* Whether `path`, a file unzipped into `folder` (the folder, a separator
 * and the entry's name, as the program builds it), is the command's
 * program.  Letters compare without their ASCII case and '/' is '\\', as
 * Windows names the same file; a byte beyond ASCII compares as it is. */
static inline int RunCommandNamesFile(const char *command, const char *folder, const char *path)
{
    RunCommandParts parts;
    if (!RunCommandSplit(command, &parts))
        return 0;
    const char *program = command + parts.programStart;
    if (!RunProgramIsAbsolute(program, parts.programLength)) {
        while (*folder != 0 && *folder == *path)
            folder++, path++;
        if (*folder != 0)
            return 0;
        if (*path == '\\')
            path++;
    }
    for (size_t i = 0; i < parts.programLength; i++, path++) {
        char a = program[i], b = *path;
        a = a == '/' ? '\\' : a >= 'a' && a <= 'z' ? (char)(a - 32) : a;
        b = b == '/' ? '\\' : b >= 'a' && b <= 'z' ? (char)(b - 32) : b;
        if (a != b || b == 0)
            return 0;
    }
    return *path == 0;
}

#endif
