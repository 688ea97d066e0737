// required_part.h -- a part a test needs (a tool, a package, a fixture it
// makes with them) is missing: that fails the test, since `make test` has to
// show every part and installs them all (scripts/install-deps.sh).  On a
// machine that lacks one on purpose, SFX_TEST_ALLOW_MISSING=1 turns the
// failure into a skip; `make test` clears it.
#ifndef TESTS_SUPPORT_REQUIRED_PART_H
#define TESTS_SUPPORT_REQUIRED_PART_H

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

inline bool MissingPartsAllowed() {
    const char* allow = std::getenv("SFX_TEST_ALLOW_MISSING");
    return allow != nullptr && std::strcmp(allow, "1") == 0;
}

// Ends the test (or SetUp) when present is false.
#define REQUIRE_PART(present, what)                                                   \
    do {                                                                              \
        if (!(present)) {                                                             \
            if (MissingPartsAllowed()) {                                              \
                GTEST_SKIP() << "needs " << (what);                                   \
            } else {                                                                  \
                FAIL() << "needs " << (what) << " (scripts/install-deps.sh installs " \
                       << "every part; SFX_TEST_ALLOW_MISSING=1 skips instead)";      \
            }                                                                         \
        }                                                                             \
    } while (0)

#endif
