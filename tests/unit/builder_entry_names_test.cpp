// Entry names: the builder refuses, at build time, exactly the names the
// program would refuse during a run.  Each name goes into a small archive
// (and, where the host's file system can hold it, into a folder); the
// builder reads or zips it, and the program's extraction run over the host
// platform unzips the archive.  The builder accepts if and only if the
// program gets through.
#include <gtest/gtest.h>

#include "archive/folder_zip.h"
#include "input/zip_reader.h"
#include "archive/zip_writer.h"
#include "base/sfx_state.h"
#include "support/builder_fixtures.h"
#include "support/host_fixture.h"

using namespace builder_test;

namespace {

class BuilderEntryNames : public sfxtest::HostFixture {};

// The builder's verdict on a Zip that holds the name: "" or its message.
std::string ZipRefusal(const Bytes& archive) {
    sfxbuild::MemorySource source(archive);
    try {
        sfxbuild::ReadZip(source);
    } catch (const sfxbuild::BuildError& e) {
        return e.what();
    }
    return "";
}

// The builder's verdict on a folder that holds the name as a path.
std::string FolderRefusal(const std::string& name) {
    TempDir dir;
    fs::path path = dir.path() / "in" / name;
    if (name.back() == '/')
        fs::create_directories(path);
    else
        WriteFile(path, Text("x"));
    sfxbuild::VectorSink sink;
    try {
        sfxbuild::ZipFolder((dir.path() / "in").string(), sfxbuild::FolderZipOptions{}, sink);
    } catch (const sfxbuild::BuildError& e) {
        return e.what();
    }
    return "";
}

TEST_F(BuilderEntryNames, TheBuilderRefusesExactlyWhatTheProgramRefuses) {
    const struct {
        std::string name;
        bool accepted;  // what the program makes of it
        bool asFolder;  // also given to the builder as a path in a folder
    } cases[] = {
        {"a.txt", true, true},
        {"docs/", true, true},
        {"conx.txt", true, true},
        {"\xE4\xF6.txt", true, false},
        {"/etc/passwd", true, false},  // one leading separator is dropped
        {"./a.txt", true, false},
        {"a//b.txt", true, false},
        {"a/../b.txt", true, false},
        {"a/../", true, false},
        {"aux.c", false, true},
        {"src/aux.c", false, true},
        {"docs/NUL.txt", false, true},
        {"COM\xB9", false, false},
        {"lpt\xB2/x.txt", false, false},
        {"a/.../b.txt", false, true},  // two levels up on Windows 95 and 98
        {"a/..../evil.txt", false, true},
        {"a/b/c/..../x.txt", true, true},
        {"../x.txt", false, false},
        {"//server/share/x", false, false},
        {"C:x.txt", false, false},
        {"a.txt:stream", false, false},
        {"", false, false},
        {std::string("\0a", 2), false, false},
        {"a\x01.txt", false, true},
        {"what?.txt", false, true},
        {"a/..", false, false},
        {"a/ ", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        HandEntry entry;
        entry.name = c.name;
        if (c.name.empty() || c.name.back() != '/') entry.data = Text("data");
        HandEntry first;
        first.name = "first.txt";
        first.data = Text("1");
        Bytes zip = HandZip({first, entry});

        sfxtest::TearDownProgramState();
        sfxtest::SetUpProgramState();
        sfxtest::InstallProgram(std::string(zip.begin(), zip.end()));
        bool programAccepts = Run() == 0;
        EXPECT_EQ(programAccepts, c.accepted) << ::testing::PrintToString(BoxTexts());

        std::string refusal = ZipRefusal(zip);
        EXPECT_EQ(refusal.empty(), programAccepts) << refusal;
        if (!refusal.empty()) {
            EXPECT_NE(refusal.find(sfxbuild::QuoteEntry(c.name)), std::string::npos) << refusal;
            EXPECT_EQ(refusal.find('\n'), std::string::npos) << "one line";
        }
        if (c.asFolder) {
            std::string folderRefusal = FolderRefusal(c.name);
            EXPECT_EQ(folderRefusal.empty(), programAccepts) << folderRefusal;
        }
    }
}

}  // namespace
