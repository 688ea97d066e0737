/*
 * system_library.h -- DLL loading that a planted DLL cannot hijack
 * (platform/win32/system_library.cpp; a twin in
 * platform/host/host_extras_program.cpp).  The program makes its own folder
 * current, and that folder is often a download folder: a DLL planted there
 * must never be loaded.
 */
#ifndef PLATFORM_SYSTEM_LIBRARY_H
#define PLATFORM_SYSTEM_LIBRARY_H

#include "platform/platform.h"

/* Limits the DLL search of this process to the system folder where the
 * system offers it. */
void RestrictDllSearch(void);
/* A function of KERNEL32 that older systems may lack: 0 when missing. */
FARPROC KernelProc(LPCSTR name);
/* Loads a system DLL by its full path in the system folder; 0 when missing. */
HMODULE LoadSystemLibrary(LPCSTR name);

#endif
