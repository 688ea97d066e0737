/*
 * long_name.h -- the program file's long name, where the system gave a short one.
 */
#ifndef STARTUP_LONG_NAME_H
#define STARTUP_LONG_NAME_H

void ResolveLongSelfName(char *path);

#endif
