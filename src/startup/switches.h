/*
 * switches.h -- the command-line switches (-auto, -info and the rest).
 */
#ifndef STARTUP_SWITCHES_H
#define STARTUP_SWITCHES_H

#include "platform/platform.h"

/* False when the folder after AUTO does not fit unzipFolder (the refusal
 * box has been shown): the program ends without unzipping anything. */
BOOL ParseSwitches(char *tail);

#endif
