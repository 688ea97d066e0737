/*
 * self_checks.h -- the program's checks of its own file: the stub's CRC and the entry
 * point.
 */
#ifndef STARTUP_SELF_CHECKS_H
#define STARTUP_SELF_CHECKS_H

#include "platform/platform.h"

void CheckStubCrc(DWORD length, DWORD expectedCrc, const BYTE *signature);
BOOL CheckEntryPoint(void);

#endif
