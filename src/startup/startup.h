/*
 * startup.h -- the start-up sequence, the switches, the self-checks and the
 * settings block.
 */
#ifndef STARTUP_STARTUP_H
#define STARTUP_STARTUP_H

#include "format/settings_block_layout.h"
#include "platform/platform.h"

#define MODULE_PATH_BUFFER_SIZE 512
#define SETTINGS_PARSE_BUFFER_SIZE 4100
#define CJK_FONT_HEIGHT 14

int StartUp(HINSTANCE instance, char *tail);
/* False when the folder after AUTO does not fit unzipFolder (the refusal
 * box has been shown): the program ends without unzipping anything. */
BOOL ParseSwitches(char *tail);
void ResolveLongSelfName(char *path);
/* Cuts the program name off a command line; returns the tail. */
char *CommandTail(char *commandLine);

void AllocIoBuffers(void);
void FreeWorkBuffers(void);

int Initialise(void);
void CheckStubCrc(DWORD length, DWORD expectedCrc, const BYTE *signature);
BOOL CheckEntryPoint(void);
void ReadSettingsBlock(void);

/* The pieces of StartUp, each one step of the sequence (exposed for the tests). */
void MakeCjkFont(void);
/* Steps 12 to 15: entry point, "-info", version gate, completeness.  FALSE
 * when a box has been shown and the program must end. */
BOOL PassesGates(const char *tail);
/* The intro message; FALSE when the user answered No or Cancel. */
BOOL ShowIntroMessage(void);
/* Runs the MainDialog from a movable copy of its packed template.  FALSE,
 * after a box naming the system's error and with SFX_EXIT_NO_DIALOG as the
 * exit code, when the dialog could not be made or ended without us. */
BOOL RunMainDialog(void);
/* Cuts `count` bytes of src into dst of dstSize bytes, always terminated. */
void CopyCut(char *dst, DWORD dstSize, const char *src, DWORD count);

#endif
