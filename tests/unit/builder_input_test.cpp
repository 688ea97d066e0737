// What the builder refuses or mends in its input before it writes anything:
// an output inside the input folder, encrypted archives, sizes the program
// cannot count, names that are one file on Windows, and the scratch files
// an interrupted build leaves.
#include <gtest/gtest.h>

#include <sstream>

#include "cli.h"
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
        const char* output;  // within app/
        const char* program;  // the file that holds the archive
    } cases[] = {
        {"one file", {}, "MyTool.exe", "MyTool.exe"},
        {"a disk set", {"--span", "1457664"}, "MyTool.exe", "MyTool-disk1/MyTool.ZIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.options;
        args.push_back(Path("app"));
        args.push_back(Path(std::string("app/") + c.output));
        // A second build would pack the first one's output if it were taken.
        uintmax_t firstSize = 0;
        for (int build = 0; build < 2; ++build) {
            std::string messages;
            ASSERT_EQ(BuildWith(args, &messages), 0) << messages;
            EXPECT_NE(messages.find("the output lies in the input folder: left out of the archive"), std::string::npos)
                << messages;
            fs::path program = dir / "app" / c.program;
            EXPECT_EQ(Listing(program), "readme.txt\ntool.dll\n");
            if (build == 0) firstSize = fs::file_size(program);
            else EXPECT_EQ(fs::file_size(program), firstSize);
        }
        EXPECT_FALSE(fs::exists(dir / "app/MyTool.exe.zip.partial"));
    }
    // An output beside the folder says nothing of the kind.
    std::string messages;
    ASSERT_EQ(BuildWith({Path("app"), Path("beside.exe")}, &messages), 0) << messages;
    EXPECT_EQ(messages.find("left out"), std::string::npos) << messages;
}
