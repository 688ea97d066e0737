/*
 * paths_test.cpp -- output paths, the folders made for them, the small path
 * operations, the containment test of entry names and the entry times.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "support/host_fixture.h"

#include "extract/entry_name.h"
#include "extract/entry_output.h"
#include "extract/paths.h"
#include "resources/resource_store.h"
#include "startup/bytes.h"
#include "startup/fatal.h"
#include "startup/sfx_state.h"

using namespace sfxtest;

namespace {

template <typename F>
int CatchFatal(F f) {
    if (PF_SAVE_CONTEXT(sfx.recoveryPoint)) return sfx.recoveryCode;
    f();
    return 0;
}

} // namespace

class PathsTest : public HostFixture {};

TEST_F(PathsTest, OutputPathsAndTheFoldersMadeForThem) {
    struct {
        const char *folder;
        const char *name;
        const char *path;                 /* entryPath afterwards (file entries) */
        std::vector<std::string> made;    /* new under the root, besides C:\SFX */
        std::string message;              /* "" when all goes well */
    } cases[] = {
        {"C:\\OUT", "docs/a.txt", "C:\\OUT\\docs\\a.txt", {"C/OUT", "C/OUT/docs"}, ""},
        {"C:\\OUT\\", "/a.txt", "C:\\OUT\\a.txt", {"C/OUT"}, ""},
        {"C:\\OUT", "a/b/", "a/b/", {"C/OUT", "C/OUT/a", "C/OUT/a/b"}, ""},
        {"C:/OUT/", "x\\y\\", "x\\y\\", {"C/OUT", "C/OUT/x", "C/OUT/x/y"}, ""},
        {"\\\\server\\share\\out", "x/y.txt", "\\\\server\\share\\out\\x\\y.txt",
         {"UNC/server/share/out", "UNC/server/share/out/x"}, ""},
        {"\\\\server\\share\\out", "x/", "x/", {"UNC/server/share/out", "UNC/server/share/out/x"}, ""},
        {"C:\\OUT", "a//b.txt", "C:\\OUT\\a\\\\b.txt", {"C/OUT", "C/OUT/a"}, ""},
        {"Q:\\OUT", "a.txt", "Q:\\OUT\\a.txt", {}, "Drive Q is not a valid drive, unzip operation cancelled."},
        {"q:\\OUT", "d/", "d/", {}, "Drive q is not a valid drive, unzip operation cancelled."},
        {"\\\\nobody\\share", "x/y.txt", "\\\\nobody\\share\\x\\y.txt", {},
         "Could not create \"\\\\nobody\\share\\x\" - unzip operation cancelled."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        TearDownProgramState();
        SetUpProgramState();
        host::MakeFolders("\\\\server\\share");
        std::vector<std::string> before = host::ListTree();
        CopyText(sfx.unzipFolder, c.folder, PATH_BUFFER_SIZE);
        CopyText(sfx.entryPath, c.name, ENTRY_PATH_SIZE);
        size_t n = TextLength(c.name);
        bool directory = c.name[n - 1] == '/' || c.name[n - 1] == '\\';
        int code = CatchFatal([&] {
            if (!directory) EXPECT_TRUE(BuildOutputPath());
            EXPECT_TRUE(CreateParentFolders());
        });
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

TEST_F(PathsTest, AFileInTheWayOfAFolderIsLeftForTheFileCreationToRefuse) {
    host::WriteFile("C:\\OUT\\docs", "in the way");
    CopyText(sfx.entryPath, "docs/a.txt", ENTRY_PATH_SIZE);
    BuildOutputPath();
    EXPECT_TRUE(CreateParentFolders());
    EXPECT_FALSE(host::IsFolder("C:\\OUT\\docs"));
    EXPECT_EQ(CatchFatal([] { CreateOutputFile(); }), FATAL_ERROR);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Format(STR_CANT_CREATE, "C:\\OUT\\docs\\a.txt")});
}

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
        {"C:\\OUT\\", "C:\\OUT"}, {"C:\\", "C:\\"}, {"\\\\", "\\\\"}, {"a\\\\", "a\\\\"},
        {"ab\\", "ab"},            {"a\\", "a\\"},  {"C:\\OUT/", "C:\\OUT/"},
    };
    for (const auto &c : strips) {
        char buffer[64];
        CopyText(buffer, c.before, sizeof buffer);
        StripTrailingSeparator(buffer);
        EXPECT_STREQ(buffer, c.after) << c.before;
    }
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

TEST_F(PathsTest, EntryNamesStayInsideTheFolder) {
    struct {
        const char *name;
        int inside;
    } cases[] = {
        {"a.txt", 1},        {"/a.txt", 1},       {"a/../b.txt", 1},     {"a/b/../../c", 1},
        {"./a", 1},          {"a/./b", 1},        {"a..b/c", 1},         {"a.. /x", 1},
        {" ./a", 1},         {"", 1},             {"../a", 0},           {"..\\a", 0},
        {"a/../../b", 0},    {"...", 0},          {". .", 0},            {".. ", 0},
        {"a/.../b", 1},      {"a/.../../x", 0}, {"//server/x", 0},     {"\\\\?\\C:\\x", 0},
        {"/../a", 0},        {"C:a", 0},          {"a:b", 0},            {"x/C:\\y", 0},
        {"CON", 0},          {"a/nul.txt", 0},    {"aux .log", 0},       {"com1", 0},
        {"LPT9.x/y", 0},     {"con/", 0},         {"conx", 1},           {"com0", 1},
        {"a/COM10", 1},      {"icon.txt", 1},     {"x.con", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NameStaysInside(c.name, 0), c.inside) << c.name;
        EXPECT_EQ(NameStaysInside(c.name, 1), c.inside) << c.name;
    }
}

TEST_F(PathsTest, DoubleByteNamesAreResolvedByCharacters) {
    host::SetCodePage(932);
    /* By bytes three folders; by characters one: the two ".." climb out. */
    EXPECT_EQ(NameStaysInside("A\x95\\B\x95\\C/../../x", 0), 1);
    EXPECT_EQ(NameStaysInside("A\x95\\B\x95\\C/../../x", 1), 0);
    /* By characters one folder; by bytes one folder and a "..": the folders
     * on the way are made by bytes, so this is refused too. */
    EXPECT_EQ(NameStaysInside("\x95\\../x", 0), 1);
    EXPECT_EQ(NameStaysInside("\x95\\..\\..\\x", 0), 0);
    EXPECT_EQ(NameStaysInside("\x95\\..\\..\\x", 1), 1);
    CopyText(sfx.entryPath, "\x95\\..\\..\\x", ENTRY_PATH_SIZE);
    EXPECT_EQ(CatchFatal([] { CheckEntryName(); }), FATAL_ERROR);
}

TEST_F(PathsTest, EntryTimesAreClampedIntoRange) {
    struct {
        WORD date, time;          /* from the header */
        WORD setDate, setTime;    /* read back from the file */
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

TEST_F(PathsTest, ADayTheMonthDoesNotHaveLeavesTheFileTimeAlone) {
    /* 31 April passes the clamps but names no day: nothing is set. */
    host::MakeFolders("C:\\OUT");
    for (WORD date : {WORD((30 << 9) | (4 << 5) | 31), WORD((21 << 9) | (2 << 5) | 29)}) {
        SCOPED_TRACE(date);
        sfx.outputFile = _lcreat("C:\\OUT\\t.txt", 0);
        FILETIME known;
        ASSERT_TRUE(DosDateTimeToFileTime(0x2821, 0x0000, &known)); /* 2000-01-01 */
        SetFileTime((HANDLE)(INT_PTR)sfx.outputFile, &known, &known, &known);
        sfx.localHeader.modDate = date;
        sfx.localHeader.modTime = 0x6000;
        SetEntryTimes();
        EXPECT_FALSE(SetFileTimes(sfx.outputFile, date, 0x6000));
        _lclose(sfx.outputFile);
        sfx.outputFile = 0;
        WORD d = 0, t = 0;
        ASSERT_TRUE(host::FileDosTime("C:\\OUT\\t.txt", &d, &t));
        EXPECT_EQ(d, 0x2821);
        EXPECT_EQ(t, 0);
    }
}
