// Entry names for the program's code page: names marked UTF-8 in an archive
// are written in the code page the program runs under, in both headers,
// without the mark; names that code page cannot hold are refused by name;
// names without the mark are left as they are.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "system/codepage_encoder.h"
#include "input/name_codepage.h"
#include "support/builder_fixtures.h"

using namespace builder_test;

namespace {

int Build(const std::vector<std::string>& args, std::string* messages = nullptr) {
    std::ostringstream out, err;
    int code = sfxbuild::RunBuilder(args, "/nonexistent/sfx-stub.exe", out, err);
    if (messages) *messages = out.str() + err.str();
    return code;
}

struct Header {
    uint16_t flags;
    std::string name;
    Bytes extra;
};

// Local headers in file order, and central headers, read from the end record.
void ReadHeaders(const Bytes& file, std::vector<Header>& local, std::vector<Header>& central) {
    size_t end = file.size() - 22;
    ASSERT_EQ(Get32(file, end), 0x06054B50u);
    size_t at = Get32(file, end + 16);
    for (unsigned i = 0; i < Get16(file, end + 10); ++i) {
        ASSERT_EQ(Get32(file, at), 0x02014B50u);
        size_t nameLength = Get16(file, at + 28), extraLength = Get16(file, at + 30);
        central.push_back({Get16(file, at + 8),
                           std::string(file.begin() + long(at) + 46, file.begin() + long(at + 46 + nameLength)),
                           Bytes(file.begin() + long(at + 46 + nameLength),
                                 file.begin() + long(at + 46 + nameLength + extraLength))});
        size_t l = Get32(file, at + 42);
        ASSERT_EQ(Get32(file, l), 0x04034B50u) << "central entry " << i << " points at a local header";
        local.push_back({Get16(file, l + 6),
                         std::string(file.begin() + long(l) + 30, file.begin() + long(l + 30 + Get16(file, l + 26))),
                         {}});
        at += 46 + nameLength + extraLength + Get16(file, at + 32);
    }
}

}  // namespace

TEST(BuilderCodePage, EachCodePageGetsTheBytesWindowsUsesForTheName) {
    const struct {
        unsigned codePage;
        const char* utf8;
        const char* expected;
    } cases[] = {
        {1252, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},
        {1250, "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xA3\xF3\x64\x9F"},
        {1251, "\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},
        {1253, "\xCE\xA9\xCE\xBC", "\xD9\xEC"},
        {1254, "\xC4\x9F\xC4\xB1\xC5\x9F", "\xF0\xFD\xFE"},
        {1255, "\xD7\xA9\xD7\x9C", "\xF9\xEC"},
        {1256, "\xD8\xB3\xD9\x84", "\xD3\xE1"},
        {1257, "\xC4\x85\xC4\x8D", "\xE0\xE8"},
        // A precomposed letter becomes letter and combining mark in 1258.
        {1258, "Vi\xE1\xBB\x87t", "Vi\xEA\xF2t"},
        {874, "\xE0\xB9\x84\xE0\xB8\x97", "\xE4\xB7"},
        // The trail byte of a double-byte character may be 0x5C.
        {932, "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x82\xBD", "\x93\xFA\x96\x7B\x83\x5C"},
        {936, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        {949, "\xED\x95\x9C\xEA\xB5\xAD", "\xC7\xD1\xB1\xB9"},
        {950, "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5"},
        {1252, "plain/ascii.txt", "plain/ascii.txt"},
    };
    for (const auto& c : cases) {
        sfxbuild::NameConverter converter(c.codePage);
        std::string out, problem;
        EXPECT_TRUE(converter.Convert(c.utf8, out, problem)) << c.codePage << ": " << problem;
        EXPECT_EQ(out, c.expected) << "code page " << c.codePage;
    }
}

TEST(BuilderCodePage, OneDecoderReadsNameAfterNameAlsoAfterOneItCannotRead) {
    // A name cut inside a double-byte character fails; the names after it
    // read as they would through a decoder of their own.
    const struct {
        unsigned codePage;
        std::string text, cut;
        std::u32string characters;
    } cases[] = {
        {932, "\x93\xFA\x96\x7B\x83\x5C", "a\x83", U"\u65E5\u672C\u30BD"},
        {936, "\xD6\xD0\xCE\xC4", "\xD6", U"\u4E2D\u6587"},
        {950, "\xA4\xA4/x", "x\xA4", U"\u4E2D/x"},
    };
    for (const auto& c : cases) {
        sfxbuild::CodePageDecoder decoder(c.codePage);
        std::u32string out;
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(decoder.Decode(c.text, out)) << c.codePage;
            EXPECT_EQ(out, c.characters) << c.codePage << " round " << round;
            EXPECT_FALSE(decoder.Decode(c.cut, out)) << c.codePage;
            EXPECT_TRUE(decoder.Decode("", out));
            EXPECT_EQ(out, U"");
        }
    }
}

TEST(BuilderCodePage, NamesTheCodePageCannotHoldOrThatAreNotUtf8AreRefused) {
    const struct {
        unsigned codePage;
        const char* utf8;
        const char* reason;
    } cases[] = {
        {1252, "\xE4\xB8\xAD.txt", "U+4E2D, which code page 1252 cannot hold"},
        {932, "\xE2\x82\xAC.txt", "U+20AC, which code page 932 cannot hold"},
        {1251, "caf\xC3\xA9", "U+00E9, which code page 1251 cannot hold"},
        {1252, "caf\xE9.txt", "not valid UTF-8"},       // Latin-1 byte
        {1252, "cut\xC3", "not valid UTF-8"},           // sequence cut short
        {1252, "\xC0\xAF..", "not valid UTF-8"},        // overlong '/'
        {1252, "\xED\xA0\x80.txt", "not valid UTF-8"},  // a UTF-16 surrogate
        {1252, "\xF4\x90\x80\x80", "not valid UTF-8"},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        sfxbuild::NameConverter converter(c.codePage);
        std::string out, problem;
        EXPECT_FALSE(converter.Convert(c.utf8, out, problem)) << c.codePage << " " << c.utf8;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
    for (unsigned unknown : {0u, 437u, 850u, 1200u, 1259u, 65001u})
        EXPECT_THROW(sfxbuild::NameConverter{unknown}, sfxbuild::BuildError) << unknown;
}

class BuilderCodePageBuild : public ::testing::Test {
protected:
    void SetUp() override {
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
    }
    std::string Path(const std::string& name) { return (dir / name).string(); }
    TempDir dir;
    fs::path stub;
};

TEST_F(BuilderCodePageBuild, MarkedNamesAreConvertedInBothHeadersAndUnmarkedOnesKept) {
    HandEntry cafe{"caf\xC3\xA9.txt", Text(std::string(300, 'c')), 8, 0x0800};
    HandEntry euro{"docs/\xE2\x82\xAC.txt", Text("euro"), 0, 0x0800 | 0x0008, HandEntry::kSigned};
    HandEntry ascii{"plain.txt", Text("plain"), 0, 0x0800};
    HandEntry legacy{"\xE9t\xE9.txt", Text("legacy"), 0, 0};  // already in the archive's code page
    WriteFile(dir / "in.zip", HandZip({cafe, euro, ascii, legacy}));
    std::string messages;
    ASSERT_EQ(Build({"--stub", stub.string(), Path("in.zip"), Path("out.exe")}, &messages), 0) << messages;

    std::vector<Header> local, central;
    ReadHeaders(ReadFile(dir / "out.exe"), local, central);
    ASSERT_EQ(central.size(), 4u);
    const char* expected[] = {"caf\xE9.txt", "docs/\x80.txt", "plain.txt", "\xE9t\xE9.txt"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(central[i].name, expected[i]);
        EXPECT_EQ(local[i].name, expected[i]);
        EXPECT_EQ(central[i].flags & 0x0800, 0) << expected[i];
        EXPECT_EQ(local[i].flags & 0x0800, 0) << expected[i];
    }
    // A converted name gets the Unicode-path field beside it; unzip cannot
    // take that with a data descriptor, which the entry then goes without.
    EXPECT_EQ(local[1].flags & 0x0008, 0) << "no descriptor beside a Unicode name";
    EXPECT_EQ(local[2].flags & 0x0008, 0);

    // Offsets and sizes still agree after the names got shorter.
    std::string output;
    EXPECT_EQ(RunCapture("unzip -tq " + Quote(dir / "out.exe"), output), 0) << output;
}

TEST_F(BuilderCodePageBuild, ANameThatCannotBeWrittenOrThatLeadsOutOnceWrittenIsRefusedByName) {
    const struct {
        std::vector<std::string> options;
        std::string name;
        const char* expected;
    } cases[] = {
        {{}, "\xE4\xB8\xAD\xE6\x96\x87/readme.txt", "U+4E2D, which code page 1252 cannot hold"},
        {{}, "bad\xFF.txt", "not valid UTF-8"},
        // In 932 the yen sign is written as 0x5C, a backslash to Windows.
        {{"--codepage", "932"},
         "a\xC2\xA5..\xC2\xA5..\xC2\xA5"
         "evil.txt",
         "leads out"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "in.zip", HandZip({{"fine.txt", Text("ok"), 0, 0x0800}, {c.name, Text("x"), 0, 0x0800}}));
        std::vector<std::string> args = {"--stub", stub.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {Path("in.zip"), Path("no.exe")});
        std::string messages;
        EXPECT_EQ(Build(args, &messages), 1) << c.name;
        EXPECT_NE(messages.find(c.expected), std::string::npos) << messages;
        EXPECT_NE(messages.find("entry \""), std::string::npos) << messages;
        EXPECT_FALSE(fs::exists(dir / "no.exe"));
    }
    // The same name with the code page that holds it builds.
    WriteFile(dir / "in.zip", HandZip({{"\xE4\xB8\xAD\xE6\x96\x87/readme.txt", Text("x"), 0, 0x0800}}));
    std::string messages;
    EXPECT_EQ(Build({"--stub", stub.string(), "--codepage", "936", Path("in.zip"), Path("ok.exe")}, &messages), 0)
        << messages;
    std::vector<Header> local, central;
    ReadHeaders(ReadFile(dir / "ok.exe"), local, central);
    EXPECT_EQ(local.at(0).name, "\xD6\xD0\xCE\xC4/readme.txt");
}

TEST_F(BuilderCodePageBuild, TheCodePageOptionTakesOnlyTheKnownCodePages) {
    WriteFile(dir / "in.zip", HandZip({{"a.txt", Text("a")}}));
    for (const char* value : {"", "437", "65001", "-1252", "1252x", "99999999999"}) {
        std::string messages;
        EXPECT_EQ(Build({"--stub", stub.string(), "--codepage", value, Path("in.zip"), Path("no.exe")}, &messages), 2)
            << value;
        EXPECT_NE(messages.find("1250, 1251"), std::string::npos) << messages;
    }
    for (const char* value : {"874", "932", "936", "949", "950", "1250", "1258"}) {
        std::string messages;
        EXPECT_EQ(Build({"--stub", stub.string(), "--codepage", value, Path("in.zip"), Path("ok.exe")}, &messages), 0)
            << value << ": " << messages;
    }
}

TEST_F(BuilderCodePageBuild, TheCheckJudgesNamesInTheCodePageTheFileWasBuiltFor) {
    // U+30DD is 83 7C in 932: read byte by byte in 1252 the name would
    // hold a '|', which Windows refuses.
    WriteFile(dir / "in.zip",
              HandZip({{"\xE3\x83\x9D.txt", Text("po"), 0, 0x0800}, {"plain.txt", Text("plain"), 0, 0}}));
    std::string messages;
    ASSERT_EQ(Build({"--stub", stub.string(), "--codepage", "932", Path("in.zip"), Path("out.exe")}, &messages), 0)
        << messages;
    // The record's code page is among the raw fields.
    EXPECT_EQ(Build({"--check", Path("out.exe"), "--raw"}, &messages), 0) << messages;
    EXPECT_NE(messages.find("code page: 932\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("entries: 2 files, 0 folders"), std::string::npos) << messages;
}

TEST_F(BuilderCodePageBuild, AFolderNameMarkedUtf8IsAFolderToListAsToTheBuild) {
    // Marked UTF-8, each name ends in a character and a '\'.  Read in the
    // code page given, its last UTF-8 byte and the '\' would be one
    // double-byte character; in the code page it is written in, the name is
    // that character and a separator: a folder.
    const struct {
        const char* codePage;
        std::string utf8;
    } pages[] = {
        {"932", "\xE3\x81\x82"},  // U+3042, 82 A0 in 932; E3 81 | 82 5C read as 932
        {"936", "\xE4\xB8\xAD"},  // U+4E2D; E4 B8 | AD 5C read as 936
        {"950", "\xE4\xB8\xAD"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.codePage);
        WriteFile(dir / "in.zip", HandZip({{p.utf8 + "\\", Text(""), 0, 0x0800}, {"plain.txt", Text("plain"), 0, 0}}));
        std::string messages;
        ASSERT_EQ(Build({"--codepage", p.codePage, "--list", Path("in.zip")}, &messages), 0) << messages;
        EXPECT_NE(messages.find(std::string(12, ' ') + "  " + p.utf8 + "\\\n"), std::string::npos) << messages;
        EXPECT_NE(messages.find("1 file (5 bytes) and 1 folder would be packed"), std::string::npos) << messages;
        ASSERT_EQ(
            Build({"--stub", stub.string(), "--codepage", p.codePage, Path("in.zip"), Path("out.exe")}, &messages), 0)
            << messages;
        EXPECT_EQ(Build({"--check", Path("out.exe")}, &messages), 0) << messages;
        EXPECT_NE(messages.find("entries: 1 file, 1 folder,"), std::string::npos) << messages;
    }
}

TEST_F(BuilderCodePageBuild, NamesWhoseLastCharacterEndsInTheBackslashByteAreFiles) {
    // Each name below ends in a character whose second byte, in the code page
    // given, is 0x5C: a file all the same, with data or empty, in a folder
    // input, a .zip input and --check.
    const struct {
        const char* codePage;
        std::string a, b;        // UTF-8
        std::string rawA, rawB;  // in the code page
    } pages[] = {
        {"932", "\xE3\x82\xBD", "\xE8\xA1\xA8", "\x83\x5C", "\x95\x5C"},
        {"936", "\xE4\xB9\x97", "\xE5\x83\x9C", "\x81\x5C", "\x83\x5C"},
        {"950", "\xE8\xA8\xB1", "\xE5\x8A\x9F", "\xB3\x5C", "\xA5\x5C"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.codePage);
        fs::remove_all(dir / "in");
        WriteFile(dir / "in" / p.a, Text("data"));
        WriteFile(dir / "in" / (p.a + p.b), Text(""));
        WriteFile(dir / "in" / p.b / p.a, Text("deep"));
        std::string messages;
        ASSERT_EQ(Build({"--stub", stub.string(), "--codepage", p.codePage, Path("in"), Path("out.exe")}, &messages), 0)
            << messages;
        // --check reads the names in the code page the file records.
        EXPECT_EQ(Build({"--check", Path("out.exe")}, &messages), 0) << messages;
        EXPECT_NE(messages.find("entries: 3 files, 1 folder,"), std::string::npos) << messages;

        // A .zip input with the names in the code page already.
        WriteFile(
            dir / "in.zip",
            HandZip({{p.rawA, Text("data")}, {p.rawA + p.rawB, Text("")}, {p.rawB + "/" + p.rawA, Text("deep"), 8}}));
        EXPECT_EQ(
            Build({"--stub", stub.string(), "--codepage", p.codePage, Path("in.zip"), Path("again.exe")}, &messages), 0)
            << messages;
        // --exclude takes them for files too: a pattern for folders keeps them.
        EXPECT_EQ(Build({"--codepage", p.codePage, "--exclude", "*/", "--list", Path("in.zip")}, &messages), 0)
            << messages;
        EXPECT_NE(messages.find("2 files (4 bytes) and 0 folders would be packed"), std::string::npos) << messages;
    }
}
