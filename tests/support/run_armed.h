/*
 * run_armed.h -- code of the program run by a test with the recovery point
 * armed around it, as StartUp and RunExtraction arm it.
 */
#ifndef TESTS_SUPPORT_RUN_ARMED_H
#define TESTS_SUPPORT_RUN_ARMED_H

#include "base/fatal.h"
#include "base/sfx_state.h"

namespace sfxtest {

/* Runs f with the recovery point armed in a frame that lives while f runs,
 * as StartUp and RunExtraction arm it; the raised code, or 0 when f returns.
 * The point it found is given back before it returns, so that it never names
 * a frame that has returned (a raise with no test frame armed reaches the
 * guard of the test program's main, which reports it and aborts). */
template <typename F>
int RunArmed(F &&f) {
    RecoveryContext outer;
    KeepRecoveryPoint(outer);
    if (ArmRecoveryPoint() != 0) {
        RestoreRecoveryPoint(outer);
        return sfx.recoveryCode;
    }
    f();
    RestoreRecoveryPoint(outer);
    return 0;
}

}  // namespace sfxtest

/* Runs `stmt` with the recovery point armed for it; yields the raised code
 * (0 = none). */
#define RAISED(stmt) sfxtest::RunArmed([&]() { stmt; })

#endif
