// The installer mode over the host platform: the command's split, the
// switches after "--", the file, folder and arguments the shell gets, the
// exit code, no command after a run that did not complete, the temporary
// folder's name, and a clean-up that removes links without following them.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fatal.h"
#include "base/sfx_state.h"
#include "cipher/crc32.h"
#include "extract/archive_walk.h"
#include "extract/zip_format.h"
#include "format/run_command_rule.h"
#include "launch/installer_command.h"
#include "base/exit_codes.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "startup/sfx_config.h"
#include "support/program_buffers.h"
#include "support/zip_tools.h"
#include "ui/main_dialog.h"
#include "ui/ui_text.h"

namespace {

const char *const kSelf = sfxtest::kProgramPath;
const DWORD kRun = SFXF_RUN_COMMAND;

std::string Reason(int id, const std::string &file, int error = 0) {
    char text[1024];
    FormatText(text, sizeof text, PackedString(id), file.c_str(), error);
    return text;
}

class InstallerTest : public sfxtest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        sfxConfig.flags = kRun;
        host::MakeFolders("C:\\TEMP");
        SetCurrentDirectoryA("C:\\SFX");
        host::AddLibrary("SHELL32.DLL", {{"ShellExecuteExA", host::ShellExecuteExProc()}});
        host::AddLibrary("ADVAPI32.DLL", {{"SystemFunction036", host::RandomProc()}});
        sfx.shellLibrary = LoadLibraryA("SHELL32.DLL");
    }
    void SetArchive(const std::vector<ziptest::Entry> &entries) {
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        host::WriteFile(kSelf, ziptest::BuildZip(entries));
        sfx.archiveFile = _lopen(kSelf, OF_READ | OF_SHARE_DENY_WRITE);
        ASSERT_NE(sfx.archiveFile, HFILE_ERROR);
    }
    static ziptest::Entry File(const std::string &name, const std::string &data, bool badCrc = false) {
        ziptest::Entry e;
        e.name = name;
        e.data = data;
        e.badCrc = badCrc;
        return e;
    }
    void Command(const char *command) { std::strcpy(sfx.runCommand, command); }
};

// ---- the command's split -----------------------------------------------------------

struct SplitCase {
    const char *command;
    const char *program;  // nullptr: names no program
    const char *arguments;
    bool absolute;
};

const SplitCase kSplits[] = {
    {"setup.exe", "setup.exe", "", false},
    {"setup.exe /q /norestart", "setup.exe", "/q /norestart", false},
    {"\"my setup.exe\" /q", "my setup.exe", "/q", false},
    {"  bin\\tool.exe   -x  ", "bin\\tool.exe", "-x  ", false},
    {"\"C:\\Program Files\\App\\a.exe\"", "C:\\Program Files\\App\\a.exe", "", true},
    {"C:/tools/a.exe x", "C:/tools/a.exe", "x", true},
    {"\\\\server\\share\\a.exe", "\\\\server\\share\\a.exe", "", true},
    {"C:a.exe", "C:a.exe", "", false},  // drive-relative: not absolute
    {"\\a.exe", "\\a.exe", "", false},  // rooted on the current drive: not absolute
    {"\"unclosed name", "unclosed name", "", false},
    {"", nullptr, "", false},
    {"   ", nullptr, "", false},
    {"\"\" /q", nullptr, "/q", false},
};

TEST(RunCommandRule, SplitsProgramAndArguments) {
    for (const SplitCase &c : kSplits) {
        RunCommandParts parts;
        int named = RunCommandSplit(c.command, &parts);
        EXPECT_EQ(named != 0, c.program != nullptr) << c.command;
        if (!named) continue;
        std::string program(c.command + parts.programStart, parts.programLength);
        EXPECT_EQ(program, c.program) << c.command;
        EXPECT_STREQ(c.command + parts.argumentsStart, c.arguments) << c.command;
        EXPECT_EQ(RunProgramIsAbsolute(program.c_str(), program.size()) != 0, c.absolute) << c.command;
    }
}

// ---- the switches after "--" ---------------------------------------------------------

struct TailCase {
    const char *tail;
    DWORD flags;
    const char *kept;
    const char *passed;  // nullptr: none
};

const TailCase kTails[] = {
    {" -auto -- /S", kRun, " -auto", "/S"},
    {" -auto C:\\OUT   --   /S /D=C:\\x", kRun, " -auto C:\\OUT", "/S /D=C:\\x"},
    {" -- -info", kRun, "", "-info"},
    {"--", kRun, "", ""},
    {" --x -- y", kRun, " --x", "y"},                                   // "--x" is not a lone "--"
    {" -auto \"C:\\a -- b\"", kRun, " -auto \"C:\\a -- b\"", nullptr},  // inside quotes
    {" a--b", kRun, " a--b", nullptr},
    {" -auto -- /S", 0, " -auto -- /S", nullptr},  // a file made without the mode
};

TEST_F(InstallerTest, LoneDoubleDashEndsTheTail) {
    for (const TailCase &c : kTails) {
        sfx.passThrough = nullptr;
        sfxConfig.flags = c.flags;
        std::string tail = c.tail;
        PrepareInstaller(&tail[0]);
        EXPECT_STREQ(tail.c_str(), c.kept) << c.tail;
        if (c.passed == nullptr)
            EXPECT_EQ(sfx.passThrough, nullptr) << c.tail;
        else
            EXPECT_STREQ(sfx.passThrough ? sfx.passThrough : "(none)", c.passed) << c.tail;
    }
}

// ---- what the shell is given -----------------------------------------------------------

struct StartCase {
    const char *name;
    const char *command;
    const char *folder;
    const char *passThrough;
    const char *file, *parameters, *directory;
};

const StartCase kStarts[] = {
    {"program in the folder", "setup.exe", "C:\\OUT", nullptr, "C:\\OUT\\setup.exe", "", "C:\\OUT"},
    {"arguments kept as written", "setup.exe /q  /x=\"a b\"", "C:\\OUT", nullptr, "C:\\OUT\\setup.exe",
     "/q  /x=\"a b\"", "C:\\OUT"},
    {"quoted name with a blank", "\"my setup.exe\" /q", "C:\\OUT", nullptr, "C:\\OUT\\my setup.exe", "/q", "C:\\OUT"},
    {"program in a subfolder", "bin\\tool.exe", "C:\\OUT\\", nullptr, "C:\\OUT\\bin\\tool.exe", "", "C:\\OUT"},
    {"absolute program", "C:\\SFX\\other.exe readme.txt", "C:\\OUT", nullptr, "C:\\SFX\\other.exe", "readme.txt",
     "C:\\OUT"},
    {"switches appended", "setup.exe -auto", "C:\\OUT", "/S", "C:\\OUT\\setup.exe", "-auto /S", "C:\\OUT"},
    {"switches alone", "setup.exe", "C:\\OUT", "/S /D=C:\\x", "C:\\OUT\\setup.exe", "/S /D=C:\\x", "C:\\OUT"},
    {"empty switches add nothing", "setup.exe /q", "C:\\OUT", "", "C:\\OUT\\setup.exe", "/q", "C:\\OUT"},
    {"relative folder from the program's folder", "setup.exe", "OUT", nullptr, "C:\\SFX\\OUT\\setup.exe", "",
     "C:\\SFX\\OUT"},
};

TEST_F(InstallerTest, ShellGetsTheFileFolderAndArguments) {
    for (const StartCase &c : kStarts) {
        SetUp();
        host::MakeFolders("C:\\SFX\\OUT");
        for (const char *f : {"C:\\OUT\\setup.exe", "C:\\OUT\\my setup.exe", "C:\\OUT\\bin\\tool.exe",
                              "C:\\SFX\\other.exe", "C:\\SFX\\OUT\\setup.exe"})
            host::WriteFile(f, "MZ");
        Command(c.command);
        std::strcpy(sfx.unzipFolder, c.folder);
        sfx.passThrough = c.passThrough;
        HWND owner = host::CreateMainWindow();
        EXPECT_TRUE(StartInstallerCommand(owner)) << c.name;
        ASSERT_EQ(host::ShellStarts().size(), 1u) << c.name;
        const host::ShellStart &s = host::ShellStarts()[0];
        EXPECT_EQ(s.file, c.file) << c.name;
        EXPECT_EQ(s.parameters, c.parameters) << c.name;
        EXPECT_EQ(s.directory, c.directory) << c.name;
        EXPECT_EQ(s.currentDir, c.directory) << c.name << ": the command's working folder";
        EXPECT_TRUE(s.defaultVerb) << "the default verb: elevation and documents";
        EXPECT_TRUE(s.mask & SEE_MASK_NOCLOSEPROCESS) << c.name;
        EXPECT_TRUE(s.mask & SEE_MASK_FLAG_NO_UI) << c.name << ": our own box on failure";
        EXPECT_EQ(s.owner, owner);
        EXPECT_TRUE(host::Boxes().empty()) << c.name;
        EXPECT_EQ(sfx.exitCode, 0u) << c.name;
    }
}

struct FailureCase {
    const char *name;
    DWORD shellError;  // 0: the file is missing
    int text;
    DWORD exitCode;
};

const FailureCase kFailures[] = {
    {"missing program", 0, STR_RUN_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {"elevation refused", ERROR_CANCELLED, STR_RUN_REFUSED, ERROR_CANCELLED},
    {"not a program", ERROR_BAD_EXE_FORMAT, STR_RUN_NOT_PROGRAM, ERROR_BAD_EXE_FORMAT},
    {"no program for the document", ERROR_NO_ASSOCIATION, STR_RUN_NOT_PROGRAM, ERROR_NO_ASSOCIATION},
    {"any other reason", ERROR_ACCESS_DENIED, STR_RUN_ERROR, ERROR_ACCESS_DENIED},
};

TEST_F(InstallerTest, FailedStartNamesTheProgramAndTheReason) {
    for (const FailureCase &c : kFailures) {
        SetUp();
        if (c.shellError != 0) host::WriteFile("C:\\OUT\\setup.exe", "MZ");
        host::FailShellExecute(c.shellError);
        Command("setup.exe /q");
        std::strcpy(sfx.unzipFolder, "C:\\OUT");
        EXPECT_FALSE(StartInstallerCommand(host::CreateMainWindow())) << c.name;
        ASSERT_EQ(host::Boxes().size(), 1u) << c.name;
        EXPECT_EQ(host::Boxes()[0].text, Reason(c.text, "C:\\OUT\\setup.exe", int(c.exitCode))) << c.name;
        EXPECT_EQ(host::Boxes()[0].type & MB_ICONERROR, UINT(MB_ICONERROR)) << c.name;
        EXPECT_EQ(sfx.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(sfx.runProcess, nullptr) << c.name;
        sfx.tempFolder[0] = 0;
        FinishInstaller();
        EXPECT_EQ(sfx.exitCode, c.exitCode) << c.name << ": kept after the dialog";
        if (c.shellError != 0) EXPECT_TRUE(host::Exists("C:\\OUT\\setup.exe")) << c.name << ": nothing removed";
    }
}

/* A shell that sets no error tells why in hInstApp, with its own older
 * values: the exit code is the system error each stands for, never the
 * raw value, which a script would take for another error. */
TEST_F(InstallerTest, ShellValuesBecomeSystemErrors) {
    struct {
        uintptr_t hInstApp;
        DWORD exitCode;
        int text;
    } cases[] = {
        {0, ERROR_NOT_ENOUGH_MEMORY, STR_RUN_ERROR},
        {2, ERROR_FILE_NOT_FOUND, STR_RUN_NOT_FOUND},    /* SE_ERR_FNF */
        {5, ERROR_ACCESS_DENIED, STR_RUN_ERROR},         /* SE_ERR_ACCESSDENIED */
        {11, ERROR_BAD_FORMAT, STR_RUN_NOT_PROGRAM},     /* ERROR_BAD_FORMAT */
        {26, 32, STR_RUN_ERROR},                         /* SE_ERR_SHARE: a sharing violation */
        {27, ERROR_NO_ASSOCIATION, STR_RUN_NOT_PROGRAM}, /* SE_ERR_ASSOCINCOMPLETE */
        {28, 1156, STR_RUN_ERROR},                       /* SE_ERR_DDETIMEOUT: ERROR_DDE_FAIL */
        {29, 1156, STR_RUN_ERROR},                       /* SE_ERR_DDEFAIL */
        {30, 1156, STR_RUN_ERROR},                       /* SE_ERR_DDEBUSY */
        {31, ERROR_NO_ASSOCIATION, STR_RUN_NOT_PROGRAM}, /* SE_ERR_NOASSOC */
        {32, 1157, STR_RUN_ERROR},                       /* SE_ERR_DLLNOTFOUND: ERROR_DLL_NOT_FOUND */
        {17, SFX_EXIT_FAILED, STR_RUN_ERROR},            /* no value the shell defines */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hInstApp);
        SetUp();
        host::WriteFile("C:\\OUT\\setup.exe", "MZ");
        host::FailShellExecuteWithValue(c.hInstApp);
        Command("setup.exe");
        std::strcpy(sfx.unzipFolder, "C:\\OUT");
        EXPECT_FALSE(StartInstallerCommand(0));
        EXPECT_EQ(sfx.exitCode, c.exitCode);
        ASSERT_EQ(host::Boxes().size(), 1u);
        EXPECT_EQ(host::Boxes()[0].text, Reason(c.text, "C:\\OUT\\setup.exe", int(c.exitCode)));
    }
}

TEST_F(InstallerTest, ExitCodeIsTheCommandsWhenWaitedFor) {
    struct Case {
        DWORD flags;
        DWORD childCode;
        UINT exitCode;
        int waits;
    } cases[] = {
        {kRun, 7, 0, 0},                  // started and left running
        {kRun | SFXF_RUN_WAIT, 7, 7, 1},  // waited for: its code
        {kRun | SFXF_RUN_WAIT, 0, 0, 1},
        {kRun | SFXF_RUN_WAIT, 3010, 3010, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        sfxConfig.flags = c.flags;
        host::WriteFile("C:\\OUT\\setup.exe", "MZ");
        host::SetProcessExitCode(c.childCode);
        Command("setup.exe");
        std::strcpy(sfx.unzipFolder, "C:\\OUT");
        ASSERT_TRUE(StartInstallerCommand(0));
        FinishInstaller();
        EXPECT_EQ(sfx.exitCode, c.exitCode);
        EXPECT_EQ(host::ProcessWaits(), c.waits);
        EXPECT_EQ(host::OpenProcesses(), 0) << "the process handle is closed";
        EXPECT_TRUE(host::Exists("C:\\OUT\\setup.exe")) << "only the temporary mode removes anything";
    }
}

// ---- the run and the command --------------------------------------------------------------

TEST_F(InstallerTest, CommandOnlyAfterACompleteRun) {
    struct Case {
        const char *name;
        std::vector<ziptest::Entry> entries;
        std::vector<int> answers;  // to the boxes of the run
        bool starts;
        UINT exitCode;
    } cases[] = {
        {"complete run", {File("SETUP.EXE", "MZ"), File("DATA.TXT", "data")}, {}, true, 0},
        {"No to an overwrite is still a complete run",
         {File("SETUP.EXE", "MZ"), File("KEEP.TXT", "new")},
         {IDNO},
         true,
         0},
        {"Cancel at an overwrite",
         {File("SETUP.EXE", "MZ"), File("KEEP.TXT", "new")},
         {IDCANCEL},
         false,
         SFX_EXIT_CANCELLED},
        {"damaged entry", {File("SETUP.EXE", "MZ"), File("DATA.TXT", "data", true)}, {IDOK}, false, SFX_EXIT_FAILED},
    };
    for (const Case &c : cases) {
        SetUp();
        host::WriteFile("C:\\OUT\\KEEP.TXT", "old");
        SetArchive(c.entries);
        Command("SETUP.EXE /q");
        sfx.exitCode = SFX_EXIT_NOT_RUN;
        host::QueueAnswers(c.answers);
        HWND dialog = host::CreateMainWindow();
        host::SetWindowProc(dialog, nullptr);
        MainDialogProc(dialog, WM_INITDIALOG, 0, 0);
        SetDlgItemTextA(dialog, IDC_FOLDER, "C:\\OUT");
        sfx.overwriteAll = 0;
        SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK, 0, 0);
        MainDialogProc(dialog, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(host::ShellStarts().size(), c.starts ? 1u : 0u) << c.name;
        EXPECT_EQ(host::CountEvents("EndDialog"), 1) << c.name << ": the dialog ends either way";
        for (const host::MessageBoxRecord &b : host::Boxes())
            EXPECT_EQ(b.text.find("unzipped successfully"), std::string::npos) << c.name << ": no count box";
        EXPECT_EQ(sfx.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(host::PendingAnswers(), 0) << c.name;
        FinishInstaller();
    }
}

// ---- the temporary folder -----------------------------------------------------------------

TEST_F(InstallerTest, TempFolderIsFreshAndNeverAnExistingOne) {
    sfxConfig.flags = kRun | SFXF_RUN_TEMP;
    // The first name drawn exists already (planted, with a file in it): the
    // next one is taken, and the planted folder is left alone.
    host::QueueRandom({1, 2, 3, 4, 5, 6, 7, 8, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17});
    host::WriteFile("C:\\TEMP\\kavlor-0102030405060708\\planted.txt", "x");
    ASSERT_TRUE(MakeTempUnzipFolder());
    EXPECT_STREQ(sfx.tempFolder, "C:\\TEMP\\kavlor-a0b1c2d3e4f50617");
    EXPECT_STREQ(sfx.unzipFolder, sfx.tempFolder);
    EXPECT_TRUE(host::IsFolder(sfx.tempFolder));
    EXPECT_EQ(host::ReadFile("C:\\TEMP\\kavlor-0102030405060708\\planted.txt"), "x");

    // The command ran with its files there; afterwards the folder is gone,
    // and so is the command's current folder.
    host::WriteFile(std::string(sfx.tempFolder) + "\\SETUP.EXE", "MZ");
    host::WriteFile(std::string(sfx.tempFolder) + "\\sub\\deeper\\f.txt", "f");
    std::vector<std::string> seen;
    host::OnShellExecute([&](const host::ShellStart &s) {
        seen.push_back(s.currentDir);
        seen.push_back(host::ReadFile(s.directory + "\\sub\\deeper\\f.txt"));
    });
    host::SetProcessExitCode(42);
    Command("SETUP.EXE");
    ASSERT_TRUE(StartInstallerCommand(0));
    std::string folder = sfx.tempFolder;
    FinishInstaller();
    EXPECT_EQ(seen, (std::vector<std::string>{folder, "f"}));
    EXPECT_EQ(sfx.exitCode, 42u) << "the temporary mode waits";
    EXPECT_FALSE(host::Exists(folder));
    EXPECT_EQ(sfx.tempFolder[0], 0);
    EXPECT_TRUE(host::Exists("C:\\TEMP\\kavlor-0102030405060708\\planted.txt"));
}

TEST_F(InstallerTest, TempFolderFailureIsToldAndEndsWithoutARun) {
    struct Case {
        const char *name;
        std::string tempPath;
    } cases[] = {
        {"no temporary folder", ""},
        {"a temporary folder that does not exist", "C:\\NOWHERE\\"},
        {"a temporary folder too long for a name", "C:\\" + std::string(240, 'T') + "\\"},
    };
    for (const Case &c : cases) {
        SetUp();
        host::MakeFolders("C:\\" + std::string(240, 'T'));
        host::SetTempPath(c.tempPath);
        EXPECT_FALSE(MakeTempUnzipFolder()) << c.name;
        ASSERT_EQ(host::Boxes().size(), 1u) << c.name;
        EXPECT_EQ(host::Boxes()[0].text, Reason(STR_TEMP_FAILED, c.tempPath)) << c.name;
        EXPECT_EQ(sfx.tempFolder[0], 0) << c.name;
    }
}

TEST_F(InstallerTest, CleanUpRemovesLinksWithoutFollowingThem) {
    // Outside the folder: a folder and a file that links inside lead to.
    host::WriteFile("C:\\KEEP\\inside.txt", "keep");
    host::WriteFile("C:\\KEEP\\file.txt", "keep too");
    const std::string t = "C:\\TEMP\\kavlor-00";
    host::WriteFile(t + "\\a.txt", "a");
    host::WriteFile(t + "\\sub\\b.txt", "b");
    host::MakeFolders(t + "\\sub\\empty");
    host::MakeLink(t + "\\junction", host::HostPath("C:\\KEEP"));
    host::MakeLink(t + "\\sub\\filelink.txt", host::HostPath("C:\\KEEP\\file.txt"));
    host::MakeLink(t + "\\dangling", host::HostPath("C:\\NOWHERE"));

    EXPECT_TRUE(RemoveFolderTree(t.c_str()));
    EXPECT_FALSE(host::Exists(t));
    EXPECT_EQ(host::ReadFile("C:\\KEEP\\inside.txt"), "keep");
    EXPECT_EQ(host::ReadFile("C:\\KEEP\\file.txt"), "keep too");
    EXPECT_EQ(host::SleptMs(), 0u);

    // The folder itself replaced by a link: only the link goes.
    host::MakeLink("C:\\TEMP\\kavlor-01", host::HostPath("C:\\KEEP"));
    EXPECT_TRUE(RemoveFolderTree("C:\\TEMP\\kavlor-01"));
    EXPECT_FALSE(host::Exists("C:\\TEMP\\kavlor-01"));
    EXPECT_EQ(host::ReadFile("C:\\KEEP\\inside.txt"), "keep");
}

TEST_F(InstallerTest, CleanUpRetriesAHeldFileThenLeavesIt) {
    const std::string t = "C:\\TEMP\\kavlor-02";
    host::WriteFile(t + "\\held.log", "still open");
    host::WriteFile(t + "\\free.txt", "x");
    host::ForbidCreate(t + "\\held.log");  // DeleteFileA fails on it, as on a file a child holds open
    EXPECT_FALSE(RemoveFolderTree(t.c_str()));
    EXPECT_EQ(host::ReadFile(t + "\\held.log"), "still open");
    EXPECT_FALSE(host::Exists(t + "\\free.txt"));
    EXPECT_EQ(host::SleptMs(), DWORD((CLEAN_TRIES - 1) * CLEAN_PAUSE_MS)) << "a few seconds of retries";
}

}  // namespace
