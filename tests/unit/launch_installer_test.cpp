// The installer mode over the host platform: the command's split, the
// switches after "--", the file, folder and arguments the shell gets, the
// exit code, no command after a run that did not complete, the temporary
// folder's name, and a clean-up that removes links without following them.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/exit_codes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "cipher/crc32.h"
#include "extract/archive_walk.h"
#include "extract/record_signatures.h"
#include "format/run_command_rule.h"
#include "launch/installer_command.h"
#include "base/exit_codes.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/sfx_config.h"
#include "support/program_buffers.h"
#include "support/zip_tools.h"
#include "ui/main_dialog.h"
#include "ui/ui_text.h"

namespace {

// The archive is written over the program's own path, so the program reads its archive from
// itself, as a self-extracting file does.
const char *const kSelf = sfxtest::kProgramPath;
const DWORD kRun = SFXF_RUN_COMMAND;

// Builds the box text the code under test should show, from the same packed string and the same
// FormatText call, so an expectation changes along with the string table. The text is cut at 1023
// characters.
std::string Reason(int id, const std::string &file, int error = 0) {
    char text[1024];
    FormatText(text, sizeof text, PackedString(id), file.c_str(), error);
    return text;
}

// Every test starts with the installer mode on, a C:\TEMP folder, C:\SFX as the current folder,
// and the host libraries the mode looks up by name.
class InstallerTest : public sfxtest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // A fatal failure in the base fixture leaves nothing to build on, so the rest of the
        // set-up is skipped.
        if (HasFatalFailure()) return;
        sfxConfig.flags = kRun;
        // C:\TEMP is the folder the temporary-folder tests expect their fresh names under, as in
        // "C:\TEMP\kavlor-…".
        host::MakeFolders("C:\\TEMP");
        // The relative-folder case below expects "OUT" to come out as C:\SFX\OUT, so the current
        // folder must be C:\SFX.
        SetCurrentDirectoryA("C:\\SFX");
        host::AddLibrary("SHELL32.DLL", {{"ShellExecuteExA", host::ShellExecuteExProc()}});
        // SystemFunction036 is the random source for temporary names, and the two token calls feed
        // the temporary folder's rights. Later tests register ADVAPI32.DLL again with fewer
        // entries to take these away.
        host::AddLibrary("ADVAPI32.DLL", {{"SystemFunction036", host::RandomProc()},
                                          {"OpenProcessToken", host::OpenProcessTokenProc()},
                                          {"GetTokenInformation", host::GetTokenInformationProc()}});
        // StartInstallerCommand reaches the shell through this handle, so it must be loaded after
        // SHELL32.DLL is registered.
        sfx.shellLibrary = LoadLibraryA("SHELL32.DLL");
    }
    // Replaces the archive inside the program file. The old handle is closed first because it was
    // opened with OF_SHARE_DENY_WRITE, which would refuse the rewrite. The ASSERT stops the test
    // if the new file cannot be opened.
    void SetArchive(const std::vector<ziptest::Entry> &entries) {
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        host::WriteFile(kSelf, ziptest::BuildZip(entries));
        sfx.archiveFile = _lopen(kSelf, OF_READ | OF_SHARE_DENY_WRITE);
        ASSERT_NE(sfx.archiveFile, HFILE_ERROR);
    }
    // badCrc marks the entry as damaged; the "damaged entry" case uses it to make a run fail
    // partway.
    static ziptest::Entry File(const std::string &name, const std::string &data, bool badCrc = false) {
        ziptest::Entry e;
        e.name = name;
        e.data = data;
        e.badCrc = badCrc;
        return e;
    }
    // strcpy does no bounds check, so every command given here must fit sfx.runCommand.
    void Command(const char *command) { std::strcpy(sfx.runCommand, command); }
};

// ---- the command's split -----------------------------------------------------------

struct SplitCase {
    const char *command;
    // Only the empty, blank and empty-quoted commands name no program; their arguments are still
    // checked through argumentsStart where there are any.
    const char *program;  // nullptr: names no program
    const char *arguments;
    bool absolute;
};

// Leading blanks are skipped, trailing blanks stay in the arguments ("-x  "), and quotes come off
// the name. An unclosed quote takes the rest of the command as the name. Only a drive with a slash
// or a "\\" share counts as absolute.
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
        // named is zero exactly when the command names no program; then the part positions are not
        // read.
        int named = RunCommandSplit(c.command, &parts);
        EXPECT_EQ(named != 0, c.program != nullptr) << c.command;
        if (!named) continue;
        // The program is a start and a length inside the command, not a terminated string, so it
        // is copied out with its length before the comparison.
        std::string program(c.command + parts.programStart, parts.programLength);
        EXPECT_EQ(program, c.program) << c.command;
        EXPECT_STREQ(c.command + parts.argumentsStart, c.arguments) << c.command;
        // RunProgramIsAbsolute gets the copied name and its length, the same pair the split
        // produced.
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

// The kept part loses the blanks before a lone "--" ("-auto C:\OUT   --   /S" keeps " -auto
// C:\OUT"), and the passed part starts after the blanks that follow it. A bare "--" passes an
// empty string, not nothing.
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
        // Cleared on each pass, so a value left by the case before cannot satisfy a case that
        // expects no switches.
        sfx.passThrough = nullptr;
        sfxConfig.flags = c.flags;
        std::string tail = c.tail;
        // PrepareInstaller rewrites the tail in place, so a writable copy is passed and the kept
        // text is read back from that copy.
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

// The program is joined to the folder with a single backslash, even when the folder already ends
// in one ("C:\OUT\" with "bin\tool.exe" gives "C:\OUT\bin\tool.exe"). The working folder is given
// without the trailing backslash. Switches after "--" follow the arguments after one blank, and
// empty switches add no blank.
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
        // Each case runs the fixture's SetUp again. The check that exactly one shell start was
        // recorded depends on each case seeing only its own records.
        SetUp();
        host::MakeFolders("C:\\SFX\\OUT");
        // Every program the cases name exists on disk, so no case fails for a missing file. The
        // failure test below removes the file to get that reason.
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
        // currentDir is the process's current folder at the moment of the shell call. It must
        // equal the directory handed to the shell.
        EXPECT_EQ(s.currentDir, c.directory) << c.name << ": the command's working folder";
        EXPECT_TRUE(s.defaultVerb) << "the default verb: elevation and documents";
        EXPECT_TRUE(s.mask & SEE_MASK_NOCLOSEPROCESS) << c.name;
        // With SEE_MASK_FLAG_NO_UI the shell shows no error box of its own, so exactly one box,
        // the program's, reports a failure.
        EXPECT_TRUE(s.mask & SEE_MASK_FLAG_NO_UI) << c.name << ": our own box on failure";
        EXPECT_EQ(s.owner, owner);
        EXPECT_TRUE(host::Boxes().empty()) << c.name;
        EXPECT_EQ(sfx.exitCode, 0u) << c.name;
    }
}

struct FailureCase {
    const char *name;
    // With a shell error of 0 the program file is never written, so the start fails because the
    // file is missing and not because the shell failed.
    DWORD shellError;  // 0: the file is missing
    int text;
    DWORD exitCode;
};

// ERROR_BAD_EXE_FORMAT and ERROR_NO_ASSOCIATION share one text. The exit code is always the system
// error, including when the program is missing.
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
        // The box names the full path that was tried and the error as a number, built the same way
        // Reason builds it.
        EXPECT_EQ(host::Boxes()[0].text, Reason(c.text, "C:\\OUT\\setup.exe", int(c.exitCode))) << c.name;
        EXPECT_EQ(host::Boxes()[0].type & MB_ICONERROR, UINT(MB_ICONERROR)) << c.name;
        EXPECT_EQ(sfx.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(sfx.runProcess, nullptr) << c.name;
        // With the temporary folder cleared, FinishInstaller has no folder to remove, so the check
        // below shows a failed start deletes nothing in the unzip-to folder.
        sfx.tempFolder[0] = 0;
        FinishInstaller();
        // The failure's exit code survives FinishInstaller rather than being replaced by a later
        // step.
        EXPECT_EQ(sfx.exitCode, c.exitCode) << c.name << ": kept after the dialog";
        if (c.shellError != 0) EXPECT_TRUE(host::Exists("C:\\OUT\\setup.exe")) << c.name << ": nothing removed";
    }
}

/* A shell that sets no error tells why in hInstApp, with its own older
 * values: the exit code is the system error each stands for, never the
 * raw value, which a script would take for another error. */
TEST_F(InstallerTest, ShellValuesBecomeSystemErrors) {
    // Each raw hInstApp value is paired with the exit code expected for it and with the text class
    // that the failure test uses for that code.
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
        // The shell call fails and leaves only this value in hInstApp, with no system error set.
        host::FailShellExecuteWithValue(c.hInstApp);
        Command("setup.exe");
        std::strcpy(sfx.unzipFolder, "C:\\OUT");
        // A null owner window is allowed; the box is still shown and recorded.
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
        // The process handle is closed whether or not it was waited for.
        EXPECT_EQ(host::OpenProcesses(), 0) << "the process handle is closed";
        EXPECT_TRUE(host::Exists("C:\\OUT\\setup.exe")) << "only the temporary mode removes anything";
    }
}

TEST_F(InstallerTest, NoProcessToWaitForIsNoSuccessAndKeepsTheTemporaryFolder) {
    // A document handed to a program that runs already gives no process.
    struct Case {
        const char *name;
        DWORD flags;
        UINT exitCode;
    } cases[] = {
        {"started and left: nothing was to be waited for", kRun, 0},
        {"wait", kRun | SFXF_RUN_WAIT, SFX_EXIT_NO_PROCESS},
        {"temporary folder", kRun | SFXF_RUN_TEMP | SFXF_RUN_WAIT, SFX_EXIT_NO_PROCESS},
    };
    for (const Case &c : cases) {
        SetUp();
        sfxConfig.flags = c.flags;
        host::StartWithoutProcess();
        // In the temporary case the unzip-to folder is the fresh temporary folder, so the check
        // that the files stay shows the temporary folder is kept when there is no process to wait
        // for.
        if (c.flags & SFXF_RUN_TEMP) {
            ASSERT_TRUE(MakeTempUnzipFolder()) << c.name;
        } else {
            std::strcpy(sfx.unzipFolder, "C:\\OUT");
        }
        // Copied before the run, because the checks below still need the folder's name after
        // FinishInstaller.
        std::string folder = sfx.unzipFolder;
        host::WriteFile(folder + "\\readme.txt", "text");
        Command("readme.txt");
        ASSERT_TRUE(StartInstallerCommand(0)) << c.name;
        FinishInstaller();
        EXPECT_EQ(sfx.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(host::ProcessWaits(), 0) << c.name;
        EXPECT_EQ(host::ReadFile(folder + "\\readme.txt"), "text") << c.name << ": the files stay";
        EXPECT_TRUE(host::Boxes().empty()) << c.name;
    }
}

TEST_F(InstallerTest, TheCommandsWindowAndASystemProgramByItsBareName) {
    // A planted msiexec.exe in the unzip-to folder is never the one started.
    struct Case {
        const char *name;
        DWORD flags;
        const char *command;
        const char *file, *parameters;
        int show;
    } cases[] = {
        {"shown", kRun, "setup.exe /q", "C:\\OUT\\setup.exe", "/q", SW_SHOWNORMAL},
        {"hidden", kRun | SFXF_RUN_HIDDEN, "setup.exe /q", "C:\\OUT\\setup.exe", "/q", SW_HIDE},
        {"system program", kRun | SFXF_RUN_SYSTEM, "msiexec.exe /i app.msi /qn",
         "C:\\WINDOWS\\system32\\msiexec.exe", "/i app.msi /qn", SW_SHOWNORMAL},
        {"system program, hidden", kRun | SFXF_RUN_SYSTEM | SFXF_RUN_HIDDEN, "cmd.exe /c x.cmd",
         "C:\\WINDOWS\\system32\\cmd.exe", "/c x.cmd", SW_HIDE},
    };
    for (const Case &c : cases) {
        SetUp();
        sfxConfig.flags = c.flags;
        for (const char *f : {"C:\\OUT\\setup.exe", "C:\\OUT\\msiexec.exe", "C:\\OUT\\cmd.exe",
                              "C:\\WINDOWS\\system32\\msiexec.exe", "C:\\WINDOWS\\system32\\cmd.exe"})
            host::WriteFile(f, "MZ");
        Command(c.command);
        std::strcpy(sfx.unzipFolder, "C:\\OUT");
        ASSERT_TRUE(StartInstallerCommand(0)) << c.name;
        ASSERT_EQ(host::ShellStarts().size(), 1u) << c.name;
        const host::ShellStart &s = host::ShellStarts()[0];
        EXPECT_EQ(s.file, c.file) << c.name;
        EXPECT_EQ(s.parameters, c.parameters) << c.name;
        EXPECT_EQ(s.directory, "C:\\OUT") << c.name << ": still run in the unzip-to folder";
        EXPECT_EQ(s.show, c.show) << c.name;
        // Called each case so the started process is finished and its handle closed before the
        // next SetUp.
        FinishInstaller();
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
        // An existing KEEP.TXT is what makes the KEEP.TXT entry ask its question. DATA.TXT has no
        // file on disk, so it asks nothing.
        host::WriteFile("C:\\OUT\\KEEP.TXT", "old");
        SetArchive(c.entries);
        Command("SETUP.EXE /q");
        // Set to "not run" beforehand, so an expected 0 proves the run itself set the exit code.
        sfx.exitCode = SFX_EXIT_NOT_RUN;
        host::QueueAnswers(c.answers);
        HWND dialog = host::CreateMainWindow();
        // No window procedure is attached, so the dialog sees only the messages the test passes to
        // MainDialogProc by hand, in this order: set-up, folder text, then OK.
        host::SetWindowProc(dialog, nullptr);
        MainDialogProc(dialog, WM_INITDIALOG, 0, 0);
        SetDlgItemTextA(dialog, IDC_FOLDER, "C:\\OUT");
        // Both the flag and the check box are cleared, so each existing file asks its question
        // instead of being overwritten silently.
        sfx.overwriteAll = 0;
        SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK, 0, 0);
        MainDialogProc(dialog, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(host::ShellStarts().size(), c.starts ? 1u : 0u) << c.name;
        EXPECT_EQ(host::CountEvents("EndDialog"), 1) << c.name << ": the dialog ends either way";
        for (const host::MessageBoxRecord &b : host::Boxes())
            EXPECT_EQ(b.text.find("unzipped successfully"), std::string::npos) << c.name << ": no count box";
        EXPECT_EQ(sfx.exitCode, c.exitCode) << c.name;
        // Zero queued answers left means each expected box appeared and took its answer.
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
    // The first 8 random bytes make "0102030405060708", written as lowercase hex in order, which
    // names the planted folder. The next 8 bytes give "a0b1c2d3e4f50617", and that name is taken.
    EXPECT_STREQ(sfx.tempFolder, "C:\\TEMP\\kavlor-a0b1c2d3e4f50617");
    EXPECT_STREQ(sfx.unzipFolder, sfx.tempFolder);
    EXPECT_TRUE(host::IsFolder(sfx.tempFolder));
    EXPECT_EQ(host::ReadFile("C:\\TEMP\\kavlor-0102030405060708\\planted.txt"), "x");

    // The command ran with its files there; afterwards the folder is gone,
    // and so is the command's current folder.
    host::WriteFile(std::string(sfx.tempFolder) + "\\SETUP.EXE", "MZ");
    host::WriteFile(std::string(sfx.tempFolder) + "\\sub\\deeper\\f.txt", "f");
    std::vector<std::string> seen;
    // Runs at the shell call, while the command would run. It records the command's current folder
    // and shows that the nested files are still there at that moment.
    host::OnShellExecute([&](const host::ShellStart &s) {
        seen.push_back(s.currentDir);
        seen.push_back(host::ReadFile(s.directory + "\\sub\\deeper\\f.txt"));
    });
    host::SetProcessExitCode(42);
    Command("SETUP.EXE");
    ASSERT_TRUE(StartInstallerCommand(0));
    std::string folder = sfx.tempFolder;
    FinishInstaller();
    // Both values were seen during the run, while the checks after it show the folder is gone. So
    // removal happens after the command, not before.
    EXPECT_EQ(seen, (std::vector<std::string>{folder, "f"}));
    EXPECT_EQ(sfx.exitCode, 42u) << "the temporary mode waits";
    EXPECT_FALSE(host::Exists(folder));
    // The emptied name shows FinishInstaller has nothing left to remove a second time.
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
        // Made in every case, so only the third case's length, not a missing folder, explains its
        // failure.
        host::MakeFolders("C:\\" + std::string(240, 'T'));
        host::SetTempPath(c.tempPath);
        EXPECT_FALSE(MakeTempUnzipFolder()) << c.name;
        ASSERT_EQ(host::Boxes().size(), 1u) << c.name;
        // The box names the temporary path exactly as the system gave it, including when that path
        // is empty.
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
    // A link to a folder outside the tree. The clean-up must remove the link itself and leave
    // C:\KEEP\inside.txt untouched.
    host::MakeLink(t + "\\junction", host::HostPath("C:\\KEEP"));
    host::MakeLink(t + "\\sub\\filelink.txt", host::HostPath("C:\\KEEP\\file.txt"));
    // A link whose target does not exist must still be removed.
    host::MakeLink(t + "\\dangling", host::HostPath("C:\\NOWHERE"));

    EXPECT_TRUE(RemoveFolderTree(t.c_str()));
    EXPECT_FALSE(host::Exists(t));
    EXPECT_EQ(host::ReadFile("C:\\KEEP\\inside.txt"), "keep");
    EXPECT_EQ(host::ReadFile("C:\\KEEP\\file.txt"), "keep too");
    // Nothing needed a retry, so the clean-up never paused.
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
    // One file that cannot be deleted makes the whole removal report failure, while the other
    // files are still removed.
    EXPECT_FALSE(RemoveFolderTree(t.c_str()));
    EXPECT_EQ(host::ReadFile(t + "\\held.log"), "still open");
    EXPECT_FALSE(host::Exists(t + "\\free.txt"));
    // CLEAN_TRIES tries with a pause between each pair and none after the last, so CLEAN_TRIES - 1
    // pauses of CLEAN_PAUSE_MS each.
    EXPECT_EQ(host::SleptMs(), DWORD((CLEAN_TRIES - 1) * CLEAN_PAUSE_MS)) << "a few seconds of retries";
}

}  // namespace

// ---- the clean-up against a folder swapped for a link, read-only files, wide names ----------

namespace {

// A temporary folder with 20 files in a\ and two in d\, and outside it a
// folder a link could lead to.
const std::string kSwapRoot = "C:\\TEMP\\kavlor-03";

void MakeSwapTree() {
    host::WriteFile("C:\\VICTIM\\important.txt", "keep");
    host::WriteFile("C:\\VICTIM\\d1.txt", "keep as well");
    for (int i = 0; i < 20; i++) host::WriteFile(kSwapRoot + "\\a\\f" + std::to_string(100 + i) + ".txt", "x");
    host::WriteFile(kSwapRoot + "\\d\\d1.txt", "ours");
    host::WriteFile(kSwapRoot + "\\d\\d2.txt", "ours");
}

}  // namespace

TEST_F(InstallerTest, CleanUpNeverFollowsAFolderSwappedForALink) {
    struct Case {
        const char *name;
        int nthDelete;       // the delete of a file that triggers the swap
        const char *folder;  // swapped for a link to C:\VICTIM
        int swapResult;      // 1 swapped, -1 refused (the folder was held open)
    } cases[] = {
        {"d swapped while a is emptied, before d is opened", 5, "\\d", 1},
        {"d swapped while d itself is emptied", 21, "\\d", -1},
        {"a swapped while a is emptied", 5, "\\a", -1},
        {"the folder itself swapped while a is emptied", 5, "", -1},
    };
    // Each case runs twice: once deleting through an open handle, and once by name, with the
    // set-info call made unavailable.
    for (bool byHandle : {true, false}) {
        for (const Case &c : cases) {
            SetUp();
            host::DropSetInfoCall(!byHandle);
            MakeSwapTree();
            host::SwapForLink(c.nthDelete, kSwapRoot + c.folder, host::HostPath("C:\\VICTIM"));
            std::string what = std::string(c.name) + (byHandle ? ", delete by handle" : ", delete by name");
            EXPECT_TRUE(RemoveFolderTree(kSwapRoot.c_str())) << what;
            // 1 means the link replaced the folder and -1 means the swap was refused. The case
            // table fixes which of the two happens.
            EXPECT_EQ(host::SwapResult(), c.swapResult) << what;
            EXPECT_FALSE(host::Exists(kSwapRoot)) << what;
            EXPECT_EQ(host::ReadFile("C:\\VICTIM\\important.txt"), "keep") << what;
            EXPECT_EQ(host::ReadFile("C:\\VICTIM\\d1.txt"), "keep as well") << what;
            // Every file and folder object the clean-up opened is closed again, in both delete
            // modes.
            EXPECT_EQ(host::OpenFileObjects(), 0) << what << ": every handle closed";
        }
    }
}

TEST_F(InstallerTest, CleanUpRemovesReadOnlyFiles) {
    for (bool byHandle : {true, false}) {
        SetUp();
        host::DropSetInfoCall(!byHandle);
        const std::string t = "C:\\TEMP\\kavlor-04";
        host::WriteFile(t + "\\ro.txt", "r");
        host::WriteFile(t + "\\sub\\ro-hidden.txt", "r");
        host::SetFileAttributes(t + "\\ro.txt", FILE_ATTRIBUTE_READONLY);
        host::SetFileAttributes(t + "\\sub\\ro-hidden.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        // The clean-up cannot rely on a plain delete for read-only files; this shows the host
        // refuses one, as Windows does.
        EXPECT_FALSE(DeleteFileA((t + "\\ro.txt").c_str())) << "Windows refuses, and so does the emulation";
        EXPECT_TRUE(RemoveFolderTree(t.c_str())) << byHandle;
        EXPECT_FALSE(host::Exists(t)) << byHandle;
        // Read-only and hidden files go at the first pass, without the retry pauses that a held
        // file causes.
        EXPECT_EQ(host::SleptMs(), 0u) << byHandle << ": gone at the first pass";
    }
}

// A TEMP folder whose path the code page cannot hold (a user name in
// Cyrillic under code page 1252), and names of that kind inside it.
TEST_F(InstallerTest, TempFolderOutsideTheCodePage) {
    const std::string temp = "C:\\Users\\\xd0\x82\xd0\xbe\xd1\x80\xd1\x92\xd0\xb5\\Temp";  // "Ђорђе"
    struct Case {
        const char *name;
        // Without a short name for the user's folder, the path cannot be given to the ANSI calls,
        // and the temporary folder is refused.
        const char *shortName;  // of the user's folder; nullptr: none (a volume without short names)
        bool made;
    } cases[] = {
        {"the short form is taken", "DORDE~1", true},
        {"no short form: refused", nullptr, false},
    };
    for (const Case &c : cases) {
        SetUp();
        sfxConfig.flags = kRun | SFXF_RUN_TEMP;
        host::MakeFolders(temp);
        host::SetTempPath(temp + "\\");
        if (c.shortName) host::SetShortName("C:\\Users\\\xd0\x82\xd0\xbe\xd1\x80\xd1\x92\xd0\xb5", c.shortName);
        // Eight bytes 0 to 7 give the name "kavlor-0001020304050607".
        host::QueueRandom({0, 1, 2, 3, 4, 5, 6, 7});
        ASSERT_EQ(MakeTempUnzipFolder() != 0, c.made) << c.name;
        if (!c.made) {
            ASSERT_EQ(host::Boxes().size(), 1u) << c.name;
            // The path in the box is the code-page form, where each character outside code page
            // 1252 appears as "?".
            EXPECT_EQ(host::Boxes()[0].text, Reason(STR_TEMP_FAILED, "C:\\Users\\?????\\Temp\\")) << c.name;
            EXPECT_EQ(sfx.tempFolder[0], 0) << c.name;
            // A refused folder must not have been created first and left behind.
            EXPECT_FALSE(host::Exists(temp + "\\kavlor-0001020304050607")) << c.name << ": nothing left behind";
            continue;
        }
        const std::string folder = temp + "\\kavlor-0001020304050607";
        EXPECT_EQ(std::string(sfx.tempFolder), folder) << c.name << ": kept in UTF-8 for the clean-up";
        // The ANSI unzip-to path goes through the user's short folder name, while tempFolder keeps
        // the full UTF-8 path for the clean-up.
        EXPECT_STREQ(sfx.unzipFolder, "C:\\Users\\DORDE~1\\Temp\\kavlor-0001020304050607") << c.name;
        // The ANSI calls reach the folder through its short form; the command
        // adds names outside the code page.
        HFILE file = _lcreat((std::string(sfx.unzipFolder) + "\\SETUP.EXE").c_str(), 0);
        ASSERT_NE(file, HFILE_ERROR);
        _lclose(file);
        EXPECT_TRUE(host::Exists(folder + "\\SETUP.EXE")) << c.name;
        host::OnShellExecute([&](const host::ShellStart &) {
            host::WriteFile(folder + "\\\xd0\x96.txt", "written by the command");  // "Ж.txt"
            host::WriteFile(folder + "\\\xd0\x96\\\xe2\x82\xac.log", "and this");   // "Ж\€.log"
        });
        Command("SETUP.EXE");
        ASSERT_TRUE(StartInstallerCommand(0)) << c.name;
        FinishInstaller();
        // The clean-up still removes the folder and the names the command added outside the code
        // page, at the first pass, and leaves the TEMP folder itself.
        EXPECT_FALSE(host::Exists(folder)) << c.name;
        EXPECT_TRUE(host::IsFolder(temp)) << c.name;
        EXPECT_EQ(host::SleptMs(), 0u) << c.name;
    }
}

TEST_F(InstallerTest, FallbackNamesDifferAtTheSameTick) {
    // ADVAPI32.DLL is registered again with no entry points, so no random source is found and the
    // names come from a fallback.
    host::AddLibrary("ADVAPI32.DLL", {});  // no RtlGenRandom
    sfxConfig.flags = kRun | SFXF_RUN_TEMP;
    ASSERT_TRUE(MakeTempUnzipFolder());
    std::string first = sfx.tempFolder;
    // Freeing the first name means only a fallback that changes between calls gives a different
    // second name at the same tick count.
    host::RemoveFiles(first);  // the name is free again
    ASSERT_TRUE(MakeTempUnzipFolder());
    EXPECT_NE(std::string(sfx.tempFolder), first) << "the same tick count, another name";
    // 15 characters are the 8 of "C:\TEMP\" and the 7 of "kavlor-".
    EXPECT_EQ(std::string(sfx.tempFolder).substr(0, 15), "C:\\TEMP\\kavlor-");
}

// ---- No to overwriting the command's own program -------------------------------------------

TEST_F(InstallerTest, KeptProgramIsNeverStarted) {
    struct Case {
        const char *name;
        const char *command;
        const char *existing;  // on disk before the run, "old"; the question is answered No
        const char *notStarted;  // the box's file, nullptr: the command starts
    } cases[] = {
        {"the program kept", "SETUP.EXE /q", "C:\\OUT\\SETUP.EXE", "C:\\OUT\\SETUP.EXE"},
        {"named in another case and with '/'", "bin/Tool.exe", "C:\\OUT\\BIN\\TOOL.EXE", "C:\\OUT\\bin/Tool.exe"},
        {"another file kept", "SETUP.EXE", "C:\\OUT\\BIN\\TOOL.EXE", nullptr},
        {"a program whose name begins the kept one's", "SETUP.EX", "C:\\OUT\\SETUP.EXE", nullptr},
    };
    for (const Case &c : cases) {
        SetUp();
        host::WriteFile(c.existing, "old");
        // SETUP.EX exists so the prefix case has a program to start.
        host::WriteFile("C:\\OUT\\SETUP.EX", "MZ");
        SetArchive({File("SETUP.EXE", "MZ new"), File("BIN/TOOL.EXE", "MZ new")});
        Command(c.command);
        host::QueueAnswers({IDNO});
        HWND dialog = host::CreateMainWindow();
        host::SetWindowProc(dialog, nullptr);
        MainDialogProc(dialog, WM_INITDIALOG, 0, 0);
        SetDlgItemTextA(dialog, IDC_FOLDER, "C:\\OUT");
        sfx.overwriteAll = 0;
        SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK, 0, 0);
        MainDialogProc(dialog, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(host::ReadFile(c.existing), "old") << c.name;
        EXPECT_EQ(host::ShellStarts().size(), c.notStarted ? 0u : 1u) << c.name;
        if (c.notStarted) {
            // Two boxes in order: the overwrite question answered No, then the reason the command
            // was not started.
            ASSERT_EQ(host::Boxes().size(), 2u) << c.name << ": the question, then why nothing started";
            EXPECT_EQ(host::Boxes()[1].text, Reason(STR_RUN_NOT_REPLACED, c.notStarted)) << c.name;
            // Keeping the command's own program makes the run incomplete, with SFX_EXIT_INCOMPLETE
            // instead of 0.
            EXPECT_EQ(sfx.exitCode, UINT(SFX_EXIT_INCOMPLETE)) << c.name;
        } else {
            EXPECT_EQ(sfx.exitCode, 0u) << c.name;
        }
        EXPECT_EQ(host::PendingAnswers(), 0) << c.name;
        FinishInstaller();
    }
}

// ---- the temporary folder's own rights ------------------------------------------------------

namespace {

// Reads a binary SID: byte 0 is the revision and byte 1 the count of sub-authorities. Bytes 2 to 7
// are a big-endian 48-bit authority, followed by that count of little-endian 32-bit values.
// Revision 1, authority 5 and one value 18 read as "S-1-5-18".
std::string SidText(const BYTE *sid) {
    unsigned long long authority = 0;
    for (int i = 2; i < 8; i++) authority = authority << 8 | sid[i];
    std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
    for (int i = 0; i < sid[1]; i++) {
        const BYTE *p = sid + 8 + 4 * i;
        text += "-" + std::to_string(p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24);
    }
    return text;
}

// The descriptor CreateDirectoryW was given, in words: "none", or the
// control bits and each entry as "type/flags/mask/SID".
std::string DescribeDescriptor(const void *descriptor) {
    if (!descriptor) return "none";
    const BYTE *d = (const BYTE *)descriptor;
    char head[64];
    WORD control = WORD(d[2] | d[3] << 8);
    // In the absolute form, revision, Sbz1 and the control word come first, padded to pointer
    // width. The owner, group, SACL and DACL pointers follow in that order.
    const BYTE *const *pointers = (const BYTE *const *)(d + sizeof(void *));  // owner, group, sacl, dacl
    snprintf(head, sizeof head, "revision %d control %04x owner %d group %d sacl %d", d[0], control,
             pointers[0] != nullptr, pointers[1] != nullptr, pointers[2] != nullptr);
    std::string text = head;
    const BYTE *acl = pointers[3];
    if (!acl) return text + " no dacl";
    // ACL header: revision in byte 0, total size in bytes 2–3, entry count in bytes 4–5. The
    // entries start after this 8-byte header.
    int count = acl[4] | acl[5] << 8;
    size_t size = acl[2] | acl[3] << 8, used = 8;
    text += " acl revision " + std::to_string(acl[0]);
    for (int i = 0; i < count; i++) {
        const BYTE *ace = acl + used;
        char entry[64];
        // Each entry header holds its type in byte 0, flags in byte 1 and its own size in bytes
        // 2–3. The 32-bit access mask follows, and the SID starts at byte 8.
        snprintf(entry, sizeof entry, " | %d/%d/%06x/", ace[0], ace[1],
                 unsigned(ace[4] | ace[5] << 8 | ace[6] << 16 | ace[7] << 24));
        text += entry + SidText(ace + 8);
        // Moves on by the entry's stated size, not by the SID's length, so the sum can be checked
        // against the ACL size.
        used += ace[2] | ace[3] << 8;
    }
    // If the 8-byte header plus each entry's size does not equal the ACL's stated size, the
    // description says so, and the expected string no longer matches.
    return text + (used == size ? "" : " (size does not add up)");
}

}  // namespace

TEST_F(InstallerTest, TempFolderHasItsOwnRights) {
    struct Case {
        const char *name;
        bool accessLists;  // the token calls are there (every Windows NT)
        std::string descriptor;
    } cases[] = {
        {"the user, SYSTEM and the Administrators, nothing inherited", true,
         "revision 1 control 1004 owner 0 group 0 sacl 0 acl revision 2"
         " | 0/3/1f01ff/S-1-5-21-1-2-3-1001 | 0/3/1f01ff/S-1-5-18 | 0/3/1f01ff/S-1-5-32-544"},
        {"no access lists: the system's default", false, "none"},
    };
    for (const Case &c : cases) {
        SetUp();
        // ADVAPI32.DLL is registered again with only the random source, so the token calls are
        // missing and no descriptor is passed: "none".
        if (!c.accessLists) host::AddLibrary("ADVAPI32.DLL", {{"SystemFunction036", host::RandomProc()}});
        sfxConfig.flags = kRun | SFXF_RUN_TEMP;
        std::vector<std::string> seen;
        host::OnCreateDirectorySecurity([&](const void *d) { seen.push_back(DescribeDescriptor(d)); });
        ASSERT_TRUE(MakeTempUnzipFolder()) << c.name;
        // Exactly one folder creation is seen, which also shows the first name drawn was free.
        EXPECT_EQ(seen, std::vector<std::string>{c.descriptor}) << c.name;
        EXPECT_EQ(host::OpenProcesses(), 0) << c.name << ": the token is closed";
    }
}

// ---- the wait for what the command starts -----------------------------------------------------

TEST_F(InstallerTest, WaitLastsUntilWhatTheCommandStartedHasEnded) {
    // Longer than CLEAN_TRIES - 1 pauses of retries, so only a wait for the grandchild can let the
    // held log go before the clean-up.
    const DWORD grandchildMs = 10000;  // longer than the clean-up's retries
    struct Case {
        const char *name;
        bool jobCalls, assignFails;
        bool waitsForGrandchild;
    } cases[] = {
        {"in a job: the wait ends with the grandchild", true, false, true},
        {"no job calls (before Windows 2000): the first process only", false, false, false},
        {"the job refused (a job outside, an elevated command): the first process only", true, true, false},
    };
    for (const Case &c : cases) {
        SetUp();
        host::DropJobCalls(!c.jobCalls);
        host::FailJobAssignment(c.assignFails);
        sfxConfig.flags = kRun | SFXF_RUN_TEMP;
        ASSERT_TRUE(MakeTempUnzipFolder()) << c.name;
        const std::string folder = sfx.tempFolder;
        host::WriteFile(folder + "\\SETUP.EXE", "MZ");
        host::WriteFile(folder + "\\install.log", "held by the grandchild");
        host::StartsGrandchild(grandchildMs, folder + "\\install.log");
        host::SetProcessExitCode(7);
        Command("SETUP.EXE");
        ASSERT_TRUE(StartInstallerCommand(0)) << c.name;
        FinishInstaller();
        EXPECT_EQ(sfx.exitCode, 7u) << c.name << ": the command's own code";
        EXPECT_EQ(host::SleptMs() >= grandchildMs, c.waitsForGrandchild) << c.name << ": " << host::SleptMs();
        // When the wait covers only the first process, the grandchild still holds install.log, so
        // the retries give up and the folder stays. That outcome is expected here.
        EXPECT_EQ(host::Exists(folder), !c.waitsForGrandchild) << c.name << ": removed only once all have ended";
        EXPECT_EQ(host::OpenJobs(), 0) << c.name;
        // Job and process handles are closed in all three cases, including when the job calls were
        // absent or refused.
        EXPECT_EQ(host::OpenProcesses(), 0) << c.name;
    }
}
