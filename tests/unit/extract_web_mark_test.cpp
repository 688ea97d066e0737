// The Mark of the Web: a program that carries a Zone.Identifier stream
// passes it on to every file it writes (the emulation keeps a stream as a
// file named "name:stream" beside the file); one without, or one built with
// SFXF_NO_MARK, marks nothing; a mark keeps the file's own time.

#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/zip_tools.h"

#include "base/sfx_state.h"
#include "extract/web_mark.h"
#include "base/sfx_config.h"

using namespace sfxtest;

namespace {

const std::string kMark = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.invalid/Install.exe\r\n";

class WebMarkTest : public HostFixture {};

TEST_F(WebMarkTest, WrittenFilesTakeTheProgramsMark) {
    struct Case {
        const char *name;
        std::string mark;  // the program's own stream; "" = none
        DWORD flags;
        bool marked;
    } cases[] = {
        {"a downloaded program marks what it writes", kMark, 0, true},
        {"a long mark is passed on cut to its buffer", std::string(WEB_MARK_SIZE + 100, 'z'), 0, true},
        {"a program without a mark marks nothing", "", 0, false},
        {"built with --no-mark: nothing marked", kMark, SFXF_NO_MARK, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDownProgramState();
        SetUpProgramState();
        std::vector<ziptest::Entry> entries(3);
        entries[0].name = "setup.exe";
        entries[0].data = "MZ";
        entries[1].name = "docs/";
        entries[2].name = "docs/report.doc";
        entries[2].data = "a document";
        entries[2].date = ziptest::DosDate(2011, 4, 5);
        entries[2].time = ziptest::DosTime(6, 7, 8);
        InstallProgram(ziptest::BuildZip(entries));
        if (!c.mark.empty()) host::WriteFile(std::string(sfx.selfPath) + ZONE_STREAM, c.mark);
        sfxConfig.flags |= c.flags;
        ReadWebMark();
        ASSERT_EQ(Run(), 0);
        std::string expected = c.mark.substr(0, WEB_MARK_SIZE);
        std::vector<std::string> want = {"docs", "docs/report.doc", "setup.exe"};
        if (c.marked) want = {"docs", "docs/report.doc", "docs/report.doc" ZONE_STREAM, "setup.exe", "setup.exe" ZONE_STREAM};
        EXPECT_EQ(OutTree(), want) << "folders take no mark";
        if (c.marked) {
            EXPECT_EQ(host::ReadFile("C:\\OUT\\setup.exe" ZONE_STREAM), expected);
            EXPECT_EQ(host::ReadFile("C:\\OUT\\docs\\report.doc" ZONE_STREAM), expected);
        }
        EXPECT_EQ(host::ReadFile("C:\\OUT\\docs\\report.doc"), "a document");
        WORD date = 0, time = 0;
        ASSERT_TRUE(host::FileDosTime("C:\\OUT\\docs\\report.doc", &date, &time));
        EXPECT_EQ(date, ziptest::DosDate(2011, 4, 5));
        EXPECT_EQ(time, ziptest::DosTime(6, 7, 8));
        EXPECT_EQ(host::OpenHandles(), 1) << "only the archive stays open";
    }
}

}  // namespace
