/*
 * crc32_test.cpp -- the CRC-32 against zlib's crc32, at every length up to a
 * few rounds of sixteen bytes (and past the 64 bytes where folding starts)
 * and every alignment, split into pieces; and the byte table the cipher
 * relies on.  Each case runs on the table path and, where the processor has
 * the carry-less multiply, on the folding path.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "cipher/crc32.h"

namespace {

uint32_t OurCrc(const uint8_t *data, size_t length) {
    crc.crcValue = CRC_START;
    UpdateCrc(data, (DWORD)length);
    return ~crc.crcValue;
}

/* The parameter: 1 to fold (where the processor can), 0 for the table path. */
class Crc32Test : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        BuildCrcTable();
        if (GetParam()) {
            if (!crc.folding) GTEST_SKIP() << "this processor has no carry-less multiply";
        } else {
            crc.folding = 0;
        }
    }
    void TearDown() override { BuildCrcTable(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, Crc32Test, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int> &info) {
    return std::string(info.param ? "Folding" : "Tables");
});

TEST_P(Crc32Test, KnownValues) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(OurCrc(check, 9), 0xCBF43926u);
    EXPECT_EQ(OurCrc(check, 0), 0u);
}

TEST_P(Crc32Test, ByteTableIsTheClassicOne) {
    /* the cipher uses crcTable alone, byte by byte */
    EXPECT_EQ(crc.crcTable[0], 0u);
    EXPECT_EQ(crc.crcTable[1], 0x77073096u);
    EXPECT_EQ(crc.crcTable[128], 0xEDB88320u);
    EXPECT_EQ(crc.crcTable[255], 0x2D02EF8Du);
}

TEST_P(Crc32Test, MatchesZlibAtEveryLengthAndAlignment) {
    std::mt19937 rng(3);
    std::vector<uint8_t> data(4096 + 16);
    for (auto &b : data) b = (uint8_t)rng();
    for (size_t offset = 0; offset < 8; offset++)
        for (size_t length = 0; length <= 300; length++)
            ASSERT_EQ(OurCrc(data.data() + offset, length), crc32(0, data.data() + offset, (uInt)length))
                << "offset " << offset << " length " << length;
    for (size_t length : {1000u, 2048u, 2049u, 4095u, 4096u})
        ASSERT_EQ(OurCrc(data.data() + 3, length), crc32(0, data.data() + 3, (uInt)length));
}

TEST_P(Crc32Test, PiecesRunOnFromTheRunningValue) {
    std::mt19937 rng(4);
    std::vector<uint8_t> data(100000);
    for (auto &b : data) b = (uint8_t)rng();
    crc.crcValue = CRC_START;
    size_t at = 0;
    while (at < data.size()) {
        size_t piece = std::min(data.size() - at, (size_t)(rng() % 3000));
        UpdateCrc(data.data() + at, (DWORD)piece);
        at += piece;
    }
    EXPECT_EQ(~crc.crcValue, crc32(0, data.data(), (uInt)data.size()));
}

}  // namespace
