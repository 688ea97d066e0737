/*
 * main_dialog.cpp -- the MainDialog, the one window the user works with.
 * Everything after start-up happens in this procedure: Unzip runs a whole
 * extraction inside its command handler, and the dialog's modal loop is the
 * program's main loop.
 */
#include "ui/main_dialog.h"

#include "extract/archive_walk.h"
#include "extract/output_stage.h"
#include "extract/paths.h"
#include "launch/archive_tool.h"
#include "launch/installer_command.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/exit_codes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "ui/password_prompt.h"
#include "ui/ui_text.h"
#include "ui/unzip_folder.h"

#define FOLDER_EDIT_LIMIT (PATH_BUFFER_SIZE - 1)
#define METER_FULL 100

/* The controls that show text of the archive's language. */
static const int cjkFontItems[] = {IDC_INTRO, IDC_STATUS};

/* The CJK font goes to the intro and the status line, where they exist;
 * every other control keeps the template's font. */
static void ApplyCjkFont(HWND dialog)
{
    size_t i;

    if (!sfx.useCjkFont || !sfx.cjkFont)
        return;
    for (i = 0; i < sizeof cjkFontItems / sizeof cjkFontItems[0]; i++) {
        HWND item = GetDlgItem(dialog, cjkFontItems[i]);
        if (item)
            SendMessageA(item, WM_SETFONT, (WPARAM)sfx.cjkFont, TRUE);
    }
}

static void ShowItem(HWND dialog, int id, int show)
{
    HWND item = GetDlgItem(dialog, id);
    if (item)
        ShowWindow(item, show);
}

static void EnableItem(HWND dialog, int id, BOOL enable)
{
    HWND item = GetDlgItem(dialog, id);
    if (item)
        EnableWindow(item, enable);
}

/* Icon 1 (the program's own, or the one sfx-build put in its place) in the
 * caption and in the task switcher, each at the size the system uses. */
static void SetDialogIcons(HWND dialog)
{
    HANDLE big = LoadImageA(sfx.instance, MAKEINTRESOURCEA(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                            GetSystemMetrics(SM_CYICON), 0);
    HANDLE small = LoadImageA(sfx.instance, MAKEINTRESOURCEA(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                              GetSystemMetrics(SM_CYSMICON), 0);

    if (big)
        SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)big);
    if (small)
        SendMessageA(dialog, WM_SETICON, ICON_SMALL, (LPARAM)small);
}

/* Without the archive-tool button the buttons below it move up, each into
 * the place of the one above, so the column keeps no gap. */
static void CloseUpToolButton(HWND dialog)
{
    static const int movedUp[] = {IDCANCEL, IDC_ABOUT, IDC_HELP};
    HWND tool = GetDlgItem(dialog, IDC_RUN_TOOL);
    RECT place, next;

    if (!tool)
        return;
    GetWindowRect(tool, &place);
    MapWindowPoints(0, dialog, (POINT *)&place, 2);
    DestroyWindow(tool);
    for (size_t i = 0; i < sizeof movedUp / sizeof movedUp[0]; i++) {
        HWND item = GetDlgItem(dialog, movedUp[i]);
        if (!item)
            continue;
        GetWindowRect(item, &next);
        MapWindowPoints(0, dialog, (POINT *)&next, 2);
        SetWindowPos(item, 0, next.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        place = next;
    }
}

static void InitMainDialog(HWND dialog)
{
    char text[CAPTION_TEXT_SIZE];

    if (sfx.useCjkFont && sfx.cjkFont)
        SendMessageA(dialog, WM_SETFONT, (WPARAM)sfx.cjkFont, TRUE);
    CentreDialog(dialog);
    SetDialogIcons(dialog);
    if (!sfx.browseForFolder || !sfx.getShellMalloc || !sfx.pathFromIdList || !sfx.hasNewShell) {
        HWND browse = GetDlgItem(dialog, IDC_BROWSE);
        if (browse)
            DestroyWindow(browse);
    }
    if (sfxConfig.flags & SFXF_NO_TOOL_BUTTON)
        CloseUpToolButton(dialog);
    /* The temporary folder is the program's own choice. */
    if (sfx.tempFolder[0] != 0) {
        EnableItem(dialog, IDC_FOLDER, FALSE);
        HWND browse = GetDlgItem(dialog, IDC_BROWSE);
        if (browse)
            DestroyWindow(browse);
    }
    SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK, sfx.overwriteAll ? 1 : 0, 0);
    ShowItem(dialog, IDC_METER, SW_HIDE);
    sfx.extracting = 0;

    static_assert(INTRO_BUFFER_SIZE <= CAPTION_TEXT_SIZE, "the intro fits the text buffer");
    FormatIntro(text, INTRO_BUFFER_SIZE);
    SetDlgItemTextA(dialog, IDC_INTRO, text);
    FormatMainCaption(text, sizeof text);
    SetWindowTextA(dialog, text);

    SendDlgItemMessageA(dialog, IDC_FOLDER, EM_LIMITTEXT, FOLDER_EDIT_LIMIT, 0);
    SettleUnzipFolder();
    SetDlgItemTextA(dialog, IDC_FOLDER, sfx.unzipFolder);
    sfx.mainWindow = dialog;
    ShowItem(dialog, IDC_OPEN_AFTER, SW_HIDE);
    SetDlgItemTextA(dialog, IDC_STATUS, "");
    if (sfx.autoMode)
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
}

/* The meter is shown at once for archives that take long (a far end record,
 * a disk set); otherwise a timer shows it only if the run is still in its
 * first third after half a second, so that short runs never flash it. */
static void PrepareMeter(HWND dialog)
{
    sfx.meterShown = 0;
    SendDlgItemMessageA(dialog, IDC_METER, MM_SETPOS, 0, 0);
    SendDlgItemMessageA(dialog, IDC_METER, MM_SETRANGE, METER_FULL, 0);
    sfx.meterTimer = 0;
    if (sfxConfig.endRecordOffset < METER_AT_ONCE_OFFSET && !(sfxConfig.flags & SFXF_MULTI_DISK))
        sfx.meterTimer = SetTimer(dialog, METER_TIMER_ID, METER_TIMER_MS, 0) != 0;
    if (!sfx.meterTimer) {
        ShowItem(dialog, IDC_STATUS, SW_HIDE);
        ShowItem(dialog, IDC_METER, SW_SHOW);
        sfx.meterShown = 1;
    }
}

static void RepaintNow(HWND dialog)
{
    InvalidateRect(dialog, 0, FALSE);
    UpdateWindow(dialog);
}

static void Unzip(HWND dialog)
{
    char text[COUNT_TEXT_SIZE];
    HWND unzip = GetDlgItem(dialog, IDOK);
    int result;

    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    /* A disabled window keeps no focus, and with none the keys of the run
     * would come as system keys that ask nothing: Close takes it first. */
    if (unzip && GetFocus() == unzip)
        SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDCANCEL), TRUE);
    EnableItem(dialog, IDOK, FALSE);

    sfx.overwriteAll = SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_GETCHECK, 0, 0) == 1;
    /* The exit code tells how the last attempt ended. */
    sfx.exitCode = SFX_EXIT_FAILED;
    if (!ReadFolderField(dialog)) {
        /* refused with its own box: a folder is never cut */
    } else if (sfx.unzipFolder[0] == 0) {
        MessageBoxA(dialog, PackedString(STR_NO_FOLDER), SFX_CAPTION, MB_ICONERROR);
    } else if (HasUnsupportedChars(sfx.unzipFolder)) {
        MessageBoxA(dialog, PackedString(STR_UNSUPPORTED_FOLDER), SFX_CAPTION, MB_ICONERROR);
    } else {
        SetDlgItemTextA(dialog, IDC_STATUS, "");
        if (!PasswordPrompt(dialog)) {
            sfx.exitCode = SFX_EXIT_CANCELLED;
            EnableItem(dialog, IDOK, TRUE);
            return;
        }
        PrepareMeter(dialog);
        sfx.bytesDone = 0;
        sfx.bytesAtLastUpdate = 0;
        sfx.fileCount = 0;
        sfx.abortChosen = 0;

        result = RunExtraction();
        /* Yes to a close request that came after the run's last turn of the
         * queue (in a box's own loop): the user asked to abort and close. */
        if (result == 0 && sfx.abortChosen)
            result = FATAL_ABORT;
        sfx.abortChosen = 0;
        sfx.exitCode = RunExitCode(result);

        if (sfx.meterTimer) {
            KillTimer(dialog, METER_TIMER_ID);
            sfx.meterTimer = 0;
        }
        SendDlgItemMessageA(dialog, IDC_METER, MM_SETPOS, METER_FULL, 0);
        RepaintNow(dialog);
        /* Once hidden for the meter, the status line stays hidden. */
        if (sfx.meterShown)
            ShowItem(dialog, IDC_METER, SW_HIDE);
        RepaintNow(dialog);
        SetDlgItemTextA(dialog, IDC_STATUS, "");

        if (result != 0) {
            /* The part that failed has told the reason already. */
            SetDlgItemTextA(dialog, IDC_STATUS, PackedString(STR_UNZIP_ABORTED));
            EndDialog(dialog, 1);
        } else if ((sfxConfig.flags & SFXF_RUN_COMMAND) && !sfx.extractOnly) {
            /* Installer mode: the command instead of the count box; the
             * dialog ends once it has started (or its failure was told). */
            StartInstallerCommand(dialog);
            EndDialog(dialog, 1);
        } else {
            sfx.exitCode = 0; /* also after -x, in installer mode */
            FormatText(text, sizeof text, PackedString(STR_FILES_UNZIPPED), 0, sfx.fileCount);
            SetDlgItemTextA(dialog, IDC_STATUS, text);
            if (!sfx.autoMode)
                MessageBoxA(sfx.mainWindow, text, SFX_CAPTION, MB_OK);
            else
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    }
    EnableItem(dialog, IDOK, TRUE);
}

static void ShowHelp(void)
{
    char text[HELP_TEXT_SIZE];

    FormatText(text, sizeof text, PackedString(STR_HELP), BaseNameConst(sfx.selfPath), 0);
    MessageBoxA(sfx.mainWindow, text, SFX_CAPTION, MB_OK);
}

/* The publisher's own About text, under its title as the intro message
 * has it; without one, ours. */
static void ShowAbout(HWND dialog)
{
    const char *caption = SFX_CAPTION;

    if (sfx.aboutText == 0 || sfx.aboutText[0] == 0) {
        MessageBoxA(dialog, PackedString(STR_ABOUT), caption, MB_OK);
        return;
    }
    if ((sfxConfig.flags & SFXF_CUSTOM_TITLE) && sfx.customTitle[0] != 0)
        caption = sfx.customTitle;
    MessageBoxA(dialog, sfx.aboutText, caption, MB_OK);
}

/* The timer is acted on only while no box of ours is open over the dialog
 * (the overwrite or abort question); otherwise it fires again later. */
static void DelayedMeter(HWND dialog)
{
    if (GetLastActivePopup(dialog) != dialog)
        return;
    if (sfx.meterTimer)
        KillTimer(dialog, METER_TIMER_ID);
    sfx.meterTimer = 0;
    if (sfx.extracting && sfx.bytesDone < sfxConfig.totalSize / 3) {
        HWND meter = GetDlgItem(dialog, IDC_METER);
        ShowItem(dialog, IDC_STATUS, SW_HIDE);
        sfx.meterShown = 1;
        if (meter) {
            ShowWindow(meter, SW_SHOW);
            InvalidateRect(meter, 0, FALSE);
        }
    }
}

/* A request to close while a run goes on asks the abort question instead;
 * a Yes ends the run at its next turn, and the ended run ends the dialog. */
static void CloseDuringRun(void)
{
    if (AskAbortQuestion())
        sfx.abortChosen = 1;
}

/*
 * Commands are told apart by the whole wParam, identifier and notification
 * together, so only clicks, mnemonics, Enter and Escape act.  A run pumps
 * messages, so this procedure can be entered again while one is going on:
 * then a second Unzip must not start a run inside the first, and nothing may
 * end the dialog under the run or start the tool or the browser.
 */
static void Command(HWND dialog, WPARAM command)
{
    switch (command) {
    case IDOK:
        if (!sfx.extracting)
            Unzip(dialog);
        break;
    case IDCANCEL:
        if (sfx.extracting)
            CloseDuringRun();
        else
            EndDialog(dialog, 1);
        break;
    case IDC_HELP:
        ShowHelp();
        break;
    case IDC_ABOUT:
        ShowAbout(dialog);
        break;
    case IDC_RUN_TOOL:
        if (!sfx.extracting && !(sfxConfig.flags & SFXF_NO_TOOL_BUTTON) && RunArchiveTool())
            EndDialog(dialog, 1);
        break;
    case IDC_BROWSE:
        if (!sfx.extracting)
            BrowseForFolder(dialog);
        break;
    default:
        break;
    }
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SETFONT:
        ApplyCjkFont(dialog);
        return FALSE;
    case WM_INITDIALOG:
        InitMainDialog(dialog);
        return TRUE;
    case WM_WINDOWPOSCHANGING:
        /* A silent unattended run: the dialog is never shown (boxes still
         * are, owned by it). */
        if ((sfxConfig.flags & SFXF_QUIET) && sfx.autoMode)
            ((WINDOWPOS *)lParam)->flags &= ~SWP_SHOWWINDOW;
        return FALSE;
    case WM_COMMAND:
        Command(dialog, wParam);
        return TRUE;
    case WM_TIMER:
        if (wParam == METER_TIMER_ID)
            DelayedMeter(dialog);
        return TRUE;
    case WM_CLOSE:
    case WM_SYSCOMMAND:
        /* The close box, the system menu's Close, Alt+F4, the taskbar or
         * another program: while a run goes on, the abort question; TRUE
         * keeps the dialog manager from turning it into a Cancel as well.
         * Otherwise the dialog manager's own handling (a Cancel). */
        if (!sfx.extracting || (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) != SC_CLOSE))
            return FALSE;
        CloseDuringRun();
        return TRUE;
    default:
        return FALSE;
    }
}
