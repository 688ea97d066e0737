// The finished file: the stub with one more section holding the
// SettingsBlock, the archive right behind it, and every field of the
// configuration record filled so that the program's self-tests pass.
#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <sstream>

#include "cli/cli.h"
#include "pe/sfx_settings.h"
#include "support/builder_fixtures.h"

using namespace builder_test;

namespace {

// One section-table entry as the test reads it: the 8-byte name with its NUL padding kept, then
// the four 32-bit fields at offsets 8, 12, 16 and 20 of the 40-byte header.
struct Section {
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

// The PE fields the tests look at, read here independently of the builder.
struct Pe {
    // lfanew is the PE header's offset, stored at byte 60 of the DOS header; symbolTable is the
    // file header's pointer to a symbol table, and 0 means there is none.
    uint32_t lfanew, entryPoint, sectionAlignment, fileAlignment, sizeOfImage, sizeOfHeaders, checkSum, symbolTable;
    std::vector<Section> sections;
    // This assumes a PE32 image: the optional header starts 24 bytes past lfanew (4-byte signature
    // plus 20-byte file header) and is 224 bytes long, so the section table begins at lfanew +
    // 248.
    explicit Pe(const Bytes& b) {
        lfanew = Get32(b, 60);
        uint32_t opt = lfanew + 24;
        entryPoint = Get32(b, opt + 16);
        sectionAlignment = Get32(b, opt + 32);
        fileAlignment = Get32(b, opt + 36);
        sizeOfImage = Get32(b, opt + 56);
        sizeOfHeaders = Get32(b, opt + 60);
        checkSum = Get32(b, opt + 64);
        symbolTable = Get32(b, lfanew + 12);
        // The section count is the 16-bit field at lfanew + 6; it is re-read on each pass, so the
        // buffer must hold at least the whole header.
        for (unsigned i = 0; i < Get16(b, lfanew + 6); ++i) {
            size_t s = lfanew + 248 + 40 * i;
            sections.push_back({std::string(b.begin() + long(s), b.begin() + long(s) + 8), Get32(b, s + 8),
                                Get32(b, s + 12), Get32(b, s + 16), Get32(b, s + 20)});
        }
    }
};

// Rounds v up to a multiple of a; for example AlignUp(0x1234, 0x200) is 0x1433 / 0x200 = 0xA,
// times 0x200 = 0x1400, and a value already aligned is returned unchanged.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

size_t FindRecord(const Bytes& b) { return FindConfigRecord(b); }
// The record is packed: tests compare copies of its fields (+r.x), never
// references to them, which could be misaligned.
SfxConfig ReadRecord(const Bytes& b, size_t at) { return ReadConfigRecord(b, at); }

// The stub CRC as the program computes it: over [start, archiveStart) of the
// file with the stubCrc field zeroed.
// The flags that decide the CRC's span: 0x800 starts it after the PE
// headers; 0x2000 alone takes the PE checksum and the certificate entry,
// which signing writes, as 0.
uint32_t ProgramStubCrc(Bytes file, size_t record, uint32_t flags) {
    // The CRC stops where the archive starts, so appended Zip data never enters it.
    uint32_t archiveStart = Get32(file, record + offsetof(SfxConfig, archiveStart));
    uint32_t lfanew = Get32(file, 60);
    Put32(file, record + offsetof(SfxConfig, stubCrc), 0);
    // lfanew + 248 is the start of the section table, so under 0x800 the DOS stub and every PE
    // header field are left out.
    size_t start = (flags & 0x800) ? lfanew + 248 : 0;
    // Under 0x800 the checksum (lfanew + 88) and the certificate directory entry (lfanew + 152 and
    // + 156) already lie before the start, so zeroing them is needed only when 0x800 is off.
    if ((flags & 0x2000) && !(flags & 0x800)) {
        Put32(file, lfanew + 24 + 64, 0);
        Put32(file, lfanew + 24 + 96 + 32, 0);
        Put32(file, lfanew + 24 + 96 + 36, 0);
    }
    // zlib's crc32 with an initial value of 0 over archiveStart - start bytes, computed on a copy,
    // because file is taken by value.
    return uint32_t(crc32(0L, file.data() + start, uInt(archiveStart - start)));
}

// Runs the builder in-process and joins its stdout and stderr so a failed assertion can print
// everything it said; the fixed second argument is a path that does not exist, so each test names
// its stub with --stub.
int Build(const std::vector<std::string>& args, std::string* messages = nullptr) {
    std::ostringstream out, err;
    int code = sfxbuild::RunBuilder(args, "/nonexistent/sfx-stub.exe", out, err);
    if (messages) *messages = out.str() + err.str();
    return code;
}

class BuilderLayout : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder with two files (8 and 5000 bytes); zip -X stores no
    // extra attributes and -z reading /dev/null gives an empty archive comment, so the end record
    // is exactly 22 bytes.
    void SetUp() override {
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
        stubBytes = ReadFile(stub);
        WriteFile(dir / "in/readme.txt", Text("read me\n"));
        WriteFile(dir / "in/docs/numbers.txt", Text(std::string(5000, '7')));
        ASSERT_EQ(RunShell("cd " + Quote(dir / "in") + " && zip -qrX ../in.zip . -z < /dev/null"), 0);
    }
    std::string Path(const std::string& name) { return (dir / name).string(); }

    TempDir dir;
    fs::path stub;
    Bytes stubBytes;
};

}  // namespace

// One build with every text setting and two option flags, then the layout, the record, the
// untouched stub bytes and two outside Zip tools are checked in turn.
TEST_F(BuilderLayout, TheSettingsSectionAndTheRecordAreWhatTheProgramAndTheLoaderExpect) {
    std::string messages;
    ASSERT_EQ(Build({"--stub", stub.string(), "--folder", "C:\\Out", "--intro", "Hello", "--title", "My title",
                     "--info", "built for a test", "--overwrite", "--auto", Path("in.zip"), Path("out.exe")},
                    &messages),
              0)
        << messages;
    Bytes out = ReadFile(dir / "out.exe");
    Pe before(stubBytes), after(out);

    // Two more sections: the resources, then, last, _kavlor_, aligned as
    // the format wants.
    ASSERT_EQ(after.sections.size(), before.sections.size() + 2);
    // last is the settings section and previous the resource section, both appended after the
    // stub's own sections.
    const Section& last = after.sections.back();
    const Section& previous = after.sections[after.sections.size() - 2];
    EXPECT_EQ(previous.name, std::string(".rsrc\0\0\0", 8));
    EXPECT_EQ(previous.rawPointer,
              AlignUp(before.sections.back().rawPointer + before.sections.back().rawSize, after.fileAlignment));
    EXPECT_EQ(last.name, "_kavlor_");
    EXPECT_EQ(last.rawPointer, AlignUp(previous.rawPointer + previous.rawSize, after.fileAlignment));
    EXPECT_EQ(last.rawSize % after.fileAlignment, 0u);
    // The virtual address follows the larger of the previous section's virtual and raw sizes,
    // rounded to the section alignment.
    EXPECT_EQ(last.virtualAddress, AlignUp(previous.virtualAddress + std::max(previous.virtualSize, previous.rawSize),
                                           after.sectionAlignment));
    EXPECT_EQ(last.virtualSize, last.rawSize);
    EXPECT_EQ(after.sizeOfImage, AlignUp(last.virtualAddress + last.virtualSize, after.sectionAlignment));
    // A zero checksum tells the loader not to verify it.
    EXPECT_EQ(after.checkSum, 0u);

    // The record, at the stub's own place, every field filled.
    size_t at = FindRecord(out);
    // The builder fills the record in place; it is never moved.
    ASSERT_EQ(at, FindRecord(stubBytes));
    SfxConfig r = ReadRecord(out, at);
    EXPECT_EQ(+r.archiveStart, last.rawPointer + last.rawSize)
        << "the archive starts where the section's raw data ends";
    std::string block =
        std::string("C:\\Out") + '\0' + '\0' + "Hello" + '\0' + "My title" + '\0' + "built for a test" + '\0';
    EXPECT_EQ(+r.settingsOffset, r.archiveStart - block.size()) << "the SettingsBlock ends the section";
    EXPECT_EQ(std::string(out.begin() + r.settingsOffset, out.begin() + r.archiveStart), block);
    // Every byte between the start of the section's raw data and the block must be zero.
    for (size_t i = last.rawPointer; i < r.settingsOffset; ++i)
        ASSERT_EQ(out[i], 0) << "padding before the block at " << i;
    EXPECT_EQ(Get32(out, r.endRecordOffset), ZIP_END_RECORD_SIGNATURE);
    // With an empty comment the end-of-central-directory record takes the file's last 22 bytes.
    EXPECT_EQ(+r.endRecordOffset, out.size() - 22);
    EXPECT_EQ(Get32(out, r.archiveStart), ZIP_LOCAL_HEADER_SIGNATURE);
    // totalSize is the sum of the uncompressed sizes: 8 bytes of readme.txt plus 5000 of
    // numbers.txt.
    EXPECT_EQ(+r.totalSize, 8u + 5000u);
    // 0x2 comes from --overwrite, 0x10 from --title, 0x200 from --auto and 0x2000 is set in every
    // build, as the next test's table shows.
    EXPECT_EQ(+r.flags, 0x2u | 0x10u | 0x200u | 0x2000u) << "options and the signable self-test";
    EXPECT_EQ(+r.entryPointRva, after.entryPoint);
    EXPECT_EQ(+r.entryPointRva, before.entryPoint);
    // The marker only has to be nonzero here.
    EXPECT_NE(+r.completeMarker, 0);
    EXPECT_EQ(+r.stubCrc, ProgramStubCrc(out, at, r.flags));

    // Nothing else of the stub changed: only the section count, the image
    // size, the size of initialised data, the checksum, the resource
    // directory entry, the new section headers and the record.
    std::vector<std::pair<size_t, size_t>> changed = {
        {before.lfanew + 6, 2},
        {before.lfanew + 24 + 8, 4},
        {before.lfanew + 24 + 56, 4},
        {before.lfanew + 24 + 64, 4},
        {before.lfanew + 24 + 96 + 16, 8},
        {before.lfanew + 248 + 40 * before.sections.size(), 80},
        {at + offsetof(SfxConfig, stubCrc), SFX_CONFIG_SIZE - offsetof(SfxConfig, stubCrc)}};
    // Only the stub's original length is compared; bytes beyond it are the new sections and the
    // archive.
    for (size_t i = 0; i < stubBytes.size(); ++i) {
        bool allowed = false;
        for (auto [from, length] : changed) allowed |= i >= from && i < from + length;
        if (!allowed) ASSERT_EQ(out[i], stubBytes[i]) << "stub byte " << i << " changed";
    }

    // Ordinary Zip tools read the finished file without a warning.
    std::string output;
    // unzip -l is run as well as -t because its listing is where a warning about leading data
    // would show.
    EXPECT_EQ(RunCapture("unzip -tq " + Quote(dir / "out.exe"), output), 0) << output;
    EXPECT_EQ(RunCapture("unzip -l " + Quote(dir / "out.exe"), output), 0) << output;
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
    REQUIRE_PART(HaveTool("7zz"), "7zz");
    for (const char* command : {"7zz t ", "7zz l "}) {
        EXPECT_EQ(RunCapture(command + Quote(dir / "out.exe"), output), 0) << output;
        EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
        EXPECT_EQ(output.find("Warnings"), std::string::npos) << output;
        // The stub and the new sections come before the archive, so this relies on the archive's
        // own offsets accounting for them.
        EXPECT_EQ(output.find("Offset ="), std::string::npos)
            << "no data before the archive that 7-Zip would notice: " << output;
    }
}

// Each case builds out.exe again from the same stub and archive, so one case's output never
// affects the next.
TEST_F(BuilderLayout, EachOptionSetsItsFlagAndTheStubCrcFollowsTheProgramsRule) {
    const struct {
        std::vector<std::string> options;
        uint32_t flags;
    } cases[] = {
        // 0x2000 is always set: the self-test leaves out what signing writes.
        {{}, 0x2000},
        {{"--overwrite"}, 0x2000 | 0x2},
        {{"--title", ""}, 0x2000 | 0x10},
        {{"--ask-password"}, 0x2000 | 0x100},
        {{"--auto"}, 0x2000 | 0x200},
        {{"--skip-headers"}, 0x2000 | 0x800},
        {{"--setup-title"}, 0x2000 | 0x40000},
        {{"--intro-ask"}, 0x2000 | 0x80000},
        {{"--intro-okcancel"}, 0x2000 | 0x80000 | 0x100000},  // OK/Cancel is a kind of question
        {{"--no-stub-crc"}, 0x2000},
        {{"--skip-headers", "--auto", "--intro-ask", "--intro-okcancel"}, 0x2000 | 0x800 | 0x200 | 0x80000 | 0x100000},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--stub", stub.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(Path("in.zip"));
        args.push_back(Path("out.exe"));
        std::string messages;
        ASSERT_EQ(Build(args, &messages), 0) << messages;
        Bytes out = ReadFile(dir / "out.exe");
        size_t at = FindRecord(out);
        SfxConfig r = ReadRecord(out, at);
        // A case is named by its first option, which is enough to tell the cases apart in a
        // failure.
        std::string label = c.options.empty() ? "no options" : c.options[0];
        EXPECT_EQ(+r.flags, c.flags) << label;
        bool noCrc = std::find(c.options.begin(), c.options.end(), "--no-stub-crc") != c.options.end();
        bool skip = (c.flags & 0x800) != 0;
        // With --no-stub-crc the field stays 0, while the flags in the table stay at 0x2000 alone.
        EXPECT_EQ(+r.stubCrc, noCrc ? 0u : ProgramStubCrc(out, at, c.flags)) << label;
        if (noCrc) continue;
        // What signing writes is outside the CRC either way; under
        // skip-headers the DOS stub and the PE header are too.
        uint32_t lfanew = Get32(out, 60);
        // Filling the checksum and certificate entry as signing would must leave the builder's own
        // CRC routine giving the stored value.
        Bytes signedLike = out;
        Put32(signedLike, lfanew + 24 + 64, 0x0001F00D);                 // checksum
        Put32(signedLike, lfanew + 24 + 96 + 32, uint32_t(out.size()));  // certificate table
        Put32(signedLike, lfanew + 24 + 96 + 36, 0x5A8);
        EXPECT_EQ(sfxbuild::ComputeStubCrc(Bytes(signedLike.begin(), signedLike.begin() + r.archiveStart), at, r.flags),
                  +r.stubCrc)
            << label;
        Bytes changed = out;
        // Offset 0x50 is in the DOS stub and lfanew + 8 is the time stamp; both lie before lfanew
        // + 248, so the CRC is unchanged only when 0x800 moves its start past them.
        changed[0x50] ^= 0xFF;
        Put32(changed, lfanew + 8, 0x12345678);  // time stamp
        EXPECT_EQ(ProgramStubCrc(changed, at, r.flags) == r.stubCrc, skip) << label;
    }
}

// With TZ set to UTC, local time equals UTC, so the DOS times below can be written as plain
// constants.
TEST_F(BuilderLayout, AFolderGivesTheSameBytesEveryTimeWithItsTimesKept) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct utimbuf times = {1592228730, 1592228730};  // 2020-06-15 13:45:30 UTC
    for (const char* name : {"in", "in/readme.txt", "in/docs", "in/docs/numbers.txt"})
        ASSERT_EQ(utime((dir / name).c_str(), &times), 0);
    // The same name in two folders: the file's own name is part of its
    // version information.
    fs::create_directories(dir / "one");
    // Only the folder differs between the two outputs, so any difference in bytes would come from
    // the path or from the build itself.
    fs::create_directories(dir / "two");
    ASSERT_EQ(Build({"--stub", stub.string(), Path("in"), Path("one/same.exe")}), 0);
    ASSERT_EQ(Build({"--stub", stub.string(), Path("in"), Path("two/same.exe")}), 0);
    Bytes one = ReadFile(dir / "one/same.exe");
    EXPECT_EQ(one, ReadFile(dir / "two/same.exe"));

    // Entries sorted by name, folders as "name/", times as DOS local time.
    size_t at = ReadRecord(one, FindRecord(one)).archiveStart;
    std::vector<std::string> names;
    ZipLocalHeader h;
    // The walk starts at archiveStart and steps over the fixed header, the name and the compressed
    // data; it ends at the first bytes without a local header signature, which are the central
    // directory's.
    for (; ZipHasSignature(&one.at(at), ZIP_LOCAL_HEADER_SIGNATURE);
         at += ZIP_LOCAL_HEADER_SIZE + h.nameLength + h.compressedSize) {
        ZipDecodeLocalHeader(&one.at(at), &h);
        names.emplace_back(one.begin() + long(at) + ZIP_LOCAL_HEADER_SIZE,
                           one.begin() + long(at) + ZIP_LOCAL_HEADER_SIZE + h.nameLength);
        // DOS time packs hour << 11, minute << 5 and seconds / 2, so 30 seconds is stored as 15.
        EXPECT_EQ(h.modTime, (13 << 11) | (45 << 5) | 15) << names.back();
        // DOS date packs years since 1980 << 9, month << 5 and day.
        EXPECT_EQ(h.modDate, (40 << 9) | (6 << 5) | 15) << names.back();
    }
    // A folder entry is written before the files inside it, and "docs/" sorts before "readme.txt".
    EXPECT_EQ(names, (std::vector<std::string>{"docs/", "docs/numbers.txt", "readme.txt"}));
    std::string output;
    EXPECT_EQ(RunCapture("unzip -tq " + Quote(dir / "one/same.exe"), output), 0) << output;
    // TZ is reset so later tests see the usual local time.
    unsetenv("TZ");
    tzset();
}

TEST_F(BuilderLayout, AFolderWithAPasswordIsEncryptedForThatPasswordOnly) {
    std::string output;
    // Typed in UTF-8, written in the program's code page (1252): what unzip is given.
    ASSERT_EQ(Build({"--stub", stub.string(), "--password", "s\xC3\xA9same", Path("in"), Path("pw.exe")}, &output), 0)
        << output;
    Bytes out = ReadFile(dir / "pw.exe");
    // 0x2100 is the ever-present 0x2000 plus 0x100, the flag --ask-password sets.
    EXPECT_EQ(ReadRecord(out, FindRecord(out)).flags, 0x2100u) << "the password is asked for";
    EXPECT_EQ(RunCapture("unzip -tq -P 's\xE9same' " + Quote(dir / "pw.exe"), output), 0) << output;
    EXPECT_NE(RunCapture("unzip -tq -P wrong " + Quote(dir / "pw.exe"), output), 0) << output;
    // Neither the password nor the readme text may appear anywhere in the file, so the check scans
    // every byte.
    EXPECT_EQ(std::string(out.begin(), out.end()).find("s\xE9same"), std::string::npos) << "the password is not stored";
    EXPECT_EQ(std::string(out.begin(), out.end()).find("read me"), std::string::npos) << "the data is not in the clear";
}

TEST_F(BuilderLayout, AFileCutInsideItsArchiveStillHasSoundHeaders) {
    ASSERT_EQ(Build({"--stub", stub.string(), Path("in.zip"), Path("out.exe")}), 0);
    Bytes out = ReadFile(dir / "out.exe");
    uint32_t archiveStart = ReadRecord(out, FindRecord(out)).archiveStart;
    // The cuts fall exactly at the archive start, one byte into it, halfway through it, and one
    // byte before the end.
    for (size_t cut :
         {size_t(archiveStart), size_t(archiveStart) + 1, (archiveStart + out.size()) / 2, out.size() - 1}) {
        Bytes part(out.begin(), out.begin() + long(cut));
        Pe pe(part);
        // Headers and sections must all end by archiveStart, so a copy missing any part of the
        // archive still parses within bounds.
        EXPECT_LE(pe.sizeOfHeaders, cut);
        for (const Section& s : pe.sections)
            EXPECT_LE(uint64_t(s.rawPointer) + s.rawSize, cut)
                << s.name << ": no section claims bytes past the cut at " << cut;
    }
}

// Each limit is the longest value accepted; one character more must give exit code 2, an error
// that names the limit, and no output file.
TEST_F(BuilderLayout, SettingsOverTheProgramsLimitsAreRefused) {
    const struct {
        const char* option;
        size_t fits;
    } limits[] = {{"--folder", 260}, {"--intro", 513}, {"--title", 64}, {"--info", 511}, {"--about", 511}};
    for (const auto& l : limits) {
        std::string messages;
        EXPECT_EQ(Build({"--stub", stub.string(), l.option, std::string(l.fits, 'x'), Path("in.zip"), Path("ok.exe")},
                        &messages),
                  0)
            << l.option << ": " << messages;
        EXPECT_EQ(
            Build({"--stub", stub.string(), l.option, std::string(l.fits + 1, 'x'), Path("in.zip"), Path("no.exe")},
                  &messages),
            2)
            << l.option;
        EXPECT_NE(messages.find(std::to_string(l.fits)), std::string::npos) << messages;
        EXPECT_FALSE(fs::exists(dir / "no.exe"));
    }
    std::string messages;
    // Every value here fits on its own, so exit code 2 comes from the combined size, which the
    // message must name.
    EXPECT_EQ(Build({"--stub", stub.string(), "--folder", std::string(260, 'f'), "--intro", std::string(513, 'i'),
                     "--title", std::string(64, 't'), "--info", std::string(511, 'n'), "--about", std::string(511, 'a'),
                     Path("in.zip"), Path("no.exe")},
                    &messages),
              2);
    EXPECT_NE(messages.find("1768"), std::string::npos) << messages;
    EXPECT_FALSE(fs::exists(dir / "no.exe"));
}

TEST_F(BuilderLayout, StubsThatCannotTakeTheSectionOrTheRecordAreRefused) {
    // A second signature copied into the DOS stub makes the record ambiguous.
    Bytes twice = stubBytes;
    std::copy(kConfigSignature, kConfigSignature + SFX_SIGNATURE_SIZE,
              twice.begin() + 0x50);  // a second copy in the DOS stub
    Bytes none = stubBytes;
    // Changing the first signature byte leaves no record to find.
    none[FindRecord(none)] = 'X';
    Bytes noSlack = stubBytes;
    Pe pe(stubBytes);
    // A nonzero byte inside the slot after the last section header means there is no free room for
    // a new header.
    noSlack[pe.lfanew + 248 + 40 * pe.sections.size() + 3] = 1;
    Bytes notPe = stubBytes;
    // Breaking the first byte at lfanew spoils the PE signature; the empty stub has no MZ header
    // at all.
    notPe[pe.lfanew] = 'X';
    const struct {
        const char* label;
        Bytes stub;
        const char* expected;
    } cases[] = {
        {"signature twice", twice, "2 times"},
        {"no signature", none, "0 times"},
        {"no free room for a section header", noSlack, "no free room"},
        {"no PE signature", notPe, "no PE signature"},
        {"empty", {}, "no MZ header"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "bad.exe", c.stub);
        std::string messages;
        // Each bad stub gives exit code 1, unlike the exit code 2 used for overlong settings.
        EXPECT_EQ(Build({"--stub", Path("bad.exe"), Path("in.zip"), Path("out.exe")}, &messages), 1) << c.label;
        EXPECT_NE(messages.find(c.expected), std::string::npos) << c.label << ": " << messages;
    }
    // A finished file is not a stub.
    ASSERT_EQ(Build({"--stub", stub.string(), Path("in.zip"), Path("out.exe")}), 0);
    std::string messages;
    // The finished file already holds the settings section, and the error names it.
    EXPECT_EQ(Build({"--stub", Path("out.exe"), Path("in.zip"), Path("again.exe")}, &messages), 1);
    EXPECT_NE(messages.find("_kavlor_"), std::string::npos) << messages;
}

TEST_F(BuilderLayout, DataAfterTheStubsLastSectionIsDropped) {
    // TestStub(false) gives the stub with its symbol table left in, stored after its sections.
    fs::path withSymbols = TestStub(false);
    ASSERT_FALSE(withSymbols.empty());
    Bytes symbols = ReadFile(withSymbols);
    ASSERT_NE(Pe(symbols).symbolTable, 0u) << "the unstripped stub carries a symbol table after its sections";
    std::string messages;
    ASSERT_EQ(Build({"--stub", withSymbols.string(), Path("in.zip"), Path("out.exe")}, &messages), 0) << messages;
    Bytes out = ReadFile(dir / "out.exe");
    Pe pe(out);
    // The output must no longer point to a symbol table, since the data after the last section is
    // not copied.
    EXPECT_EQ(pe.symbolTable, 0u);
    SfxConfig r = ReadRecord(out, FindRecord(out));
    EXPECT_EQ(+r.archiveStart, pe.sections.back().rawPointer + pe.sections.back().rawSize);
    // false becomes flags 0, so the CRC covers everything from byte 0 with nothing zeroed; it
    // equals the stored value only while the checksum and certificate entry are already 0.
    EXPECT_EQ(+r.stubCrc, ProgramStubCrc(out, FindRecord(out), false));
    std::string output;
    EXPECT_EQ(RunCapture("unzip -tq " + Quote(dir / "out.exe"), output), 0) << output;
}
