/*
 * initialise.h -- the program opens itself and reads what was built into it (the
 * self-check, the settings block, the start of the archive).
 */
#ifndef STARTUP_INITIALISE_H
#define STARTUP_INITIALISE_H

int Initialise(void);

#endif
