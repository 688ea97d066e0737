/*
 * inflate_differential_test.cpp -- the decoder against zlib: streams that
 * zlib makes at every level and strategy, from data of several kinds and
 * sizes, must decode to the same bytes; damaged copies of them (flipped bits,
 * cut short) must never crash or overrun, and wherever zlib still accepts a
 * damaged stream and we give result 0, the bytes must agree.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <zlib.h>

#include "support/inflate_harness.h"

using namespace inflate_test;

namespace {

enum class Kind { Random, Text, Runs, Mixed };

const char *KindName(Kind kind) {
    switch (kind) {
        case Kind::Random:
            return "random";
        case Kind::Text:
            return "text";
        case Kind::Runs:
            return "runs";
        default:
            return "mixed";
    }
}

Bytes MakeData(Kind kind, size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char *words[] = {"the", "window",  "decoder", "of",     "a",        "stream",  "block",
                                  "and", "Huffman", "code",    "length", "distance", "literal", "to",
                                  "is",  "\n",      "in",      "bits",   "table",    "output"};
    Bytes out;
    out.reserve(size + 300);
    while (out.size() < size) {
        Kind k = kind;
        if (kind == Kind::Mixed) k = (Kind)(rng() % 3);
        size_t piece = kind == Kind::Mixed ? 1 + rng() % 5000 : size;
        size_t end = std::min(size, out.size() + piece);
        while (out.size() < end) {
            switch (k) {
                case Kind::Random:
                    out.push_back((uint8_t)rng());
                    break;
                case Kind::Text: {
                    const char *w = words[rng() % 20];
                    while (*w && out.size() < end) out.push_back((uint8_t)*w++);
                    if (out.size() < end) out.push_back(' ');
                    break;
                }
                default: {
                    uint8_t b = (uint8_t)rng();
                    size_t run = 1 + rng() % 300;
                    while (run-- && out.size() < end) out.push_back(b);
                    break;
                }
            }
        }
    }
    return out;
}

/* Decodes `stream` and expects exactly `data`; `memoryBytes` chooses how much
 * of the input is handed over in memory (the rest comes in reader pieces). */
void ExpectDecodes(const Bytes &stream, const Bytes &data, size_t memoryBytes, const std::string &what) {
    InflateOptions options;
    options.outputLimit = data.size() + 1;
    options.memoryBytes = memoryBytes;
    InflateOutcome outcome = RunInflate(stream, options);
    ASSERT_FALSE(outcome.fatal) << what << ": " << outcome.fatalText;
    ASSERT_EQ(outcome.result, INFLATE_DONE) << what;
    ASSERT_EQ(outcome.output.size(), data.size()) << what;
    ASSERT_TRUE(outcome.output == data) << what << ": bytes differ";
    ASSERT_EQ(outcome.liveAfterExit, 0) << what;
}

const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
const char *StrategyName(int s) {
    static const char *names[] = {"default", "filtered", "huffman", "rle", "fixed"};
    return names[s];
}
const Kind kKinds[] = {Kind::Random, Kind::Text, Kind::Runs, Kind::Mixed};

TEST(InflateDifferential, EveryLevelAndStrategyOnEveryKindOfData) {
    for (Kind kind : kKinds) {
        Bytes data = MakeData(kind, 60000, 7);
        for (int level = 0; level <= 9; level++)
            for (int strategy : kStrategies) {
                Bytes stream = ZlibDeflateRaw(data, level, strategy);
                std::string what =
                    std::string(KindName(kind)) + " level " + std::to_string(level) + " " + StrategyName(strategy);
                /* alternate: all in memory, all through the reader's pieces */
                ExpectDecodes(stream, data, (level + strategy) % 2 ? SIZE_MAX : 0, what);
            }
    }
}

TEST(InflateDifferential, SizesAroundTheWindowAndPieces) {
    const size_t sizes[] = {0, 1, 2, 3, 257, 2047, 2048, 2049, 32767, 32768, 32769, 65543, 300001};
    for (Kind kind : kKinds)
        for (size_t size : sizes)
            for (auto [level, strategy] :
                 {std::pair{6, Z_DEFAULT_STRATEGY}, std::pair{1, Z_FIXED}, std::pair{0, Z_DEFAULT_STRATEGY}}) {
                Bytes data = MakeData(kind, size, (uint32_t)size);
                Bytes stream = ZlibDeflateRaw(data, level, strategy);
                std::string what =
                    std::string(KindName(kind)) + " size " + std::to_string(size) + " level " + std::to_string(level);
                ExpectDecodes(stream, data, SIZE_MAX, what);
                ExpectDecodes(stream, data, stream.size() / 3, what + " split");
            }
}

TEST(InflateDifferential, SeveralMebibytes) {
    Bytes data = MakeData(Kind::Mixed, 3 << 20, 99);
    for (int level : {1, 9}) {
        Bytes stream = ZlibDeflateRaw(data, level, Z_DEFAULT_STRATEGY);
        ExpectDecodes(stream, data, 0, "3 MiB level " + std::to_string(level));
    }
}

/* Many short blocks: zlib's smallest memory level and a tiny window make
 * blocks end often and codes change, and full flushes put stored blocks and
 * byte alignment in the middle of the stream. */
TEST(InflateDifferential, ShortBlocksAndFlushPoints) {
    Bytes data = MakeData(Kind::Mixed, 200000, 3);
    for (int windowBits : {-9, -15}) {
        z_stream z = {};
        ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 1, Z_DEFAULT_STRATEGY), Z_OK);
        Bytes stream(deflateBound(&z, data.size()) + 4096);
        z.next_out = stream.data();
        z.avail_out = (uInt)stream.size();
        size_t at = 0;
        std::mt19937 rng(5);
        while (at < data.size()) {
            size_t piece = std::min(data.size() - at, (size_t)(1 + rng() % 9000));
            z.next_in = data.data() + at;
            z.avail_in = (uInt)piece;
            at += piece;
            int flush = at == data.size() ? Z_FINISH : (rng() % 3 == 0 ? Z_FULL_FLUSH : Z_NO_FLUSH);
            deflate(&z, flush);
        }
        stream.resize(z.total_out);
        deflateEnd(&z);
        ExpectDecodes(stream, data, SIZE_MAX, "windowBits " + std::to_string(windowBits));
        ExpectDecodes(stream, data, 1000, "windowBits " + std::to_string(windowBits) + " split");
    }
}

/* Damaged streams: whatever the decoder does, it stays inside its buffers
 * (the sanitizers watch), ends with a result, and never passes on more than
 * its caller's block holds.  Where zlib accepts the damaged stream too and we
 * give 0, both must agree. */
TEST(InflateDifferential, DamagedStreamsStayInBounds) {
    std::mt19937 rng(11);
    for (Kind kind : {Kind::Text, Kind::Mixed, Kind::Runs})
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
            Bytes data = MakeData(kind, 40000, 17);
            Bytes good = ZlibDeflateRaw(data, 6, strategy);
            for (int variant = 0; variant < 60; variant++) {
                Bytes bad = good;
                std::string what;
                if (variant % 3 == 2) {
                    bad.resize(rng() % bad.size());
                    what = "cut at " + std::to_string(bad.size());
                } else {
                    /* early bits hold the headers and codes: damage them more often */
                    size_t bit =
                        variant % 3 == 0 ? rng() % std::min<size_t>(bad.size() * 8, 800) : rng() % (bad.size() * 8);
                    bad[bit / 8] ^= (uint8_t)(1u << (bit % 8));
                    what = "bit " + std::to_string(bit);
                }
                InflateOptions options;
                options.outputLimit = data.size() + 70000;
                options.memoryBytes = variant % 2 ? SIZE_MAX : bad.size() / 2;
                InflateOutcome outcome = RunInflate(bad, options);
                SCOPED_TRACE(std::string(KindName(kind)) + " " + StrategyName(strategy) + " " + what);
                EXPECT_LE(outcome.output.size(), options.outputLimit);
                EXPECT_EQ(outcome.liveAfterRelease, 0);
                if (outcome.fatal) continue; /* more output than the block holds: the caller's check */
                EXPECT_TRUE(outcome.result == INFLATE_DONE || outcome.result == INFLATE_BAD_DATA ||
                            outcome.result == INFLATE_BAD_HEADER);
                EXPECT_EQ(outcome.liveAfterExit, 0);
                Bytes zlibOutput;
                if (outcome.result == INFLATE_DONE && ZlibInflateRaw(bad, &zlibOutput)) EXPECT_TRUE(outcome.output == zlibOutput);
            }
        }
}

}  // namespace
