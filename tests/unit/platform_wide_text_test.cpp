// The one conversion between the program's UTF-8 and the wide calls'
// UTF-16: every length of sequence, surrogate pairs, the unpaired
// surrogates Windows names may hold, text that is not UTF-8, and buffers
// one unit too small.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wide_text.h"

namespace {

struct Case {
    const char *name;
    std::string utf8;
    std::vector<WCHAR> wide;  // without the terminator
};

const Case kRoundTrips[] = {
    {"empty", "", {}},
    {"ASCII", "C:\\a b", {'C', ':', '\\', 'a', ' ', 'b'}},
    {"two bytes", "\xc3\xbc\xd0\x96", {0x00FC, 0x0416}},
    {"three bytes", "\xe2\x82\xac\xef\xbf\xbf", {0x20AC, 0xFFFF}},
    {"four bytes: a surrogate pair", "\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
    {"the last character", "\xf4\x8f\xbf\xbf", {0xDBFF, 0xDFFF}},
    {"an unpaired surrogate", "a\xed\xa0\x80z", {'a', 0xD800, 'z'}},
    {"a low surrogate first", "\xed\xb0\x80\xed\xa0\x80", {0xDC00, 0xD800}},
};

TEST(WideText, RoundTrips) {
    for (const Case &c : kRoundTrips) {
        WCHAR wide[16];
        ASSERT_EQ(WideFromUtf8(wide, 16, c.utf8.c_str()), int(c.wide.size())) << c.name;
        EXPECT_EQ(std::vector<WCHAR>(wide, wide + c.wide.size()), c.wide) << c.name;
        EXPECT_EQ(wide[c.wide.size()], 0) << c.name;
        char utf8[32];
        ASSERT_EQ(Utf8FromWide(utf8, 32, wide), int(c.utf8.size())) << c.name;
        EXPECT_EQ(std::string(utf8), c.utf8) << c.name;
        // One unit or byte less than the text and its terminator: refused.
        EXPECT_EQ(WideFromUtf8(wide, int(c.wide.size()), c.utf8.c_str()), -1) << c.name;
        EXPECT_EQ(Utf8FromWide(utf8, int(c.utf8.size()), wide), -1) << c.name;
    }
}

TEST(WideText, RefusesWhatIsNotUtf8) {
    const char *const bad[] = {
        "\x80",              // a continuation byte alone
        "\xc3",              // a lead byte at the end
        "\xc3(",             // a lead byte before an ASCII byte
        "\xc0\xaf",          // "/" spelt in two bytes (overlong)
        "\xe0\x80\xaf",      // and in three
        "\xf0\x80\x80\xaf",  // and in four
        "\xf4\x90\x80\x80",  // beyond U+10FFFF
        "\xf8\x88\x80\x80\x80",
        "\xfc\x84\x80\x80\x80\x80",
        "M\xfcller",  // code page 1252, not UTF-8
    };
    for (const char *text : bad) {
        WCHAR wide[16];
        EXPECT_EQ(WideFromUtf8(wide, 16, text), -1) << text;
    }
}

}  // namespace
