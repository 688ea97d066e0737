/*
 * paths_test.cpp -- output paths, the folders made for them, the small path
 * operations, the entry-name rule and the entry times.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "support/double_byte.h"
#include "support/host_fixture.h"
#include "support/run_armed.h"

#include "extract/entry_name.h"
#include "extract/entry_output.h"
#include "extract/paths.h"
#include "format/entry_name_rule.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"

using namespace sfxtest;

class PathsTest : public HostFixture {};

// Each case joins a folder and an entry name as the program does. File entries go through
// BuildOutputPath, which rewrites entryPath into the full output path, and then through
// CreateParentFolders. Folder entries skip BuildOutputPath, so their entryPath stays the raw name
// and only the folders are made. Drive Q and the share \\nobody\share end with a single message
// and nothing made.
TEST_F(PathsTest, OutputPathsAndTheFoldersMadeForThem) {
    struct {
        const char *folder;
        const char *name;
        const char *path;              /* entryPath afterwards (file entries) */
        // Folders are given as ListTree gives them: '/' between parts, with the drive letter
        // (without its colon) or UNC as the first part.
        std::vector<std::string> made; /* new under the root, besides C:\SFX */
        std::string message;           /* "" when all goes well */
    } cases[] = {
        {"C:\\OUT", "docs/a.txt", "C:\\OUT\\docs\\a.txt", {"C/OUT", "C/OUT/docs"}, ""},
        {"C:\\OUT\\", "/a.txt", "C:\\OUT\\a.txt", {"C/OUT"}, ""},
        {"C:\\OUT", "a/b/", "a/b/", {"C/OUT", "C/OUT/a", "C/OUT/a/b"}, ""},
        {"C:/OUT/", "x\\y\\", "x\\y\\", {"C/OUT", "C/OUT/x", "C/OUT/x/y"}, ""},
        {"\\\\server\\share\\out",
         "x/y.txt",
         "\\\\server\\share\\out\\x\\y.txt",
         {"UNC/server/share/out", "UNC/server/share/out/x"},
         ""},
        {"\\\\server\\share\\out", "x/", "x/", {"UNC/server/share/out", "UNC/server/share/out/x"}, ""},
        {"C:\\OUT", "a//b.txt", "C:\\OUT\\a\\\\b.txt", {"C/OUT", "C/OUT/a"}, ""},
        {"Q:\\OUT", "a.txt", "Q:\\OUT\\a.txt", {}, "Drive Q is not a valid drive, unzip operation cancelled."},
        {"q:\\OUT", "d/", "d/", {}, "Drive q is not a valid drive, unzip operation cancelled."},
        {"\\\\nobody\\share",
         "x/y.txt",
         "\\\\nobody\\share\\x\\y.txt",
         {},
         "Could not create \"\\\\nobody\\share\\x\" - unzip operation cancelled."},
        /* A file entry is a file whatever its path ends in: the folder is
         * not made again inside itself. */
        {"C:\\OUT", "", "C:\\OUT\\", {"C/OUT"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        // Resetting the program state for each case keeps one case's buffers and message boxes out
        // of the next.
        TearDownProgramState();
        SetUpProgramState();
        // The share \\server\share must exist for the UNC cases to make folders below it.
        // \\nobody\share is never made, so its case fails on the first folder it needs,
        // \\nobody\share\x.
        host::MakeFolders("\\\\server\\share");
        // made is the difference from this snapshot, so only the folders created by this case's
        // calls are counted.
        std::vector<std::string> before = host::ListTree();
        CopyText(sfx.unzipFolder, c.folder, PATH_BUFFER_SIZE);
        CopyText(sfx.entryPath, c.name, ENTRY_PATH_SIZE);
        size_t n = TextLength(c.name);
        BOOL directory = n > 0 && (c.name[n - 1] == '/' || c.name[n - 1] == '\\');
        // RunArmed returns FATAL_ERROR when the calls end in a fatal error and 0 when they return
        // normally; the checks below test for exactly these two codes.
        int code = RunArmed([&] {
            if (!directory) EXPECT_TRUE(BuildOutputPath());
            EXPECT_TRUE(CreateParentFolders(directory));
        });
        // Every '/' of a file entry becomes '\', doubled ones included. a//b.txt gives
        // C:\OUT\a\\b.txt and makes only C/OUT/a, with no folder of an empty name.
        EXPECT_STREQ(sfx.entryPath, c.path);
        std::vector<std::string> made;
        for (const std::string &p : host::ListTree())
            if (std::find(before.begin(), before.end(), p) == before.end()) made.push_back(p);
        EXPECT_EQ(made, c.made);
        if (c.message.empty()) {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(host::Boxes().empty());
        } else {
            EXPECT_EQ(code, FATAL_ERROR);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
        }
    }
}

// A file named docs stands where the folder should be. CreateParentFolders still reports success
// and leaves it a file. The failure comes only when CreateOutputFile tries C:\OUT\docs\a.txt, and
// the STR_CANT_CREATE message names that path.
TEST_F(PathsTest, AFileInTheWayOfAFolderIsLeftForTheFileCreationToRefuse) {
    host::WriteFile("C:\\OUT\\docs", "in the way");
    CopyText(sfx.entryPath, "docs/a.txt", ENTRY_PATH_SIZE);
    BuildOutputPath();
    EXPECT_TRUE(CreateParentFolders(FALSE));
    EXPECT_FALSE(host::IsFolder("C:\\OUT\\docs"));
    EXPECT_EQ(RunArmed([] { CreateOutputFile(); }), FATAL_ERROR);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Format(STR_CANT_CREATE, "C:\\OUT\\docs\\a.txt")});
}

// BaseName returns what follows the last '/' or '\'. A separator in the first byte is not taken as
// a split, so \a.txt and /a.txt come back whole. A path ending in a separator gives the empty
// text.
TEST_F(PathsTest, SmallPathOperations) {
    struct {
        const char *path;
        const char *base;
    } bases[] = {
        {"C:\\OUT\\a.txt", "a.txt"}, {"docs/a.txt", "a.txt"}, {"a.txt", "a.txt"}, {"\\a.txt", "\\a.txt"},
        {"/a.txt", "/a.txt"},        {"C:\\OUT\\", ""},       {"", ""},           {"x\\y/z", "z"},
    };
    for (const auto &c : bases) {
        char buffer[64];
        CopyText(buffer, c.path, sizeof buffer);
        EXPECT_STREQ(BaseName(buffer), c.base) << c.path;
    }
    struct {
        const char *before, *after;
    } strips[] = {
        {"C:\\OUT\\", "C:\\OUT"}, {"C:\\", "C:\\"}, {"\\\\", "\\\\"},         {"a\\\\", "a\\\\"},
        {"ab\\", "ab"},           {"a\\", "a\\"},   {"C:\\OUT/", "C:\\OUT/"},
    };
    for (const auto &c : strips) {
        char buffer[64];
        CopyText(buffer, c.before, sizeof buffer);
        StripTrailingSeparator(buffer);
        EXPECT_STREQ(buffer, c.after) << c.before;
    }
    // AppendSeparator adds '\' unless the text already ends in '\' or '/'. The empty text becomes
    // a lone '\'.
    struct {
        const char *before, *after;
    } appends[] = {{"C:\\OUT", "C:\\OUT\\"}, {"C:\\OUT\\", "C:\\OUT\\"}, {"C:/OUT/", "C:/OUT/"}, {"", "\\"}};
    for (const auto &c : appends) {
        char buffer[64];
        CopyText(buffer, c.before, sizeof buffer);
        AppendSeparator(buffer);
        EXPECT_STREQ(buffer, c.after) << c.before;
    }
}

// For each double-byte page, these path operations must step by characters. A trail byte equal to
// '\' neither splits a name nor counts as a final separator. A real '\' or '/' after a whole
// character does both.
TEST_F(PathsTest, SeparatorsAreFoundByCharactersInEveryDoubleBytePage) {
    /* a and b end in the byte '\', which is then half of a character. */
    for (const DoubleBytePage &page : DoubleBytePages()) {
        SCOPED_TRACE(page.codePage);
        host::SetCodePage(page.codePage);
        // The byte form of EndsInSeparator takes this page's lead-byte table; the text form gets
        // no table, and both must give the same answer.
        EntryNameLeadByteTest table = CodePageLeadByteTest(page.codePage);
        const std::string a = page.a, b = page.b;
        struct {
            std::string path, base;
            bool endsInSeparator;
        } cases[] = {
            {"C:\\DL\\" + a + "x" + b + ".exe", a + "x" + b + ".exe", false},
            {"C:\\" + a, a, false},
            {a + b, a + b, false},
            {a + "\\" + b, b, false},
            {a + "/" + b + "/", "", true},
            {"C:\\" + a + "\\", "", true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.path);
            char buffer[64];
            CopyText(buffer, c.path.c_str(), sizeof buffer);
            EXPECT_EQ(std::string(BaseName(buffer)), c.base);
            const uint8_t *bytes = (const uint8_t *)c.path.data();
            uint32_t n = (uint32_t)c.path.size();
            EXPECT_EQ(EndsInSeparator(bytes, n, table), c.endsInSeparator ? 1 : 0);
            EXPECT_EQ(EndsInSeparatorText(c.path.c_str()), c.endsInSeparator ? 1 : 0);
        }
        struct {
            std::string before, stripped, appended;
        } edits[] = {
            {"C:\\" + a, "C:\\" + a, "C:\\" + a + "\\"},
            {"C:\\" + a + "\\", "C:\\" + a, "C:\\" + a + "\\"},
            {"C:\\" + b + a, "C:\\" + b + a, "C:\\" + b + a + "\\"},
        };
        for (const auto &c : edits) {
            SCOPED_TRACE(c.before);
            char buffer[64];
            CopyText(buffer, c.before.c_str(), sizeof buffer);
            StripTrailingSeparator(buffer);
            EXPECT_EQ(std::string(buffer), c.stripped);
            CopyText(buffer, c.before.c_str(), sizeof buffer);
            AppendSeparator(buffer);
            EXPECT_EQ(std::string(buffer), c.appended);
        }
    }
}

// FindPath returns 0 when the path exists and 1 when it does not, and accepts a null out-pointer.
// For a folder it sets *isFolder to FILE_ATTRIBUTE_DIRECTORY but never clears it, so a caller must
// reset the value before each call. MakeFolder returns 0 when it made the folder, and 1 when the
// folder exists already or its parent is missing.
TEST_F(PathsTest, FindPathAndMakeFolder) {
    host::WriteFile("C:\\OUT\\f.txt", "x");
    int isFolder = 0;
    EXPECT_EQ(FindPath("C:\\OUT\\f.txt", &isFolder), 0);
    EXPECT_EQ(isFolder, 0);
    EXPECT_EQ(FindPath("C:\\OUT", &isFolder), 0);
    EXPECT_EQ(isFolder, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(FindPath("C:\\OUT\\f.txt", &isFolder), 0);
    EXPECT_EQ(isFolder, FILE_ATTRIBUTE_DIRECTORY); /* never cleared */
    EXPECT_EQ(FindPath("C:\\OUT\\none", 0), 1);
    EXPECT_EQ(MakeFolder("C:\\OUT\\new"), 0);
    EXPECT_EQ(MakeFolder("C:\\OUT\\new"), 1);
    EXPECT_EQ(MakeFolder("C:\\OUT\\no\\parent"), 1);
    char current[PATH_BUFFER_SIZE];
    EXPECT_STREQ(CurrentFolder(current, sizeof current), "C:\\");
    EXPECT_STREQ(CurrentFolder(current, 2), ""); /* too small: empty, not cut */
}

// Each name is judged both by JudgeName and by JudgeEntryName with no lead-byte table; for these
// single-byte names the two must agree. Spaces in a dot run are not counted. From a/b, '. . .' is
// three dots, climbs two levels to the root and stays OK, while '.. ..' is four dots, climbs three
// levels and leads outside.
TEST_F(PathsTest, EntryNamesAreJudgedAsTheFileSystemResolvesThem) {
    const int OK = ENTRY_NAME_OK, OUT = ENTRY_NAME_LEADS_OUTSIDE, DEV = ENTRY_NAME_DEVICE,
              BAD = ENTRY_NAME_BAD_CHARACTER, DIR = ENTRY_NAME_NOT_A_FILE, EMPTY = ENTRY_NAME_EMPTY;
    const struct {
        std::string name;
        int verdict;
    } cases[] = {
        {"a.txt", OK},
        {"/a.txt", OK},
        {"a/../b.txt", OK},
        {"a/b/../../c", OK},
        {"./a", OK},
        {"a/./b", OK},
        {"a..b/c", OK},
        {"a.. /x", OK},
        {" ./a", OK},
        {"a//b", OK},
        {"a/../", OK},
        {"./", OK},
        {"/", OK},
        {"../a", OUT},
        {"..\\a", OUT},
        {"a/../../b", OUT},
        {"...", OUT},
        {". .", OUT},
        {".. ", OUT},
        {"a/.../../x", OUT},
        {"//server/x", OUT},
        {"\\\\?\\C:\\x", OUT},
        {"/../a", OUT},
        {"C:a", OUT},
        {"a:b", OUT},
        {"x/C:\\y", OUT},
        /* Dot runs: k dots are k-1 levels up (Windows 95 and 98). */
        {"a/.../b", OUT},
        {"a/b/..../x", OUT},
        {"a/b/.../x", OK},
        {"a/b/c/..../x", OK},
        {"a/b/. . ./x", OK},
        {"a/b/.. ../x", OUT},
        /* Devices, by the part before the first dot, in any folder. */
        {"CON", DEV},
        {"a/nul.txt", DEV},
        {"aux .log", DEV},
        {"com1", DEV},
        {"LPT9.x/y", DEV},
        {"con/", DEV},
        {"COM\xB9", DEV},
        {"lpt\xB2.txt", DEV},
        {"x/Com\xB3 .log", DEV},
        {"conx", OK},
        {"com0", OK},
        {"COM\xB4", OK},
        {"a/COM10", OK},
        {"icon.txt", OK},
        {"x.con", OK},
        /* Names no file can have. */
        {"a\x01.txt", BAD},
        {"a|b", BAD},
        {"what?.txt", BAD},
        {"<x>", BAD},
        {"*", BAD},
        {"say\"hi\"", BAD},
        {std::string("a\0b", 3), BAD},
        {"a/.", DIR},
        {"a/..", DIR},
        {"a/ ", DIR},
        {".", DIR},
        {"", EMPTY},
        {std::string("\0a", 2), EMPTY},
        {std::string(200, 'n'), OK},
        {std::string(201, 'n'), ENTRY_NAME_TOO_LONG},
    };
    // The length passed is the string's full size, so names holding a zero byte are judged over
    // all their bytes: a\0b is a bad character and \0a counts as empty.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t *bytes = (const uint8_t *)c.name.data();
        EXPECT_EQ(JudgeName(c.name.data(), (DWORD)c.name.size()), c.verdict);
        EXPECT_EQ(JudgeEntryName(bytes, (uint32_t)c.name.size(), 0), c.verdict);
    }
}

// With code page 932 on the host, the loop first checks that CodePageLeadByteTest(932) marks
// exactly the bytes after which CharNextA steps two bytes. This makes judging by the table and by
// the system agree.
TEST_F(PathsTest, DoubleByteNamesAreResolvedByCharacters) {
    host::SetCodePage(932);
    EntryNameLeadByteTest cp932 = CodePageLeadByteTest(932);
    /* The system's character stepping and the builder's table agree. */
    for (int b = 1; b < 256; b++) {
        const char pair[3] = {(char)b, 'x', 0};
        EXPECT_EQ(CharNextA(pair) == pair + 2, cp932((uint8_t)b) != 0) << b;
    }
    const struct {
        std::string name;
        int bytes, characters; /* the verdicts without and with the lead bytes */
    } cases[] = {
        /* By bytes three folders; by characters one: the two ".." climb out. */
        {"A\x95\\B\x95\\C/../../x", ENTRY_NAME_OK, ENTRY_NAME_LEADS_OUTSIDE},
        {"\x95\\../x", ENTRY_NAME_OK, ENTRY_NAME_OK},
        /* By characters one folder; by bytes one folder and a "..": the
         * folders on the way are made by bytes, so this is refused too. */
        {"\x95\\..\\..\\x", ENTRY_NAME_LEADS_OUTSIDE, ENTRY_NAME_LEADS_OUTSIDE},
        /* A trail byte '|' is half of a character, not the forbidden '|'. */
        {"A\x95|.txt", ENTRY_NAME_BAD_CHARACTER, ENTRY_NAME_OK},
        /* "\x95\\" is one character: "CON" is then part of a longer name,
         * but by bytes it is a component of its own. */
        {"\x95\\CON", ENTRY_NAME_DEVICE, ENTRY_NAME_DEVICE},
    };
    // Each name gets the byte verdict (table 0) and the character verdict (the cp932 table).
    // JudgeName must match the character verdict, so it resolves names by characters of the host's
    // page.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t *bytes = (const uint8_t *)c.name.data();
        EXPECT_EQ(JudgeEntryName(bytes, (uint32_t)c.name.size(), 0), c.bytes);
        EXPECT_EQ(JudgeEntryName(bytes, (uint32_t)c.name.size(), cp932), c.characters);
        EXPECT_EQ(JudgeName(c.name.data(), (DWORD)c.name.size()), c.characters);
    }
    // The name that both readings refuse makes CheckEntryName end in a fatal error.
    CopyText(sfx.entryPath, "\x95\\..\\..\\x", ENTRY_PATH_SIZE);
    EXPECT_EQ(RunArmed([] { CheckEntryName(7); }), FATAL_ERROR);
}

// The header's DOS fields pack the date as (year-1980)<<9 | month<<5 | day and the time as
// hour<<11 | minute<<5 | seconds/2. SetEntryTimes clamps each field into range. The first case
// asks for 31 two-second units, 62 s, and gets 29 units, 58 s.
TEST_F(PathsTest, EntryTimesAreClampedIntoRange) {
    struct {
        WORD date, time;       /* from the header */
        WORD setDate, setTime; /* read back from the file */
    } cases[] = {
        /* 24:60:62 -> 23:59:58 */
        {0x3A21, (24 << 11) | (60 << 5) | 31, 0x3A21, (23 << 11) | (59 << 5) | 29},
        /* day 0, month 0 -> 1 January of the same year */
        {(20 << 9) | (0 << 5) | 0, 0, (20 << 9) | (1 << 5) | 1, 0},
        /* month 14 -> December */
        {(20 << 9) | (14 << 5) | 9, 0x6000, (20 << 9) | (12 << 5) | 9, 0x6000},
        /* 29 February of a leap year stays */
        {(40 << 9) | (2 << 5) | 29, 0x0001, (40 << 9) | (2 << 5) | 29, 0x0001},
    };
    // Each case recreates t.txt and sets the header fields that SetEntryTimes reads. It closes the
    // handle before FileDosTime reads the time back.
    host::MakeFolders("C:\\OUT");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date);
        sfx.outputFile = _lcreat("C:\\OUT\\t.txt", 0);
        sfx.localHeader.modDate = c.date;
        sfx.localHeader.modTime = c.time;
        SetEntryTimes();
        _lclose(sfx.outputFile);
        sfx.outputFile = 0;
        WORD date = 0, time = 0;
        ASSERT_TRUE(host::FileDosTime("C:\\OUT\\t.txt", &date, &time));
        EXPECT_EQ(date, c.setDate);
        EXPECT_EQ(time, c.setTime);
    }
}

// Both dates pass the field clamps. (30<<9)|(4<<5)|31 is 31 April 2010, and (21<<9)|(2<<5)|29 is
// 29 February 2001, not a leap year. The file first gets a known time, 2000-01-01 00:00, so a
// refused date shows as that time left in place.
TEST_F(PathsTest, ADayTheMonthDoesNotHaveLeavesTheFileTimeAlone) {
    /* 31 April passes the clamps but names no day: nothing is set, whichever
     * conversion the system offers. */
    host::SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3", 1579046400);
    host::MakeFolders("C:\\OUT");
    // DropZoneCall(true) takes the zone call away, so the check covers both ways SetEntryTimes can
    // convert.
    for (bool zoneCall : {true, false}) {
        host::DropZoneCall(!zoneCall);
        for (WORD date : {WORD((30 << 9) | (4 << 5) | 31), WORD((21 << 9) | (2 << 5) | 29)}) {
            SCOPED_TRACE(testing::Message() << date << (zoneCall ? " with" : " without") << " the zone call");
            sfx.outputFile = _lcreat("C:\\OUT\\t.txt", 0);
            SYSTEMTIME day = {2000, 1, 6, 1, 0, 0, 0, 0};
            FILETIME known;
            ASSERT_TRUE(SystemTimeToFileTime(&day, &known));
            SetFileTime((HANDLE)(INT_PTR)sfx.outputFile, &known, &known, &known);
            sfx.localHeader.modDate = date;
            sfx.localHeader.modTime = 0x6000;
            EXPECT_FALSE(SetEntryTimes());
            _lclose(sfx.outputFile);
            sfx.outputFile = 0;
            WORD d = 0, t = 0;
            ASSERT_TRUE(host::FileDosTime("C:\\OUT\\t.txt", &d, &t));
            EXPECT_EQ(d, 0x2821); /* 2000-01-01 */
            EXPECT_EQ(t, 0);
        }
    }
}

/* The header holds the local time of the file's own date.  In a zone one
 * hour east of UTC, two in summer, with the clock in winter: a summer time
 * is two hours ahead of UTC where the system can tell the rule of its date,
 * and one hour (today's offset) where it cannot. */
TEST_F(PathsTest, EntryTimesTakeTheDaylightRuleOfTheirOwnDate) {
    // dos builds the (date, time) pair of a calendar moment with zero seconds, so the cases read
    // as plain dates and hours.
    auto dos = [](int year, int month, int day, int hour, int minute) {
        return std::make_pair(WORD(((year - 1980) << 9) | (month << 5) | day), WORD((hour << 11) | (minute << 5)));
    };
    const long long winterNow = 1579046400; /* 2020-01-15 00:00 UTC */
    const long long summerNow = 1594771200; /* 2020-07-15 00:00 UTC */
    // The zone is UTC+1, and UTC+2 from the last Sunday of March to the last Sunday of October at
    // 03:00. In 2019 that Sunday is 27 October, so noon on the 26th loses two hours and noon on
    // the 27th one. Also, 01:30 on 1 June 2020 minus two hours falls on 31 May at 23:30.
    struct {
        const char *label;
        long long now;
        bool zoneCall;
        std::pair<WORD, WORD> header, utc;
    } cases[] = {
        {"winter file", winterNow, true, dos(2020, 1, 10, 12, 0), dos(2020, 1, 10, 11, 0)},
        {"summer file", winterNow, true, dos(2020, 7, 10, 12, 0), dos(2020, 7, 10, 10, 0)},
        {"summer file, the hour before midnight UTC", winterNow, true, dos(2020, 6, 1, 1, 30),
         dos(2020, 5, 31, 23, 30)},
        {"the last day of summer time", winterNow, true, dos(2019, 10, 26, 12, 0), dos(2019, 10, 26, 10, 0)},
        {"the first day of winter time", winterNow, true, dos(2019, 10, 27, 12, 0), dos(2019, 10, 27, 11, 0)},
        {"winter file unzipped in summer", summerNow, true, dos(2020, 1, 10, 12, 0), dos(2020, 1, 10, 11, 0)},
        {"no zone call: summer file, today's offset", winterNow, false, dos(2020, 7, 10, 12, 0),
         dos(2020, 7, 10, 11, 0)},
        {"no zone call: winter file in summer, today's offset", summerNow, false, dos(2020, 1, 10, 12, 0),
         dos(2020, 1, 10, 10, 0)},
    };
    host::MakeFolders("C:\\OUT");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        host::SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3", c.now);
        // Without the zone call, the offset in force at now applies to any date. In winter a July
        // noon loses only one hour, and in summer a January noon loses two.
        host::DropZoneCall(!c.zoneCall);
        sfx.outputFile = _lcreat("C:\\OUT\\t.txt", 0);
        sfx.localHeader.modDate = c.header.first;
        sfx.localHeader.modTime = c.header.second;
        EXPECT_TRUE(SetEntryTimes());
        _lclose(sfx.outputFile);
        sfx.outputFile = 0;
        WORD date = 0, time = 0;
        ASSERT_TRUE(host::FileDosTime("C:\\OUT\\t.txt", &date, &time));
        EXPECT_EQ(date, c.utc.first);
        EXPECT_EQ(time, c.utc.second);
    }
}
