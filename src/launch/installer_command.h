/*
 * installer_command.h -- the installer mode: after a complete run, start
 * the publisher's command in the unzip-to folder, optionally wait for it,
 * and in the temporary-folder mode remove what was unzipped afterwards.
 *
 * The command is the SettingsBlock's second string (SFXF_RUN_COMMAND); the
 * person's own switches after a lone "--" on the command line are appended
 * to it.  Exit codes of the process in this mode (base/exit_codes.h):
 *
 *   0                  the command started (and, when waited for, the
 *                      command's own exit code instead)
 *   SFX_EXIT_*         no complete run, as for every file: closed,
 *                      cancelled, failed; or the wait failed
 *   a system error     the command could not be started (2 not found,
 *                      1223 administrator rights refused, ...); never one
 *                      of the shell's own older values
 *   SFX_EXIT_NO_PROCESS  started, but with no process to wait for (a
 *                      document given to a running program) in the wait
 *                      and temporary-folder modes; the folder is kept
 */
#ifndef LAUNCH_INSTALLER_COMMAND_H
#define LAUNCH_INSTALLER_COMMAND_H

#include "base/sfx_state.h"
#include "platform/platform.h"

#define TEMP_NAME_PREFIX "kavlor-"
#define TEMP_NAME_DIGITS 16 /* 64 random bits, in hexadecimal */
#define TEMP_NAME_TRIES 64  /* names tried when one exists already */
#define CLEAN_TRIES 10      /* passes over the temporary folder ... */
#define CLEAN_PAUSE_MS 500  /* ... this far apart, for files still held */
/* The file to start: the unzip-to folder, a separator and the program. */
#define RUN_FILE_SIZE (PATH_BUFFER_SIZE + RUN_COMMAND_SIZE)

/* At start-up, before the tail is read for anything else: a lone "--" (outside
 * double quotes) ends the tail; what follows it, less its leading blanks,
 * becomes sfx.passThrough.  Nothing changes for a file made without the
 * mode. */
void PrepareInstaller(char *tail);

/* After the switches, in installer mode, unless -x asked for the files
 * alone: the temporary-folder mode makes its folder (and asks nothing); a
 * file without a folder (no --folder, no folder on the command line) gets
 * a fresh private folder under TEMP, made the same way but kept, as its
 * default (sfx.madeFolder).  FALSE after a box when no folder could be made. */
BOOL PrepareInstallerFolder(void);

/* Temporary-folder mode: makes a fresh folder with an unguessable name
 * under the person's temporary folder and makes it the unzip-to folder.
 * FALSE after a box when no folder could be made. */
BOOL MakeTempUnzipFolder(void);

/* After a complete run: starts the command in sfx.unzipFolder, which it
 * makes the current folder; its program from that folder (or its absolute
 * path), or under SFXF_RUN_SYSTEM from the system folder alone; its window
 * hidden under SFXF_RUN_HIDDEN.  On failure a box (owner `owner`) names the
 * program and the reason, and the exit code is the system's error. */
BOOL StartInstallerCommand(HWND owner);

/* The system's error number for a failed start that set no last error: the
 * shell's hInstApp value (SE_ERR_*, or 0 for no memory) as the error it
 * stands for; a value the shell does not define gives SFX_EXIT_FAILED. */
DWORD ShellStartError(UINT_PTR hInstApp);

/* After the main dialog: in the wait and temporary-folder modes waits for
 * the command and takes its exit code; then removes the temporary folder
 * (also when no command ran). */
void FinishInstaller(void);

/* Removes everything inside `folder` (UTF-8) and the folder itself, never
 * entering a junction or symbolic link (the link itself is removed); the
 * current folder becomes the one that holds it.  TRUE when the folder is
 * gone. */
BOOL RemoveFolderTree(const char *folder);

#endif
