/*
 * extract_run_test.cpp -- whole extraction runs through RunExtraction over
 * the host platform: archives made by real tools come out byte for byte and
 * time for time as Info-ZIP's unzip makes them, and every way a run can end
 * early leaves the expected message, code and files.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "support/double_byte.h"
#include "support/host_fixture.h"
#include "support/inflate_bit_writer.h"
#include "support/run_armed.h"
#include "support/zip_tools.h"

#include "cipher/zip_cipher.h"
#include "extract/archive_walk.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "base/sfx_config.h"
#include "ui/dialog_items.h"

using namespace sfxtest;
using ziptest::Entry;
using ziptest::Tree;
using ziptest::TreeFile;

namespace {

// Drives whole extraction runs through the host layer that HostFixture provides. Each test builds
// a ZIP with the ziptest helpers (Info-ZIP, Python's zipfile or the hand-made BuildZip), installs
// it with InstallProgram, may then set sfx fields, files or queued answers, and calls Run. It then
// checks the returned code, the message boxes, the files and their DOS times under the root, and
// the sfx and cipher globals afterwards. Loops over several archives reset program state (or the
// whole fixture) before each one, because a run leaves files, counters and events behind. Three
// parameterised suites list early endings, damaged Deflate entries and names that must never reach
// the disk.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // The seed is mixed into the starting state so each seed gives its own byte stream; the + 1
    // means seed 0 still starts from 1 rather than 0.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        // The state advances on every byte, text bytes included, so the noise depends on position
        // as well as on the seed; unsigned arithmetic wraps modulo 2^32.
        x = x * 1103515245u + 12345u;
        /* Half text, half noise: Deflate gets both kinds of block. */
        s[i] = (i / 4096) % 2 ? char(x >> 24) : char("the quick brown fox "[i % 20]);
    }
    // Alternating 4096-byte runs: bytes 0..4095 are text, 4096..8191 noise, and so on; e.g. i =
    // 5000 gives 5000 / 4096 = 1, odd, so a noise byte (the top byte of the state).
    return s;
}

// Bundles data with a DOS date and time so the extracted file's stamp can be compared exactly with
// what unzip sets.
TreeFile File(const std::string &data, int year, int month, int day, int h, int m, int s) {
    TreeFile f;
    f.data = data;
    f.dosDate = ziptest::DosDate(year, month, day);
    f.dosTime = ziptest::DosTime(h, m, s);
    return f;
}

/* A small tree with folders, an empty file, an empty folder and one file
 * large enough to cross the 64 KiB progress step. */
Tree SourceTree() {
    Tree t;
    t["a.txt"] = File("hello, world\r\n", 2001, 2, 3, 4, 5, 6);
    // Every time in this tree uses an even second (6, 58, 0, 2) because DOS time stores seconds in
    // two-second steps, so each stamp survives the round trip unchanged.
    t["empty.txt"] = File("", 1999, 12, 31, 23, 59, 58);
    t["docs/readme.txt"] = File(Pattern(5000, 1), 2010, 6, 15, 12, 30, 0);
    // 70000 bytes is more than 65536, so this file alone moves the meter by a step; 29 February
    // 2020 also checks that a leap day is stored and restored.
    t["docs/deep/big.bin"] = File(Pattern(70000, 2), 2020, 2, 29, 0, 0, 2);
    TreeFile folder;
    folder.folder = true;
    // A key ending in '/' with folder set stands for a directory entry with no file under it.
    t["emptydir/"] = folder;
    return t;
}

}  // namespace

// Fixture for whole runs: the archive is installed as the program and output lands under the
// unzip-to folder, where it is compared with Info-ZIP's own extraction.
class ExtractRunTest : public HostFixture {
protected:
    /* The program's output under C:\OUT compared with unzip's. */
    void ExpectSameAsUnzip(const std::string &zip, const std::string &password = "") {
        // unzip's result is taken as the reference, keyed by archive name with '/' separators.
        Tree reference = ziptest::UnzipReference(zip, password);
        // An empty reference would make every later check pass vacuously, so it ends the test
        // instead.
        ASSERT_FALSE(reference.empty());
        int files = 0;
        for (const auto &kv : reference) {
            // Builds the Windows path of each reference entry under kUnzipFolder, turning '/' into
            // '\\' so host calls see Windows separators.
            std::string win = std::string(kUnzipFolder) + "\\" + kv.first;
            for (char &c : win)
                if (c == '/') c = '\\';
            SCOPED_TRACE(win);
            // A folder only has to exist; it has no data or stamp to compare.
            if (kv.second.folder) {
                EXPECT_TRUE(host::IsFolder(win));
                continue;
            }
            // Only files are counted, matching sfx.fileCount, which leaves folders out.
            files++;
            EXPECT_EQ(host::ReadFile(win), kv.second.data);
            // Date and time are read back as DOS words so they compare bit for bit with the
            // archive's stamps.
            WORD date = 0, time = 0;
            ASSERT_TRUE(host::FileDosTime(win, &date, &time));
            EXPECT_EQ(date, kv.second.dosDate);
            EXPECT_EQ(time, kv.second.dosTime);
        }
        EXPECT_EQ(sfx.fileCount, files);
        /* Nothing but what unzip made. */
        EXPECT_EQ(OutTree().size(), reference.size());
    }
};

TEST_F(ExtractRunTest, ToolMadeArchivesComeOutAsUnzipMakesThem) {
    Tree tree = SourceTree();
    // Fields are name, data, ZIP method (0 stored, 8 Deflate) and a date and time; the empty entry
    // takes the helper's default stamp.
    std::vector<ziptest::PyEntry> py = {
        {"stored.txt", Pattern(3000, 3), 0, 2004, 5, 6, 7, 8, 10},
        {"sub/deflated.bin", Pattern(40000, 4), 8, 2015, 11, 30, 22, 10, 44},
        {"sub/empty.bin", "", 8},
    };
    struct Case {
        const char *label;
        std::function<std::string()> make;
        std::string password;
    } cases[] = {
        {"zip stored, comment", [&] { return ziptest::InfoZip(tree, "-0", "an archive comment"); }, ""},
        {"zip deflated", [&] { return ziptest::InfoZip(tree, "-9"); }, ""},
        {"zip encrypted", [&] { return ziptest::InfoZip(tree, "-e -P s3cret"); }, "s3cret"},
        {"python zipfile", [&] { return ziptest::PythonZip(py, "comment"); }, ""},
        {"data descriptors", [&] { return ziptest::WithDataDescriptors(ziptest::InfoZip(tree, "")); }, ""},
        {"data descriptors, stored", [&] { return ziptest::WithDataDescriptors(ziptest::PythonZip(py)); }, ""},
    };
    // Each case resets program state first, since the previous run leaves files under C:\OUT,
    // counters and the password pointer behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TearDownProgramState();
        SetUpProgramState();
        // The archive is made after the reset so any files the tool writes do not mix with the
        // previous case's output.
        std::string zip = c.make();
        InstallProgram(zip);
        if (!c.password.empty()) {
            // 81 bytes zero-filled by GPTR; CopyText is bounded to the same 81 so the password
            // always ends in a NUL.
            sfx.password = (char *)GlobalAlloc(GPTR, 81);
            CopyText(sfx.password, c.password.c_str(), 81);
        }
        EXPECT_EQ(Run(), 0);
        // On failure the first box text is printed, which names what the run complained about.
        EXPECT_TRUE(host::Boxes().empty()) << (host::Boxes().empty() ? "" : host::Boxes()[0].text);
        // A finished run must have closed its output file, cleared the extracting flag and put the
        // arrow cursor back.
        EXPECT_EQ(sfx.outputFile, 0);
        EXPECT_EQ(sfx.extracting, 0);
        EXPECT_EQ(host::CurrentCursor(), sfx.arrowCursor);
        ExpectSameAsUnzip(zip, c.password);
    }
}

TEST_F(ExtractRunTest, ReadsTheArchiveInBlocksAndWritesInLargePieces) {
    /* Each call into the file system is dear on Windows (a share, a stick,
     * a scanner): the records are taken out of large blocks of the archive,
     * and a file goes out in pieces of WRITE_SIZE, whatever its entries. */
    Tree tree;
    // 300 small files in six folders (i / 50 gives d0..d5), 700 to 4587 bytes (700 + 299 * 13),
    // each a different size.
    for (int i = 0; i < 300; i++)
        tree["d" + std::to_string(i / 50) + "/f" + std::to_string(i) + ".txt"] =
            File(Pattern(700 + i * 13, i), 2011, 1, 2, 3, 4, 6);
    // 5 * WRITE_SIZE + 100 bytes: five whole pieces and one of 100 bytes, six writes in all.
    tree["big.bin"] = File(Pattern(5 * WRITE_SIZE + 100, 9), 2011, 1, 2, 3, 4, 6);
    struct {
        const char *label, *options;
    } cases[] = {{"stored", "-0"}, {"deflated", "-6"}, {"data descriptors", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TearDownProgramState();
        SetUpProgramState();
        std::string zip = ziptest::InfoZip(tree, c.options);
        // The data-descriptor variant starts from Info-ZIP's default level and is then rewritten
        // to carry descriptors.
        if (std::string(c.label) == "data descriptors") zip = ziptest::WithDataDescriptors(zip);
        InstallProgram(zip);
        // File-call counters are read around Run alone, so installing the program is not counted.
        host::FileCallCounts before = host::FileCalls();
        ASSERT_EQ(Run(), 0);
        host::FileCallCounts after = host::FileCalls();
        ExpectSameAsUnzip(zip);
        // Ceiling division: an archive of two blocks and one byte needs three block reads; two
        // more reads are allowed on top.
        size_t blocks = (zip.size() + ARCHIVE_BLOCK_SIZE - 1) / ARCHIVE_BLOCK_SIZE;
        EXPECT_LE(after.reads - before.reads, blocks + 2) << zip.size() << " bytes";
        EXPECT_LE(after.seeks - before.seeks, 2u);
        // Each of the 300 small files goes out in a single write, big.bin in six, for every method
        // and layout.
        EXPECT_EQ(after.writes - before.writes, 300u + 6u); /* one a small file, six for big.bin */
    }
}

TEST_F(ExtractRunTest, SecondRunStartsAgainAtTheFirstRecord) {
    std::string zip = ziptest::BuildZip({{"one.txt", "first"}, {"two.txt", Pattern(9000, 5), 8}});
    InstallProgram(zip);
    ASSERT_EQ(Run(), 0);
    // The first run's file is changed on disk so the second run can be seen to write it again.
    host::WriteFile("C:\\OUT\\one.txt", "changed");
    ASSERT_EQ(Run(), 0);
    // Finding "first" again shows the second run walked the archive from its first record and
    // overwrote the change.
    EXPECT_EQ(host::ReadFile("C:\\OUT\\one.txt"), "first");
    // Two and not four: the file count starts again at zero for each run.
    EXPECT_EQ(sfx.fileCount, 2);
}

TEST_F(ExtractRunTest, ProgressCountsEveryByteWritten) {
    /* A file's last partial chunk counts too: the count ends at the
     * archive's total, and a tree of files smaller than a chunk moves the
     * meter (it stood at 0 for the whole run when only whole chunks
     * counted). */
    for (size_t size : {4096u, 4097u, 5000u, 2047u, 0u}) {
        SCOPED_TRACE(size);
        TearDownProgramState();
        SetUpProgramState();
        InstallProgram(ziptest::BuildZip({{"f.bin", Pattern(size, 6)}}));
        ASSERT_EQ(Run(), 0);
        // After a lone file the count equals its size exactly, including the last partial piece.
        EXPECT_EQ(sfx.bytesDone, size);
        EXPECT_EQ(host::ReadFile("C:\\OUT\\f.bin"), Pattern(size, 6));
    }
    TearDownProgramState();
    SetUpProgramState();
    std::vector<Entry> small;
    // 100 Deflate files of 1000 bytes each, 100,000 bytes in all, none of them a whole 64 KiB.
    for (int i = 0; i < 100; i++) small.push_back({"s" + std::to_string(i) + ".txt", Pattern(1000, i), 8});
    InstallProgram(ziptest::BuildZip(small));
    // With meterShown set the run sends the meter its position; ClearEvents drops events from
    // installation so only the run's remain.
    sfx.meterShown = 1;
    host::ClearEvents();
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(sfx.bytesDone, 100000u);
    std::vector<host::Event> positions = host::EventsNamed("SendDlgItemMessageA");
    // 65 files make 65,000 bytes, short of 65,536; the 66th brings 66,000 and crosses the one step
    // there is.
    ASSERT_EQ(positions.size(), 1u); /* one step of 64 KiB in 100,000 bytes */
    EXPECT_EQ(positions[0].wParam, 66u); /* after the 66th file: 66,000 of 100,000 bytes */
}

TEST_F(ExtractRunTest, StatusLineNamesTheEntryBeingUnzipped) {
    InstallProgram(ziptest::BuildZip({{"docs/notes.txt", "x"}, {"empty.txt", ""}}));
    ASSERT_EQ(Run(), 0);
    /* An entry without data shows nothing. */
    std::vector<host::Event> shown = host::EventsNamed("SetDlgItemTextA");
    // Only one status text: empty.txt has no data and so changes nothing.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].item, IDC_STATUS);
    // The status names the file part only; the folder "docs/" is left out.
    EXPECT_EQ(shown[0].text, "Unzipping notes.txt");
}

/* ---- every way a run ends early, and what it leaves ------------------------ */

namespace {

// n bytes of 'n' ending in ".txt", e.g. Name(8) is "nnnn.txt"; n must be at least 4, or the
// replace position wraps and replace throws.
std::string Name(size_t n) {
    std::string s(n, 'n');
    s.replace(n - 4, 4, ".txt");
    return s;
}

/* The local records of `zip` without its central directory and end record. */
std::string LocalPart(const std::string &zip) {
    // Cuts at the first central-header signature, so entry data must not contain those four bytes;
    // with no such signature npos keeps the whole string.
    size_t central = zip.find(std::string("PK\x01\x02", 4));
    return zip.substr(0, central);
}

// The read-error text for the program file with the host error code after it in angle brackets,
// e.g. " <9>".
std::string ReadErrorText(int code) { return Format(STR_READ_ERROR, kSelfPath) + " <" + std::to_string(code) + ">"; }

// One scripted run: the archive to install, a hook run before Run, and what must come out of it.
struct RunCase {
    const char *label;
    std::function<std::string()> archive;
    std::function<void()> before; /* settings and script before the run */
    int code;
    std::function<std::vector<std::string>()> boxes; /* the texts shown, in order */
    std::vector<std::string> tree;                   /* everything under the root afterwards */
    std::function<void()> check;                     /* further checks, may be empty */
};
/* The label names a case in listings (instead of its bytes). */
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.label; }

// The root when nothing was extracted: drive C, its SFX folder and the program file; C/OUT missing
// means the unzip-to folder was never made.
const std::vector<std::string> kProgramOnly = {"C", "C/SFX", "C/SFX/SETUP.EXE"};

// Sorted because the comparison is of whole vectors, so order matters.
std::vector<std::string> With(std::vector<std::string> extra) {
    std::vector<std::string> t = kProgramOnly;
    t.insert(t.end(), extra.begin(), extra.end());
    std::sort(t.begin(), t.end());
    return t;
}

std::vector<std::string> NoBoxes() { return {}; }

// Same 81-byte zero-filled buffer as in the tool-made test, so the run finds a NUL-terminated
// password.
void SetPassword(const char *password) {
    sfx.password = (char *)GlobalAlloc(GPTR, 81);
    CopyText(sfx.password, password, 81);
}

const std::string kBig = Pattern(5000, 7);

std::vector<RunCase> RunCases() {
    return {
        {"a bad signature after the first entry",
         [] {
             // a.txt is complete and stays; the four bytes after it are no record signature, so
             // the run stops on an invalid header.
             return LocalPart(ziptest::BuildZip({{"a.txt", "A"}})) + "JUNK";
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{PackedString(STR_INVALID_HEADER)}; },
         With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"a spanning signature in a one-piece archive",
         [] {
             // A data-descriptor/spanning signature in place of a second record is refused as a
             // header.
             return LocalPart(ziptest::BuildZip({{"a.txt", "A"}})) + std::string("PK\x07\x08", 4);
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{PackedString(STR_INVALID_HEADER)}; },
         With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"a spanning marker before the first entry is passed over",
         [] {
             // The marker before the first record is skipped and the archive extracts as if it
             // were absent.
             return "PK00" + ziptest::BuildZip({{"a.txt", "A"}});
         },
         nullptr, 0, NoBoxes, With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"an archive cut before its end record",
         [] {
             // a.txt comes out before the missing end record is found, so it stays while the run
             // ends with read error 9.
             return LocalPart(ziptest::BuildZip({{"a.txt", "A"}}));
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{ReadErrorText(9)}; },
         With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"a name of 200 bytes",
         [] {
             // 200 bytes is the longest name accepted; Name(201) in the next case is refused.
             return ziptest::BuildZip({{Name(200), "A"}});
         },
         nullptr, 0, NoBoxes, With({"C/OUT", "C/OUT/" + Name(200)}), nullptr},
        {"a name of 201 bytes",
         [] {
             // The long name is refused after a.txt has already come out, which stays.
             return ziptest::BuildZip({{"a.txt", "A"}, {Name(201), "A"}});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{PackedString(STR_NAME_TOO_LONG)}; },
         With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"no password",
         [] {
             // -D keeps directory entries out, yet the folder d is made before the missing
             // password stops the run, and the file never is.
             return ziptest::InfoZip({{"d/secret.txt", File("x", 2001, 1, 1, 0, 0, 0)}}, "-e -P pw -D");
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{PackedString(STR_NO_PASSWORD)}; },
         With({"C/OUT", "C/OUT/d"}), nullptr},
        {"a wrong password",
         [] {
             // The wrong password is found before the file is created, so only C:\OUT exists.
             Entry e{"secret.txt", "text"};
             e.password = "right";
             return ziptest::BuildZip({e});
         },
         [] { SetPassword("wrong"); }, FATAL_ERROR,
         [] { return std::vector<std::string>{PackedString(STR_WRONG_PASSWORD)}; }, With({"C/OUT"}), nullptr},
        {"an encrypted entry shorter than its encryption header",
         [] {
             Entry e{"short.txt", "text"};
             e.password = "right";
             // Five bytes is less than the 12-byte encryption header of traditional ZIP
             // encryption, so reading it fails with read error 14 and no file is made.
             e.compressedSize = 5;
             return ziptest::BuildZip({e});
         },
         [] { SetPassword("right"); }, FATAL_ERROR, [] { return std::vector<std::string>{ReadErrorText(14)}; },
         With({"C/OUT"}), nullptr},
        {"a bad CRC",
         [] {
             // A bad CRC is found only after the data has been written; the file is removed and
             // later.txt is never reached.
             Entry e{"bad.txt", kBig, 8};
             e.badCrc = true;
             return ziptest::BuildZip({e, {"later.txt", "L"}});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{Format(STR_DAMAGED_ENTRY, "C:\\OUT\\bad.txt")}; },
         With({"C/OUT"}), nullptr},
        {"a Deflate stream that unpacks far past its stated size",
         [] {
             /* A megabyte from a kilobyte of input: the first write would
              * pass the stated 5000 bytes, so nothing is written. */
             Entry e{"bomb.bin", kBig, 8};
             // The stated sizes stay those of kBig (5000 bytes) while the data inflates to 1 MiB
             // of 'x'.
             e.rawData = ziptest::RawDeflate(std::string(1 << 20, 'x'));
             return ziptest::BuildZip({e, {"later.txt", "L"}});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{Format(STR_DAMAGED_ENTRY, "C:\\OUT\\bomb.bin")}; },
         With({"C/OUT"}), nullptr},
        {"stored data one byte longer than its stated size",
         [] {
             // The stated size is 4097 but the stored data has 4098 bytes, one more than promised.
             Entry e{"long.bin", kBig.substr(0, 4097)};
             e.rawData = kBig.substr(0, 4098);
             return ziptest::BuildZip({e});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{Format(STR_DAMAGED_ENTRY, "C:\\OUT\\long.bin")}; },
         With({"C/OUT"}), nullptr},
        {"data that runs past the end of the file",
         [] {
             Entry e{"past.bin", kBig, 8};
             // The stated compressed size runs far past the end of the program file; read error 2,
             // and the partial file is removed.
             e.compressedSize = 0x7FFFFFF0;
             return ziptest::BuildZip({e});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{ReadErrorText(2)}; }, With({"C/OUT"}),
         nullptr}, /* the file the read error cut short is removed */
        {"a name that runs past the end of the file",
         [] {
             // 30 bytes of fixed local header plus 5 of the 15-byte name: reading the name fails
             // with read error 1 before even C:\OUT is made.
             return ziptest::BuildZip({{"a-long-name.txt", "A"}}).substr(0, 30 + 5);
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{ReadErrorText(1)}; }, kProgramOnly, nullptr},
        {"data that ends exactly at its stated size after whole chunks",
         [] {
             // The Deflate output ends exactly on the stated 4096 bytes; the file matches and
             // later.txt still comes out.
             return ziptest::BuildZip({{"whole.bin", kBig.substr(0, 4096), 8}, {"later.txt", "L"}});
         },
         nullptr, 0, NoBoxes, With({"C/OUT", "C/OUT/later.txt", "C/OUT/whole.bin"}),
         [] { EXPECT_EQ(host::ReadFile("C:\\OUT\\whole.bin"), kBig.substr(0, 4096)); }},
        {"an unsupported method is refused before anything is made",
         [] {
             // Method 12 is refused before d is created and after a.txt is already out.
             return ziptest::BuildZip({{"a.txt", "A"}, {"d/m.txt", "data", 12}});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{PackedString(STR_UNSUPPORTED_METHOD)}; },
         With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"an unsupported method leaves an existing file whole",
         [] {
             // The refusal comes before the existing file is opened, so "precious" is untouched.
             return ziptest::BuildZip({{"m.txt", "data", 12}});
         },
         [] { host::WriteFile("C:\\OUT\\m.txt", "precious"); }, FATAL_ERROR,
         [] { return std::vector<std::string>{PackedString(STR_UNSUPPORTED_METHOD)}; }, With({"C/OUT", "C/OUT/m.txt"}),
         [] { EXPECT_EQ(host::ReadFile("C:\\OUT\\m.txt"), "precious"); }},
        {"an encrypted entry of nothing but its header has no data to decode",
         [] {
             // With an empty method-12 entry the data is just the encryption header; no decoding
             // is needed and an empty m.txt results.
             Entry e{"m.txt", "", 12};
             e.password = "pw";
             return ziptest::BuildZip({e});
         },
         [] { SetPassword("pw"); }, 0, NoBoxes, With({"C/OUT", "C/OUT/m.txt"}), nullptr},
        {"an empty name is refused before anything is made",
         [] {
             // An empty name is refused before the unzip-to folder exists, so the root holds only
             // the program.
             return ziptest::BuildZip({{"", "x"}});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{PackedString(STR_INVALID_HEADER)}; }, kProgramOnly,
         nullptr},
        {"a name that starts with a NUL byte is refused before anything is made",
         [] {
             // The length 6 keeps the leading NUL in the std::string; a C string would end at it.
             return ziptest::BuildZip({{"a.txt", "A"}, {std::string("\0x.txt", 6), "x"}});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{PackedString(STR_INVALID_HEADER)}; },
         With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"a name no file can have is refused before anything is made",
         [] {
             // '?' cannot appear in a Windows file name; the message shows the name as stored, and
             // d is never made.
             return ziptest::BuildZip({{"a.txt", "A"}, {"d/what?.txt", "x"}});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{Format(STR_CANT_CREATE, "d/what?.txt")}; },
         With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"an unsupported method without data is an empty file",
         [] {
             // Without data no method has to be applied, so an unknown method still gives an empty
             // file.
             return ziptest::BuildZip({{"m.txt", "", 12}});
         },
         nullptr, 0, NoBoxes, With({"C/OUT", "C/OUT/m.txt"}), nullptr},
        {"overwrite: Yes",
         [] {
             return ziptest::BuildZip({{"a.txt", "new"}, {"b.txt", "B"}});
         },
         [] {
             // overwriteAll = 0 makes the run ask before replacing; the queued answer replies to
             // that box.
             sfx.overwriteAll = 0;
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::QueueAnswer(IDYES);
         },
         0, [] { return std::vector<std::string>{Format(STR_FILE_EXISTS, "C:\\OUT\\a.txt")}; },
         With({"C/OUT", "C/OUT/a.txt", "C/OUT/b.txt"}), [] { EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "new"); }},
        {"overwrite: No skips the entry's data",
         [] {
             // a.txt is big and Deflate-compressed, so skipping it must pass over real data to
             // find b.txt's record.
             return ziptest::BuildZip({{"a.txt", kBig, 8}, {"b.txt", "B"}});
         },
         [] {
             sfx.overwriteAll = 0;
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::QueueAnswer(IDNO);
         },
         0, [] { return std::vector<std::string>{Format(STR_FILE_EXISTS, "C:\\OUT\\a.txt")}; },
         With({"C/OUT", "C/OUT/a.txt", "C/OUT/b.txt"}),
         [] {
             EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "old");
             // Only b.txt counts: a refused file is not counted.
             EXPECT_EQ(sfx.fileCount, 1);
         }},
        {"overwrite: Cancel",
         [] {
             // Cancel ends the run with FATAL_CANCEL before b.txt, leaving the old a.txt.
             return ziptest::BuildZip({{"a.txt", "new"}, {"b.txt", "B"}});
         },
         [] {
             sfx.overwriteAll = 0;
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::QueueAnswer(IDCANCEL);
         },
         FATAL_CANCEL, [] { return std::vector<std::string>{Format(STR_FILE_EXISTS, "C:\\OUT\\a.txt")}; },
         With({"C/OUT", "C/OUT/a.txt"}), [] { EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "old"); }},
        {"overwrite: No, with a size that runs past the end",
         [] {
             Entry e{"a.txt", "new"};
             // No makes the run skip the stated size, which runs past the end: the question is
             // asked, then read error 9.
             e.compressedSize = 0xFFFFFF00u;
             return ziptest::BuildZip({e});
         },
         [] {
             sfx.overwriteAll = 0;
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::QueueAnswer(IDNO);
         },
         FATAL_ERROR,
         [] {
             return std::vector<std::string>{Format(STR_FILE_EXISTS, "C:\\OUT\\a.txt"), ReadErrorText(9)};
         },
         With({"C/OUT", "C/OUT/a.txt"}), nullptr},
        {"a directory entry with data has it skipped",
         [] {
             Entry d{"docs/", "", 0};
             // A directory with two bytes of data: they are skipped, docs/a.txt is found behind
             // them, and only one file counts.
             d.rawData = "zz";
             d.uncompressedSize = 0;
             return ziptest::BuildZip({d, {"docs/a.txt", "A"}});
         },
         nullptr, 0, NoBoxes, With({"C/OUT", "C/OUT/docs", "C/OUT/docs/a.txt"}), [] { EXPECT_EQ(sfx.fileCount, 1); }},
        {"a directory entry whose size covers the next entry",
         [] {
             /* Skipping its "data" passes over b.txt's whole local record. */
             Entry d{"d/", ""};
             // The stated size equals b.txt's whole local record, so skipping the directory's
             // "data" lands on c.txt's record.
             d.compressedSize = int64_t(LocalPart(ziptest::BuildZip({{"b.txt", "B"}})).size());
             d.uncompressedSize = 0;
             // b.txt is never made; c.txt comes out, and then the run ends with STR_DAMAGED.
             return ziptest::BuildZip({d, {"b.txt", "B"}, {"c.txt", "C"}});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{PackedString(STR_DAMAGED)}; },
         With({"C/OUT", "C/OUT/c.txt", "C/OUT/d"}), nullptr},
        {"a stream that ends before its stored size",
         [] {
             Entry e{"short.bin", kBig, 8};
             // Eight bytes follow the stream's real end inside the stated size; next.txt still
             // comes out, so the walk moves on past them.
             e.rawData = ziptest::RawDeflate(kBig) + "JUNKJUNK";
             return ziptest::BuildZip({e, {"next.txt", "N"}});
         },
         nullptr, 0, NoBoxes, With({"C/OUT", "C/OUT/next.txt", "C/OUT/short.bin"}), nullptr},
        {"a directory entry whose size would seek backwards",
         [] {
             Entry d{"d/", ""};
             /* As a signed seek this is -32: back onto this very header, for ever. */
             d.compressedSize = 0xFFFFFFE0u;
             d.uncompressedSize = 0;
             return ziptest::BuildZip({d});
         },
         nullptr, FATAL_ERROR, [] { return std::vector<std::string>{ReadErrorText(9)}; }, With({"C/OUT", "C/OUT/d"}),
         nullptr},
        {"overwrite on: a read-only, hidden, system file is replaced",
         [] {
             // overwriteAll keeps its setup value here, so no question is asked even for a
             // protected file.
             return ziptest::BuildZip({{"a.txt", "new"}, {"b.txt", "B"}});
         },
         [] {
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::SetFileAttributes("C:\\OUT\\a.txt",
                                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
         },
         0, NoBoxes, With({"C/OUT", "C/OUT/a.txt", "C/OUT/b.txt"}),
         [] {
             EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "new");
             // The protective attributes are gone: the new file has the archive attribute only.
             EXPECT_EQ(GetFileAttributesA("C:\\OUT\\a.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
         }},
        {"overwrite: Yes replaces a read-only file",
         [] {
             return ziptest::BuildZip({{"a.txt", "new"}, {"b.txt", "B"}});
         },
         [] {
             sfx.overwriteAll = 0;
             host::WriteFile("C:\\OUT\\a.txt", "old");
             // Read-only alone: Yes must still replace the file.
             host::SetFileAttributes("C:\\OUT\\a.txt", FILE_ATTRIBUTE_READONLY);
             host::QueueAnswer(IDYES);
         },
         0, [] { return std::vector<std::string>{Format(STR_FILE_EXISTS, "C:\\OUT\\a.txt")}; },
         With({"C/OUT", "C/OUT/a.txt", "C/OUT/b.txt"}), [] { EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "new"); }},
        {"overwrite: Yes replaces a hidden file",
         [] {
             return ziptest::BuildZip({{"a.txt", "new"}});
         },
         [] {
             sfx.overwriteAll = 0;
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::SetFileAttributes("C:\\OUT\\a.txt", FILE_ATTRIBUTE_HIDDEN);
             host::QueueAnswer(IDYES);
         },
         0, [] { return std::vector<std::string>{Format(STR_FILE_EXISTS, "C:\\OUT\\a.txt")}; },
         With({"C/OUT", "C/OUT/a.txt"}), [] { EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "new"); }},
        {"overwrite: No keeps a read-only file as it is",
         [] {
             return ziptest::BuildZip({{"a.txt", "new"}});
         },
         [] {
             sfx.overwriteAll = 0;
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::SetFileAttributes("C:\\OUT\\a.txt", FILE_ATTRIBUTE_READONLY);
             host::QueueAnswer(IDNO);
         },
         0, [] { return std::vector<std::string>{Format(STR_FILE_EXISTS, "C:\\OUT\\a.txt")}; },
         With({"C/OUT", "C/OUT/a.txt"}),
         [] {
             EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "old");
             // With No the file and its read-only attribute are left as they were.
             EXPECT_EQ(GetFileAttributesA("C:\\OUT\\a.txt"), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
         }},
        {"a read-only file another program holds is named",
         [] {
             return ziptest::BuildZip({{"a.txt", "new"}});
         },
         [] {
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::SetFileAttributes("C:\\OUT\\a.txt", FILE_ATTRIBUTE_READONLY);
             // The host refuses to create this path, so the run names the file it could not make
             // and the old data stays.
             host::ForbidCreate("C:\\OUT\\a.txt");
         },
         FATAL_ERROR, [] { return std::vector<std::string>{Format(STR_CANT_CREATE, "C:\\OUT\\a.txt")}; },
         With({"C/OUT", "C/OUT/a.txt"}), [] { EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "old"); }},
        {"an invalid drive",
         [] {
             return ziptest::BuildZip({{"a.txt", "A"}});
         },
         [] { CopyText(sfx.unzipFolder, "Q:\\OUT", PATH_BUFFER_SIZE); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_INVALID_DRIVE, "Q")}; }, kProgramOnly, nullptr},
        {"a folder that cannot be made",
         [] {
             return ziptest::BuildZip({{"docs/a.txt", "A"}});
         },
         [] { host::ForbidCreate("C:\\OUT\\docs"); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_COULD_NOT_CREATE, "C:\\OUT\\docs")}; }, With({"C/OUT"}),
         nullptr},
        {"an output file that cannot be made",
         [] {
             return ziptest::BuildZip({{"a.txt", "A"}});
         },
         [] { host::ForbidCreate("C:\\OUT\\a.txt"); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_CANT_CREATE, "C:\\OUT\\a.txt")}; }, With({"C/OUT"}), nullptr},
        {"a file in the way of a folder",
         [] {
             return ziptest::BuildZip({{"docs/a.txt", "A"}});
         },
         [] { host::WriteFile("C:\\OUT\\docs", "a file"); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_CANT_CREATE, "C:\\OUT\\docs\\a.txt")}; },
         With({"C/OUT", "C/OUT/docs"}), nullptr},
        {"a failing write",
         [] {
             return ziptest::BuildZip({{"full.bin", kBig}});
         },
         [] { host::SetDiskFull(3000); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_WRITE_ERROR, "C:\\OUT\\full.bin")}; }, With({"C/OUT"}),
         nullptr}, /* what was written is removed */
        {"a click, then Yes to the abort question",
         [] {
             // Three WRITE_SIZE pieces give the run more than one write during which the click can
             // be seen.
             return ziptest::BuildZip({{"big.bin", Pattern(3 * WRITE_SIZE, 8)}});
         },
         [] {
             // A mouse click on the main window is followed by the abort question; Yes ends the
             // run with FATAL_ABORT.
             host::PostInput(sfx.mainWindow, WM_LBUTTONDOWN);
             host::QueueAnswer(IDYES);
         },
         FATAL_ABORT, [] { return std::vector<std::string>{PackedString(STR_ABORT_QUESTION)}; },
         With({"C/OUT"}), /* the file cut short by the abort is removed */
         [] {
             // One handle left open, the program file, shows the output file was closed before it
             // was removed.
             EXPECT_EQ(host::OpenHandles(), 1); /* only the program file */
         }},
        {"a key press on a control, then No",
         [] {
             return ziptest::BuildZip({{"big.bin", kBig}});
         },
         [] {
             // A key press on one of the dialog's controls asks the same question; No lets the run
             // finish big.bin whole.
             host::PostInput(host::ItemWindow(sfx.mainWindow, 1), WM_KEYDOWN, 'A');
             host::QueueAnswer(IDNO);
         },
         0, [] { return std::vector<std::string>{PackedString(STR_ABORT_QUESTION)}; }, With({"C/OUT", "C/OUT/big.bin"}),
         [] { EXPECT_EQ(host::ReadFile("C:\\OUT\\big.bin"), kBig); }},
        {"a path that would be too long",
         [] {
             return ziptest::BuildZip({{"a.txt", "A"}, {Name(170), "A"}});
         },
         [] { CopyText(sfx.unzipFolder, ("C:\\" + std::string(92, 'f')).c_str(), PATH_BUFFER_SIZE); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_PATH_TOO_LONG, Name(170).c_str())}; },
         With({"C/" + std::string(92, 'f'), "C/" + std::string(92, 'f') + "/a.txt"}), nullptr},
        {"a directory path that would be too long",
         [] {
             return ziptest::BuildZip({{std::string(170, 'd') + "/", ""}});
         },
         [] { CopyText(sfx.unzipFolder, ("C:\\" + std::string(92, 'f')).c_str(), PATH_BUFFER_SIZE); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_PATH_TOO_LONG, (std::string(170, 'd') + "/").c_str())}; },
         kProgramOnly, nullptr},
        {"a path of 260 characters, which Windows refuses",
         [] {
             return ziptest::BuildZip({{Name(168), "A"}});
         },
         [] { CopyText(sfx.unzipFolder, ("C:\\" + std::string(88, 'f')).c_str(), PATH_BUFFER_SIZE); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_PATH_TOO_LONG, Name(168).c_str())}; }, kProgramOnly, nullptr},
        {"a path of 259 characters",
         [] {
             return ziptest::BuildZip({{Name(167), "A"}});
         },
         [] { CopyText(sfx.unzipFolder, ("C:\\" + std::string(88, 'f')).c_str(), PATH_BUFFER_SIZE); }, 0, NoBoxes,
         With({"C/" + std::string(88, 'f'), "C/" + std::string(88, 'f') + "/" + Name(167)}), nullptr},
        {"a folder of 248 characters on the way, which Windows refuses",
         [] {
             return ziptest::BuildZip({{std::string(156, 'd') + "/x.txt", "A"}});
         },
         [] { CopyText(sfx.unzipFolder, ("C:\\" + std::string(88, 'f')).c_str(), PATH_BUFFER_SIZE); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_PATH_TOO_LONG, (std::string(156, 'd') + "/x.txt").c_str())}; },
         With({"C/" + std::string(88, 'f')}), nullptr},
        {"a directory entry of 248 characters",
         [] {
             return ziptest::BuildZip({{std::string(156, 'd') + "/", ""}});
         },
         [] { CopyText(sfx.unzipFolder, ("C:\\" + std::string(88, 'f')).c_str(), PATH_BUFFER_SIZE); }, FATAL_ERROR,
         [] { return std::vector<std::string>{Format(STR_PATH_TOO_LONG, (std::string(156, 'd') + "/").c_str())}; },
         With({"C/" + std::string(88, 'f')}), nullptr},
        {"a folder of 247 characters",
         [] {
             return ziptest::BuildZip({{std::string(155, 'd') + "/x.txt", "A"}});
         },
         [] { CopyText(sfx.unzipFolder, ("C:\\" + std::string(88, 'f')).c_str(), PATH_BUFFER_SIZE); }, 0, NoBoxes,
         With({"C/" + std::string(88, 'f'), "C/" + std::string(88, 'f') + "/" + std::string(155, 'd'),
               "C/" + std::string(88, 'f') + "/" + std::string(155, 'd') + "/x.txt"}),
         nullptr},
        {"a name that climbs and comes back stays inside",
         [] {
             // "a/../b.txt" resolves to b.txt at the top, yet folder a is still made on the way;
             // "c/./d.txt" becomes c/d.txt.
             return ziptest::BuildZip({{"a/../b.txt", "B"}, {"c/./d.txt", "D"}});
         },
         nullptr, 0, NoBoxes, With({"C/OUT", "C/OUT/a", "C/OUT/b.txt", "C/OUT/c", "C/OUT/c/d.txt"}), nullptr},
        {"a doubled separator",
         [] {
             // Doubled separators collapse: a//b.txt goes to a/b.txt and /c// is the folder c
             // inside C:\OUT.
             return ziptest::BuildZip({{"a//b.txt", "B"}, {"/c//", ""}});
         },
         nullptr, 0, NoBoxes, With({"C/OUT", "C/OUT/a", "C/OUT/a/b.txt", "C/OUT/c"}), nullptr},
    };
}

}  // namespace

class RunEndsTest : public HostFixture, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunEndsTest, MessageCodeAndWhatStaysOnDisk) {
    const RunCase &c = GetParam();
    InstallProgram(c.archive());
    // The hook runs after installation and before Run, so its files, settings and queued answers
    // are in place when the run starts.
    if (c.before) c.before();
    EXPECT_EQ(Run(), c.code);
    EXPECT_EQ(BoxTexts(), c.boxes());
    // Every box must carry the program's caption and be owned by the main window.
    for (const host::MessageBoxRecord &b : host::Boxes()) {
        EXPECT_EQ(b.caption, SFX_CAPTION);
        EXPECT_EQ(b.owner, sfx.mainWindow);
        // The low four bits are the button set; any box that asks something must have been
        // answered by a queued answer rather than left unscripted.
        if ((b.type & 0xF) != MB_OK) EXPECT_FALSE(b.unscripted) << b.text;
    }
    EXPECT_EQ(RootTree(), c.tree);
    // However the run ended, output is closed, the extracting flag cleared and the arrow cursor
    // back.
    EXPECT_EQ(sfx.outputFile, 0);
    EXPECT_EQ(sfx.extracting, 0);
    EXPECT_EQ(host::CurrentCursor(), sfx.arrowCursor);
    /* The keys hold what the password made of them: wiped after every run. */
    EXPECT_EQ(cipher.key0 | cipher.key1 | cipher.key2, 0u);
    // Case-specific checks run last, after the shared ones.
    if (c.check) c.check();
}

std::string CaseName(const ::testing::TestParamInfo<RunCase> &info) {
    std::string name;
    // Test names must be identifiers, so each non-alphanumeric becomes '_', e.g. "overwrite: Yes"
    // gives "overwrite__Yes"; the unsigned char cast keeps isalnum defined for bytes above 127.
    for (const char *p = info.param.label; *p; p++) name += isalnum((unsigned char)*p) ? *p : '_';
    return name;
}

// RunCases is called once here, when the suite is registered.
INSTANTIATE_TEST_SUITE_P(Cases, RunEndsTest, ::testing::ValuesIn(RunCases()), CaseName);

/* ---- an entry whose data is damaged ------------------------------------------ */

/* Each kind of damage a Deflate entry can show, in an entry big enough that
 * a part of it reaches the disk before the damage is met (the decoder
 * passes its output on 32 KiB at a time).  Whatever the kind, the box names
 * the entry, what was written of it is removed, the entry before it stays
 * and the one after it is never reached. */
struct DamageCase {
    const char *label;
    std::function<Entry()> entry;
};
void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.label; }

// 100,000 bytes, several times the 32 KiB the decoder passes on at once.
const std::string kLarge = Pattern(100000, 11);

/* A stored block of 40000 bytes of kLarge (not the last), then `rest`
 * written by the caller: the damage comes after 32 KiB have been flushed. */
Entry DeflateWithTail(const std::function<void(inflate_test::BitWriter &)> &rest) {
    inflate_test::BitWriter w;
    // A stored, non-final block of the first 40000 bytes; at least 32 KiB of them is passed on and
    // written before the tail is read.
    w.Stored(false, inflate_test::Bytes(kLarge.begin(), kLarge.begin() + 40000));
    rest(w);
    const inflate_test::Bytes &bytes = w.Data();
    // The stated data is 40010 bytes, the 40000 stored ones and ten more that the damaged tail
    // never yields correctly.
    Entry e{"damaged.bin", kLarge.substr(0, 40010), 8};
    e.rawData = std::string(bytes.begin(), bytes.end());
    return e;
}

std::vector<DamageCase> DamageCases() {
    return {
        {"a bit pattern no code uses",
         [] {
             // A final fixed-Huffman block with one literal and then symbol 286, which RFC 1951
             // reserves and no valid stream uses.
             return DeflateWithTail(
                 [](inflate_test::BitWriter &w) { w.Header(true, 1).FixedSymbol('a').FixedSymbol(286); });
         }},
        {"a distance code that does not exist",
         [] {
             // Symbol 257 is a match of length 3; distance code 30 is one of the two that RFC 1951
             // leaves unused.
             return DeflateWithTail(
                 [](inflate_test::BitWriter &w) { w.Header(true, 1).FixedSymbol(257).FixedDistance(30); });
         }},
        {"a block of the reserved type",
         [] { return DeflateWithTail([](inflate_test::BitWriter &w) { w.Header(true, 3).Bits(0, 16); }); }},
        {"a stream cut off before its last block",
         [] {
             Entry e{"damaged.bin", kLarge, 8};
             std::string stream = ziptest::RawDeflate(kLarge, 1);
             // Three quarters of a level-1 stream: the output stops short with no final block.
             e.rawData = stream.substr(0, stream.size() * 3 / 4);
             return e;
         }},
        {"data longer than the header says",
         [] {
             Entry e{"damaged.bin", kLarge, 8};
             // The header promises 60000 bytes but the stream gives 100000.
             e.uncompressedSize = 60000;
             return e;
         }},
        {"data shorter than the header says, with a CRC that fits it",
         [] {
             Entry e{"damaged.bin", kLarge, 8};
             // The header promises one byte more than the stream gives, while the CRC still
             // matches the real data.
             e.uncompressedSize = int64_t(kLarge.size()) + 1;
             return e;
         }},
        {"a wrong CRC",
         [] {
             Entry e{"damaged.bin", kLarge, 8};
             e.badCrc = true;
             return e;
         }},
        {"stored data with a wrong CRC",
         [] {
             // Method 0: the same damage for stored data, which is copied without decoding.
             Entry e{"damaged.bin", kLarge, 0};
             e.badCrc = true;
             return e;
         }},
    };
}

class DamagedEntryTest : public HostFixture, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedEntryTest, IsNamedAndItsFileRemoved) {
    struct {
        const char *label;
        bool existed;
        int text;
    } replacing[] = {{"a new file", false, STR_DAMAGED_ENTRY},
                     {"replacing a file that was there", true, STR_DAMAGED_REPLACED}};
    for (const auto &r : replacing) {
        SCOPED_TRACE(r.label);
        // TearDown and SetUp reset the whole fixture, since the first pass leaves damaged.bin's
        // old copy and the host's events behind.
        TearDown();
        SetUp();
        // The damaged entry sits between two others: first.txt must stay and later.txt must never
        // be reached.
        InstallProgram(ziptest::BuildZip({{"first.txt", "F"}, GetParam().entry(), {"later.txt", "L"}}));
        if (r.existed) host::WriteFile("C:\\OUT\\damaged.bin", "the old file");
        // overwriteAll = 1 replaces the old file without a question, so the only box is the damage
        // message.
        sfx.overwriteAll = 1;
        EXPECT_EQ(Run(), FATAL_ERROR);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{Format(r.text, "C:\\OUT\\damaged.bin")});
        // Only first.txt remains: in the replacing pass the old damaged.bin is gone too, and the
        // message says it was replaced.
        EXPECT_EQ(OutTree(), std::vector<std::string>{"first.txt"});
        EXPECT_EQ(sfx.outputFile, 0);
        // Only the program file is open: the damaged file was closed before it was removed.
        EXPECT_EQ(host::OpenHandles(), 1); /* only the program file */
    }
}

std::string DamageName(const ::testing::TestParamInfo<DamageCase> &info) {
    std::string name;
    for (const char *p = info.param.label; *p; p++) name += isalnum((unsigned char)*p) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedEntryTest, ::testing::ValuesIn(DamageCases()), DamageName);

/* ---- names that would lead out of the unzip-to folder ------------------------ */

struct OutsideCase {
    const char *name;
    bool directory;
    // Most names are refused as outside the folder; device names override this with their own
    // message.
    int message = STR_PATH_OUTSIDE;
};
void PrintTo(const OutsideCase &c, std::ostream *os) { *os << c.name << (c.directory ? " (folder)" : ""); }

class OutsideNameTest : public HostFixture, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideNameTest, IsRefusedBeforeAnythingIsCreated) {
    const OutsideCase &c = GetParam();
    // Drive D and the share \\server\x exist, so names aimed at them would have somewhere to go if
    // they were not refused.
    host::AddDrive('D');
    host::MakeFolders("\\\\server\\x");
    // Directory cases carry no data; the others carry a few bytes.
    InstallProgram(ziptest::BuildZip({{c.name, c.directory ? "" : "evil"}}));
    EXPECT_EQ(Run(), FATAL_ERROR);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Format(c.message, c.name)});
    /* Nothing at all was made: not even the unzip-to folder. */
    std::vector<std::string> tree = RootTree();
    // The root holds only what the test made: the program, drive D and the share, with no C/OUT.
    EXPECT_EQ(tree, With({"D", "UNC", "UNC/server", "UNC/server/x"}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutsideNameTest,
    ::testing::Values(OutsideCase{"../evil.txt", false}, OutsideCase{"..\\evil.txt", false},
                      OutsideCase{"a/../../evil.txt", false}, OutsideCase{"a\\..\\..\\evil.txt", false},
                      OutsideCase{".../evil.txt", false}, OutsideCase{". ./evil.txt", false},
                      OutsideCase{".. /evil.txt", false}, OutsideCase{"/../evil.txt", false},
                      OutsideCase{"C:evil.txt", false}, OutsideCase{"D:\\evil.txt", false},
                      OutsideCase{"a/b:stream", false}, OutsideCase{"a/..../evil.txt", false},
                      OutsideCase{"a/b/..../evil.txt", false}, OutsideCase{"docs/NUL.txt", false, STR_NAME_IS_DEVICE},
                      OutsideCase{"COM\xB9.txt", false, STR_NAME_IS_DEVICE},
                      OutsideCase{"lpt\xB3/", true, STR_NAME_IS_DEVICE}, OutsideCase{"\\\\server\\x\\evil.txt", false},
                      OutsideCase{"//server/x/evil.txt", false}, OutsideCase{"../", true},
                      OutsideCase{"..\\..\\up\\", true}, OutsideCase{"a/../../b/", true}, OutsideCase{"...\\", true},
                      OutsideCase{"C:\\", true}, OutsideCase{"\\\\server\\x\\", true}));

TEST_F(ExtractRunTest, DoubleByteNamesAreSplitAsTheFileSystemSplitsThem) {
    /* In code page 932 the byte '\' after a lead byte is half of a character:
     * "A\x95\\B\x95\\C" is one component to the file system, so the three
     * ".." after it climb out, although a split by bytes would stay inside. */
    host::SetCodePage(932);
    // The name as the file system sees it: one component "A\x95\\B\x95\\C", then three climbs out.
    const char name[] = "A\x95\\B\x95\\C/../../x.txt";
    InstallProgram(ziptest::BuildZip({{name, "x"}}));
    EXPECT_EQ(Run(), FATAL_ERROR);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Format(STR_PATH_OUTSIDE, name)});
    // Nothing besides the program: the refusal comes before even C:\OUT is made.
    EXPECT_EQ(RootTree(), With({}));
}

TEST_F(ExtractRunTest, NamesEndingInHalfACharacterAreFilesInEveryDoubleBytePage) {
    /* a and b end in the byte '\', which is there half of a character: a
     * name that ends so is a file, with data or empty, and a folder on the
     * way is made whole. */
    for (const DoubleBytePage &page : DoubleBytePages()) {
        SCOPED_TRACE(page.codePage);
        TearDownProgramState();
        SetUpProgramState();
        host::SetCodePage(page.codePage);
        const std::string a = page.a, b = page.b;
        // A path through folders b, a and b again ending in "x" + a, so every component ends in a
        // half character.
        const std::string deep = b + "/" + a + "/" + b + "/x" + a;
        // a holds data, a + b is an empty file, b/ is a folder and deep is Deflate-compressed.
        InstallProgram(ziptest::BuildZip({{a, "data of a"}, {a + b, ""}, {b + "/", ""}, {deep, "deep", 8}}));
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
        EXPECT_EQ(host::ReadFile("C:\\OUT\\" + a), "data of a");
        EXPECT_TRUE(host::Exists("C:\\OUT\\" + a + b));
        // a + b ends in a trailing byte that is half a character, so it is a file and not taken
        // for a folder.
        EXPECT_FALSE(host::IsFolder("C:\\OUT\\" + a + b));
        EXPECT_EQ(host::ReadFile("C:\\OUT\\" + b + "\\" + a + "\\" + b + "\\x" + a), "deep");
        std::vector<std::string> tree = {
            a, a + b, b, b + "/" + a, b + "/" + a + "/" + b, b + "/" + a + "/" + b + "/x" + a};
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(OutTree(), tree);
        // Three files: a, a + b and deep; the b/ entry is a folder and is not counted.
        EXPECT_EQ(sfx.fileCount, 3);
    }
}

TEST_F(ExtractRunTest, EntriesBeyondTwoGibibytesAreReached) {
    /* A program file of more than 2 GiB (Windows runs one of up to 4): the
     * data of "big.bin" is a hole of a sparse file; its entry is skipped
     * (No to the overwrite question) and the walk reaches "after.txt" and
     * the end record behind it. */
    const DWORD hole = 0x88000000u;
    Entry big{"big.bin", ""};
    big.compressedSize = hole;
    big.uncompressedSize = hole;
    // head is big.bin's local record with no data; the hole of its stated size follows it in the
    // file.
    std::string head = LocalPart(ziptest::BuildZip({big}));
    std::string both = ziptest::BuildZip({big, {"after.txt", "hello"}});
    // tail is after.txt's local record followed by the central directory and end record of the
    // two-entry archive.
    std::string tail = LocalPart(ziptest::BuildZip({{"after.txt", "hello"}})) + both.substr(LocalPart(both).size());
    InstallProgram(head);
    int fd = open(host::HostPath(kSelfPath).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing past the end leaves a hole that reads as zeros, so the file grows beyond 2 GiB
    // without storing the data.
    off_t at = off_t(512 + head.size()) + hole;
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), at), ssize_t(tail.size()));
    close(fd);
    // Total of the stated sizes: the hole for big.bin plus the 5 bytes of "hello".
    sfxConfig.totalSize = hole + 5;
    sfx.overwriteAll = 0;
    host::WriteFile("C:\\OUT\\big.bin", "old");
    // No to overwriting big.bin makes the run skip its data instead of inflating a 2 GiB hole.
    host::QueueAnswer(IDNO);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Format(STR_FILE_EXISTS, "C:\\OUT\\big.bin")});
    EXPECT_EQ(host::ReadFile("C:\\OUT\\after.txt"), "hello");
    EXPECT_EQ(host::ReadFile("C:\\OUT\\big.bin"), "old");
    // Only after.txt counts; big.bin keeps "old".
    EXPECT_EQ(sfx.fileCount, 1);
}

TEST_F(ExtractRunTest, ARaiseAfterARunLandsOnThePointArmedBeforeIt) {
    /* Arm, run, return, raise: however the run ended, the point must be the
     * one armed before it again, never the run's own frame (returned). */
    const struct {
        const char *label;
        std::string zip;
        int code;
    } cases[] = {
        {"a run that ends well", ziptest::BuildZip({{"a.txt", "A"}}), 0},
        {"a run that ends in an error", ziptest::BuildZip({{"a.txt", "A"}, {"d/m.txt", "data", 12}}), FATAL_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        InstallProgram(c.zip);
        // RunArmed arms a recovery point and runs the lambda; a raise lands on that point and its
        // code comes back as landed.
        RecoveryContext armed;
        int landed = sfxtest::RunArmed([&] {
            // Records the point RunArmed armed, so it can be compared after Run.
            CopyBytes(armed, sfx.recoveryPoint, sizeof armed);
            EXPECT_EQ(Run(), c.code);
            // Raises only when Run left the armed point in place; otherwise the failure is
            // recorded and the cancel never happens.
            if (memcmp(armed, sfx.recoveryPoint, sizeof armed) == 0) RaiseFatal(FATAL_CANCEL);
            ADD_FAILURE() << "the run left its own frame as the recovery point";
        });
        // FATAL_CANCEL can only come back through the armed point, whatever code the run itself
        // returned.
        EXPECT_EQ(landed, FATAL_CANCEL);
    }
}

TEST_F(ExtractRunTest, EmptyUnzipFolderKeepsRootedNamesOut) {
    /* Without a folder a name stands alone; a leading separator would name
     * the root of the current drive. */
    sfx.unzipFolder[0] = 0;
    // A leading '\\' must still be refused as outside the folder.
    InstallProgram(ziptest::BuildZip({{"\\evil.txt", "x"}}));
    EXPECT_EQ(Run(), FATAL_ERROR);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Format(STR_PATH_OUTSIDE, "\\evil.txt")});
}
