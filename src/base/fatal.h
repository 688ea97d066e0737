/*
 * fatal.h -- fatal errors and the recovery point.
 *
 * Errors are not returned up the call chain: a procedure that cannot go on
 * shows a box (or none, for a user's abort) and jumps back to the
 * RecoveryPoint with a code.  Two places arm it: StartUp, once, and
 * RunExtraction, at the start of every run.
 *
 *   0             the arming itself: no exit has happened
 *   FATAL_CANCEL  the user chose Cancel at the overwrite question
 *   FATAL_ERROR   an error
 *   FATAL_ABORT   the user aborted the run (Yes to the abort question)
 */
#ifndef BASE_FATAL_H
#define BASE_FATAL_H

#include "base/sfx_state.h"

#define FATAL_CANCEL 1
#define FATAL_ERROR 2
#define FATAL_ABORT 3

#define SFX_CAPTION "Kavlor Self-Extractor"

/*
 * Must expand in the arming frame: the saved context belongs to it.  Yields 0
 * on arming and non-zero when an exit arrives; the exit's code is then in
 * sfx.recoveryCode.  Like setjmp, whose result C lets a program only test, it
 * may stand only as the whole condition of an if, switch or loop, negated
 * there, or compared there with a constant:
 *
 *     if (ArmRecoveryPoint() != 0) { code = sfx.recoveryCode; ... }
 *
 * never in an initialiser, an assignment or a larger expression.
 */
#define ArmRecoveryPoint() PF_SAVE_CONTEXT(sfx.recoveryPoint)

/*
 * A frame that arms the point while an outer frame holds it keeps the outer
 * context first and gives it back before it returns, so that the point never
 * names a frame that has returned: after a run, a raise lands with StartUp
 * again (whose frame holds the whole dialog) and the program ends in order.
 */
void KeepRecoveryPoint(RecoveryContext outer);
void RestoreRecoveryPoint(RecoveryContext outer);

PF_NORETURN void RaiseFatal(int code);
PF_NORETURN void FatalMessage(const char *text);
PF_NORETURN void FatalHeaderCorrupt(void);
BOOL ConfirmBox(const char *text);

/* The process's exit code for how a run ended (0 or a FATAL_* code):
 * 0, SFX_EXIT_CANCELLED or SFX_EXIT_FAILED (base/exit_codes.h). */
UINT RunExitCode(int runResult);

/* The literal shown when the program's own file or memory cannot be trusted;
 * it is not a string-table entry because it can arise before the table exists. */
extern const char headerCorruptText[];

#endif
