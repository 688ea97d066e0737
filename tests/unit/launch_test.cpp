// Handing the program file to the installed archive tool: the command line
// made from the registered open command, and what the Run button does with
// the registry, the Shift key and WinExec's answer.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_buffers.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "launch/archive_tool.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"

namespace {

const char kNoProgram[] = "(no program)";

// The command line, or kNoProgram when the value names no program.
std::string CommandLine(const std::string &value, const std::string &selfPath, DWORD flags) {
    // Guard bytes behind the buffer show any write past its end.
    std::vector<char> out(TOOL_COMMAND_SIZE + 16, '#');
    BOOL built = BuildToolCommandLine(value.c_str(), selfPath.c_str(), flags, out.data());
    for (size_t i = TOOL_COMMAND_SIZE; i < out.size(); i++)
        EXPECT_EQ(out[i], '#') << "written past the command buffer at " << i;
    if (!built) {
        EXPECT_STREQ(out.data(), "");
        return kNoProgram;
    }
    return std::string(out.data());
}

struct CommandCase {
    const char *name;
    const char *value;
    const char *selfPath;
    DWORD flags;
    const char *expected;
};

const CommandCase kCommands[] = {
    {"no blank: the whole value", "C:\\TOOLS\\ARC.EXE", "C:\\SFX\\SETUP.EXE", 0,
     "C:\\TOOLS\\ARC.EXE \"C:\\SFX\\SETUP.EXE\""},
    {"the value's own arguments are dropped", "C:\\TOOLS\\ARC.EXE \"%1\" /x", "C:\\SFX\\SETUP.EXE", 0,
     "C:\\TOOLS\\ARC.EXE \"C:\\SFX\\SETUP.EXE\""},
    {"quoted program path with a blank stays one word", "\"C:\\Program Files\\Kavlor\\KAVLOR.EXE\" \"%1\"",
     "C:\\SFX\\SETUP.EXE", 0, "\"C:\\Program Files\\Kavlor\\KAVLOR.EXE\" \"C:\\SFX\\SETUP.EXE\""},
    {"quoted program path without closing quote", "\"C:\\Program Files\\K.EXE", "C:\\SFX\\SETUP.EXE", 0,
     "\"C:\\Program Files\\K.EXE \"C:\\SFX\\SETUP.EXE\""},
    {"path with blanks is quoted", "C:\\ARC.EXE", "C:\\My Files\\SETUP.EXE", 0,
     "C:\\ARC.EXE \"C:\\My Files\\SETUP.EXE\""},
    {"disk set with .ZIP segments names the .zip", "C:\\ARC.EXE", "C:\\SETUP\\DATA.EXE", SFXF_MULTI_DISK,
     "C:\\ARC.EXE \"C:\\SETUP\\DATA.zip\""},
    {"disk set with .EXE segments keeps the path", "C:\\ARC.EXE", "C:\\SETUP\\DATA.EXE",
     SFXF_MULTI_DISK | SFXF_SEGMENTS_EXE, "C:\\ARC.EXE \"C:\\SETUP\\DATA.EXE\""},
    {"segment flag alone changes nothing", "C:\\ARC.EXE", "C:\\SETUP\\DATA.EXE", SFXF_SEGMENTS_EXE,
     "C:\\ARC.EXE \"C:\\SETUP\\DATA.EXE\""},
    // The segment's name is made as the disk set makes it: the extension of
    // the file name replaced, or appended when there is none.
    {"short extension: the segment's name", "C:\\ARC.EXE", "C:\\SFX\\AB.C", SFXF_MULTI_DISK,
     "C:\\ARC.EXE \"C:\\SFX\\AB.zip\""},
    {"no extension: the segment's name", "C:\\ARC.EXE", "A:\\SETUP", SFXF_MULTI_DISK, "C:\\ARC.EXE \"A:\\SETUP.zip\""},
    {"a dot in a folder name only", "C:\\ARC.EXE", "A:\\V1.0\\SETUP", SFXF_MULTI_DISK,
     "C:\\ARC.EXE \"A:\\V1.0\\SETUP.zip\""},
    {"a path of fewer than three characters", "C:\\ARC.EXE", "AB", SFXF_MULTI_DISK, "C:\\ARC.EXE \"AB.zip\""},
    // No program word: WinExec would run the first word of the rest, this
    // very program.
    {"empty value", "", "C:\\SFX\\SETUP.EXE", 0, kNoProgram},
    {"a value starting with a blank", " C:\\TOOLS\\ARC.EXE \"%1\"", "C:\\SFX\\SETUP.EXE", 0, kNoProgram},
    {"empty quotes", "\"\" \"%1\"", "C:\\SFX\\SETUP.EXE", 0, kNoProgram},
    {"an opening quote alone", "\"", "C:\\SFX\\SETUP.EXE", 0, kNoProgram},
};

TEST(ToolCommandLine, IsTheProgramWordAndTheQuotedSelfPath) {
    for (const CommandCase &c : kCommands) EXPECT_EQ(CommandLine(c.value, c.selfPath, c.flags), c.expected) << c.name;
}

TEST(ToolCommandLine, LongestValueAndPathFitTheBuffer) {
    std::string word = "C:\\" + std::string(257, 'W');  // 260 characters, no blank
    std::string self = "C:\\" + std::string(257, 'S');  // 260 characters
    EXPECT_EQ(CommandLine(word, self, 0), word + " \"" + self + "\"");
    // The segment of a program file without an extension is the path and ".zip".
    std::string line = CommandLine(word, self, SFXF_MULTI_DISK);
    EXPECT_EQ(line, word + " \"" + self + ".zip\"");
    EXPECT_LT(line.size(), size_t(TOOL_COMMAND_SIZE));

    // Longer than the registry or path buffers ever deliver: cut, never overrun.
    std::string tooLong(400, 'X');
    EXPECT_LT(CommandLine(tooLong, tooLong, 0).size(), size_t(TOOL_COMMAND_SIZE));
}

// ---- the Run button through the host platform --------------------------------

class RunArchiveToolTest : public sfxtest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        std::strcpy(sfx.selfPath, "C:\\SFX\\SETUP.EXE");
        sfx.mainWindow = host::CreateMainWindow();
        sfxConfig.flags = 0;
    }
    void TearDown() override { sfxConfig.flags = 0; }
};

struct RunCase {
    const char *name;
    bool registered;  // an open command is registered
    std::string registry;
    SHORT shift;
    UINT winExec;
    BOOL started;
    const char *executed;  // nullptr: WinExec not called
};

std::vector<RunCase> RunCases() {
    const char *tool = "C:\\TOOLS\\ARC.EXE";
    const char *line = "C:\\TOOLS\\ARC.EXE \"C:\\SFX\\SETUP.EXE\"";
    return {
        {"tool started", true, "C:\\TOOLS\\ARC.EXE \"%1\"", 0, 33, TRUE, line},
        {"WinExec error 31 is a silent failure", true, tool, 0, 31, FALSE, line},
        {"WinExec out of memory", true, tool, 0, 0, FALSE, line},
        {"no open command", false, "", 0, 33, FALSE, nullptr},
        {"Shift held down", true, tool, SHORT(0x8000), 33, FALSE, nullptr},
        {"Shift toggled but not down", true, tool, 1, 33, TRUE, line},
        {"empty open command", true, "", 0, 33, FALSE, nullptr},
        {"open command starting with a blank", true, " C:\\TOOLS\\ARC.EXE \"%1\"", 0, 33, FALSE, nullptr},
        {"open command longer than its buffer", true, "C:\\" + std::string(300, 'L'), 0, 33, FALSE, nullptr},
    };
}

TEST_F(RunArchiveToolTest, RegistryShiftAndWinExecDecide) {
    for (const RunCase &c : RunCases()) {
        SetUp();
        if (c.registered) host::SetRegistryValue("kavlor\\shell\\open\\command", c.registry);
        host::SetKeyState(VK_SHIFT, c.shift);
        host::SetWinExecResult(c.winExec);

        EXPECT_EQ(RunArchiveTool(), c.started) << c.name;
        const std::vector<std::string> &executed = host::ExecutedCommands();
        if (c.executed) {
            ASSERT_EQ(executed.size(), 1u) << c.name;
            EXPECT_EQ(executed[0], c.executed) << c.name;
            EXPECT_EQ(host::EventsNamed("WinExec")[0].wParam, WPARAM(SW_SHOWNORMAL)) << c.name;
            EXPECT_TRUE(host::Boxes().empty()) << c.name;
        } else {
            // Not found: the message of entry 27 and nothing started.
            EXPECT_TRUE(executed.empty()) << c.name;
            ASSERT_EQ(host::Boxes().size(), 1u) << c.name;
            const host::MessageBoxRecord &box = host::Boxes()[0];
            EXPECT_EQ(box.text, PackedString(STR_TOOL_NOT_FOUND)) << c.name;
            EXPECT_EQ(box.text.rfind("Kavlor not found on your system.", 0), 0u) << c.name;
            EXPECT_EQ(box.caption, SFX_CAPTION) << c.name;
            EXPECT_EQ(box.type, UINT(MB_OK)) << c.name;
            EXPECT_EQ(box.owner, sfx.mainWindow) << c.name;
        }
    }
}

TEST_F(RunArchiveToolTest, DiskSetHandsOverTheZipSegment) {
    std::strcpy(sfx.selfPath, "C:\\SETUP\\DATA.EXE");
    sfxConfig.flags = SFXF_MULTI_DISK;
    host::SetRegistryValue("kavlor\\shell\\open\\command", "\"C:\\Program Files\\Kavlor\\KAVLOR.EXE\" \"%1\"");
    EXPECT_TRUE(RunArchiveTool());
    ASSERT_EQ(host::ExecutedCommands().size(), 1u);
    EXPECT_EQ(host::ExecutedCommands()[0], "\"C:\\Program Files\\Kavlor\\KAVLOR.EXE\" \"C:\\SETUP\\DATA.zip\"");
}

}  // namespace
