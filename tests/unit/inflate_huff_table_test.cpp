/*
 * inflate_huff_table_test.cpp -- BuildHuffTable on its own: the result for
 * complete, incomplete, over-subscribed and empty codes, the clamped lookup
 * bits, and that walking the tables with every code of a long random code
 * (many sub-tables) finds its own symbol and uses up exactly its bits.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/host/host_control.h"
#include "support/inflate_bit_writer.h"
#include "inflate/huff_table.h"

using namespace inflate_test;

namespace {

struct Built {
    int result;
    HuffEntry *table;
    int bits;
};

Built Build(const std::vector<int> &lengths, int requestedBits, unsigned s = 0) {
    std::vector<WORD> words(lengths.begin(), lengths.end());
    static const WORD base[LITERAL_SYMBOLS] = {};
    static const BYTE extra[LITERAL_SYMBOLS] = {};
    Built b{0, nullptr, requestedBits};
    b.result = BuildHuffTable(words.data(), (unsigned)words.size(), s, base, extra, &b.table, &b.bits);
    return b;
}

/* Follows the tables with the code's bits (least significant first, as the
 * decoder sees them) and returns the leaf and the bits it took. */
HuffEntry Walk(const HuffEntry *table, int rootBits, uint32_t reversedCode, int *used) {
    HuffEntry e = table[reversedCode & ((1u << rootBits) - 1)];
    *used = 0;
    while (ENTRY_OP(e) > OP_LITERAL && ENTRY_OP(e) != OP_INVALID) {
        *used += (int)ENTRY_BITS(e);
        reversedCode >>= ENTRY_BITS(e);
        unsigned j = ENTRY_OP(e) - OP_POINTER_BASE;
        e = table[ENTRY_VALUE(e) + (reversedCode & ((1u << j) - 1))];
    }
    *used += (int)ENTRY_BITS(e);
    return e;
}

uint32_t Reverse(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; i++) r |= ((code >> i) & 1) << (length - 1 - i);
    return r;
}

class HuffTable : public ::testing::Test {
protected:
    void SetUp() override { host::Reset(); }
    void TearDown() override { EXPECT_EQ(host::LiveAllocations(), 0); }
};

TEST_F(HuffTable, ResultsByKindOfCode) {
    struct Case {
        const char *name;
        std::vector<int> lengths;
        int result;
    } cases[] = {
        {"complete", {2, 2, 2, 2}, CODE_COMPLETE},
        {"complete mixed", {1, 2, 3, 3}, CODE_COMPLETE},
        {"single 1-bit code", {0, 1, 0}, CODE_COMPLETE},
        {"incomplete", {1, 2}, CODE_INCOMPLETE},
        {"single 2-bit code", {2}, CODE_INCOMPLETE},
        {"over-subscribed", {1, 1, 1}, CODE_OVER_SUBSCRIBED},
        {"over-subscribed at depth", {1, 2, 3, 3, 3}, CODE_OVER_SUBSCRIBED},
        {"longer than the format allows", {16, 1}, CODE_OVER_SUBSCRIBED},
    };
    for (const Case &c : cases) {
        Built b = Build(c.lengths, 7, 0);
        EXPECT_EQ(b.result, c.result) << c.name;
        if (c.result == CODE_OVER_SUBSCRIBED) EXPECT_EQ(b.table, nullptr) << c.name;
        FreeHuffTable(b.table);
    }
}

TEST_F(HuffTable, EmptyCodeGivesNoTable) {
    Built b = Build(std::vector<int>(30, 0), 6);
    EXPECT_EQ(b.result, CODE_COMPLETE);
    EXPECT_EQ(b.table, nullptr);
    EXPECT_EQ(b.bits, 0);
}

TEST_F(HuffTable, LookupBitsAreClampedToTheLengthsThatOccur) {
    Built shortCode = Build({2, 2, 2, 2}, 9);
    EXPECT_EQ(shortCode.bits, 2);
    Built longCode = Build({5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 1);
    EXPECT_EQ(longCode.bits, 4);
    FreeHuffTable(shortCode.table);
    FreeHuffTable(longCode.table);
}

TEST_F(HuffTable, UnusedPatternsOfAnIncompleteCodeAreInvalid) {
    Built b = Build({1, 3}, 3); /* codes 0 and 100; 101, 110, 111 unused */
    ASSERT_EQ(b.result, CODE_INCOMPLETE);
    int invalid = 0;
    for (uint32_t index = 0; index < 8; index++) invalid += ENTRY_OP(b.table[index]) == OP_INVALID;
    EXPECT_EQ(invalid, 3);
    FreeHuffTable(b.table);
}

/* One 1-bit and one 15-bit code: the rest of that half of the code space is
 * unused 15-bit patterns, the deepest tables a code can need, at every root
 * size in one block. */
TEST_F(HuffTable, DeepestIncompleteCodeFitsItsBlockAtEveryRootSize) {
    std::vector<int> lengths = {1, 15};
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (int root = 1; root <= 15; root++) {
        Built b = Build(lengths, root, 2);
        ASSERT_EQ(b.result, CODE_INCOMPLETE) << "root " << root;
        int used = 0;
        HuffEntry e = Walk(b.table, b.bits, Reverse(codes[0], 1), &used);
        EXPECT_EQ(ENTRY_VALUE(e), 0u);
        EXPECT_EQ(used, 1) << "root " << root;
        e = Walk(b.table, b.bits, Reverse(codes[1], 15), &used);
        EXPECT_EQ(ENTRY_VALUE(e), 1u);
        EXPECT_EQ(used, 15) << "root " << root;
        e = Walk(b.table, b.bits, 0x7FFF, &used);
        EXPECT_EQ(ENTRY_OP(e), OP_INVALID + 0u) << "root " << root;
        EXPECT_EQ(used, 15) << "root " << root;
        FreeHuffTable(b.table);
    }
}

/* Random complete codes up to 15 bits, as a real encoder makes them (from
 * skewed frequencies), at every root size: each code leads to its symbol. */
TEST_F(HuffTable, EveryCodeOfLongRandomCodesFindsItsSymbol) {
    std::mt19937 rng(1);
    for (int round = 0; round < 40; round++) {
        /* lengths of a complete code: split leaves of a full tree at random */
        std::vector<int> leafLengths = {1, 1};
        size_t symbols = 2 + rng() % 286;
        while (leafLengths.size() < symbols) {
            size_t i = rng() % leafLengths.size();
            if (leafLengths[i] >= 15) continue;
            leafLengths[i]++;
            leafLengths.push_back(leafLengths[i]);
        }
        std::shuffle(leafLengths.begin(), leafLengths.end(), rng);
        std::vector<int> lengths(leafLengths);
        /* sprinkle unused symbols */
        for (int k = 0; k < 5 && lengths.size() < LITERAL_SYMBOLS; k++)
            lengths.insert(lengths.begin() + (long)(rng() % lengths.size()), 0);

        for (int root = 1; root <= 15; root++) {
            Built b = Build(lengths, root, (unsigned)lengths.size());
            ASSERT_EQ(b.result, CODE_COMPLETE);
            std::vector<uint32_t> codes = CanonicalCodes(lengths);
            for (size_t sym = 0; sym < lengths.size(); sym++) {
                if (!lengths[sym]) continue;
                int used = 0;
                HuffEntry e = Walk(b.table, b.bits, Reverse(codes[sym], lengths[sym]), &used);
                ASSERT_EQ(ENTRY_OP(e), sym < 256 ? OP_LITERAL : OP_END_OF_BLOCK + 0u)
                    << "symbol " << sym << " root " << root << " round " << round << " len " << lengths[sym];
                ASSERT_EQ(ENTRY_VALUE(e), sym);
                ASSERT_EQ(used, lengths[sym]) << "symbol " << sym;
            }
            FreeHuffTable(b.table);
        }
    }
}

}  // namespace
