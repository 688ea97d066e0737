/*
 * inflate_harness.h -- runs the program's decoder on a buffer through its
 * stream interface, with the host platform.
 *
 * Input: the first `memoryBytes` bytes are handed over in memory (the
 * state's next and avail); the rest, if any, comes through the entries' fill
 * (NextEntryPiece): the input reader reads it from a file in its usual
 * pieces of 2048 bytes, so a test can put a piece boundary anywhere.  With
 * all of it in memory there is no fill, as for the packed resources.
 * Output: the flush copies into a block of `outputLimit` bytes; a stream
 * that unpacks to more ends as "header corrupt", as a packed resource does.
 */
#ifndef TESTS_SUPPORT_INFLATE_HARNESS_H
#define TESTS_SUPPORT_INFLATE_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inflate/inflate.h"

namespace inflate_test {

using Bytes = std::vector<uint8_t>;

struct InflateOutcome {
    int result = -1;       /* InflateStream's result (InflateResult); -1 when it did not return */
    bool fatal = false;    /* ended through the fatal-error exit */
    std::string fatalText; /* the box shown for it, if any */
    std::vector<uint8_t> output;
    std::vector<size_t> flushes; /* the count of each flush, in order */
    int fills = 0;               /* calls of the fill */
    int liveAfterExit = 0;    /* emulated heap blocks still held when the decoder returned or left */
    int liveAfterRelease = 0; /* ...and after ReleaseInflateTables */
};

struct InflateOptions {
    size_t outputLimit = 1 << 20;
    size_t memoryBytes = SIZE_MAX; /* SIZE_MAX: all of the input in memory */
    bool freshWindow = true;       /* zero the window first (the state after start-up) */
    int failAllocation = 0;        /* the nth heap allocation fails (0: none) */
};

/* Decodes `input`; resets the host platform on its first call only, so a
 * test that resets it itself must not rely on files the harness wrote. */
InflateOutcome RunInflate(const std::vector<uint8_t> &input, const InflateOptions &options = {});

/* zlib's raw inflate of a buffer: true when it ends the stream cleanly. */
bool ZlibInflateRaw(const std::vector<uint8_t> &input, std::vector<uint8_t> *output);
/* zlib's raw deflate with the given level and strategy (Z_DEFAULT_STRATEGY, ...). */
std::vector<uint8_t> ZlibDeflateRaw(const std::vector<uint8_t> &input, int level, int strategy);

}  // namespace inflate_test

#endif
