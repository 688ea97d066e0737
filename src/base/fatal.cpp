/* fatal.cpp -- the fatal-error boxes and the jump back to the recovery point. */
#include "base/fatal.h"

#include "base/bytes.h"
#include "base/exit_codes.h"

const char headerCorruptText[] =
    "Kavlor Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// Copies the live recovery context into the caller's buffer, so a nested arming frame can hand it
// back with RestoreRecoveryPoint before returning.
void KeepRecoveryPoint(RecoveryContext outer) { CopyBytes(outer, sfx.recoveryPoint, sizeof(RecoveryContext)); }

void RestoreRecoveryPoint(RecoveryContext outer) { CopyBytes(sfx.recoveryPoint, outer, sizeof(RecoveryContext)); }

void RaiseFatal(int code)
{
    // Stored before the jump: the armed site finds the code in sfx.recoveryCode once
    // ArmRecoveryPoint yields non-zero.
    sfx.recoveryCode = code;
    PF_JUMP_CONTEXT(sfx.recoveryPoint);
}

void FatalMessage(const char *text)
{
    MessageBoxA(sfx.mainWindow, text, SFX_CAPTION, MB_ICONERROR);
    RaiseFatal(FATAL_ERROR);
}

void FatalHeaderCorrupt(void) { FatalMessage(headerCorruptText); }

BOOL ConfirmBox(const char *text) { return MessageBoxA(sfx.mainWindow, text, SFX_CAPTION, MB_OKCANCEL) == IDOK; }

UINT RunExitCode(int runResult)
{
    if (runResult == 0)
        return 0;
    // Every non-zero code other than FATAL_ERROR, such as FATAL_CANCEL or FATAL_ABORT, maps to
    // SFX_EXIT_CANCELLED.
    return runResult == FATAL_ERROR ? SFX_EXIT_FAILED : SFX_EXIT_CANCELLED;
}
