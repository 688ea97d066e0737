/* sfx_state.cpp -- the one SfxState of the process. */
#include "startup/sfx_state.h"
#include "startup/bytes.h"

SfxState sfx = {};

void ResetSfxState(void)
{
    FillBytes(&sfx, 0, sizeof sfx);
    sfx.overwriteAll = 1;
    sfx.currentDisk = 1;
}
