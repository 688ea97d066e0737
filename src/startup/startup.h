/*
 * startup.h -- the start-up sequence and its steps (the switches, the
 * self-checks, the settings block and the buffers each have a header of
 * their own beside their source).
 */
#ifndef STARTUP_STARTUP_H
#define STARTUP_STARTUP_H

#include "platform/platform.h"

#define MODULE_PATH_BUFFER_SIZE 512
#define CJK_FONT_HEIGHT 14

int StartUp(HINSTANCE instance, char *tail);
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
