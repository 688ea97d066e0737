// --check reads a finished file the way the program will and says whether
// every entry will be extracted; and the command line's own mistakes and
// refusals end with a clear message and no output file.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "common/entry_data.h"
#include "support/inflate_bit_writer.h"
#include "pe/sfx_settings.h"
#include "support/builder_fixtures.h"
#include "ui/password_prompt.h"

// Ties the builder's password limit to the prompt's buffer at compile time, so changing only one
// of them fails the build. The 254- and 255-character cases below exercise that limit.
static_assert(sfxbuild::kMaxPassword == PASSWORD_READ_SIZE - 1, "the builder refuses what the prompt cannot take");

using namespace builder_test;

namespace {

// Runs the builder in the same process and returns its exit code, with everything it wrote to
// standard output and standard error joined into messages. The default stub path does not exist,
// so a call without --stub fails with "no stub" unless a real default is passed. The codes checked
// below are 0 for success, 1 for a problem in the input or a named file, and 2 for a mistake on
// the command line.
int Builder(const std::vector<std::string>& args, std::string& messages,
            const std::string& defaultStub = "/nonexistent/sfx-stub.exe") {
    std::ostringstream out, err;
    int code = sfxbuild::RunBuilder(args, defaultStub, out, err);
    messages = out.str() + err.str();
    return code;
}

size_t FindRecord(const Bytes& b) { return FindConfigRecord(b); }

// Repeat("ab", 3) gives ababab; times 0 gives an empty string.
std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    while (times-- > 0) out += text;
    return out;
}

class BuilderCheck : public ::testing::Test {
protected:
    // Every test gets the stub and an input of two files and one folder (docs/). That input is
    // where the reports' counts of 2 files, 1 folder and 3 entries come from.
    void SetUp() override {
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
        WriteFile(dir / "in/readme.txt", Text("read me, read me, read me\n"));
        WriteFile(dir / "in/docs/numbers.txt", Text(std::string(5000, '7')));
        // zip runs inside in/, so the archive's names are relative: readme.txt, docs/ and
        // docs/numbers.txt.
        ASSERT_EQ(RunShell("cd " + Quote(dir / "in") + " && zip -qrX ../in.zip ."), 0);
    }
    std::string Path(const std::string& name) { return (dir / name).string(); }
    // Puts the stub before the options and the input and output paths after them. EXPECT_EQ
    // records a failed build without stopping the test, and the output file is read either way.
    Bytes BuildFile(std::vector<std::string> options) {
        options.insert(options.begin(), {"--stub", stub.string()});
        options.push_back(Path("in.zip"));
        options.push_back(Path("good.exe"));
        std::string messages;
        EXPECT_EQ(Builder(options, messages), 0) << messages;
        return ReadFile(dir / "good.exe");
    }
    // Copies the bytes to checked.exe and runs --check on it, adding --raw for the field-by-field
    // report. Returns 0 when every entry will extract and 1 otherwise.
    int Check(const Bytes& file, std::string& report, bool raw = false) {
        WriteFile(dir / "checked.exe", file);
        std::vector<std::string> args = {"--check", Path("checked.exe")};
        if (raw) args.push_back("--raw");
        return Builder(args, report);
    }

    TempDir dir;
    fs::path stub;
};

}  // namespace

TEST_F(BuilderCheck, AGoodFileIsReportedFieldByFieldAndPasses) {
    Bytes good =
        BuildFile({"--folder", "C:\\Out", "--title", "Title", "--auto", "--intro", "two\nlines", "--intro-okcancel"});
    std::string report;
    EXPECT_EQ(Check(good, report, true), 0) << report;
    // The raw report names each flag after the hex value and shows each settings string escaped,
    // with \n standing for the intro's newline.
    for (const char* expected :
         {"flags: 0x00182210 SFXF_CUSTOM_TITLE SFXF_AUTO SFXF_CRC_SKIP_SIGNING SFXF_INTRO_ASK SFXF_INTRO_OKCANCEL",
          "settings folder: \"C:\\Out\"", "settings intro: \"two\\nlines\"", "settings title: \"Title\"",
          "completeMarker: 1", "entries: 2 files, 1 folder, 0 encrypted",
          "result: the program will extract every entry"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    // Without --raw: what the person gets, in words, and none of the fields.
    EXPECT_EQ(Check(good, report), 0) << report;
    for (const char* expected :
         {"what it does:\n  unzips into C:\\Out\n",
          "  shows a message before the dialog: \"two\\nlines\", with OK and Cancel\n", "  its title: \"Title\"\n",
          "  unzips at once, without the dialog's questions, and closes\n", "  -info shows: \"Built by sfx-build",
          "entries: 2 files, 1 folder, 0 encrypted", "result: the program will extract every entry"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    // None of the raw report's field names may leak into the plain report.
    for (const char* raw : {"flags:", "SFXF_", "completeMarker", "settings folder", "archiveStart", "stubCrc",
                            "endRecordOffset", "totalSize", "_kavlor_"})
        EXPECT_EQ(report.find(raw), std::string::npos) << raw << "\n" << report;
    // Without --folder the program unzips into TEMP and the person may choose another folder.
    // --ask-password alone encrypts nothing, so 0 entries are encrypted.
    Bytes plain = BuildFile({"--ask-password"});
    EXPECT_EQ(Check(plain, report), 0) << report;
    for (const char* expected : {"  unzips into the TEMP folder (TMP, else TEMP, else TEMP in the Windows folder); the "
                                 "person can choose another\n",
                                 "  asks for a password before unzipping\n", "entries: 2 files, 1 folder, 0 encrypted"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
}

TEST_F(BuilderCheck, DamageTheProgramWouldNoticeIsReported) {
    Bytes good = BuildFile({});
    // Each damaged copy below starts from good and changes one thing, found through the settings
    // record or through the PE and Zip headers.
    size_t record = FindRecord(good);
    SfxConfig config = ReadConfigRecord(good, record);
    uint32_t archiveStart = config.archiveStart;
    // Offset 60 of the DOS header holds the offset of the PE header.
    uint32_t lfanew = Get32(good, 60);

    Bytes unfinished = good;
    // A zero marker means the build stopped before it finished.
    Put16(unfinished, record + offsetof(SfxConfig, completeMarker), 0);
    Bytes stubChanged = good;
    // The byte two past the record lies under the stub CRC, so flipping one bit there changes the
    // CRC the check computes.
    stubChanged[record + SFX_CONFIG_SIZE + 2] ^= 1;  // data right after the record
    Bytes entryPoint = good;
    // Offset 40 of the PE header is the entry-point address: 4 signature bytes, 20 bytes of file
    // header, then 16 bytes into the optional header. Moving it by one is reported.
    Put32(entryPoint, lfanew + 40, Get32(good, lfanew + 40) + 1);
    // Keeps only the first 40 bytes of the archive, so the end record's offset lies past the end
    // of the file.
    Bytes cut(good.begin(), good.begin() + long(archiveStart + 40));
    Bytes endRecord = good;
    // endRecordOffset now points one byte before the real end record.
    Put32(endRecord, record + offsetof(SfxConfig, endRecordOffset), config.endRecordOffset - 1);
    Bytes entryData = good;
    ZipLocalHeader first;
    ZipDecodeLocalHeader(&good.at(archiveStart), &first);
    // The first data byte follows the fixed local header, its name and its extra field.
    size_t firstData = archiveStart + ZIP_LOCAL_HEADER_SIZE + first.nameLength + first.extraLength;
    entryData[firstData] ^= 0x55;
    Bytes garbage = good;
    // Overwrites the first local header's signature with bytes that start no Zip record.
    Put32(garbage, archiveStart, 0x11223344);
    // The program counts the local headers it meets against the end record.
    // The program stops at the size the local header states.
    Bytes understated = good;
    // The local header claims 1 uncompressed byte, while the data holds more.
    Put32(understated, archiveStart + ZIP_AT(ZipLocalHeader, uncompressedSize), 1);
    Bytes entryCount = good;
    size_t countAt = config.endRecordOffset + ZIP_AT(ZipEndRecord, totalEntries);
    // The end record now counts one entry more than the archive holds, which the program notices
    // as it counts local headers.
    Put16(entryCount, countAt, Get16(good, countAt) + 1u);
    // A file of an earlier build that took a Unix symbolic link.
    Bytes link = good;
    // The first central header after the archive start, found by its signature.
    size_t central = std::string(good.begin(), good.end()).find("PK\x01\x02", archiveStart);
    ASSERT_NE(central, std::string::npos);
    // A version-made-by value with high byte 3 marks a Unix host, and the high half of the
    // external attributes then holds a Unix mode. 0120777 is the symbolic-link type with all
    // permissions.
    Put16(link, central + ZIP_AT(ZipCentralHeader, versionMadeBy), 0x031E);
    Put32(link, central + ZIP_AT(ZipCentralHeader, externalAttributes), 0120777u << 16);
    const struct {
        const char* label;
        Bytes file;
        const char* expected;
    } cases[] = {
        {"completion marker 0", unfinished, "the build did not finish"},
        {"a symbolic link", link, "is a symbolic link, which the program would write as a small file"},
        {"a stub byte changed", stubChanged, "the stub CRC is"},
        {"entry point changed", entryPoint, "entry point"},
        {"cut inside the archive", cut, "no end record at endRecordOffset"},
        {"end record moved", endRecord, "no end record at endRecordOffset"},
        {"entry data damaged", entryData, "problem: entry \""},
        {"not a record where one should start", garbage, "no Zip record where one should start"},
        {"a size the data runs past", understated, "the local header's CRC or size does not match the data"},
        {"end record's entry count changed", entryCount, "the end record counts"},
        {"a plain Zip archive", ReadFile(dir / "in.zip"), "not a self-extractor"},
    };
    // Every damaged file fails the check with code 1, names its own problem and ends with the
    // negative result line.
    for (const auto& c : cases) {
        std::string report;
        EXPECT_EQ(Check(c.file, report), 1) << c.label;
        EXPECT_NE(report.find(c.expected), std::string::npos) << c.label << "\n" << report;
        EXPECT_NE(report.find("result: the program will NOT extract every entry"), std::string::npos) << c.label;
    }
}

// --raw is accepted before, between or after --check FILE. completeMarker appears only in the raw
// report, so finding it proves --raw was taken each time.
TEST_F(BuilderCheck, RawGoesWithCheckInAnyOrder) {
    WriteFile(dir / "checked.exe", BuildFile({}));
    const std::string file = Path("checked.exe");
    const std::vector<std::string> orders[] = {
        {"--check", file, "--raw"}, {"--raw", "--check", file}, {"--check", "--raw", file}};
    for (const auto& args : orders) {
        std::string report;
        EXPECT_EQ(Builder(args, report), 0) << args[0] << " " << args[1] << " " << args[2] << "\n" << report;
        EXPECT_NE(report.find("completeMarker: 1"), std::string::npos) << report;
    }
}

// --skip-headers leaves the DOS stub text, the PE time stamp and the checksum out of the stub CRC,
// so changing them passes. A change in the section table still fails.
TEST_F(BuilderCheck, HeaderChangesOutsideTheCrcPassUnderSkipHeaders) {
    Bytes file = BuildFile({"--skip-headers"});
    uint32_t lfanew = Get32(file, 60);
    // Offset 0x4E lies in the DOS stub's text, before the PE header.
    file[0x4E] ^= 0xFF;                         // DOS stub text
    // Offset 8 of the PE header is the file header's time stamp.
    Put32(file, lfanew + 8, 0x01020304);        // time stamp
    // The optional header starts 24 bytes into the PE header, and its checksum is at offset 64.
    Put32(file, lfanew + 24 + 64, 0x0BADF00D);  // checksum
    std::string report;
    EXPECT_EQ(Check(file, report), 0) << report;
    // 248 = 24 + 224, the start of the first section header after a PE32 optional header of 224
    // bytes.
    file[lfanew + 248] ^= 1;  // the section table is covered
    EXPECT_EQ(Check(file, report), 1);
    EXPECT_NE(report.find("the stub CRC is"), std::string::npos) << report;
}

TEST_F(BuilderCheck, CommandLineMistakesAndRefusalsLeaveNoFile) {
    // An entry named ../evil.txt, which the builder refuses because the name leads out.
    Bytes evilZip = HandZip({{"../evil.txt", Text("x")}});
    WriteFile(dir / "evil.zip", evilZip);
    fs::create_directory(dir / "empty");
    HandEntry broken;
    broken.name = "broken.txt";
    broken.data = Text("hello");
    broken.method = 8;
    // These bytes are no valid Deflate stream, so the finished file would fail its own check.
    broken.rawData = {0xFF, 0xFF, 0xFF, 0xFF};  // not a Deflate stream
    WriteFile(dir / "broken.zip", HandZip({{"fine.txt", Text("fine")}, broken}));
    // Each case gives its arguments, the expected exit code and a piece of the message.
    const struct {
        const char* label;
        std::vector<std::string> args;
        int code;
        const char* expected;
    } cases[] = {
        {"nothing", {}, 2, "give one INPUT"},
        {"unknown option", {"--bogus", "a", "b"}, 2, "unknown option --bogus"},
        {"missing value", {"a", "b", "--title"}, 2, "--title needs a value"},
        {"value given to a switch", {"--auto=1", "a", "b"}, 2, "takes no value"},
        {"check with another file", {"--check", "a", "b"}, 2, "--check takes no other file"},
        {"no stub", {"@in.zip", "@out.exe"}, 1, "no stub at /nonexistent/sfx-stub.exe"},
        {"password for a zip",
         {"--stub", "STUB", "--password", "pw", "@in.zip", "@out.exe"},
         2,
         "--password encrypts a folder"},
        {"empty password", {"--stub", "STUB", "--password", "", "@in", "@out.exe"}, 2, "the password is empty"},
        {"input missing", {"--stub", "STUB", "@missing.zip", "@out.exe"}, 1, "cannot open"},
        {"unsafe entry",
         {"--stub", "STUB", "@evil.zip", "@out.exe"},
         1,
         "sfx-build: entry \"../evil.txt\": name leads out"},
        {"output is the input", {"--stub", "STUB", "@in.zip", "@in.zip"}, 2, "would overwrite the input"},
        {"damaged entry data",
         {"--stub", "STUB", "@broken.zip", "@out.exe"},
         1,
         "the finished file would not extract: entry \"broken.txt\": data is damaged"},
        {"empty folder", {"--stub", "STUB", "@empty", "@out.exe"}, 1, "holds no files or folders"},
        // Texts are written in the program's code page; what it cannot hold is named, the password never shown.
        {"password outside the code page",
         {"--stub", "STUB", "--password", "\xE4\xB8\xAD", "@in", "@out.exe"},
         2,
         "sfx-build: the password holds a character that code page 1252 cannot hold (--codepage chooses another)"},
        // Counted in the code page, as the person types it.
        {"password longer than the prompt takes",
         {"--stub", "STUB", "--codepage", "1251", "--password", Repeat("\xD1\x8F", 255), "@in", "@out.exe"},
         2,
         "sfx-build: the password is 255 characters long; the program's prompt takes at most 254"},
        {"password not UTF-8",
         {"--stub", "STUB", "--password", "s\xE9same", "@in", "@out.exe"},
         2,
         "sfx-build: the password is not valid UTF-8"},
        {"folder outside the code page",
         {"--stub", "STUB", "--codepage", "1251", "--folder", "C:\\M\xC3\xBCller", "@in.zip", "@out.exe"},
         2,
         "--folder holds U+00FC, which code page 1251 cannot hold"},
        {"title outside the code page",
         {"--stub", "STUB", "--title", "\xE2\x98\x83", "@in.zip", "@out.exe"},
         2,
         "--title holds U+2603"},
        {"folder with a bar",
         {"--stub", "STUB", "--folder", "Tools|x", "@in.zip", "@out.exe"},
         2,
         "--folder \"Tools|x\": '|', which Windows refuses in a folder name"},
        {"folder leading up",
         {"--stub", "STUB", "--folder", "..\\x", "@in.zip", "@out.exe"},
         2,
         "--folder \"..\\x\": a \"..\" component leads out of the folder"},
        {"folder with a variable that expands to no full path",
         {"--stub", "STUB", "--folder", "App\\%USERNAME%", "@in.zip", "@out.exe"},
         2,
         "must be a full path once expanded"},
        // Every refusal of what was typed is a mistake on the command line (2),
        // whichever part of the builder judges it; what is found in the
        // input or a file an option names is 1.
        {"--level with a zip",
         {"--stub", "STUB", "--level", "3", "@in.zip", "@out.exe"},
         2,
         "--level goes with a folder INPUT"},
        {"--follow-links with a zip",
         {"--stub", "STUB", "--follow-links", "@in.zip", "@out.exe"},
         2,
         "--follow-links goes with a folder INPUT"},
        {"--level with a zip, listed", {"--list", "--level", "3", "@in.zip"}, 2, "go with a folder INPUT"},
        {"title longer than the program keeps",
         {"--stub", "STUB", "--title", Repeat("x", 70), "@in.zip", "@out.exe"},
         2,
         "the title (--title) is 70 characters long; the program keeps at most 64"},
        {"unknown version key",
         {"--stub", "STUB", "--version-info", "Company=Us", "@in.zip", "@out.exe"},
         2,
         "--version-info: unknown key \"Company\""},
        {"unclosed exclude pattern",
         {"--stub", "STUB", "--exclude", "[a", "@in", "@out.exe"},
         2,
         "--exclude \"[a\": a '[' without its ']'"},
        {"disk set without its whole self-test",
         {"--stub", "STUB", "--span", "100000", "--skip-headers", "@in.zip", "@out.exe"},
         2,
         "--skip-headers does not go with --span"},
        {"--raw alone", {"--raw", "@in.zip"}, 2, "--raw goes with --check FILE"},
        {"a typed mistake before a missing stub", {"--title", Repeat("x", 70), "@in.zip", "@out.exe"}, 2, "--title"},
        {"icon file missing", {"--stub", "STUB", "--icon", "@missing.ico", "@in.zip", "@out.exe"}, 1, "missing.ico"},
        {"checked file missing", {"--check", "@missing.exe"}, 1, "missing.exe"},
        {"output name not UTF-8",
         {"--stub", "STUB", "@in.zip", "@out\xE9.exe"},
         2,
         "the output's name \"out\\xE9.exe\" is not UTF-8 text"},
    };
    // STUB becomes the real stub and @name becomes a file in the test's folder; every other
    // argument passes unchanged.
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            if (a == "STUB")
                args.push_back(stub.string());
            else if (a[0] == '@')
                args.push_back(Path(a.substr(1)));
            else
                args.push_back(a);
        }
        std::string messages;
        EXPECT_EQ(Builder(args, messages), c.code) << c.label << "\n" << messages;
        EXPECT_NE(messages.find(c.expected), std::string::npos) << c.label << "\n" << messages;
        // No refusal may leave the output or either partial file behind.
        EXPECT_FALSE(fs::exists(dir / "out.exe")) << c.label;
        EXPECT_FALSE(fs::exists(dir / "out.exe.partial")) << c.label;
        EXPECT_FALSE(fs::exists(dir / "out.exe.zip.partial")) << c.label;
    }
    EXPECT_EQ(ReadFile(dir / "in.zip").size() > 0, true) << "the input is untouched";
    std::string said;
    // 254 characters in code page 1251 is exactly what the prompt takes, so this build succeeds.
    // Each character is two bytes in UTF-8, so the limit counts code-page characters, not UTF-8
    // bytes.
    EXPECT_EQ(Builder({"--stub", stub.string(), "--codepage", "1251", "--password", Repeat("\xD1\x8F", 254), Path("in"),
                       Path("longest.exe")},
                      said),
              0)
        << said;

    std::string messages;
    EXPECT_EQ(Builder({"--help"}, messages), 0);
    EXPECT_NE(messages.find("Usage: sfx-build"), std::string::npos);
    EXPECT_EQ(Builder({"--version"}, messages), 0);
    EXPECT_NE(messages.find("sfx-build 1.0"), std::string::npos);
    // The default stub is used when --stub is not given.
    EXPECT_EQ(Builder({Path("in.zip"), Path("default.exe")}, messages, stub.string()), 0) << messages;
    EXPECT_NE(messages.find(" bytes, 3 entries); it unzips into the TEMP folder"), std::string::npos) << messages;
    WriteFile(dir / "one.zip", HandZip({{"only.txt", Text("x")}}));
    // A relative --folder unzips beside the program, and a single entry is reported as 1 entry.
    EXPECT_EQ(Builder({"--folder", "Tools", Path("one.zip"), Path("one.exe")}, messages, stub.string()), 0) << messages;
    EXPECT_NE(messages.find(" bytes, 1 entry); it unzips into Tools in the folder that holds the program\n"),
              std::string::npos)
        << messages;
}

// The -info text lists the options but writes --ask-password (files encrypted) where the password
// would be, and the password itself never appears. The two files are encrypted and the folder is
// not.
TEST_F(BuilderCheck, TheDefaultInfoTextListsTheOptionsButNeverThePassword) {
    std::string messages;
    ASSERT_EQ(Builder({"--stub", stub.string(), "--auto", "--password", "hush", "--folder", "C:\\x", Path("in"),
                       Path("pw.exe")},
                      messages),
              0)
        << messages;
    std::string report;
    EXPECT_EQ(Builder({"--check", Path("pw.exe")}, report), 0) << report;
    EXPECT_NE(report.find(std::string("\"Built by sfx-build ") + sfxbuild::kBuilderVersion +
                          ". Options: --folder \"C:\\x\" --auto --ask-password (files encrypted)\""),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("hush"), std::string::npos);
    EXPECT_NE(report.find("2 files, 1 folder, 2 encrypted"), std::string::npos) << report;
}

// A program whose name is not ASCII is found among the names as the program
// has them, in its code page: zipped from a folder, or marked UTF-8 in a
// .zip.  A name that is not there is told as it was typed.
TEST_F(BuilderCheck, InstallerProgramOutsideAsciiIsFoundInTheCodePage) {
    // The same program name, in UTF-8 as typed and in code page 1251 as stored; the stored form is
    // 13 bytes.
    const std::string setup = "\xD1\x83\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0.exe";
    const std::string setupIn1251 = "\xF3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0.exe";
    WriteFile(dir / "cyr" / setup, Text("MZ"));
    // A file inside a folder, both with names outside ASCII, for a build in code page 1252.
    WriteFile(dir / "lat/caf\xC3\xA9/d\xC3\xA9j\xC3\xA0.exe", Text("MZ"));
    // Flag 0x0800 is the Zip bit that marks a name as UTF-8.
    HandEntry marked{"caf\xC3\xA9.exe", Text("MZ"), 0, 0x0800};
    WriteFile(dir / "marked.zip", HandZip({marked}));
    // Arguments that fill the command to its 511 bytes in code page 1251,
    // twice as many in UTF-8.
    std::string ya, yaIn1251;
    // The loop runs n from 14 to 510, which adds 497 characters, so setup, a space and ya come to
    // 13 + 1 + 497 = 511 bytes in code page 1251. Each ya character is two bytes in UTF-8.
    for (size_t n = setupIn1251.size() + 1; n < 511; ++n) {
        ya += "\xD1\x8F";
        yaIn1251 += "\xFF";
    }
    // Each row gives the input, the code page, the --run command as typed and the bytes the file
    // must hold for it.
    const struct {
        const char* input;
        const char* codePage;
        std::string command;  // as typed, UTF-8
        std::string stored;   // as the program reads it
    } rows[] = {
        {"cyr", "1251", setup + " /q", setupIn1251 + " /q"},
        {"lat", "1252", "caf\xC3\xA9\\D\xC3\xA9J\xC3\xA0.EXE", "caf\xE9\\D\xE9J\xE0.EXE"},
        {"lat", "1252", "\"caf\xC3\xA9/d\xC3\xA9j\xC3\xA0.exe\" -x", "\"caf\xE9/d\xE9j\xE0.exe\" -x"},
        {"marked.zip", "1252", "caf\xC3\xA9.exe", "caf\xE9.exe"},
        {"cyr", "1251", setup + " " + ya, setupIn1251 + " " + yaIn1251},
    };
    // The stored command must appear in the file followed by a NUL. The rows show that the program
    // is found whatever case and slash the command uses, quoted or not, and that its arguments are
    // kept.
    for (const auto& r : rows) {
        std::string messages;
        ASSERT_EQ(Builder({"--stub", stub.string(), "--codepage", r.codePage, "--run", r.command, Path(r.input),
                           Path("cp.exe")},
                          messages),
                  0)
            << r.command << "\n"
            << messages;
        Bytes file = ReadFile(dir / "cp.exe");
        std::string text(file.begin(), file.end());
        EXPECT_NE(text.find(r.stored + std::string(1, '\0')), std::string::npos) << r.command;
    }
    std::string messages;
    // A name one letter off is not in the archive, so the build fails with code 1, quotes the name
    // as typed in UTF-8 and leaves no output.
    EXPECT_EQ(
        Builder({"--stub", stub.string(), "--codepage", "1251", "--run", "x" + setup, Path("cyr"), Path("typo.exe")},
                messages),
        1);
    EXPECT_NE(messages.find("the command's program x" + setup + " is neither a file of the archive"), std::string::npos)
        << messages;
    EXPECT_FALSE(fs::exists(dir / "typo.exe"));
    // One more character makes 512, over the limit. That is a typed mistake, so the code is 2.
    EXPECT_EQ(Builder({"--stub", stub.string(), "--codepage", "1251", "--run", setup + " " + ya + "!", Path("cyr"),
                       Path("long.exe")},
                      messages),
              2);
    EXPECT_NE(messages.find("the command (--run) is 512 characters long; the program keeps at most 511"),
              std::string::npos)
        << messages;
}

// The Mark of the Web: by default the program passes its own on, and
// --check says so; --no-mark sets its flag and --check says the files stay
// unmarked.
TEST_F(BuilderCheck, MarkOfTheWebIsShown) {
    // Each build pairs its options with whether SFXF_NO_MARK is set and the one line --check must
    // show for it.
    const struct {
        std::vector<std::string> options;
        bool flag;
        const char* line;
    } built[] = {
        {{}, false, "gives the files it writes its own Mark of the Web, when it has one"},
        {{"--no-mark"}, true, "leaves the files it writes without the Mark of the Web"},
    };
    for (const auto& b : built) {
        std::string report;
        EXPECT_EQ(Check(BuildFile(b.options), report, true), 0) << report;
        EXPECT_EQ(report.find("SFXF_NO_MARK") != std::string::npos, b.flag) << report;
        EXPECT_NE(report.find(b.line), std::string::npos) << report;
        // The other build's line must be absent, so a report never claims both behaviours.
        EXPECT_EQ(report.find(b.flag ? "its own Mark of the Web" : "without the Mark of the Web"), std::string::npos)
            << report << ": one true line";
    }
}

// The installer mode: the command in the settings block's second string
// under its flag, the mode in --check, and the refusals that catch a
// mistake at build time.
TEST_F(BuilderCheck, InstallerCommandIsStoredShownAndChecked) {
    // The wording used for --run without --folder or --temp.
    const std::string privateFolder = "unzips into a fresh private folder under the TEMP folder (made when it runs, "
                                      "and kept); the person can choose another\n";
    const struct {
        std::vector<std::string> options;
        const char* flags;
        const char* mode;
        std::string where;  // the one line that says where it unzips
    } built[] = {
        {{"--run", "readme.txt"}, "SFXF_CRC_SKIP_SIGNING SFXF_RUN_COMMAND\n", "mode: start", privateFolder},
        {{"--run", "Docs/NUMBERS.TXT /x", "--wait", "--folder", "C:\\Out"},
         "SFXF_RUN_COMMAND SFXF_RUN_WAIT\n",
         "mode: wait",
         "unzips into C:\\Out; the person can choose another\n"},
        {{"--run", "\"C:\\Program Files\\App\\app.exe\" -q", "--temp"},
         "SFXF_AUTO SFXF_CRC_SKIP_SIGNING SFXF_RUN_COMMAND SFXF_RUN_WAIT SFXF_RUN_TEMP\n",
         "mode: temporary folder",
         "unzips into a fresh temporary folder under the TEMP folder, removed after the command\n"},
        {{"--run", "msiexec.exe /i app.msi /qn"}, "SFXF_RUN_COMMAND SFXF_RUN_SYSTEM\n", "mode: start", privateFolder},
        {{"--run", "readme.txt", "--run-hidden", "--silent", "--auto"},
         "SFXF_AUTO SFXF_CRC_SKIP_SIGNING SFXF_RUN_COMMAND SFXF_RUN_HIDDEN SFXF_QUIET\n",
         "mode: start",
         "unzips into a fresh private folder under the TEMP folder (made when it runs, and kept)\n"},
        {{"--run", "readme.txt", "--folder", "%LOCALAPPDATA%\\App"},
         "SFXF_RUN_COMMAND SFXF_FOLDER_EXPAND\n",
         "mode: start",
         "unzips into %LOCALAPPDATA%\\App (its variables expanded when it runs); the person can choose another\n"},
    };
    // For each build the raw report must show the flags, the command as a settings string, the
    // mode and the line saying where it unzips. It must not show the default TEMP wording, and
    // -info must name -x.
    for (const auto& b : built) {
        Bytes file = BuildFile(b.options);
        std::string report;
        EXPECT_EQ(Check(file, report, true), 0) << report;
        EXPECT_NE(report.find(b.flags), std::string::npos) << report;
        // options[1] is the command, because every row starts with --run.
        EXPECT_NE(report.find("settings command: \"" + b.options[1] + "\""), std::string::npos) << report;
        EXPECT_NE(report.find(b.mode), std::string::npos) << report;
        EXPECT_NE(report.find("\n  " + b.where), std::string::npos) << report;
        EXPECT_EQ(report.find("TMP, else TEMP"), std::string::npos) << "one true line:\n" << report;
        EXPECT_NE(report.find("-x FOLDER unzips only"), std::string::npos) << "-info names -x:\n" << report;
        // Under its heading, in the plain report too.
        EXPECT_EQ(Check(file, report), 0) << report;
        // In the plain report, the installer line comes after the what-it-does heading.
        size_t what = report.find("what it does:\n"), installer = report.find("\n  an installer: runs \"");
        EXPECT_NE(installer, std::string::npos) << report;
        EXPECT_LT(what, installer) << report;
    }
    // Without --run the second string stays empty and is called unused.
    std::string report;
    // Without --run the second settings string is present but empty and labelled unused, and
    // neither the installer line nor -x appears.
    EXPECT_EQ(Check(BuildFile({}), report, true), 0);
    EXPECT_NE(report.find("settings unused: \"\""), std::string::npos) << report;
    EXPECT_EQ(report.find("installer:"), std::string::npos) << report;
    EXPECT_EQ(report.find("-x FOLDER"), std::string::npos) << report;

    // Refusals found by checking the command against the archive or the system give 1; refusals
    // where the typed text alone is wrong give 2.
    const struct {
        std::vector<std::string> options;
        int code;
        const char* expected;
    } refused[] = {
        {{"--run", "setup.exe"},
         1,
         "the command's program setup.exe is neither a file of the archive nor an absolute path"},
        {{"--run", "docs"}, 1, "neither a file of the archive"},  // a folder is no program
        {{"--run", "C:relative.exe"}, 1, "neither a file of the archive"},
        {{"--run", "\"\" readme.txt"}, 2, "the command (--run) names no program"},
        {{"--run", "readme.txt " + std::string(510, 'x')},
         2,
         "the command (--run) is 521 characters long; the program keeps at most 511"},
        {{"--run", "docs/"}, 1, "the command's program docs/ is a folder of the archive, not a program"},
        {{"--run", "msiexec /i a.msi"}, 1, "the system's program is named with its extension (msiexec.exe)"},
        {{"--run", "powershell.exe -File x.ps1"}, 1, "give its full path"},
        {{"--folder", "Tools\\%USERNAME%"}, 2, "must be a full path once expanded"},
        {{"--wait"}, 2, "--wait goes with --run COMMAND"},
        {{"--temp"}, 2, "--temp goes with --run COMMAND"},
        {{"--run-hidden"}, 2, "--run-hidden goes with --run COMMAND"},
        {{"--run", "readme.txt", "--temp", "--folder", "C:\\X"},
         2,
         "--temp unzips into a fresh folder of its own; leave out --folder"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args = {"--stub", stub.string()};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.push_back(Path("in.zip"));
        args.push_back(Path("refused.exe"));
        std::string messages;
        EXPECT_EQ(Builder(args, messages), r.code) << messages;
        EXPECT_NE(messages.find(r.expected), std::string::npos) << messages;
        // Searching from position 1 finds any second sfx-build: prefix, so each refusal must be a
        // single message.
        EXPECT_EQ(messages.find("sfx-build: ", 1), std::string::npos) << "one line:\n" << messages;
        EXPECT_FALSE(fs::exists(dir / "refused.exe"));
    }
}

// The publisher's dialog: the About text is the sixth settings string, kept
// under its flag, and --check says what the dialog shows; a file whose flag
// asks for an About text it lacks is a problem.
TEST_F(BuilderCheck, AboutTextAndNoToolButtonAreStoredAndShown) {
    // --about stores its text as the sixth settings string under SFXF_ABOUT_TEXT, and
    // --no-tool-button adds its own flag.
    Bytes file = BuildFile({"--no-tool-button", "--about", "Example Tools 2.0\n(c) Example Ltd."});
    std::string report;
    EXPECT_EQ(Check(file, report, true), 0) << report;
    EXPECT_NE(report.find("SFXF_NO_TOOL_BUTTON SFXF_ABOUT_TEXT"), std::string::npos) << report;
    EXPECT_NE(report.find("settings about: \"Example Tools 2.0\\n(c) Example Ltd.\""), std::string::npos) << report;
    EXPECT_NE(report.find("  shows no archive-tool button in its dialog\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  its About box shows: \"Example Tools 2.0\\n(c) Example Ltd.\"\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Options: --about --no-tool-button"), std::string::npos) << report;

    // Without the options nothing follows the fifth string.
    EXPECT_EQ(Check(BuildFile({}), report, true), 0);
    // Without --about there is no sixth string and no About line.
    EXPECT_EQ(report.find("settings about"), std::string::npos) << report;
    EXPECT_EQ(report.find("About box"), std::string::npos) << report;

    // The flag set on a file without the text: the program would refuse it.
    Bytes lacking = BuildFile({});
    size_t record = FindRecord(lacking);
    // The flags begin at offset 28 of the record. Byte 3 holds bits 24 to 31 of the little-endian
    // value, so setting 0x20 there sets 0x20000000.
    lacking[record + 28 + 3] |= 0x20;  // SFXF_ABOUT_TEXT, in the flags' high byte
    EXPECT_EQ(Check(lacking, report), 1) << report;
    EXPECT_NE(report.find("the About text its flag names is missing"), std::string::npos) << report;

    std::string messages;
    // An empty --about text is a typed mistake, so the code is 2 and no file is left.
    EXPECT_EQ(Builder({"--stub", stub.string(), "--about", "", Path("in.zip"), Path("refused.exe")}, messages), 2);
    EXPECT_NE(messages.find("--about needs a text"), std::string::npos) << messages;
    EXPECT_FALSE(fs::exists(dir / "refused.exe"));
}

// Reads that are counted, to tell how far an unpacking went.
class CountingSource : public sfxbuild::MemorySource {
public:
    using MemorySource::MemorySource;
    // Adds the requested length before reading, so read counts the bytes asked for, including
    // those of a read that fails.
    bool Read(uint64_t offset, void* buffer, size_t length) override {
        read += length;
        return MemorySource::Read(offset, buffer, length);
    }
    uint64_t read = 0;
};

// A stream far larger unpacked than packed, used to show that unpacking with a stated size stops
// soon after passing it instead of reading the whole input.
TEST(BuilderCheckData, AStreamThatRunsPastItsStatedSizeIsNotUnpackedToItsEnd) {
    // 650 KB of Deflate that unpack to 100 MB: 13 bits for every 258 bytes.
    inflate_test::BitWriter w;
    // One final block of fixed codes: a literal 'x', then matches that each copy 258 bytes from
    // distance 1 (8 + 5 bits each), then the end-of-block symbol 256. The 400000 matches take
    // 5,200,000 bits, which is 650,000 bytes, and unpack to 1 + 400000 × 258 = 103,200,001 bytes.
    w.Header(true, 1).FixedSymbol('x');
    const uint64_t matches = 400000;
    for (uint64_t i = 0; i < matches; i++) w.Match(258, 1);
    w.FixedSymbol(256);
    const Bytes& stream = w.Data();
    CountingSource source(stream);
    sfxbuild::Unpacked whole, stated;
    ASSERT_TRUE(sfxbuild::UnpackEntryData(source, 0, stream.size(), ZIP_METHOD_DEFLATE, whole));
    EXPECT_EQ(whole.size, 1 + matches * 258);
    // With no limit, the whole stream is read exactly once.
    EXPECT_EQ(source.read, stream.size());
    source.read = 0;
    // Told the entry is 5000 bytes, unpacking still succeeds but reports more than 5000, which is
    // how a caller sees that the data runs past its size. The source must have read no more than
    // 64 KiB by then.
    EXPECT_TRUE(sfxbuild::UnpackEntryData(source, 0, stream.size(), ZIP_METHOD_DEFLATE, stated, 5000));
    EXPECT_GT(stated.size, 5000u);
    EXPECT_LE(source.read, 64u << 10) << "read on after the stated size was passed";
}
