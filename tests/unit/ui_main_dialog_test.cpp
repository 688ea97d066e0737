// The main dialog over the host platform: what initialisation puts on the
// screen, how the Unzip handler refuses a folder, prepares the meter, runs
// an extraction and reports it, the delayed meter, Help, About and Run, and
// unattended mode.
//
// The program file of these tests is a small one-piece archive of stored
// entries (archiveStart 0), opened as archiveFile the way start-up leaves it.

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/program_buffers.h"
#include "cipher/crc32.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "extract/record_signatures.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "support/zip_tools.h"
#include "ui/main_dialog.h"
#include "ui/password_prompt.h"
#include "ui/ui_text.h"

namespace {

// The program's own path; SetArchiveBytes writes each test's archive there, so the program file is
// the archive.
const char *const kSelf = sfxtest::kProgramPath;

// A one-piece Zip of stored entries: local headers, central directory, end record.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>> &entries) {
    std::vector<ziptest::Entry> list;
    for (const auto &e : entries) {
        ziptest::Entry entry;
        entry.name = e.first;
        entry.data = e.second;
        // A fixed date keeps every archive built from the same entries byte for byte the same.
        entry.date = 0x5A21;  // 2025-01-01
        list.push_back(entry);
    }
    return ziptest::BuildZip(list);
}

// Each test starts with a two-entry archive, one entry in a subfolder, and a main window on which
// MainDialogProc is called directly.
class MainDialogTest : public sfxtest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        SetArchive({{"A.TXT", "first"}, {"DIR/B.TXT", "second file"}});
        dialog_ = host::CreateMainWindow();
        host::SetWindowProc(dialog_, nullptr);
    }
    // Calls ForgetPassword after the base tear-down; the looping tests call TearDown and SetUp
    // themselves between cases.
    void TearDown() override {
        ProgramFixture::TearDown();
        ForgetPassword();
    }

    void SetArchive(const std::vector<std::pair<std::string, std::string>> &entries) {
        SetArchiveBytes(StoredZip(entries));
    }
    // Closes any open handle first, since the file is rewritten while it is opened deny-write,
    // then reopens it for reading the way start-up leaves archiveFile.
    void SetArchiveBytes(const std::string &bytes) {
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        host::WriteFile(kSelf, bytes);
        sfx.archiveFile = _lopen(kSelf, OF_READ | OF_SHARE_DENY_WRITE);
        // ASSERT in a void helper returns from the helper only; callers that need to stop check
        // HasFatalFailure.
        ASSERT_NE(sfx.archiveFile, HFILE_ERROR);
    }

    // Sends WM_INITDIALOG straight to the procedure; its result is what the dialog manager would
    // use to set the default focus.
    INT_PTR Init() { return MainDialogProc(dialog_, WM_INITDIALOG, 0, 0); }
    // Puts the whole command in wParam, the notification code in its high word included, as
    // AboutCloseAndOtherNotifications relies on.
    void Press(WPARAM command) { MainDialogProc(dialog_, WM_COMMAND, command, 0); }
    // Events are cleared before the press, so the event checks after it see only what this press
    // caused.
    void Unzip(const char *folder) {
        SetDlgItemTextA(dialog_, IDC_FOLDER, folder);
        host::ClearEvents();
        Press(IDOK);
    }
    std::string Item(int id) { return host::ItemText(dialog_, id); }
    HWND ItemWindow(int id) { return host::ItemWindow(dialog_, id); }
    // ShowWindow calls on one control, in order (SW_HIDE 0, SW_SHOW 5).
    std::vector<WPARAM> Shown(int id) {
        std::vector<WPARAM> shows;
        for (const host::Event &e : host::EventsNamed("ShowWindow"))
            if (e.window == ItemWindow(id)) shows.push_back(e.wParam);
        return shows;
    }
    // True if any SendDlgItemMessageA event since the last clear sent msg with wParam to control
    // id.
    bool Sent(int id, UINT msg, WPARAM wParam) {
        for (const host::Event &e : host::EventsNamed("SendDlgItemMessageA"))
            if (e.item == id && e.message == msg && e.wParam == wParam) return true;
        return false;
    }

    HWND dialog_ = 0;
};

// ---- bounded formatting of the dialog texts ---------------------------------------

TEST(FormatText, FillsOnePlaceholderAndCutsAtTheBufferEnd) {
    const struct {
        const char *format, *text;
        int number;
        size_t size;
        const char *expected;
    } cases[] = {
        {"To %s now", "X", 0, 64, "To X now"},
        {"%d file(s)", nullptr, 12, 64, "12 file(s)"},
        {"%d", nullptr, -2147483647 - 1, 64, "-2147483648"},
        {"100%% of %s", "it", 0, 64, "100% of it"},
        {"odd % sign", "", 0, 64, "odd % sign"},
        {"trailing %", "", 0, 64, "trailing %"},
        {"A %s B", "0123456789", 0, 8, "A 01234"},
        {"%d files", nullptr, 123456, 4, "123"},
        {"anything", "", 0, 1, ""},
    };
    for (const auto &c : cases) {
        // Eight '#' bytes past the given size catch any write beyond it.
        std::vector<char> out(c.size + 8, '#');
        size_t length = FormatText(out.data(), c.size, c.format, c.text, c.number);
        EXPECT_STREQ(out.data(), c.expected) << c.format;
        // The length returned is that of the text written after the cut, not of the full text.
        EXPECT_EQ(length, std::strlen(c.expected)) << c.format;
        EXPECT_EQ(std::string(out.data() + c.size, 8), std::string(8, '#')) << c.format << ": overrun";
    }
}

// ---- initialisation -----------------------------------------------------------------

struct TitleCase {
    const char *name;
    std::string selfPath;
    DWORD flags;
    const char *customTitle;
    std::string intro;  // the name the intro shows
    std::string caption;
};

// The intro keeps a file name of 20 + 4 = 24 characters and replaces one of 21 + 4 = 25 with a
// fixed phrase, while the caption shows the full name in both; a title string is only used with
// SFXF_SETUP_TITLE, and without one that flag gives "Setup".
std::vector<TitleCase> TitleCases() {
    const std::string n24 = std::string(20, 'a') + ".EXE";  // 24 characters
    const std::string n25 = std::string(21, 'b') + ".EXE";  // 25 characters
    return {
        {"24-character name in the intro", "C:\\SFX\\" + n24, 0, "", n24, "Kavlor Self-Extractor - " + n24},
        {"25-character name replaced in the intro only", "C:\\SFX\\" + n25, 0, "", "this self-extractor file",
         "Kavlor Self-Extractor - " + n25},
        {"setup title with an empty title string", kSelf, SFXF_SETUP_TITLE, "", "SETUP.EXE", "Setup"},
        {"setup title with a title string", kSelf, SFXF_SETUP_TITLE | SFXF_CUSTOM_TITLE, "Acme Tools", "SETUP.EXE",
         "Acme Tools"},
        {"title string without the setup flag", kSelf, SFXF_CUSTOM_TITLE, "Acme Tools", "SETUP.EXE",
         "Kavlor Self-Extractor - SETUP.EXE"},
    };
}

TEST_F(MainDialogTest, IntroAndCaption) {
    for (const TitleCase &c : TitleCases()) {
        SetUp();
        // Set after SetUp and before Init, since the name is read only at initialisation.
        std::strcpy(sfx.selfPath, c.selfPath.c_str());
        sfxConfig.flags = c.flags;
        std::strcpy(sfx.customTitle, c.customTitle);
        EXPECT_EQ(Init(), TRUE) << c.name;
        EXPECT_EQ(Item(IDC_INTRO),
                  "To unzip all files in " + c.intro + " to the specified folder press the Unzip button.")
            << c.name;
        EXPECT_EQ(host::WindowText(dialog_), c.caption) << c.name;
    }
}

TEST_F(MainDialogTest, InitialisationSetsUpTheControls) {
    // The trailing backslash is removed when the folder is taken from TMP, as in the folder tests.
    host::SetEnv("TMP", "C:\\TMP\\");
    // Cleared before Init; the overwrite check box must follow it and start unchecked.
    sfx.overwriteAll = 0;
    ASSERT_EQ(Init(), TRUE);

    EXPECT_EQ(sfx.mainWindow, dialog_);
    EXPECT_EQ(Item(IDC_FOLDER), "C:\\TMP");
    EXPECT_STREQ(sfx.unzipFolder, "C:\\TMP");
    // The folder edit is limited to 260 characters, so longer folders can only come in from
    // outside the edit.
    EXPECT_TRUE(Sent(IDC_FOLDER, EM_LIMITTEXT, 260));
    EXPECT_EQ(host::ItemCheck(dialog_, IDC_OVERWRITE), 0);
    EXPECT_FALSE(host::IsVisible(ItemWindow(IDC_METER)));
    EXPECT_FALSE(host::IsVisible(ItemWindow(IDC_OPEN_AFTER)));
    EXPECT_EQ(Item(IDC_STATUS), "");
    EXPECT_EQ(host::QueuedMessages(), 0u) << "nothing posted outside unattended mode";
    // Centred on the 1024 x 768 screen of the host, size kept, not activated.
    auto moves = host::EventsNamed("SetWindowPos");
    ASSERT_EQ(moves.size(), 1u);
    RECT r;
    GetWindowRect(dialog_, &r);
    EXPECT_EQ(LONG(moves[0].wParam), (1024 - (r.right - r.left)) / 2);
    EXPECT_EQ(LONG(moves[0].lParam), (768 - (r.bottom - r.top)) / 2);
    EXPECT_EQ(moves[0].message, UINT(SWP_NOSIZE | SWP_NOACTIVATE));
}

// The host's LoadImageA event holds the image type in item, the resource number in message and the
// width and height in wParam and lParam, and IconHandle maps a size back to the handle it gave
// out.
TEST_F(MainDialogTest, TheDialogGetsIconOneAtBothSizes) {
    ASSERT_EQ(Init(), TRUE);
    std::vector<std::pair<LPARAM, WPARAM>> loaded, set;  // (handle, size), (handle, which)
    for (const host::Event &e : host::EventsNamed("LoadImageA")) {
        EXPECT_EQ(e.item, IMAGE_ICON);
        EXPECT_EQ(e.message, 1u) << "icon 1, the one sfx-build replaces";
        EXPECT_EQ(LPARAM(e.wParam), e.lParam) << "square";
        loaded.emplace_back(LPARAM(host::IconHandle(int(e.wParam))), e.wParam);
    }
    for (const host::Event &e : host::EventsNamed("SendMessageA"))
        if (e.message == WM_SETICON && e.window == dialog_) set.emplace_back(e.lParam, e.wParam);
    ASSERT_EQ(loaded.size(), 2u);
    // The big icon must be set from the first load and the small one from the second, in that
    // order.
    EXPECT_EQ(set,
              (std::vector<std::pair<LPARAM, WPARAM>>{{loaded[0].first, ICON_BIG}, {loaded[1].first, ICON_SMALL}}));
    EXPECT_EQ(loaded[0].second, WPARAM(GetSystemMetrics(SM_CXICON)));
    EXPECT_EQ(loaded[1].second, WPARAM(GetSystemMetrics(SM_CXSMICON)));
}

TEST_F(MainDialogTest, BrowseButtonNeedsTheShellAndANewSystem) {
    // BuildCrcTable serves only as a non-null FARPROC; nothing here calls it.
    const FARPROC f = reinterpret_cast<FARPROC>(&BuildCrcTable);
    const struct {
        const char *name;
        FARPROC browse, malloc, path;
        int newShell;
        bool kept;
    } cases[] = {
        {"all present", f, f, f, 1, true},
        {"old system", f, f, f, 0, false},
        {"no SHBrowseForFolder", nullptr, f, f, 1, false},
        {"no SHGetMalloc", f, nullptr, f, 1, false},
        {"no SHGetPathFromIDList", f, f, nullptr, 1, false},
    };
    // The Browse button is kept only when all three shell entry points are present and hasNewShell
    // is set; any one missing destroys it.
    for (const auto &c : cases) {
        SetUp();
        sfx.browseForFolder = c.browse;
        sfx.getShellMalloc = c.malloc;
        sfx.pathFromIdList = c.path;
        sfx.hasNewShell = c.newShell;
        Init();
        EXPECT_EQ(host::IsDestroyed(ItemWindow(IDC_BROWSE)), !c.kept) << c.name;
    }
}

TEST_F(MainDialogTest, CjkFontGoesToIntroAndStatusOnly) {
    sfx.useCjkFont = 1;
    // The handle is only compared, against every WM_SETFONT's wParam below.
    sfx.cjkFont = reinterpret_cast<HFONT>(0x7700);
    // Run as a real modal dialog, so that the dialog's own WM_SETFONT comes
    // back to its procedure.
    host::OnDialogIdle([](HWND dialog) { EndDialog(dialog, 1); });
    DialogBoxIndirectParamA(0, nullptr, 0, MainDialogProc, 0);
    HWND dialog = host::LastDialog();
    std::vector<int> items;
    for (const host::Event &e : host::EventsNamed("SendMessageA")) {
        if (e.message != WM_SETFONT) continue;
        EXPECT_EQ(e.wParam, WPARAM(0x7700));
        // Messages to the dialog window are skipped; only WM_SETFONT sent to the intro and the
        // status line, in that order, may carry this font.
        if (e.window != dialog) items.push_back(e.item);
    }
    EXPECT_EQ(items, (std::vector<int>{IDC_INTRO, IDC_STATUS}));
}

// ---- Unzip: refusals -------------------------------------------------------------------

TEST_F(MainDialogTest, RefusedFoldersLeaveTheDialogReady) {
    /* A folder is never cut to fit: 262 bytes would lose "\X", and in code
     * page 932 a cut at 260 would keep half of "\x95\x40". */
    const std::string long262 = "C:\\" + std::string(256, 'E') + "\\X";
    // long261 is 3 + 258 = 261 bytes and split261 is 3 + 256 + 2 = 261 bytes ending in a
    // double-byte character, both one past the 260 the edit allows.
    const std::string long261 = "C:\\" + std::string(258, 'E');
    const std::string split261 = "C:\\" + std::string(256, 'E') + "\x95\x40";
    // Builds the expected box text from the same packed format as the program, so the case follows
    // the resource text, not a copy of it.
    auto tooLong = [](const std::string &folder) {
        char text[1024];
        wsprintfA(text, PackedString(STR_PATH_TOO_LONG), folder.c_str());
        return std::string(text);
    };
    const struct {
        const char *name;
        UINT codePage;
        std::string folder, box;
    } cases[] = {
        {"empty folder", 1252, "", "No folder specified."},
        {"double-byte character with a backslash byte", 932, "C:\\\x83\x5C",
         "The selected folder contains unsupported\ncharacters, please choose a different folder."},
        {"261 bytes", 1252, long261, tooLong(long261)},
        {"262 bytes", 1252, long262, tooLong(long262)},
        {"261 bytes ending in a double-byte character", 932, split261, tooLong(split261)},
    };
    for (const auto &c : cases) {
        SetUp();
        host::SetCodePage(c.codePage);
        Init();
        Unzip(c.folder.c_str());
        ASSERT_EQ(host::Boxes().size(), 1u) << c.name;
        EXPECT_EQ(host::Boxes()[0].text, c.box) << c.name;
        EXPECT_EQ(host::Boxes()[0].type, UINT(MB_ICONERROR)) << c.name;
        EXPECT_EQ(host::Boxes()[0].owner, dialog_) << c.name;
        // After a refusal Unzip is enabled again and no timer was set, so no run started.
        EXPECT_TRUE(host::IsEnabled(ItemWindow(IDOK))) << c.name;
        EXPECT_EQ(host::CountEvents("SetTimer"), 0) << c.name << ": no run";
        // Close has become the default button.
        bool defaultIsClose = false;
        for (const host::Event &e : host::EventsNamed("SendMessageA"))
            defaultIsClose |= e.message == DM_SETDEFID && e.wParam == IDCANCEL;
        EXPECT_TRUE(defaultIsClose) << c.name;
        EXPECT_TRUE(Sent(IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON)) << c.name;
        EXPECT_TRUE(Sent(IDOK, BM_SETSTYLE, BS_PUSHBUTTON)) << c.name;
    }
}

// The idle hook cancels the password prompt as soon as it opens; the run must then not start,
// write nothing and show no box.
TEST_F(MainDialogTest, CancelledPasswordStopsBeforeTheRun) {
    sfx.encrypted = 1;
    host::OnDialogIdle([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    Init();
    Unzip("C:\\OUT");
    EXPECT_TRUE(host::IsEnabled(ItemWindow(IDOK)));
    EXPECT_EQ(host::CountEvents("SetTimer"), 0);
    EXPECT_FALSE(host::Exists("C:\\OUT\\A.TXT"));
    EXPECT_TRUE(host::Boxes().empty());
}

// ---- Unzip: complete and aborted runs ---------------------------------------------

TEST_F(MainDialogTest, CompleteRunReportsTheCount) {
    sfx.overwriteAll = 0;
    Init();
    // Checked after Init, which set the box from overwriteAll = 0, so the run must read the box,
    // not the earlier value.
    SendDlgItemMessageA(dialog_, IDC_OVERWRITE, BM_SETCHECK, 1, 0);
    Unzip("C:\\OUT");

    EXPECT_EQ(host::ReadFile("C:\\OUT\\A.TXT"), "first");
    EXPECT_EQ(host::ReadFile("C:\\OUT\\DIR\\B.TXT"), "second file");
    EXPECT_EQ(sfx.overwriteAll, 1) << "taken from the check box";
    EXPECT_STREQ(sfx.unzipFolder, "C:\\OUT");
    // A fast run never shows the meter: the count stays in the status line.
    EXPECT_EQ(Item(IDC_STATUS), "2 file(s) unzipped successfully");
    EXPECT_TRUE(Shown(IDC_STATUS).empty());
    ASSERT_EQ(host::Boxes().size(), 1u);
    EXPECT_EQ(host::Boxes()[0].text, "2 file(s) unzipped successfully");
    EXPECT_EQ(host::Boxes()[0].type, UINT(MB_OK));
    EXPECT_EQ(host::Boxes()[0].owner, dialog_);
    EXPECT_FALSE(host::TimerActive(dialog_, METER_TIMER_ID));
    EXPECT_EQ(sfx.meterTimer, 0);
    // The meter is left at 100 at the end of the run even though it was never shown.
    EXPECT_EQ(host::ItemPos(dialog_, IDC_METER), 100);
    EXPECT_TRUE(host::IsEnabled(ItemWindow(IDOK)));
    EXPECT_EQ(host::CountEvents("EndDialog"), 0) << "the dialog stays open";

    // A second press works again, with the counters reset.
    Unzip("C:\\OUT");
    EXPECT_EQ(Item(IDC_STATUS), "2 file(s) unzipped successfully");
    EXPECT_EQ(sfx.fileCount, 2);
}

struct MeterCase {
    const char *name;
    DWORD endRecordOffset;
    DWORD flags;
    bool atOnce;
};

// 0x80000 bytes is 512 KiB: an end record at or beyond it shows the meter at once, below it the
// meter waits for the timer; a disk set shows it at once whatever the offset.
const MeterCase kMeter[] = {
    {"end record below 512 KiB: delayed", 0x7FFFF, 0, false},
    {"end record at 512 KiB: at once", 0x80000, 0, true},
    {"disk set: at once", 0x100, SFXF_MULTI_DISK, true},
};

TEST_F(MainDialogTest, MeterIsShownAtOnceOrByTimer) {
    for (const MeterCase &c : kMeter) {
        SetUp();
        sfxConfig.endRecordOffset = c.endRecordOffset;
        sfxConfig.flags = c.flags;
        Init();
        Unzip("C:\\OUT");

        // A meter shown at once needs no timer; a delayed one sets exactly one, killed again by
        // the run's end.
        EXPECT_EQ(host::CountEvents("SetTimer"), c.atOnce ? 0 : 1) << c.name;
        EXPECT_EQ(sfx.meterShown, c.atOnce ? 1 : 0) << c.name;
        // Both ways the meter is reset to 0 and given a range of 100 before the run.
        EXPECT_TRUE(Sent(IDC_METER, MM_SETPOS, 0)) << c.name;
        EXPECT_TRUE(Sent(IDC_METER, MM_SETRANGE, 100)) << c.name;
        if (c.atOnce) {
            // Shown for the run, hidden after it; the status line stays hidden.
            EXPECT_EQ(Shown(IDC_METER), (std::vector<WPARAM>{SW_SHOW, SW_HIDE})) << c.name;
            EXPECT_EQ(Shown(IDC_STATUS), (std::vector<WPARAM>{SW_HIDE})) << c.name;
            EXPECT_FALSE(host::IsVisible(ItemWindow(IDC_STATUS))) << c.name;
        } else {
            auto timers = host::EventsNamed("SetTimer");
            ASSERT_EQ(timers.size(), 1u) << c.name;
            EXPECT_EQ(timers[0].wParam, WPARAM(METER_TIMER_ID)) << c.name;
            EXPECT_EQ(timers[0].message, UINT(METER_TIMER_MS)) << c.name;
            EXPECT_TRUE(Shown(IDC_METER).empty()) << c.name;
            EXPECT_EQ(host::CountEvents("KillTimer"), 1) << c.name;
        }
        EXPECT_EQ(Item(IDC_STATUS), "2 file(s) unzipped successfully") << c.name;
    }
}

TEST_F(MainDialogTest, AbortedRunEndsTheDialog) {
    // Bytes with no Zip structure make the run fail at the header check.
    SetArchiveBytes(std::string("this is not a zip archive at all"));
    Init();
    Unzip("C:\\OUT");
    // The failing part shows its own message and the dialog adds no count or abort box on top.
    ASSERT_EQ(host::Boxes().size(), 1u) << "only the failing part's own message";
    EXPECT_EQ(host::Boxes()[0].text, PackedString(STR_INVALID_HEADER));
    EXPECT_EQ(Item(IDC_STATUS), "Unzip Aborted");
    auto ended = host::EventsNamed("EndDialog");
    ASSERT_EQ(ended.size(), 1u);
    // An aborted run ends the dialog with result 1.
    EXPECT_EQ(ended[0].wParam, WPARAM(1));
}

TEST_F(MainDialogTest, UnattendedRunClosesWithoutTheCountBox) {
    sfx.autoMode = 1;
    host::SetEnv("TMP", "C:\\OUT");
    // The host runs the dialog modally; with autoMode set it unzips into TMP on its own and ends
    // with 1, with no count box.
    INT_PTR result = DialogBoxIndirectParamA(0, nullptr, 0, MainDialogProc, 0);
    EXPECT_EQ(result, 1);
    // The host records no DialogStuck event, so the modal loop ended by itself.
    EXPECT_EQ(host::CountEvents("DialogStuck"), 0);
    EXPECT_EQ(host::ReadFile("C:\\OUT\\A.TXT"), "first");
    EXPECT_TRUE(host::Boxes().empty());
    EXPECT_EQ(host::ItemText(host::LastDialog(), IDC_STATUS), "2 file(s) unzipped successfully");
}

/* A silent file shows no window in an unattended run: every attempt to show
 * the dialog loses its SWP_SHOWWINDOW; an attended run, or a file without
 * the bit, shows it as before. */
TEST_F(MainDialogTest, ASilentUnattendedRunNeverShowsTheDialog) {
    // WM_WINDOWPOSCHANGING returns FALSE in every case, and only SWP_SHOWWINDOW is taken away,
    // only when SFXF_QUIET and autoMode are both set.
    const struct {
        const char *label;
        DWORD flags;
        int autoMode;
        bool shown;
    } cases[] = {
        {"silent and unattended", SFXF_QUIET, 1, false},
        {"silent, but the person is asked", SFXF_QUIET, 0, true},
        {"unattended, not silent", 0, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        sfxConfig.flags = c.flags;
        sfx.autoMode = c.autoMode;
        WINDOWPOS position = {};
        position.flags = SWP_SHOWWINDOW | SWP_NOSIZE;
        EXPECT_EQ(MainDialogProc(dialog_, WM_WINDOWPOSCHANGING, 0, (LPARAM)&position), FALSE);
        EXPECT_EQ((position.flags & SWP_SHOWWINDOW) != 0, c.shown);
        EXPECT_TRUE(position.flags & SWP_NOSIZE) << "nothing else changes";
    }
}

TEST_F(MainDialogTest, UnattendedModeWaitsAfterAnErrorBox) {
    sfx.autoMode = 1;  // no TMP, TEMP or Windows folder: the folder stays empty
    // That Windows directory does not exist, so no TEMP can be made under it and the folder stays
    // empty.
    host::SetWindowsDirectory("C:\\NOWHERE\\WINDOWS");
    INT_PTR result = DialogBoxIndirectParamA(0, nullptr, 0, MainDialogProc, 0);
    EXPECT_EQ(result, -1) << "still open, waiting for the user";
    ASSERT_EQ(host::Boxes().size(), 1u);
    EXPECT_EQ(host::Boxes()[0].text, "No folder specified.");
}

// ---- the delayed meter ------------------------------------------------------------------

struct TimerCase {
    const char *name;
    WPARAM id;
    int extracting;
    DWORD bytesDone, totalSize;
    bool shows;
    bool kills;
};

// The meter appears only while a run goes on and bytesDone is below a third of totalSize; with
// 3000 that is 999 but not 1000. Any meter-timer tick kills the timer, shown or not, while another
// timer id is left alone.
const TimerCase kTimers[] = {
    {"early in a run", METER_TIMER_ID, 1, 0, 3000, true, true},
    {"just below a third", METER_TIMER_ID, 1, 999, 3000, true, true},
    {"at a third", METER_TIMER_ID, 1, 1000, 3000, false, true},
    {"after the run", METER_TIMER_ID, 0, 0, 3000, false, true},
    {"another timer", 70, 1, 0, 3000, false, false},
};

TEST_F(MainDialogTest, DelayedMeter) {
    for (const TimerCase &c : kTimers) {
        SetUp();
        Init();
        // Arms the meter timer the way Unzip does for a delayed meter, then sets the run state the
        // tick reads.
        sfx.meterTimer = 1;
        SetTimer(dialog_, METER_TIMER_ID, METER_TIMER_MS, 0);
        sfx.extracting = c.extracting;
        sfx.bytesDone = c.bytesDone;
        sfxConfig.totalSize = c.totalSize;
        host::ClearEvents();
        MainDialogProc(dialog_, WM_TIMER, c.id, 0);

        EXPECT_EQ(host::IsVisible(ItemWindow(IDC_METER)), c.shows) << c.name;
        EXPECT_EQ(host::IsVisible(ItemWindow(IDC_STATUS)), !c.shows) << c.name;
        EXPECT_EQ(sfx.meterShown, c.shows ? 1 : 0) << c.name;
        EXPECT_EQ(host::TimerActive(dialog_, METER_TIMER_ID), !c.kills) << c.name;
        EXPECT_EQ(sfx.meterTimer, c.kills ? 0 : 1) << c.name;
        // Cleared so the next case's SetUp and Init do not start with a run marked as going on.
        sfx.extracting = 0;
    }
}

// ---- the other buttons -----------------------------------------------------------------------

TEST_F(MainDialogTest, HelpShowsTheWholeTextForTheLongestName) {
    // "C:\SFX\" is 7 characters, so the path is 7 + 253 = 260, the longest it can be.
    const std::string name(253, 'H');
    std::strcpy(sfx.selfPath, ("C:\\SFX\\" + name).c_str());  // 260 characters
    Init();
    host::ClearEvents();
    Press(IDC_HELP);
    ASSERT_EQ(host::Boxes().size(), 1u);
    const std::string &text = host::Boxes()[0].text;
    // rfind(x, 0) == 0 is a starts-with test: the full 253-character name must appear in the Help
    // text.
    EXPECT_EQ(text.rfind("To unzip all files in " + name + " press the \"Unzip\" button.", 0), 0u);
    const std::string ending = "You can also unzip this file with a standard zip utility like Kavlor or PKUNZIP.";
    ASSERT_GT(text.size(), ending.size());
    // The text must end with its last sentence, so nothing is cut off even with the longest name.
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << "the text is cut";
    EXPECT_EQ(host::Boxes()[0].type, UINT(MB_OK));
    EXPECT_EQ(host::Boxes()[0].caption, SFX_CAPTION);
}

TEST_F(MainDialogTest, AboutCloseAndOtherNotifications) {
    Init();
    Press(IDC_ABOUT);
    ASSERT_EQ(host::Boxes().size(), 1u);
    EXPECT_EQ(host::Boxes()[0].text, PackedString(STR_ABOUT));
    EXPECT_EQ(host::Boxes()[0].owner, dialog_);

    // Only the whole wParam counts: a notification from the folder edit or a
    // button's other codes do nothing.
    host::ClearEvents();
    // Commands with a nonzero high word, a notification code, must be ignored even when the low
    // word is Unzip or Close.
    Press(MAKELONG(IDC_FOLDER, 0x0300));
    Press(MAKELONG(IDOK, 5));
    Press(MAKELONG(IDCANCEL, 1));
    // Not a single host event, so none of the three reached any handler.
    EXPECT_TRUE(host::Events().empty());

    // A plain Close outside a run ends the dialog with 1 and asks nothing.
    Press(IDCANCEL);
    auto ended = host::EventsNamed("EndDialog");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].wParam, WPARAM(1));
}

/* The publisher's About text, under the title the intro message has;
 * ours without one. */
TEST_F(MainDialogTest, AboutShowsThePublishersText) {
    struct {
        const char *label;
        const char *about; /* 0: none stored */
        DWORD flags;
        const char *title;
        std::string text, caption;
    } cases[] = {
        {"none", 0, 0, "", PackedString(STR_ABOUT), SFX_CAPTION},
        {"the publisher's", "Example Tools 2.0\n(c) Example Ltd.", SFXF_ABOUT_TEXT, "",
         "Example Tools 2.0\n(c) Example Ltd.", SFX_CAPTION},
        {"under the title", "Example Tools", SFXF_ABOUT_TEXT | SFXF_CUSTOM_TITLE, "Example Setup", "Example Tools",
         "Example Setup"},
        {"empty: ours", "", SFXF_ABOUT_TEXT, "", PackedString(STR_ABOUT), SFX_CAPTION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // TearDown then SetUp per case, so each case starts from a fresh fixture.
        TearDown();
        SetUp();
        sfxConfig.flags = c.flags;
        std::strcpy(sfx.customTitle, c.title);
        std::string about = c.about ? c.about : "";
        // Points into about, which lives only for this pass of the loop; aboutText is set back to
        // null at its end.
        sfx.aboutText = c.about ? &about[0] : nullptr;
        Init();
        Press(IDC_ABOUT);
        ASSERT_EQ(host::Boxes().size(), 1u);
        // An empty stored About text falls back to the program's own text, and the custom title is
        // used as the caption only with SFXF_CUSTOM_TITLE.
        EXPECT_EQ(host::Boxes()[0].text, c.text);
        EXPECT_EQ(host::Boxes()[0].caption, c.caption);
        EXPECT_EQ(host::Boxes()[0].owner, dialog_);
        sfx.aboutText = nullptr;
    }
}

/* Without the archive-tool button the column closes up: each button below
 * it takes the place of the one above, the buttons above stay, and the
 * tool cannot be started by its command either. */
TEST_F(MainDialogTest, NoToolButtonClosesUpTheColumn) {
    const int column[] = {IDOK, IDC_RUN_TOOL, IDCANCEL, IDC_ABOUT, IDC_HELP};
    std::map<int, RECT> placed[2];
    // Has the host lay out dialog templates, so the rectangles read below come from the template.
    host::LayOutDialogs();
    // Registers the tool's command, so IDC_RUN_TOOL has something to start when the button is
    // there.
    host::SetRegistryValue("kavlor\\shell\\open\\command", "C:\\TOOLS\\ARC.EXE \"%1\"");
    for (int without : {0, 1}) {
        SCOPED_TRACE(without ? "without the button" : "with it");
        sfxConfig.flags = without ? SFXF_NO_TOOL_BUTTON : 0;
        HWND shown = 0;
        int turn = 0;
        size_t started = host::ExecutedCommands().size();
        // First idle turn: records the column's positions and posts IDC_RUN_TOOL; a second turn
        // comes only if that did not end the dialog, and ends it with 1.
        host::OnDialogIdle([&](HWND dialog) {
            if (turn++ > 0) {
                EndDialog(dialog, 1);
                return;
            }
            shown = dialog;
            for (int id : column) {
                RECT r = {0, 0, 0, 0};
                GetWindowRect(GetDlgItem(dialog, id), &r);
                // Turns screen coordinates into dialog client coordinates so the two runs compare
                // alike.
                MapWindowPoints(0, dialog, (POINT *)&r, 2);
                placed[without][id] = r;
            }
            PostMessageA(dialog, WM_COMMAND, IDC_RUN_TOOL, 0);
        });
        // Both runs return 1: one ended by starting the tool, the other by the idle hook.
        EXPECT_EQ(DialogBoxIndirectParamA(0, PackedString(RES_MAIN_DIALOG), 0, MainDialogProc, 0), 1);
        EXPECT_EQ(host::IsDestroyed(GetDlgItem(shown, IDC_RUN_TOOL)), bool(without));
        // Without the button the command starts nothing, even though a command is registered.
        EXPECT_EQ(host::ExecutedCommands().size() - started, without ? 0u : 1u) << "the tool's command";
    }
    auto same = [](const RECT &a, const RECT &b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    const std::map<int, RECT> &before = placed[0], &after = placed[1];
    // The column must really be laid out top to bottom, or the comparisons below would prove
    // nothing.
    EXPECT_GT(before.at(IDCANCEL).top, before.at(IDC_RUN_TOOL).top) << "the template lays the column out";
    EXPECT_TRUE(same(after.at(IDOK), before.at(IDOK)));
    EXPECT_TRUE(same(after.at(IDCANCEL), before.at(IDC_RUN_TOOL)));
    EXPECT_TRUE(same(after.at(IDC_ABOUT), before.at(IDCANCEL)));
    EXPECT_TRUE(same(after.at(IDC_HELP), before.at(IDC_ABOUT)));
}

TEST_F(MainDialogTest, RunToolEndsTheDialogOnlyWhenStarted) {
    Init();
    // With nothing registered, one box is shown and the dialog stays open.
    Press(IDC_RUN_TOOL);  // nothing registered: the not-found message
    EXPECT_EQ(host::CountEvents("EndDialog"), 0);
    EXPECT_EQ(host::Boxes().size(), 1u);

    host::SetRegistryValue("kavlor\\shell\\open\\command", "C:\\TOOLS\\ARC.EXE \"%1\"");
    Press(IDC_RUN_TOOL);
    EXPECT_EQ(host::CountEvents("EndDialog"), 1);
}

// With extracting set, Unzip is ignored entirely: not even the folder edit is read, so no event at
// all is recorded.
TEST_F(MainDialogTest, UnzipIsNotEnteredAgainDuringARun) {
    Init();
    SetDlgItemTextA(dialog_, IDC_FOLDER, "C:\\OUT");
    sfx.extracting = 1;
    host::ClearEvents();
    Press(IDOK);
    EXPECT_TRUE(host::Events().empty());
    sfx.extracting = 0;
}

// ---- requests to close while a run goes on ----------------------------------------------

// What arrives at the dialog during a run: every way of closing it must ask
// the abort question (No goes on, Yes ends the run as an abort and then the
// dialog), and nothing may end the dialog or start the tool under the run.
struct MidRunCase {
    const char *name;
    int target;  // 0: the dialog itself; else the control with this id
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool asks;
};

// Bit 29 of WM_SYSKEYDOWN's lParam is the context code, set while Alt is held; the 1 in the cases
// is the repeat count.
const LPARAM kAltDown = LPARAM(1) << 29;

// Every case that asks expects one abort question; Unzip again and the tool do nothing during the
// run and ask nothing.
const MidRunCase kMidRun[] = {
    {"Close button or Escape", 0, WM_COMMAND, IDCANCEL, 0, true},
    {"WM_CLOSE from another program", 0, WM_CLOSE, 0, 0, true},
    {"system menu or taskbar Close", 0, WM_SYSCOMMAND, SC_CLOSE, 0, true},
    {"system menu Close, low bits set", 0, WM_SYSCOMMAND, SC_CLOSE | 2, 0, true},
    {"Alt+F4 at the focused Close button", IDCANCEL, WM_SYSKEYDOWN, VK_F4, kAltDown | 1, true},
    {"Alt+F4 with no focus", 0, WM_SYSKEYDOWN, VK_F4, kAltDown | 1, true},
    {"Unzip again", 0, WM_COMMAND, IDOK, 0, false},
    {"Run the archive tool", 0, WM_COMMAND, IDC_RUN_TOOL, 0, false},
};

// Each asking case runs with No and with Yes; the others run once, with No.
TEST_F(MainDialogTest, NothingEndsTheDialogWhileARunGoesOn) {
    for (const MidRunCase &c : kMidRun) {
        for (int answer : {IDNO, IDYES}) {
            if (!c.asks && answer == IDYES) continue;
            SCOPED_TRACE(std::string(c.name) + (answer == IDYES ? ", Yes" : ", No"));
            TearDown();
            SetUp();
            SetArchive({{"A.TXT", "first"}, {"B.TXT", "second"}, {"C.TXT", "third"}});
            host::SetRegistryValue("kavlor\\shell\\open\\command", "C:\\TOOLS\\ARC.EXE \"%1\"");
            std::vector<int> askedDuringRun;
            // Answers only the abort question and records extracting at that moment, which must be
            // 1; other boxes get 0.
            host::OnMessageBox([&](const host::MessageBoxRecord &box) {
                if (box.text != PackedString(STR_ABORT_QUESTION)) return 0;
                EXPECT_EQ(box.type, UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
                askedDuringRun.push_back(sfx.extracting);
                return answer;
            });
            int idle = 0;
            host::OnDialogIdle([&](HWND dialog) {
                if (idle++ == 0) {
                    SetDlgItemTextA(dialog, IDC_FOLDER, "C:\\OUT");
                    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                    // Queued behind Unzip: taken by the run's own message pump.
                    PostMessageA(c.target ? GetDlgItem(dialog, c.target) : dialog, c.message, c.wParam, c.lParam);
                } else {
                    EndDialog(dialog, 7);  // still open after the run: the test closes it
                }
            });
            INT_PTR result = DialogBoxIndirectParamA(0, nullptr, 0, MainDialogProc, 0);

            // The run sets the wait cursor at its start and the arrow at its end.
            bool inRun = false;
            for (const host::Event &e : host::Events()) {
                if (e.what == "SetCursor") inRun = (HCURSOR)e.wParam == host::WaitCursorHandle();
                // An EndDialog recorded while the wait cursor stands means the dialog was ended
                // under the run.
                if (e.what == "EndDialog") EXPECT_FALSE(inRun) << "the dialog ended under the run";
            }
            // Exactly one question during the run for asking cases, none otherwise.
            EXPECT_EQ(askedDuringRun, std::vector<int>(c.asks ? 1 : 0, 1));
            // The tool is never started, not even by the Run case queued during the run.
            EXPECT_TRUE(host::ExecutedCommands().empty());
            EXPECT_EQ(host::CountEvents("DialogStuck"), 0);
            HWND dialog = host::LastDialog();
            if (answer == IDYES) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(host::ItemText(dialog, IDC_STATUS), "Unzip Aborted");
                /* The abort comes at A.TXT's last write, before the file is
                 * finished: it is removed with the run. */
                EXPECT_FALSE(host::Exists("C:\\OUT\\A.TXT"));
                EXPECT_FALSE(host::Exists("C:\\OUT\\C.TXT"));
                EXPECT_EQ(host::CountEvents("EndDialog"), 1);
            } else {
                // With No the run goes on to all three files, and the test closes the dialog with
                // 7.
                EXPECT_EQ(result, 7);
                EXPECT_EQ(host::ItemText(dialog, IDC_STATUS), "3 file(s) unzipped successfully");
                EXPECT_EQ(host::ReadFile("C:\\OUT\\C.TXT"), "third");
            }
        }
    }
}

TEST_F(MainDialogTest, AYesThatComesAfterTheLastTurnOfTheQueueStillAborts) {
    // The question is answered in a box's own message loop (here: the last
    // entry's overwrite question) after which the run pumps no more: the
    // run's end still counts as an abort, and the dialog ends.
    host::WriteFile("C:\\OUT\\DIR\\B.TXT", "old");
    sfx.overwriteAll = 0;
    Init();
    SendDlgItemMessageA(dialog_, IDC_OVERWRITE, BM_SETCHECK, 0, 0);
    host::OnMessageBox([&](const host::MessageBoxRecord &box) {
        if (box.text == PackedString(STR_ABORT_QUESTION)) return IDYES;
        // The overwrite question is taken as the box whose button type is MB_YESNOCANCEL.
        if ((box.type & 0xF) == MB_YESNOCANCEL) {
            // Nested inside that question, WM_CLOSE asks the abort question, answered Yes above.
            MainDialogProc(dialog_, WM_CLOSE, 0, 0);  // arrives while the question is open
            return IDNO;                              // keep the old file
        }
        return 0;
    });
    Unzip("C:\\OUT");
    EXPECT_EQ(host::ReadFile("C:\\OUT\\DIR\\B.TXT"), "old");
    EXPECT_EQ(Item(IDC_STATUS), "Unzip Aborted");
    EXPECT_EQ(host::CountEvents("EndDialog"), 1);
    // abortChosen is back at 0 once the run has ended as an abort.
    EXPECT_EQ(sfx.abortChosen, 0);
}

TEST_F(MainDialogTest, CloseTakesTheFocusBeforeUnzipIsDisabled) {
    // A disabled button keeps no focus; with none, the run's keys would come
    // as system keys that ask nothing.  The focus elsewhere stays where it is.
    for (int focused : {int(IDOK), int(IDC_FOLDER)}) {
        SCOPED_TRACE(focused);
        TearDown();
        SetUp();
        HWND focusAfter = 0;
        int idle = 0;
        host::OnDialogIdle([&](HWND dialog) {
            if (idle++ == 0) {
                SetFocus(GetDlgItem(dialog, focused));
                SetDlgItemTextA(dialog, IDC_FOLDER, "C:\\OUT");
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            } else {
                focusAfter = GetFocus();
                EndDialog(dialog, 7);
            }
        });
        DialogBoxIndirectParamA(0, nullptr, 0, MainDialogProc, 0);
        HWND dialog = host::LastDialog();
        // With Unzip focused the focus must move to Close; with the edit focused it stays on the
        // edit.
        EXPECT_EQ(focusAfter, GetDlgItem(dialog, focused == IDOK ? IDCANCEL : focused));
        // The run still unzips, whichever control had the focus.
        EXPECT_EQ(host::ReadFile("C:\\OUT\\A.TXT"), "first");
    }
}

// ---- a raise after a run ---------------------------------------------------------------

TEST_F(MainDialogTest, PasswordPromptAfterARunFailsInOrderAtEveryAllocation) {
    // After a complete run the prompt's allocations fail one at a time.  Each
    // failure is told in a box, or counts as a cancelled prompt; none may
    // reach the frame of the run that has returned, none may leak, and the
    // dialog then works on.  The point armed here stands for start-up's.
    bool shown = false;
    // k names the allocation that fails, counting up until the prompt dialog is first shown, so
    // every allocation before it is tried once; 199 is the limit.
    for (int k = 1; k < 200 && !shown; k++) {
        SCOPED_TRACE(k);
        TearDown();
        SetUp();
        // RunArmed returns nonzero when a raise from the code inside reached it.
        int raised = sfxtest::RunArmed([&] {
            Init();
            Unzip("C:\\OUT");
            ASSERT_EQ(Item(IDC_STATUS), "2 file(s) unzipped successfully");
            // After a complete run the archive is marked encrypted, so the next Unzip opens the
            // password prompt, cancelled by the idle hook.
            sfx.encrypted = 1;
            host::OnDialogIdle([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
            size_t boxes = host::Boxes().size();
            int live = host::LiveAllocations();
            // Fails the k-th allocation from here on, and 0 turns failing off again right after
            // the press.
            host::FailAllocation(k);
            Unzip("C:\\OUT");
            host::FailAllocation(0);
            // One DialogBoxIndirectParamA event means the prompt got far enough to open, which
            // ends the loop.
            shown = host::CountEvents("DialogBoxIndirectParamA") == 1;
            // Every allocation made during the failed press has been freed again.
            EXPECT_EQ(host::LiveAllocations(), live);
            EXPECT_LE(host::Boxes().size(), boxes + (shown ? 0 : 1)) << "one box at most";
            if (host::CountEvents("EndDialog") == 0) {
                // Counted as cancelled: Unzip is ready again and a run works.
                EXPECT_TRUE(host::IsEnabled(ItemWindow(IDOK)));
                sfx.encrypted = 0;
                // Emptied first, so reading "first" afterwards shows this third run wrote the
                // file.
                host::WriteFile("C:\\OUT\\A.TXT", "");
                Unzip("C:\\OUT");
                EXPECT_EQ(host::ReadFile("C:\\OUT\\A.TXT"), "first");
            }
        });
        EXPECT_EQ(raised, 0) << "a raise reached the point that stands for start-up's";
        // Stops the loop at the first fatal failure rather than trying further allocations on a
        // broken fixture.
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(shown) << "the prompt was never reached";
}

}  // namespace
