/*
 * host_extras_program.cpp -- host twins of the start-up's platform helpers.
 * There are no DLLs to plant on the host: the search needs no restriction,
 * and a system library is whatever the emulated LoadLibraryA answers.
 */
#include "platform/system_library.h"

void RestrictDllSearch(void) {}

FARPROC KernelProc(LPCSTR name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

HMODULE LoadSystemLibrary(LPCSTR name) { return LoadLibraryA(name); }
