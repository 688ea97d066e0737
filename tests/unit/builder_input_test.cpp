// What the builder refuses or mends in its input before it writes anything:
// an output inside the input folder, encrypted archives, sizes the program
// cannot count, names that are one file on Windows, and the scratch files
// an interrupted build leaves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <sstream>

#include "cli/cli.h"
#include "archive/folder_zip.h"
#include "input/name_codepage.h"
#include "system/scratch_files.h"
#include "output/sfx_build.h"
#include "input/zip_reader.h"
#include "support/builder_fixtures.h"

using namespace builder_test;

namespace {

int Build(const std::vector<std::string>& args, std::string* messages = nullptr) {
    std::ostringstream out, err;
    int code = sfxbuild::RunBuilder(args, "/nonexistent/sfx-stub.exe", out, err, false);
    if (messages) *messages = out.str() + err.str();
    return code;
}

// The names unzip lists in a finished file, one a line.
std::string Listing(const fs::path& exe) {
    std::string list;
    RunCapture("unzip -Z1 " + Quote(exe), list);
    return list;
}

class BuilderInput : public ::testing::Test {
protected:
    void SetUp() override {
        stub = TestStub();
        if (stub.empty()) GTEST_SKIP() << "no i686 cross compiler to make the test stub";
    }
    std::string Path(const std::string& name) { return (dir / name).string(); }
    int BuildWith(std::vector<std::string> args, std::string* messages = nullptr) {
        args.insert(args.begin(), {"--stub", stub.string()});
        return Build(args, messages);
    }
    TempDir dir;
    fs::path stub;
};

}  // namespace

TEST_F(BuilderInput, AnOutputInsideTheInputFolderIsLeftOutOfItsOwnArchive) {
    WriteFile(dir / "app/tool.dll", Text("library\n"));
    WriteFile(dir / "app/readme.txt", Text("read me\n"));
    const struct {
        const char* label;
        std::vector<std::string> options;
        const char* output;   // within app/
        std::string program;  // the file that holds the archive
    } cases[] = {
        {"one file", {}, "MyTool.exe", "MyTool.exe"},
        {"a disk set", {"--span", "1457664"}, "MyTool.exe", "MyTool-disk1/MyTool.ZIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& entry : fs::directory_iterator(dir / "app"))
            if (entry.path().filename().string().rfind("MyTool", 0) == 0) fs::remove_all(entry.path());
        std::vector<std::string> args = c.options;
        args.push_back(Path("app"));
        args.push_back(Path(std::string("app/") + c.output));
        // A second build would pack the first one's output if it were taken.
        uintmax_t firstSize = 0;
        for (int build = 0; build < 2; ++build) {
            std::string messages;
            ASSERT_EQ(BuildWith(args, &messages), 0) << messages;
            // The second build names the first one's output, by the name the
            // person gave it; this build's scratch files are never named.
            EXPECT_EQ(messages.find(".partial"), std::string::npos) << messages;
            if (build == 0)
                EXPECT_EQ(messages.find("left out"), std::string::npos) << messages;
            else
                EXPECT_NE(messages.find("the output lies in the input folder: left out of the archive: "),
                          std::string::npos)
                    << messages;
            if (build == 1)
                EXPECT_NE(messages.find(Path("app/" + c.program.substr(0, c.program.find('/')))), std::string::npos)
                    << messages;
            fs::path program = dir / "app" / c.program;
            EXPECT_EQ(Listing(program), "readme.txt\ntool.dll\n");
            if (build == 0)
                firstSize = fs::file_size(program);
            else
                EXPECT_EQ(fs::file_size(program), firstSize);
        }
        EXPECT_FALSE(fs::exists(dir / "app/MyTool.exe.zip.partial"));
    }
    // An output beside the folder says nothing of the kind; the set's
    // program left in the folder is still a self-extractor, left out.
    std::string messages;
    ASSERT_EQ(BuildWith({Path("app"), Path("beside.exe")}, &messages), 0) << messages;
    EXPECT_EQ(messages.find("the output lies in the input folder"), std::string::npos) << messages;
    EXPECT_NE(messages.find("left out a self-extractor made by sfx-build (an earlier output?): " +
                            Path("app/MyTool-disk1/MyTool.EXE")),
              std::string::npos)
        << messages;
}

// An earlier output under another name, or a self-extractor the publisher
// copied in, is left out of a folder's archive and named; a Windows program
// that is not a finished self-extractor (the stub itself) is packed.
TEST_F(BuilderInput, AFinishedSelfExtractorInTheInputFolderIsLeftOutByName) {
    WriteFile(dir / "app/readme.txt", Text("read me\n"));
    fs::copy_file(stub, dir / "app/sfx-stub.exe");
    WriteFile(dir / "app/tool.exe", Text("MZ and nothing more"));
    std::string messages;
    ASSERT_EQ(BuildWith({Path("app"), Path("v1.exe")}, &messages), 0) << messages;
    EXPECT_EQ(messages.find("left out"), std::string::npos) << messages;
    fs::create_directories(dir / "app/old");
    fs::copy_file(dir / "v1.exe", dir / "app/old/v1.exe");
    fs::copy_file(dir / "v1.exe", dir / "app/Setup.EXE");

    ASSERT_EQ(BuildWith({Path("app"), Path("v2.exe")}, &messages), 0) << messages;
    EXPECT_NE(messages.find("sfx-build: left out self-extractors made by sfx-build (an earlier output?): " +
                            Path("app/Setup.EXE") + ", " + Path("app/old/v1.exe") +
                            " (to pack them, zip the folder and give the .zip)\n"),
              std::string::npos)
        << messages;
    EXPECT_EQ(Listing(dir / "v2.exe"), "old/\nreadme.txt\nsfx-stub.exe\ntool.exe\n");

    std::string list;
    ASSERT_EQ(Build({"--list", Path("app")}, &list), 0) << list;
    EXPECT_NE(list.find("left out self-extractors made by sfx-build"), std::string::npos) << list;
    EXPECT_EQ(list.find("v1.exe  "), std::string::npos) << list;
}

TEST_F(BuilderInput, AnEncryptedArchiveGetsThePasswordQuestionAndTheCheckWantsIt) {
    if (!HaveTool("zip")) GTEST_SKIP() << "no zip";
    WriteFile(dir / "in/a.txt", Text("secret a\n"));
    WriteFile(dir / "in/b.txt", Text("plain b\n"));
    ASSERT_EQ(RunShell("cd " + Quote(dir / "in") + " && zip -qX -P pw ../enc.zip a.txt && zip -qX ../enc.zip b.txt"),
              0);
    const struct {
        const char* label;
        std::vector<std::string> options;
        const char* program;
    } cases[] = {
        {"one file", {}, "out.exe"},
        {"a disk set", {"--span", "1457664"}, "out-disk1/out.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.options;
        args.push_back(Path("enc.zip"));
        args.push_back(Path("out.exe"));
        std::string messages;
        ASSERT_EQ(BuildWith(args, &messages), 0) << messages;
        EXPECT_NE(messages.find("1 entry is encrypted: the program asks for the password"), std::string::npos)
            << messages;
        Bytes file = ReadFile(dir / c.program);
        size_t at = FindConfigRecord(file);
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(ReadConfigRecord(file, at).flags & SFXF_ASK_PASSWORD);
        // Given the option, nothing more is said.
        args.insert(args.begin(), "--ask-password");
        ASSERT_EQ(BuildWith(args, &messages), 0) << messages;
        EXPECT_EQ(messages.find("encrypted"), std::string::npos) << messages;
    }
    // A file made without the question is one --check refuses, as the
    // program stops at the first encrypted entry.
    sfxbuild::FileSource source(Path("enc.zip"));
    sfxbuild::ZipArchive archive = sfxbuild::ReadZip(source);
    sfxbuild::BuildRequest request;
    request.stub = ReadFile(stub);
    try {
        sfxbuild::BuildSelfExtractor(request, archive, source, Path("bare.exe"));
        ADD_FAILURE() << "built without the password question";
    } catch (const sfxbuild::BuildError& e) {
        EXPECT_NE(std::string(e.what()).find("1 encrypted entries, but the program does not ask for a password"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "bare.exe"));
}

TEST_F(BuilderInput, AnInterruptedBuildLeavesNoScratchFileOrFolderBehind) {
    // Data that does not compress, enough of it that each stage takes a while.
    std::mt19937 random(7);
    std::vector<HandEntry> entries;
    for (int i = 0; i < 4; ++i) {
        Bytes data(16u << 20);
        for (uint8_t& b : data) b = uint8_t(random());
        WriteFile(dir / ("in/f" + std::to_string(i)), data);
        entries.push_back({"f" + std::to_string(i), data});
    }
    // The same as an archive, whose disk set may go into folders the build
    // makes: keep/ is there before, keep/new/ is not.
    WriteFile(dir / "in.zip", HandZip(entries));
    fs::create_directories(dir / "keep");
    const struct {
        int signal;
        const char* scratch;  // the stage the signal comes in
        std::vector<std::string> args;
    } cases[] = {
        {SIGINT, "out.exe.zip.partial", {"--level", "1", Path("in"), Path("out.exe")}},
        {SIGTERM, "out.exe.partial", {"--level", "1", Path("in"), Path("out.exe")}},
        {SIGHUP, "out.exe.zip.partial", {"--level", "1", Path("in"), Path("out.exe")}},
        // A set of 17 disks: while its disks are written, while it is read back.
        {SIGINT, "keep/new/out-disk1/out.EXE", {"--span", "4000000", Path("in.zip"), Path("keep/new/out.exe")}},
        {SIGTERM, "keep/new/out-README.TXT", {"--span", "4000000", Path("in.zip"), Path("keep/new/out.exe")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scratch + std::string(" ") + strsignal(c.signal));
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            BuildWith(c.args);
            _exit(0);
        }
        bool seen = false;
        for (int waited = 0; waited < 60000 && !seen; ++waited) {
            seen = fs::exists(dir / c.scratch);
            if (!seen) usleep(1000);
        }
        kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "the build ended before the signal";
        for (const auto& file : fs::directory_iterator(dir.path()))
            EXPECT_NE(file.path().extension(), ".partial") << file.path();
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
        // The folders the build made are gone, the one it found stays.
        EXPECT_TRUE(fs::is_directory(dir / "keep"));
        for (const auto& left : fs::recursive_directory_iterator(dir / "keep")) ADD_FAILURE() << left.path();
    }
}

TEST(BuilderScratch, FoldersGoOnReturnOrThrowOnlyWhenTheBuildMadeThemAndTheyAreEmpty) {
    TempDir dir;
    fs::create_directories(dir / "there");
    std::error_code error;
    {
        sfxbuild::ScratchFolders folders;  // as a build that throws
        ASSERT_TRUE(folders.Create((dir / "there/a/b").string(), error)) << error.message();
        ASSERT_TRUE(folders.Create((dir / "there/a/c/d").string(), error)) << error.message();
        ASSERT_TRUE(folders.Create((dir / "there").string(), error)) << error.message();
        EXPECT_TRUE(fs::is_directory(dir / "there/a/c/d"));
        WriteFile(dir / "there/a/c/someone's.txt", Text("not the build's"));
    }
    EXPECT_FALSE(fs::exists(dir / "there/a/b"));
    EXPECT_FALSE(fs::exists(dir / "there/a/c/d"));
    EXPECT_TRUE(fs::exists(dir / "there/a/c/someone's.txt"));  // and so its folders stay
    fs::remove_all(dir / "there/a");
    {
        sfxbuild::ScratchFolders folders;  // as a build that finishes
        ASSERT_TRUE(folders.Create((dir / "there/a/b").string(), error)) << error.message();
        folders.Keep();
    }
    EXPECT_TRUE(fs::is_directory(dir / "there/a/b"));
    // A file where a folder should be.
    WriteFile(dir / "file", Text("x"));
    sfxbuild::ScratchFolders folders;
    EXPECT_FALSE(folders.Create((dir / "file/sub").string(), error));
    EXPECT_FALSE(folders.Create((dir / "file").string(), error));
    EXPECT_TRUE(fs::is_regular_file(dir / "file"));
}

TEST_F(BuilderInput, AFolderLargerThanTheProgramCanCountIsRefusedBeforeCompressing) {
    const struct {
        const char* label;
        std::vector<uint64_t> sizes;  // sparse files: nothing to read, but minutes to compress
        bool refused;
    } cases[] = {
        {"one file of 4 GiB", {4ull << 30}, true},
        {"two files of 2.5 GiB", {5ull << 29, 5ull << 29}, true},
        {"4 GiB - 1 in all", {1ull << 31, (1ull << 31) - 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir / "big");
        fs::create_directories(dir / "big");
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            fs::path file = dir / "big" / ("f" + std::to_string(i));
            WriteFile(file, {});
            fs::resize_file(file, c.sizes[i]);
        }
        // The walk alone: ZipFolder refuses before it reports its first
        // progress, which comes before any file is compressed.
        sfxbuild::VectorSink sink;
        sfxbuild::FolderZipOptions options;
        options.progress = [](const sfxbuild::ZipProgress&) { throw sfxbuild::BuildError("compressing"); };
        std::string message;
        try {
            sfxbuild::ZipFolder(Path("big"), options, sink);
        } catch (const sfxbuild::BuildError& e) {
            message = e.what();
        }
        if (c.refused)
            EXPECT_NE(message.find("bytes of files, more than the 4294967295 (4 GiB) the program can count"),
                      std::string::npos)
                << message;
        else
            EXPECT_EQ(message, "compressing");
    }
    // From the command line: one line, at once, nothing left behind.
    fs::resize_file(dir / "big/f1", 5ull << 29);
    std::string messages;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(BuildWith({Path("big"), Path("out.exe")}, &messages), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(messages.find("sfx-build: the folder holds 4831838208 bytes of files"), std::string::npos) << messages;
    for (const auto& file : fs::directory_iterator(dir.path())) EXPECT_NE(file.path().extension(), ".partial");
}

TEST_F(BuilderInput, NamesThatWindowsTakesForOneAreRefusedNamingBoth) {
    const struct {
        const char* first;
        const char* second;
        const char* codePage;
        bool refused;
    } cases[] = {
        {"xt_CONNMARK.h", "xt_connmark.h", "1252", true},
        {"a.", "a", "1252", true},
        {"notes  ", "notes", "1252", true},
        {"Dir/x.txt", "dir./X.TXT", "1252", true},
        {"f", "F/g.txt", "1252", true},  // a file and a folder of one name
        {"F/g.txt", "f", "1252", true},
        {"same.txt", "same.txt", "1252", true},
        {"caf\xC9.txt", "caf\xE9.txt", "1252", true},  // É and é
        {"\xC0.txt", "\xE0.txt", "1251", true},        // Cyrillic А and а
        {"\xC1.txt", "\xE1.txt", "1253", true},        // Greek Α and α
        {"\xA3.txt", "\xB3.txt", "1250", true},        // Ł and ł
        // One file by the way there: a leading or doubled separator, "."
        // and ".." are resolved before a file is made.
        {"x.txt", "./x.txt", "1252", true},
        {"x.txt", "/x.txt", "1252", true},
        {"a/b.txt", "a//b.txt", "1252", true},
        {"x.txt", "a/../x.txt", "1252", true},
        {"a/b/c.txt", "a/ . /b\\c.txt", "1252", true},
        {"a/x", "a/b/../x/y", "1252", true},          // a file, then a folder of its name
        {"docs/", "DOCS/readme.txt", "1252", false},  // one folder
        {"a/../", "a/x.txt", "1252", false},
        {"a/b/x.txt", "a/x.txt", "1252", false},
        {"..a/x.txt", "a/x.txt", "1252", false},
        {"docs/a.txt", "Docs/b.txt", "1252", false},
        {"a.txt", "b.txt", "1252", false},
        {"a.b", "a", "1252", false},
        {"\xD7.txt", "\xF7.txt", "1252", false},  // × and ÷ are no pair
        {"\xDF.txt", "ss.txt", "1252", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " | " + c.second);
        auto entry = [](const std::string& name) { return HandEntry{name, name.back() == '/' ? Bytes() : Text("x")}; };
        WriteFile(dir / "names.zip", HandZip({entry(c.first), entry(c.second)}));
        std::string messages;
        int code = BuildWith({"--codepage", c.codePage, Path("names.zip"), Path("out.exe")}, &messages);
        if (!c.refused) {
            EXPECT_EQ(code, 0) << messages;
            continue;
        }
        EXPECT_EQ(code, 1);
        std::string line = "sfx-build: " + sfxbuild::QuoteEntry(c.first) + " and " + sfxbuild::QuoteEntry(c.second) +
                           " are one name on Windows";
        EXPECT_NE(messages.find(line), std::string::npos) << messages;
    }
    // A folder's names go through the same test.
    WriteFile(dir / "in/Readme.txt", Text("1"));
    WriteFile(dir / "in/README.TXT", Text("2"));
    std::string messages;
    EXPECT_EQ(BuildWith({Path("in"), Path("out.exe")}, &messages), 1);
    EXPECT_NE(messages.find("\"README.TXT\" and entry \"Readme.txt\" are one name on Windows"), std::string::npos)
        << messages;
}

TEST_F(BuilderInput, NamesKnownInUnicodeAreWrittenInTheCodePageAndListedRightByOtherTools) {
    const std::string cafe = "caf\xC3\xA9.txt", cafeCp437 = "caf\x82.txt", cafe1252 = "caf\xE9.txt";
    HandEntry withField{cafeCp437, Text("x")};
    withField.centralExtra = sfxbuild::UnicodePathField(cafeCp437, cafe);
    HandEntry stale{cafeCp437, Text("x")};  // a field whose CRC is not of this name is not taken
    stale.centralExtra = sfxbuild::UnicodePathField("other.txt", cafe);
    WriteFile(dir / "in" / cafe, Text("x"));
    const struct {
        const char* label;
        HandEntry entry;  // name empty: the folder in/
        std::vector<std::string> options;
        std::string written;  // the name the program reads
        const char* warning;
    } cases[] = {
        {"a folder", {}, {}, cafe1252, nullptr},
        {"marked UTF-8", {cafe, Text("x"), 0, ZIP_FLAG_UTF8}, {}, cafe1252, nullptr},
        {"a Unicode-path field", withField, {}, cafe1252, nullptr},
        {"marked UTF-8, streamed",
         {cafe, Text("x"), 0, ZIP_FLAG_UTF8 | ZIP_FLAG_DATA_DESCRIPTOR, HandEntry::kSigned},
         {},
         cafe1252,
         nullptr},
        {"a stale Unicode-path field", stale, {}, cafeCp437, nullptr},
        {"unmarked UTF-8",
         {cafe, Text("x")},
         {},
         cafe,
         "1 name is UTF-8 but not marked so; they are kept as code page 1252"},
        {"unmarked UTF-8 taken as such", {cafe, Text("x")}, {"--names-utf8"}, cafe1252, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.options;
        if (c.entry.name.empty()) {
            args.push_back(Path("in"));
        } else {
            WriteFile(dir / "in.zip", HandZip({c.entry}));
            args.push_back(Path("in.zip"));
        }
        args.push_back(Path("out.exe"));
        std::string messages;
        ASSERT_EQ(BuildWith(args, &messages), 0) << messages;
        if (c.warning)
            EXPECT_NE(messages.find(c.warning), std::string::npos) << messages;
        else
            EXPECT_EQ(messages.find("not marked"), std::string::npos) << messages;
        sfxbuild::FileSource built(Path("out.exe"));
        sfxbuild::ZipArchive archive = sfxbuild::ReadZip(built);
        ASSERT_EQ(archive.entries.size(), 1u);
        EXPECT_EQ(archive.entries[0].name, c.written);
        if (c.written != cafe1252) continue;
        // The Unicode name beside it: the same in both headers, so every tool
        // lists it and unzip finds nothing overlapping.
        EXPECT_EQ(archive.entries[0].localExtra, archive.entries[0].centralExtra);
        const char* listers[][2] = {{"unzip", "unzip -Z1"}, {"7zz", "7zz l -ba"}, {"bsdtar", "bsdtar -tf"}};
        for (const auto& lister : listers) {
            if (!HaveTool(lister[0])) continue;
            std::string listing;
            EXPECT_EQ(RunCapture(std::string("LC_ALL=C.UTF-8 ") + lister[1] + " " + Quote(dir / "out.exe"), listing),
                      0);
            EXPECT_NE(listing.find(cafe), std::string::npos) << lister[0] << ": " << listing;
        }
        if (HaveTool("unzip")) {
            std::string test;
            EXPECT_EQ(RunCapture("unzip -t " + Quote(dir / "out.exe"), test), 0) << test;
        }
    }
}

TEST_F(BuilderInput, ASelfExtractorOf4GiBOrMoreIsRefusedBeforeItIsWritten) {
    // One stored entry of nearly 4 GiB, its data a hole in a sparse file:
    // with the program before it, the file would pass 4 GiB.
    const uint32_t size = 0xFFFFF000u;
    const std::string name = "big.bin";
    Bytes head(ZIP_LOCAL_HEADER_SIZE), central(ZIP_CENTRAL_HEADER_SIZE), end(ZIP_END_RECORD_SIZE);
    ZipLocalHeader local{};
    local.versionNeeded = ZIP_VERSION_20;
    local.compressedSize = local.uncompressedSize = size;
    local.nameLength = uint16_t(name.size());
    ZipEncodeLocalHeader(head.data(), &local);
    head.insert(head.end(), name.begin(), name.end());
    ZipCentralHeader c{};
    c.versionMadeBy = c.versionNeeded = ZIP_VERSION_20;
    c.compressedSize = c.uncompressedSize = size;
    c.nameLength = uint16_t(name.size());
    ZipEncodeCentralHeader(central.data(), &c);
    central.insert(central.end(), name.begin(), name.end());
    ZipEndRecord e{};
    e.entriesOnDisk = e.totalEntries = 1;
    e.centralSize = uint32_t(central.size());
    e.centralOffset = uint32_t(head.size() + size);
    ZipEncodeEndRecord(end.data(), &e);
    WriteFile(dir / "big.zip", head);
    fs::resize_file(dir / "big.zip", head.size() + size);
    {
        std::ofstream tail(dir / "big.zip", std::ios::binary | std::ios::app);
        tail.write(reinterpret_cast<const char*>(central.data()), std::streamsize(central.size()));
        tail.write(reinterpret_cast<const char*>(end.data()), std::streamsize(end.size()));
    }
    std::string messages;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(BuildWith({Path("big.zip"), Path("out.exe")}, &messages), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "refused before writing";
    EXPECT_NE(messages.find("bytes, 4 GiB or more, which the program cannot read"), std::string::npos) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    for (const auto& file : fs::directory_iterator(dir.path())) EXPECT_NE(file.path().filename(), "out.exe.partial");
}

// Entries compressed with a method the program does not unpack are unpacked
// and compressed again with Deflate: the finished file passes the builder's
// own walk (every entry inflated, its CRC compared) and gives the same bytes
// to unzip.  Encrypted ones, and methods no library here decodes, are
// refused by name with the reason.
TEST_F(BuilderInput, EntriesOfOtherMethodsAreConvertedToDeflate) {
    for (const char* tool : {"7zz", "zip", "xz", "zstd"}) REQUIRE_PART(HaveTool(tool), tool);
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    WriteFile(dir / "src/text.txt", Text(text));
    Bytes binary(70000);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = uint8_t((i * i) >> 3);
    WriteFile(dir / "src/data.bin", binary);
    auto compressed = [&](const std::string& command) {
        EXPECT_EQ(RunShell(command + " < " + Quote(dir / "src/text.txt") + " > " + Quote(dir / "packed")), 0);
        return ReadFile(dir / "packed");
    };
    auto raw = [&](const char* name, uint16_t method, const Bytes& packed) {
        HandEntry e{name, Text(text), method};
        e.rawData = packed;
        return e;
    };
    const std::string src = "cd " + Quote(dir / "src") + " && ";
    ASSERT_EQ(RunShell(src + "7zz a -bso0 -tzip -mm=LZMA ../lzma.zip text.txt data.bin"), 0);
    ASSERT_EQ(RunShell(src + "zip -qX -Z bzip2 ../bzip2.zip text.txt data.bin"), 0);
    WriteFile(dir / "xz.zip", HandZip({raw("text.txt", 95, compressed("xz -c"))}));
    WriteFile(dir / "zstd.zip",
              HandZip({raw("text.txt", 93, compressed("zstd -q -c")), {"plain.txt", Text("kept as it is\n")}}));
    const struct {
        const char* zip;
        const char* line;
        std::vector<std::string> names;
    } rows[] = {
        {"lzma.zip", "converted 2 entries compressed with LZMA to Deflate", {"text.txt", "data.bin"}},
        {"bzip2.zip", "converted 2 entries compressed with bzip2 to Deflate", {"text.txt", "data.bin"}},
        {"xz.zip", "converted 1 entry compressed with xz to Deflate", {"text.txt"}},
        {"zstd.zip", "converted 1 entry compressed with Zstandard to Deflate", {"text.txt", "plain.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zip);
        std::string messages, listing;
        ASSERT_EQ(BuildWith({Path(row.zip), Path("out.exe")}, &messages), 0) << messages;
        EXPECT_NE(messages.find("sfx-build: " + std::string(row.line)), std::string::npos) << messages;
        ASSERT_EQ(Build({"--check", Path("out.exe")}, &messages), 0) << messages;
        for (const std::string& name : row.names) {
            Bytes expected = name == "data.bin" ? binary : name == "plain.txt" ? Text("kept as it is\n") : Text(text);
            RunShell("unzip -p " + Quote(dir / "out.exe") + " " + name + " > " + Quote(dir / "unzipped"));
            EXPECT_EQ(ReadFile(dir / "unzipped"), expected) << name;
        }
        ASSERT_EQ(Build({"--list", Path(row.zip)}, &listing), 0) << listing;
        EXPECT_NE(listing.find("text.txt  (compression method"), std::string::npos) << listing;
        fs::remove(dir / "out.exe");
    }

    // Damaged data, an encrypted entry and a method no library here decodes
    // are refused, and nothing is written.
    Bytes xz = compressed("xz -c");
    xz[xz.size() / 2] ^= 0x55;
    WriteFile(dir / "damaged.zip", HandZip({raw("text.txt", 95, xz)}));
    ASSERT_EQ(RunShell(src + "7zz a -bso0 -tzip -mm=LZMA -pSecret ../encrypted.zip text.txt"), 0);
    ASSERT_EQ(RunShell(src + "7zz a -bso0 -tzip -mm=Deflate64 ../deflate64.zip text.txt"), 0);
    const struct {
        const char* zip;
        const char* refusal;
    } refused[] = {
        {"damaged.zip", "entry \"text.txt\": compression method 95 (xz) cannot be converted to Deflate ("},
        {"encrypted.zip",
         "entry \"text.txt\": is encrypted and compressed with compression method 14 (LZMA), which "
         "the program does not unpack; an encrypted entry cannot be converted without its password"},
        {"deflate64.zip", "entry \"text.txt\": compression method 9 (Deflate64) cannot be converted to Deflate ("},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.zip);
        std::string messages;
        EXPECT_EQ(BuildWith({Path(r.zip), Path("out.exe")}, &messages), 1) << messages;
        EXPECT_NE(messages.find("sfx-build: " + std::string(r.refusal)), std::string::npos) << messages;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}
