/*
 * platform.h -- the one seam between the program and the operating system.
 *
 * The program is written against the Windows API by its own names
 * (MessageBoxA, _lread, SendDlgItemMessageA, ...).  On Windows those are the
 * real functions from <windows.h>.  On the host (Linux, for the tests) the
 * same names are declared by platform/host/win_api.h and implemented by a
 * small emulation: real files under a temporary root that stands for the
 * drives, and a scripted user.  Nothing above this folder uses #ifdef for the
 * platform.
 *
 * The non-local exit of the fatal-error mechanism is also chosen here:
 * setjmp/longjmp from the C library on the host (so the sanitizers see it),
 * the compiler's own builtins in the Windows program (no C runtime needed).
 */
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

/* __builtin_longjmp always delivers 1; the code travels in a variable. */
typedef void *RecoveryContext[5];
#define PF_SAVE_CONTEXT(ctx) __builtin_setjmp(ctx)
#define PF_JUMP_CONTEXT(ctx) __builtin_longjmp(ctx, 1)

#else
#include <setjmp.h>
#include "platform/host/win_api.h"

typedef jmp_buf RecoveryContext;
#define PF_SAVE_CONTEXT(ctx) setjmp(ctx)
#define PF_JUMP_CONTEXT(ctx) longjmp(ctx, 1)
#endif

#define PF_NORETURN __attribute__((noreturn))

#endif
