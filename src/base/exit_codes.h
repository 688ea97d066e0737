/*
 * exit_codes.h -- the program's own exit codes.
 *
 * 0 is success: every file unzipped (and, in installer mode, the command
 * started; with a wait, the command's own code is passed through instead,
 * whatever it is).  A command that could not be started ends with the
 * system's error number (2 not found, 1223 rights refused, ...).  Every
 * other failure ends with one of the codes below.  They carry bit 29, the
 * bit Windows leaves to applications (no system error has it), so a script
 * can tell them from a setup's own codes (1, 1602, 1603, 3010, ...) and from
 * the system's errors.
 */
#ifndef BASE_EXIT_CODES_H
#define BASE_EXIT_CODES_H

#define SFX_EXIT_BASE 0x20000000u     /* 536870912 */
#define SFX_EXIT_NOT_RUN 0x20000001u  /* ended before a complete run: closed, intro answered No */
#define SFX_EXIT_CANCELLED 0x20000002u /* the person stopped the run, or refused a question it needs */
#define SFX_EXIT_FAILED 0x20000003u    /* the run failed: damaged archive, a file that could not be written, ... */
#define SFX_EXIT_NO_DIALOG 0x20000004u /* the dialog could not be made */
#define SFX_EXIT_TEMP_FAILED 0x20000005u /* no temporary folder could be made */
#define SFX_EXIT_NO_PROCESS 0x20000006u  /* the command started but gave no process to wait for */
#define SFX_EXIT_WAIT_FAILED 0x20000007u /* the wait for the command failed */
#define SFX_EXIT_INCOMPLETE 0x20000008u  /* a file the command needs was skipped (not overwritten) */

#endif
