/*
 * test_main.cpp -- the main of every unit test program: GoogleTest's, with a
 * recovery point armed in main's frame, which lives as long as the program.
 * A test arms the point around the code it runs (sfxtest::RunArmed), which
 * gives back the one it found, and host::Reset leaves this one; a fatal exit
 * that no test frame takes lands here instead of in a frame that has
 * returned, and is reported as the failure it is.
 */
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "base/sfx_state.h"
#include "platform/host/host_control.h"

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (ArmRecoveryPoint() != 0) {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "a fatal exit (code %d) with no test frame armed to take it, in %s.%s\n", sfx.recoveryCode,
                     test ? test->test_suite_name() : "?", test ? test->name() : "?");
        std::abort();
    }
    /* host::Reset clears the program's state, the point with it: it puts
     * this one back. */
    static RecoveryContext guard;
    KeepRecoveryPoint(guard);
    host::SetRecoveryGuard(&guard);
    return RUN_ALL_TESTS();
}
