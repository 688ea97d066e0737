/* sfx_state.cpp -- the one SfxState of the process. */
#include "base/sfx_state.h"
#include "base/bytes.h"
#include "base/exit_codes.h"

/* Zero-filled by the loader (it stays out of the file); ResetSfxState, the
 * first thing the process entry does, gives the fields that start otherwise
 * their start values. */
SfxState sfx = {};

void ResetSfxState(void)
{
    FillBytes(&sfx, 0, sizeof sfx);
    sfx.overwriteAll = 1;
    sfx.currentDisk = 1;
    /* 0 only once a run has done its whole job. */
    sfx.exitCode = SFX_EXIT_NOT_RUN;
}
