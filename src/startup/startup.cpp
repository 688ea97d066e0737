/*
 * startup.cpp -- the start-up sequence: prepare SfxState, arm the recovery
 * point, initialise, refuse what we cannot serve, show the intro message,
 * read the switches, run the main dialog, release what we hold.
 *
 * StartUp returns the exit code (base/exit_codes.h): 0 only after a run
 * that did its whole job, one of the program's own codes on every other
 * path.  A refusal or a fatal error ends the program without the clean-up:
 * the end of the process releases what is still held; only a temporary
 * folder of the installer mode is removed first.
 */
#include "startup/startup.h"
#include "startup/initialise.h"
#include "startup/long_name.h"
#include "startup/self_checks.h"
#include "startup/switches.h"
#include "startup/work_buffers.h"
#include "base/bytes.h"
#include "base/exit_codes.h"
#include "base/trace.h"
#include "extract/paths.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "extract/web_mark.h"
#include "launch/installer_command.h"
#include "platform/system_library.h"
#include "resources/resource_store.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/password_prompt.h"
#include "ui/ui_text.h"
#include "ui/unzip_folder.h"

#define ERROR_MODE (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)
#define NOT_NT_BIT 0x80000000u
#define FIRST_NEW_SHELL_VERSION 4
#define DIALOG_FAILED_TEXT_SIZE 160 /* the template and a number */

/* One font for all five code pages that need it; the character set is the
 * Japanese one for each of them. */
static const LOGFONTA cjkFontDescription = {
    CJK_FONT_HEIGHT,
    0,
    0,
    0,
    0, /* height, width, escapement, orientation, weight */
    0,
    0,
    0,
    128, /* italic, underline, strike-out, SHIFTJIS_CHARSET */
    0,
    0x12,
    2,
    2, /* OUT_DEFAULT_PRECIS, CLIP_STROKE_PRECIS | CLIP_LH_ANGLES,
          PROOF_QUALITY, VARIABLE_PITCH | FF_DONTCARE */
    "Helv",
};

void CopyCut(char *dst, DWORD dstSize, const char *src, DWORD count)
{
    if (dstSize == 0)
        return;
    if (count > dstSize - 1)
        count = dstSize - 1;
    CopyBytes(dst, src, count);
    dst[count] = 0;
}

void MakeCjkFont(void)
{
    UINT codePage = GetACP();

    sfx.useCjkFont = codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
    if (sfx.useCjkFont)
        sfx.cjkFont = CreateFontIndirectA(&cjkFontDescription);
}

/* The module's folder becomes the current folder.  A program in a drive's
 * root keeps the backslash of "C:\": the bare "C:" would name the current
 * folder of drive C, wherever that is, and "." would then unzip there. */
static void EnterOwnFolder(void)
{
    char modulePath[MODULE_PATH_BUFFER_SIZE];
    DWORD length = GetModuleFileNameA(0, modulePath, sizeof modulePath);

    if (length == 0)
        return;
    modulePath[sizeof modulePath - 1] = 0; /* older systems leave a cut path unterminated */
    /* The last separator, found by characters (BaseName). */
    char *name = BaseName(modulePath);
    if (name == modulePath)
        return;
    char *lastSeparator = name - 1;
    if (lastSeparator == modulePath + 2 && modulePath[1] == ':')
        lastSeparator++;
    *lastSeparator = 0;
    SetCurrentDirectoryA(modulePath);
}

/*
 * The full path of the program file, its last component replaced by the
 * long name.  A longer path than selfPath holds is cut to fit: the cut name
 * then fails to open and the program ends with the header-corrupt box.
 */
static void FindSelfPath(void)
{
    GetModuleFileNameA(0, sfx.selfPath, PATH_BUFFER_SIZE);
    sfx.selfPath[PATH_BUFFER_SIZE - 1] = 0;
    ResolveLongSelfName(sfx.selfPath);
}

static void LoadShell(void)
{
    sfx.shellLibrary = LoadSystemLibrary("Shell32.dll");
    if (sfx.shellLibrary == 0)
        return;
    sfx.browseForFolder = GetProcAddress(sfx.shellLibrary, "SHBrowseForFolder");
    sfx.getShellMalloc = GetProcAddress(sfx.shellLibrary, "SHGetMalloc");
    sfx.pathFromIdList = GetProcAddress(sfx.shellLibrary, "SHGetPathFromIDList");
}

BOOL PassesGates(const char *tail)
{
    if (!CheckEntryPoint()) {
        MessageBoxA(sfx.mainWindow, PackedString(STR_DAMAGED), SFX_CAPTION, MB_ICONERROR);
        sfx.exitCode = SFX_EXIT_FAILED;
        return FALSE;
    }

    /* "-info" anywhere, case-sensitive, also inside a longer word. */
    for (const char *p = tail; *p != 0; p++) {
        if (CompareBytes(p, "-info", 5) == 0) {
            MessageBoxA(0, sfx.infoText, SFX_CAPTION, MB_OK);
            return FALSE;
        }
    }

    DWORD version = GetVersion();
    DWORD major = version & 0xFF;
    sfx.hasNewShell = 0;
    if (version & NOT_NT_BIT) {
        if (major < FIRST_NEW_SHELL_VERSION) {
            MessageBoxA(0, PackedString(STR_NEEDS_WIN95), SFX_CAPTION, MB_OK);
            sfx.exitCode = SFX_EXIT_FAILED;
            return FALSE;
        }
        sfx.hasNewShell = 1;
    } else if (major >= FIRST_NEW_SHELL_VERSION) {
        sfx.hasNewShell = 1; /* an older NT runs on without folder browsing */
    }

    if (sfxConfig.completeMarker == 0) {
        MessageBoxA(sfx.mainWindow, PackedString(STR_INCOMPLETE), SFX_CAPTION, MB_ICONERROR);
        sfx.exitCode = SFX_EXIT_FAILED;
        return FALSE;
    }
    return TRUE;
}

BOOL ShowIntroMessage(void)
{
    DWORD flags = sfxConfig.flags;
    UINT type = MB_OK;
    const char *caption = SFX_CAPTION;

    if (sfx.introText == 0)
        return TRUE;
    if (flags & SFXF_INTRO_ASK)
        type = (flags & SFXF_INTRO_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
    if ((flags & SFXF_CUSTOM_TITLE) && sfx.customTitle[0] != 0)
        caption = sfx.customTitle;

    int answer = MessageBoxA(0, sfx.introText, caption, type | MB_TASKMODAL);
    if (answer == IDNO || answer == IDCANCEL)
        return FALSE;
    LocalFree(sfx.introText);
    sfx.introText = 0;
    return TRUE;
}

/*
 * The dialog runs from a 1024-byte movable copy that starts at the packed
 * template; the template is shorter and the copy takes the zero-filled rest
 * of the store behind it, but never reads past the store's end.
 *
 * Every dialog of ours ends with EndDialog(1): -1 (the system could not make
 * the dialog or one of its controls) and 0 (it ended without us) are
 * failures, told in a box where one can still be shown, with the system's
 * error number; the program then ends with SFX_EXIT_NO_DIALOG.  FALSE then.
 */
BOOL RunMainDialog(void)
{
    INT_PTR result = -1;
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, MAIN_DIALOG_COPY_SIZE);
    BYTE *copy = block != 0 ? (BYTE *)GlobalLock(block) : 0;

    if (copy != 0) {
        const BYTE *dialogTemplate = (const BYTE *)PackedString(RES_MAIN_DIALOG);
        DWORD available = MAIN_DIALOG_COPY_SIZE;
        if (resourceStore != 0 && dialogTemplate >= resourceStore &&
            dialogTemplate < resourceStore + RESOURCE_STORE_SIZE &&
            (DWORD)(resourceStore + RESOURCE_STORE_SIZE - dialogTemplate) < available)
            available = (DWORD)(resourceStore + RESOURCE_STORE_SIZE - dialogTemplate);
        CopyBytes(copy, dialogTemplate, available);
        TRACE("dialog");
        SetLastError(0);
        result = DialogBoxIndirectParamA(sfx.instance, (LPCDLGTEMPLATEA)copy, 0, MainDialogProc, 0);
        error = GetLastError();
        TRACE_NUMBER("dialog ended", result);
        TRACE_NUMBER("last error", error);
        GlobalUnlock(block);
    }
    if (block != 0)
        GlobalFree(block);
    if (result != 0 && result != -1)
        return TRUE;
    /* The box names no window: ours is gone, or never was. */
    char text[DIALOG_FAILED_TEXT_SIZE];
    FormatText(text, sizeof text, PackedString(STR_NO_DIALOG), 0, (int)error);
    sfx.mainWindow = 0;
    int answer = MessageBoxA(0, text, SFX_CAPTION, MB_ICONERROR);
    TRACE_NUMBER("box answered", answer);
    TRACE_NUMBER("box error", GetLastError());
    (void)answer;
    sfx.exitCode = SFX_EXIT_NO_DIALOG;
    return FALSE;
}

static void CleanUp(void)
{
    FreeWorkBuffers();
    GlobalFree(sfx.customTitle);
    GlobalFree(sfx.infoText);
    GlobalFree(sfx.messageBuffer);
    sfx.customTitle = sfx.infoText = sfx.messageBuffer = 0;
    if (sfx.aboutText != 0) {
        LocalFree(sfx.aboutText);
        sfx.aboutText = 0;
    }
    if (resourceStore != 0) {
        GlobalFree(resourceStore);
        resourceStore = 0;
    }
    if (sfx.shellLibrary != 0) {
        FreeLibrary(sfx.shellLibrary);
        sfx.shellLibrary = 0;
    }
}

int StartUp(HINSTANCE instance, char *tail)
{
    TRACE("start");
    /* Before anything else may load a DLL, and before our own folder (often
     * a download folder) becomes the current one. */
    RestrictDllSearch();
    /* The person's switches for the command are no switches of ours. */
    PrepareInstaller(tail);

    MakeCjkFont();
    sfx.waitCursor = LoadCursorA(0, IDC_WAIT);
    sfx.arrowCursor = LoadCursorA(0, IDC_ARROW);
    EnterOwnFolder();
    sfx.instance = instance;
    SetErrorMode(ERROR_MODE);
    LoadShell();

    sfx.customTitle = (char *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, CUSTOM_TITLE_SIZE);
    sfx.infoText = (char *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, INFO_TEXT_SIZE);
    sfx.messageBuffer = (char *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, MESSAGE_BUFFER_SIZE);
    if (sfx.customTitle == 0 || sfx.infoText == 0 || sfx.messageBuffer == 0) {
        /* Nothing can be shown or extracted without them; the recovery
         * point is not armed yet, so say so here and end. */
        MessageBoxA(0, headerCorruptText, SFX_CAPTION, MB_ICONERROR);
        sfx.exitCode = SFX_EXIT_FAILED;
        return sfx.exitCode;
    }
    FindSelfPath();

    if (ArmRecoveryPoint() != 0) {
        /* A fatal error outside a run: the start-up's checks, or a box of
         * the dialog before a run (the password prompt's unpacking). */
        TRACE_NUMBER("fatal", sfx.recoveryCode);
        sfx.exitCode = RunExitCode(sfx.recoveryCode);
        FinishInstaller();
        return sfx.exitCode;
    }
    TRACE("armed");
    Initialise();
    ReadWebMark();
    if (!PassesGates(tail))
        return sfx.exitCode;
    TRACE("gates passed");

    sfx.overwriteAll = (sfxConfig.flags & SFXF_OVERWRITE) ? 1 : 0;
    sfx.encrypted = (sfxConfig.flags & SFXF_ASK_PASSWORD) ? 1 : 0;
    RegisterMeterClass(instance);
    if (!ShowIntroMessage())
        return sfx.exitCode;
    if (sfxConfig.flags & SFXF_AUTO)
        sfx.autoMode = 1;
    if (!ParseSwitches(tail)) {
        sfx.exitCode = SFX_EXIT_FAILED;
        return sfx.exitCode;
    }
    TRACE_NUMBER("switches read, auto", sfx.autoMode);
    /* The builder's folder may hold %VARIABLES%; a folder typed on the
     * command line is taken as it is. */
    if (!sfx.folderFromSwitch && (sfxConfig.flags & SFXF_FOLDER_EXPAND) && !ExpandUnzipFolder()) {
        sfx.exitCode = SFX_EXIT_FAILED;
        return sfx.exitCode;
    }
    /* The temporary-folder mode, and an installer without a folder: a
     * fresh folder of its own, at once. */
    if (!PrepareInstallerFolder()) {
        sfx.exitCode = SFX_EXIT_TEMP_FAILED;
        return sfx.exitCode;
    }

    RunMainDialog();
    /* Its runs are over: the password goes before any wait for the
     * installer's command. */
    ForgetPassword();
    FinishInstaller();
    CleanUp();
    TRACE_NUMBER("exit code", sfx.exitCode);
    return sfx.exitCode;
}
