/*
 * unzip_folder.h -- the unzip-to folder: its default (TMP, TEMP or the
 * Windows TEMP folder), the meaning of ".", the test for double-byte
 * characters that hide a separator byte, and the shell's folder browser.
 */
#ifndef UI_UNZIP_FOLDER_H
#define UI_UNZIP_FOLDER_H

#include "platform/platform.h"

/* GetWindowsDirectoryA is given this many bytes: room for "\TEMP" behind
 * the longest directory it may name (249 characters). */
#define WINDOWS_DIR_LIMIT 250

/* True when path holds a character of more than one byte whose first or
 * second byte is '/' or '\'; false for an empty path. */
BOOL HasUnsupportedChars(const char *path);
/* True when the variable is set, fits PATH_BUFFER_SIZE, is not empty and has
 * no unsupported character; its value is then in buffer (PATH_BUFFER_SIZE). */
BOOL ReadTempVariable(const char *name, char *buffer);
/* True when <Windows directory>\TEMP is a folder (made if missing) without
 * unsupported characters; the path is then in buffer (PATH_BUFFER_SIZE). */
BOOL WindowsTempFolder(char *buffer);
/* Fills folder (PATH_BUFFER_SIZE) from the first usable source, without a
 * trailing backslash; false, folder untouched, when none is usable. */
BOOL DefaultFolder(char *folder);
/* The folder the dialog opens with: empty gets the default, "." the current
 * folder (the program's own at that moment); anything else stays. */
void SettleUnzipFolder(void);
/* The builder's folder with its %VARIABLES% expanded (SFXF_FOLDER_EXPAND):
 * it must come out as a full path (C:\..., \\server\share) that passes the
 * folder rule, with no variable left unexpanded; otherwise a box names the
 * folder as it was given, and FALSE: never a folder named after a variable. */
BOOL ExpandUnzipFolder(void);
/* A folder too long for unzipFolder is never cut (a cut name would send
 * the files somewhere the user never named, or split a double-byte
 * character): this box refuses it, owned by owner (none before the dialog). */
void RefuseLongFolder(HWND owner, const char *folder);
/* Reads the folder edit into unzipFolder.  False, after the refusal box,
 * when the text does not fit (unzipFolder is then empty). */
BOOL ReadFolderField(HWND dialog);
/* The Browse button: lets the user pick a folder into unzipFolder and the
 * folder edit of the dialog. */
void BrowseForFolder(HWND dialog);

#endif
