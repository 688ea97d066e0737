/*
 * trace.h -- the program's own trace, for a trace build only.
 *
 * A build with SFX_TRACE defined (cmake -DSFX_TRACE=ON) writes one line per
 * stage of a run with OutputDebugStringA, for a debugger or Wine's
 * +debugstr channel; every other build compiles the calls away, so the
 * program a publisher ships carries none of it.
 */
#ifndef BASE_TRACE_H
#define BASE_TRACE_H

#include "platform/platform.h"

#ifdef SFX_TRACE
#define TRACE_PREFIX "kavlor: "
#define TRACE(stage) OutputDebugStringA(TRACE_PREFIX stage "\n")
/* A stage with a number (a result, an error, an exit code). */
#define TRACE_NUMBER(stage, number)                                                                                    \
    do {                                                                                                               \
        char traceLine[64];                                                                                            \
        wsprintfA(traceLine, TRACE_PREFIX "%s %ld\n", stage, (long)(number));                                          \
        OutputDebugStringA(traceLine);                                                                                 \
    } while (0)
#else
#define TRACE(stage) ((void)0)
#define TRACE_NUMBER(stage, number) ((void)0)
#endif

#endif
