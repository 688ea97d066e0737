/*
 * program_entry.h -- the program's entry point: the command tail cut off and StartUp run.
 */
#ifndef STARTUP_PROGRAM_ENTRY_H
#define STARTUP_PROGRAM_ENTRY_H

/* Cuts the program name off a command line; returns the tail. */
char *CommandTail(char *commandLine);

#endif
