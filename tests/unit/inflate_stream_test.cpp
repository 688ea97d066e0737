/*
 * inflate_stream_test.cpp -- hand-made Deflate streams, each labelled by the
 * result the decoder must give, decoded with the input in one piece and split
 * at every byte (the rest then arrives through the input reader's file
 * pieces), so that every switch between the fast loop and the careful path
 * is crossed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/host/host_control.h"
#include "support/inflate_bit_writer.h"
#include "support/inflate_harness.h"

using namespace inflate_test;

namespace {

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

/* Distinct-looking bytes, so that a copy from the wrong place shows. */
Bytes Pattern(size_t n, uint32_t seed = 1) {
    Bytes out(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (uint8_t)(seed >> 16);
    }
    return out;
}

/* A literal/length code over the literals given plus 256 and the length
 * codes given, all of one length where that makes a complete code. */
std::vector<int> LiteralLengths(size_t count, std::initializer_list<std::pair<int, int>> lengths) {
    std::vector<int> out(count, 0);
    for (auto [symbol, length] : lengths) out.at(symbol) = length;
    return out;
}

struct StreamCase {
    const char *name;
    std::function<Bytes()> stream;
    InflateResult result;
    std::function<Bytes()> output; /* expected output when the result is INFLATE_DONE */
};
void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

/* 32768 bytes from fixed codes: one literal, 127 matches of 258, one more literal. */
Bytes FullWindowFixed() {
    BitWriter w;
    w.Header(true, 1).FixedSymbol('z');
    for (int i = 0; i < 127; i++) w.Match(258, 1);
    w.FixedSymbol('y').FixedSymbol(256);
    return w.Data();
}

/* Copies whose source crosses the end of the window: 32778 stored bytes put
 * the window position at 10, so distance 20 starts 10 bytes before the end. */
const size_t kWrapPrefix = 32778;
Bytes WrapStream(int length, int distance) {
    BitWriter w;
    w.Stored(false, Pattern(kWrapPrefix));
    w.Header(true, 1).Match(length, distance).FixedSymbol(256);
    return w.Data();
}
Bytes WrapOutput(int length, int distance) {
    Bytes out = Pattern(kWrapPrefix);
    for (int i = 0; i < length; i++) out.push_back(out[out.size() - (size_t)distance]);
    return out;
}

/* A dynamic block whose last code (end-of-block, 1 bit) ends exactly at the
 * end of the data while the lookup takes 3 bits: the decoder must look past
 * the end and still succeed. */
std::pair<Bytes, Bytes> LookAhead() {
    BitWriter w;
    w.Dynamic(true, LiteralLengths(257, {{'A', 2}, {'B', 3}, {'C', 3}, {256, 1}}), {0});
    Bytes out;
    for (;;) {
        int missing = (8 - (w.BitLength() + 1) % 8) % 8;
        if (missing == 0) break;
        int symbol = (missing == 2 || missing == 4) ? 'A' : 'B';
        w.Symbol(symbol);
        out.push_back((uint8_t)symbol);
    }
    w.Symbol(256);
    return {w.Data(), out};
}

/* The code-length code symbols that send a literal code of 'A' (1 bit) and
 * 256 (1 bit), one distance length of 1; the first symbol is a 16. */
std::vector<std::pair<int, int>> RepeatFirstSymbols() {
    return {
        {16, 0},   /* lengths 0..2: "repeat the previous length" with none read yet: zeros */
        {18, 51},  /* 3..64: 62 zeros */
        {1, 0},    /* 65 'A' */
        {18, 127}, /* 66..203 */
        {18, 41},  /* 204..255 */
        {1, 0},    /* 256 */
        {1, 0},    /* distance code 0 */
    };
}
std::vector<int> RepeatFirstCodeLengths() {
    std::vector<int> cl(19, 0);
    cl[1] = 1;
    cl[16] = 2;
    cl[18] = 2;
    return cl;
}

const StreamCase kCases[] = {
    {"StoredEmpty", [] { return BitWriter().Stored(true, {}).Data(); }, INFLATE_DONE, [] { return Bytes(); }},
    {"StoredText", [] { return BitWriter().Stored(true, Text("hello")).Data(); }, INFLATE_DONE, [] { return Text("hello"); }},
    {"StoredLenNotComplement", [] { return BitWriter().StoredRaw(true, 5, 5, Text("hello")).Data(); }, INFLATE_BAD_DATA, nullptr},
    {"StoredAfterFixedBits",
     [] {
         BitWriter w;
         w.Header(false, 1).FixedSymbol('a').FixedSymbol(256);
         return w.Stored(true, Text("bc")).Data();
     },
     INFLATE_DONE, [] { return Text("abc"); }},
    {"StoredCutByOneByte",
     [] {
         /* the missing byte must not be made up from the last one */
         Bytes w = BitWriter().Stored(true, Text("hello")).Data();
         w.pop_back();
         return w;
     },
     INFLATE_BAD_DATA, nullptr},
    {"StoredFullWindow", [] { return BitWriter().Stored(true, Pattern(32768)).Data(); }, INFLATE_DONE,
     [] { return Pattern(32768); }},
    {"StoredCutShort",
     [] {
         BitWriter w;
         w.StoredRaw(true, 100, (uint16_t)~100u, Pattern(10));
         return w.Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"FixedFullWindow", FullWindowFixed, INFLATE_DONE,
     [] {
         Bytes out(32767, 'z');
         out.push_back('y');
         return out;
     }},
    {"FixedLength258",
     [] { return BitWriter().Header(true, 1).FixedSymbol('x').Match(258, 1).FixedSymbol(256).Data(); }, INFLATE_DONE,
     [] { return Bytes(259, 'x'); }},
    {"FixedDistance1Length10",
     [] { return BitWriter().Header(true, 1).FixedSymbol('a').FixedSymbol('b').Match(10, 1).FixedSymbol(256).Data(); },
     INFLATE_DONE, [] { return Text("abbbbbbbbbbb"); }},
    {"FixedOverlapDistance3",
     [] {
         BitWriter w;
         w.Header(true, 1).FixedSymbol('a').FixedSymbol('b').FixedSymbol('c').Match(11, 3);
         return w.FixedSymbol(256).Data();
     },
     INFLATE_DONE, [] { return Text("abcabcabcabcab"); }},
    {"FixedSymbol286", [] { return BitWriter().Header(true, 1).FixedSymbol(286).Data(); }, INFLATE_BAD_DATA, nullptr},
    {"FixedSymbol287", [] { return BitWriter().Header(true, 1).FixedSymbol(287).Data(); }, INFLATE_BAD_DATA, nullptr},
    {"FixedDistance30",
     [] { return BitWriter().Header(true, 1).FixedSymbol('a').FixedSymbol(257).FixedDistance(30).Data(); }, INFLATE_BAD_DATA, nullptr},
    {"FixedDistance31",
     [] { return BitWriter().Header(true, 1).FixedSymbol('a').FixedSymbol(257).FixedDistance(31).Data(); }, INFLATE_BAD_DATA, nullptr},
    {"DistanceBeforeStreamStartReadsWindow",
     [] { return BitWriter().Header(true, 1).Match(10, 100).FixedSymbol(256).Data(); }, INFLATE_DONE, [] { return Bytes(10, 0); }},
    {"WrapAtWindowEnd", [] { return WrapStream(15, 20); }, INFLATE_DONE, [] { return WrapOutput(15, 20); }},
    {"WrapFarthest", [] { return WrapStream(258, 32768); }, INFLATE_DONE, [] { return WrapOutput(258, 32768); }},
    {"WrapOverlapping", [] { return WrapStream(200, 5); }, INFLATE_DONE, [] { return WrapOutput(200, 5); }},
    {"BlockType3", [] { return BitWriter().Header(true, 3).Data(); }, INFLATE_BAD_HEADER, nullptr},
    {"BlockType3AfterGoodBlock", [] { return BitWriter().Stored(false, Text("ok")).Header(true, 3).Data(); }, INFLATE_BAD_HEADER,
     nullptr},

    {"DynamicFirstRepeatIsZeros",
     [] {
         BitWriter w;
         w.DynamicRaw(true, 0, 0, 14, RepeatFirstCodeLengths(), RepeatFirstSymbols());
         /* 'A' is code 0 and 256 code 1, both 1 bit */
         return w.Code(0, 1).Code(0, 1).Code(0, 1).Code(1, 1).Data();
     },
     INFLATE_DONE, [] { return Text("AAA"); }},
    {"DynamicSingleDistanceCode",
     [] {
         BitWriter w;
         w.Dynamic(true, LiteralLengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1});
         return w.Symbol('A').Match(3, 1).Symbol(256).Data();
     },
     INFLATE_DONE, [] { return Text("AAAA"); }},
    {"DynamicIncompleteDistanceCode",
     [] {
         BitWriter w;
         w.Dynamic(true, LiteralLengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1, 2});
         return w.Symbol('A').Symbol(256).Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"DynamicNoDistanceCodesLiteralsOnly",
     [] {
         BitWriter w;
         w.Dynamic(true, LiteralLengths(257, {{'A', 1}, {256, 1}}), {0});
         return w.Symbol('A').Symbol('A').Symbol(256).Data();
     },
     INFLATE_DONE, [] { return Text("AA"); }},
    {"DynamicNoDistanceCodesButLength",
     [] {
         BitWriter w;
         w.Dynamic(true, LiteralLengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {0});
         return w.Symbol('A').Symbol(257).Symbol(256).Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"DynamicOverSubscribedLiterals",
     [] {
         BitWriter w;
         w.Dynamic(true, LiteralLengths(258, {{'A', 1}, {'B', 1}, {256, 1}}), {1});
         return w.Data();
     },
     INFLATE_BAD_HEADER, nullptr},
    {"DynamicOverSubscribedDistances",
     [] {
         BitWriter w;
         w.Dynamic(true, LiteralLengths(257, {{'A', 1}, {256, 1}}), {1, 1, 1});
         return w.Data();
     },
     INFLATE_BAD_HEADER, nullptr},
    {"DynamicOverSubscribedCodeLengthCode",
     [] {
         std::vector<int> cl(19, 0);
         cl[0] = cl[1] = cl[2] = 1;
         return BitWriter().DynamicRaw(true, 0, 0, 15, cl, {}).Data();
     },
     INFLATE_BAD_HEADER, nullptr},
    {"DynamicIncompleteLiterals",
     [] {
         BitWriter w;
         w.Dynamic(true, LiteralLengths(257, {{'A', 1}, {256, 2}}), {1});
         return w.Symbol('A').Symbol(256).Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"DynamicIncompleteCodeLengthCode",
     [] {
         std::vector<int> cl(19, 0);
         cl[0] = 1;
         cl[1] = 2;
         return BitWriter().DynamicRaw(true, 0, 0, 15, cl, {}).Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"DynamicEmptyCodeLengthCode",
     [] { return BitWriter().DynamicRaw(true, 0, 0, 0, std::vector<int>(19, 0), {}).Data(); }, INFLATE_BAD_DATA, nullptr},
    {"DynamicSingleCodeLengthCodeUnusedPattern",
     [] {
         /* code-length code: only symbol 0, 1 bit; the pattern 1 is unused */
         std::vector<int> cl(19, 0);
         cl[0] = 1;
         BitWriter w;
         w.DynamicRaw(true, 0, 0, 0, cl, {});
         return w.Bits(1, 1).Bits(0xFF, 8).Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"DynamicEmptyLiteralCode",
     [] {
         BitWriter w;
         return w.Dynamic(true, std::vector<int>(257, 0), {1}).Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"DynamicTooManyLiteralLengths",
     [] { return BitWriter().DynamicRaw(true, 30, 0, 15, std::vector<int>(19, 0), {}).Data(); }, INFLATE_BAD_DATA, nullptr},
    {"DynamicTooManyDistanceLengths",
     [] { return BitWriter().DynamicRaw(true, 0, 30, 15, std::vector<int>(19, 0), {}).Data(); }, INFLATE_BAD_DATA, nullptr},
    {"DynamicRepeatPastLengths",
     [] {
         std::vector<int> cl(19, 0);
         cl[1] = 1;
         cl[18] = 1;
         /* 257 + 1 lengths; 18 zeros x 3 = 414 */
         return BitWriter().DynamicRaw(true, 0, 0, 14, cl, {{18, 127}, {18, 127}, {18, 127}}).Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"DynamicRepeatIntoDistanceLengths",
     [] {
         /* literal/length code: 256 and 257, 1 bit each; a 16 repeats the
          * length of 256 over 257 and both distance codes */
         std::vector<int> cl(19, 0);
         cl[1] = 1;
         cl[16] = 2;
         cl[18] = 2;
         BitWriter w;
         w.DynamicRaw(true, 1, 1, 14, cl, {{18, 127}, {18, 107}, {1, 0}, {16, 0}});
         /* 257 (code 1), distance code 0 (distance 1), end of block */
         return w.Code(1, 1).Code(0, 1).Code(0, 1).Data();
     },
     INFLATE_DONE, [] { return Bytes(3, 0); }},
    {"DynamicHeaderCutShort",
     [] {
         /* HCLEN asks for 19 code-length lengths (57 bits); the data ends
          * after the counts */
         return BitWriter().Header(true, 2).Bits(0, 5).Bits(0, 5).Bits(15, 4).Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"LookAheadPastEndDecodes", [] { return LookAhead().first; }, INFLATE_DONE, [] { return LookAhead().second; }},
    {"FarPastEndIsInvalid",
     [] {
         /* literals forever: 'A' is the all-zero code and the data ends in zeros */
         BitWriter w;
         w.Dynamic(true, LiteralLengths(257, {{'A', 1}, {256, 1}}), {0});
         for (int i = 0; i < 20; i++) w.Symbol('A');
         return w.Data();
     },
     INFLATE_BAD_DATA, nullptr},
    {"EmptyInput", [] { return Bytes(); }, INFLATE_BAD_DATA, nullptr},
};

class InflateStreamCase : public ::testing::TestWithParam<StreamCase> {};

TEST_P(InflateStreamCase, GivesItsResultWhereverTheInputIsSplit) {
    const StreamCase &c = GetParam();
    Bytes stream = c.stream();
    Bytes expected = c.output ? c.output() : Bytes();

    /* all of it in memory, then split at every byte (small streams) or at a
     * spread of places (large ones) */
    std::vector<size_t> splits = {SIZE_MAX};
    size_t step = stream.size() > 600 ? stream.size() / 97 + 1 : 1;
    for (size_t k = 0; k <= stream.size(); k += step) splits.push_back(k);

    for (size_t split : splits) {
        InflateOptions options;
        options.memoryBytes = split;
        options.outputLimit = expected.size() + 65536;
        InflateOutcome outcome = RunInflate(stream, options);
        SCOPED_TRACE("split at " + std::to_string(split));
        ASSERT_FALSE(outcome.fatal) << outcome.fatalText;
        ASSERT_EQ(outcome.result, c.result);
        ASSERT_EQ(outcome.liveAfterExit, 0) << "tables not freed";
        if (c.result == INFLATE_DONE) ASSERT_EQ(outcome.output, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateStreamCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase> &info) { return info.param.name; });

TEST(InflateStream, WindowCarriesOverBetweenStreams) {
    /* Every stream starts at window position 0, so a distance that reaches
     * back before its start lands at the window's top end: in what a 32 KiB
     * window holds after the previous stream, place i the latest byte
     * written at a position of i mod 32768 (or 0, from a fresh window).
     * Previous streams that end in either half of the 64 KiB ring, on its
     * halves' ends and after it wrapped. */
    for (size_t firstLength : {100u, 32762u, 32768u, 40000u, 65536u, 70000u, 100000u}) {
        SCOPED_TRACE(firstLength);
        InflateOptions options;
        options.outputLimit = 200000;
        Bytes first = Pattern(firstLength);
        BitWriter w;
        for (size_t at = 0; at < firstLength; at += 40000) {
            size_t end = std::min(firstLength, at + 40000);
            w.Stored(end == firstLength, Bytes(first.begin() + (long)at, first.begin() + (long)end));
        }
        ASSERT_EQ(RunInflate(w.Data(), options).result, INFLATE_DONE);
        options.freshWindow = false;
        InflateOutcome second =
            RunInflate(BitWriter().Header(true, 1).Match(4, 6).Match(3, 32768).FixedSymbol(256).Data(), options);
        EXPECT_EQ(second.result, INFLATE_DONE);
        Bytes expected;
        for (size_t place : {32762u, 32763u, 32764u, 32765u, 4u, 5u, 6u}) {
            size_t latest = firstLength - 1 - (firstLength - 1 - place) % 32768;
            expected.push_back(place < firstLength ? first[latest] : 0);
        }
        EXPECT_EQ(second.output, expected);
    }
}

TEST(InflateStream, StoredBytesThatArriveInANewPieceAtTheWindowEnd) {
    /* Output byte i of this stream is input byte 5 + i: splitting the input
     * around 5 + 32767 makes the byte that fills the window the first of a
     * new piece of input. */
    Bytes data = Pattern(40000);
    Bytes stream = BitWriter().Stored(true, data).Data();
    for (size_t split = 32760; split <= 32780; split++) {
        InflateOptions options;
        options.memoryBytes = split;
        options.outputLimit = data.size();
        InflateOutcome outcome = RunInflate(stream, options);
        ASSERT_EQ(outcome.result, INFLATE_DONE) << "split at " << split;
        ASSERT_EQ(outcome.output, data) << "split at " << split;
    }
}

TEST(InflateStream, FillsOnlyWhenTheInputRunsOutAndFlushesByHalves) {
    /* 100000 bytes, all of the input through the fill in the reader's
     * 2048-byte pieces: one call per piece (and at most two more that find
     * the end, for a lookup that reaches past it); the output in whole halves
     * of the ring and then the rest. */
    Bytes data;
    while (data.size() < 100000) {
        std::string line = "line " + std::to_string(data.size() % 977) + " of the text\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    data.resize(100000);
    Bytes stream = ZlibDeflateRaw(data, 6, 0);
    InflateOptions options;
    options.memoryBytes = 0;
    options.outputLimit = data.size();
    InflateOutcome outcome = RunInflate(stream, options);
    ASSERT_EQ(outcome.result, INFLATE_DONE);
    EXPECT_EQ(outcome.output, data);
    int pieces = (int)((stream.size() + 2047) / 2048);
    EXPECT_GE(outcome.fills, pieces);
    EXPECT_LE(outcome.fills, pieces + 2);
    std::vector<size_t> halves(data.size() / WINDOW_SIZE, WINDOW_SIZE);
    halves.push_back(data.size() % WINDOW_SIZE);
    EXPECT_EQ(outcome.flushes, halves);
}

TEST(InflateStream, OnlyAFinishedStreamFlushesItsLastPart) {
    /* 40000 good bytes, then a block of the reserved type: the full half
     * went out as it filled; the 7232 bytes after it never reach the flush. */
    InflateOptions options;
    options.outputLimit = 100000;
    InflateOutcome outcome =
        RunInflate(BitWriter().Stored(false, Pattern(40000)).Header(true, 3).Data(), options);
    EXPECT_EQ(outcome.result, INFLATE_BAD_HEADER);
    EXPECT_EQ(outcome.flushes, std::vector<size_t>{WINDOW_SIZE});
}

TEST(InflateStream, OutputBeyondTheCallersBlockEndsAsCorrupt) {
    InflateOptions options;
    options.outputLimit = 100;
    InflateOutcome outcome = RunInflate(BitWriter().Stored(true, Pattern(40000)).Data(), options);
    EXPECT_TRUE(outcome.fatal);
    EXPECT_LE(outcome.output.size(), 100u);
}

TEST(InflateStream, FailedTableAllocationIsNotEnoughMemory) {
    /* A fixed block builds a table block for each of its two codes: fail
     * each in turn. */
    Bytes stream = BitWriter().Header(true, 1).FixedSymbol('a').FixedSymbol(256).Data();
    int nth = 1;
    for (;; nth++) {
        InflateOptions options;
        options.failAllocation = nth;
        InflateOutcome outcome = RunInflate(stream, options);
        SCOPED_TRACE("allocation " + std::to_string(nth));
        if (!outcome.fatal) {
            EXPECT_EQ(outcome.result, INFLATE_DONE); /* past the last allocation */
            break;
        }
        EXPECT_EQ(outcome.fatalText, "not enough memory");
        EXPECT_TRUE(outcome.output.empty());
        EXPECT_EQ(outcome.liveAfterRelease, 0);
    }
    EXPECT_GT(nth, 2);
}

}  // namespace
