/*
 * startup.h -- the start-up sequence, the switches, the self-checks and the
 * settings block.
 */
#ifndef STARTUP_STARTUP_H
#define STARTUP_STARTUP_H

#include "platform/platform.h"

#define MODULE_PATH_BUFFER_SIZE 512
#define SETTINGS_BLOCK_LIMIT 1256
#define SETTINGS_PARSE_BUFFER_SIZE 4100
#define CJK_FONT_HEIGHT 14

int StartUp(HINSTANCE instance, char *tail);
void ParseSwitches(char *tail);
void ResolveLongSelfName(char *path);
/* Cuts the program name off a command line; returns the tail. */
char *CommandTail(char *commandLine);

void AllocIoBuffers(void);
void FreeWorkBuffers(void);

int Initialise(void);
void CheckStubCrc(DWORD length, DWORD expectedCrc, const BYTE *signature);
BOOL CheckEntryPoint(void);
void ReadSettingsBlock(void);

#endif
