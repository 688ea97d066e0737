/*
 * double_byte.h -- characters of the double-byte code pages whose second
 * byte is 0x5C, the byte of '\': for each of 932, 936 and 950 two such
 * characters, as the bytes a name holds.
 */
#ifndef TESTS_SUPPORT_DOUBLE_BYTE_H
#define TESTS_SUPPORT_DOUBLE_BYTE_H

#include <string>
#include <vector>

namespace sfxtest {

struct DoubleBytePage {
    unsigned codePage;
    std::string a, b; /* two characters, each ending in 0x5C */
};

inline const std::vector<DoubleBytePage> &DoubleBytePages() {
    static const std::vector<DoubleBytePage> pages = {
        {932, "\x83\x5C", "\x95\x5C"}, /* katakana so, "table" */
        {936, "\x81\x5C", "\x83\x5C"},
        {950, "\xB3\x5C", "\xA5\x5C"}, /* "allow", "merit" in Big5 */
    };
    return pages;
}

}  // namespace sfxtest

#endif
