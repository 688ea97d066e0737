/*
 * host_control.h -- the test side of the host platform emulation.
 *
 * The emulation (the .cpp files beside this header) implements the Windows names of
 * win_api.h over Linux for the tests:
 *
 *  - drives are folders under a temporary root: C:\OUT\a.txt lives at
 *    <root>/C/OUT/a.txt, \\server\share\x at <root>/UNC/server/share/x;
 *    both separators are accepted; names are used as given; a component is
 *    trimmed of trailing dots and blanks the way Windows trims it; as in
 *    Windows, a file path of more than 259 characters (MAX_PATH with the
 *    terminator) and a folder path of more than 247 (room for an 8.3 name
 *    kept) are refused;
 *  - files by handle are real files; handles are never 0 or -1;
 *  - the user is a script: queued answers for message boxes, queued input
 *    messages for PeekMessageA, and a record of everything shown;
 *  - environment, Windows folder, module name, registry, code page, drive
 *    types and volume labels are plain settings.
 *
 * Reset() gives every test a fresh root and forgets every setting.
 * C++ is fine here: nothing of this header reaches the program.
 */
#ifndef PLATFORM_HOST_HOST_CONTROL_H
#define PLATFORM_HOST_HOST_CONTROL_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host/win_api.h"

namespace host {

/* ---- whole emulation --------------------------------------------------- */

/* Removes the previous root, makes a fresh one with drive C (fixed), current
 * directory "C:\", forgets every setting, record and queue, and calls
 * ResetSfxState(); the recovery point is then the guard, when one is set. */
void Reset();
/* The test program's guard (a RecoveryContext armed in main, or null): the
 * recovery point Reset leaves, so that a raise that no test arms for lands
 * in a frame that lives rather than in zeroed state. */
void SetRecoveryGuard(const void *guard);
/* The same, but the root and the files under it stay as they are (open
 * files are closed): for a caller that puts the tree back itself. */
void ResetKeepingFiles();
/* Removes the root (also done at exit). */
void Cleanup();
/* The host folder that stands for the drives. */
const std::string &Root();

/* ---- paths and files ----------------------------------------------------- */

/* Resolves a Windows path (absolute, drive-relative, rooted or relative to
 * the current directory) to its canonical Windows form and its host path.
 * false for a path that names no drive or share. */
bool ResolvePath(const char *winPath, std::string *canonical, std::string *hostPath);
/* The host path of a Windows path, "" when it cannot be resolved. */
std::string HostPath(const std::string &winPath);

/* Test helpers on Windows paths (parents are created as needed). */
/* The program's calls into the file system since Reset: what each would
 * cost on Windows (a call into the kernel), counted per kind. */
struct FileCallCounts {
    unsigned long opens = 0, reads = 0, writes = 0, seeks = 0;
};
FileCallCounts FileCalls();
void WriteFile(const std::string &winPath, const std::string &bytes);
std::string ReadFile(const std::string &winPath);
bool Exists(const std::string &winPath);
bool IsFolder(const std::string &winPath);
void MakeFolders(const std::string &winPath);
/* Removes a file or a folder with everything in it (nothing when it does not exist). */
void RemoveFiles(const std::string &winPath);
/* Every file and folder under the root, as host paths relative to it ("C/OUT/a.txt"). */
std::vector<std::string> ListTree();
/* The file's modification time as a DOS date and time (UTC, 2-second steps). */
bool FileDosTime(const std::string &winPath, WORD *date, WORD *time);

/* The local time zone as a POSIX TZ rule, e.g. "CET-1CEST,M3.5.0,M10.5.0/3"
 * (one hour east of UTC, two from the last Sunday of March to the last of
 * October), and "now" in seconds since 1970 (UTC).  LocalFileTimeToFileTime
 * takes the offset in force now, TzSpecificLocalTimeToSystemTime the one of
 * the time's own date.  By default local time is UTC, now 2020-01-01. */
void SetTimeZone(const std::string &rule, long long now);
/* KERNEL32 without TzSpecificLocalTimeToSystemTime, as on systems before
 * it: GetProcAddress does not find it. */
void DropZoneCall(bool absent = true);

/* Drives: a letter with a configured type reports it; otherwise a letter
 * whose folder exists is DRIVE_FIXED and any other DRIVE_NO_ROOT_DIR. */
void AddDrive(char letter, UINT type = DRIVE_FIXED); /* makes its folder */
void SetDriveType(char letter, UINT type);
/* Volume labels: a set label is returned; FailVolume makes the query fail;
 * otherwise an existing drive answers with an empty label. */
void SetVolumeLabel(char letter, const std::string &label);
void FailVolume(char letter, bool fail = true);

/* Disk full: after `bytesLeft` more bytes every _lwrite falls short (or
 * returns HFILE_ERROR when hardError).  Negative = no limit (the default). */
void SetDiskFull(long long bytesLeft, bool hardError = false);
/* _lcreat and CreateDirectoryA fail on this path (canonical comparison). */
void ForbidCreate(const std::string &winPath);
/* The read-only, hidden and system attributes of a file (FILE_ATTRIBUTE_*):
 * _lcreat refuses to create over a file that has any of them, as Windows
 * does.  A test reads them back with GetFileAttributesA. */
void SetFileAttributes(const std::string &winPath, DWORD attributes);
/* Number of open file handles (a leak check for tests). */
int OpenHandles();

/* ---- environment and process --------------------------------------------- */

void SetEnv(const std::string &name, const std::string &value);
void UnsetEnv(const std::string &name);
void SetWindowsDirectory(const std::string &path); /* default "C:\WINDOWS" */
void SetModuleFileName(const std::string &path);   /* default "C:\SFX\SETUP.EXE" */
void SetCommandLine(const std::string &line);      /* default "C:\SFX\SETUP.EXE" */
void SetVersion(DWORD version);                    /* default 0x05650004 (NT 4) */
void SetKeyState(int key, SHORT state);
void SetRegistryValue(const std::string &subKey, const std::string &value);
void SetWinExecResult(UINT result); /* default 33 */
const std::vector<std::string> &ExecutedCommands();
/* LoadLibraryA of `name` (compared without case) succeeds and GetProcAddress
 * answers from `procs`.  By default no library loads. */
void AddLibrary(const std::string &name, const std::map<std::string, FARPROC> &procs);
/* ExitProcess calls the handler (which must not return: longjmp), or exits. */
void SetExitHandler(std::function<void(UINT)> handler);

/* ---- the temporary folder and the last error ------------------------------- */

void SetTempPath(const std::string &path); /* default "C:\TEMP\"; "" = GetTempPathA fails */

/* ---- programs started through the shell --------------------------------- */

/* One start by ShellExecuteExA: what it was given, and the current folder
 * at that moment. */
struct ShellStart {
    HWND owner;
    ULONG mask;
    bool defaultVerb;
    std::string file, parameters, directory, currentDir;
    int show;
};
/* The ShellExecuteExA of the emulated Shell32 (give it to AddLibrary).  A
 * file that does not exist fails with ERROR_FILE_NOT_FOUND, any start with
 * the error FailShellExecute set; otherwise the start is recorded, the
 * OnShellExecute callback runs (the command "runs" there, and may look at
 * or change the files) and, under SEE_MASK_NOCLOSEPROCESS, a process
 * handle is handed out whose exit code is SetProcessExitCode's. */
FARPROC ShellExecuteExProc();
void FailShellExecute(DWORD error); /* 0 = starts succeed */
/* The next start fails as older shells fail: the last error left as it
 * was, and only hInstApp (an SE_ERR_* value, or 0) telling why. */
void FailShellExecuteWithValue(uintptr_t hInstApp);
void SetProcessExitCode(DWORD code); /* default 0 */
/* Starts succeed without a process handle, as a document handed to a
 * program that runs already does.  The system folder is the Windows
 * folder's system32. */
void StartWithoutProcess(bool none = true);
void OnShellExecute(std::function<void(const ShellStart &)> callback);
const std::vector<ShellStart> &ShellStarts();
/* Processes waited for (WaitForSingleObject) and handles still open. */
int ProcessWaits();
int OpenProcesses();
/* RtlGenRandom of the emulated ADVAPI32 ("SystemFunction036"): queued
 * bytes first, then a counting pattern. */
FARPROC RandomProc();
void QueueRandom(const std::vector<BYTE> &bytes);
/* The next process started (under SEE_MASK_NOCLOSEPROCESS) starts a
 * grandchild and ends at once: the grandchild lives lifetimeMs of Sleep
 * time and holds `heldFile` open meanwhile ("" = none), so the file cannot
 * be deleted.  In a job (AssignProcessToJobObject) it is the job's active
 * process while it lives. */
void StartsGrandchild(DWORD lifetimeMs, const std::string &heldFile);
/* KERNEL32 without the job calls (before Windows 2000). */
void DropJobCalls(bool absent = true);
/* AssignProcessToJobObject fails (a job that allows none inside it, an
 * elevated process). */
void FailJobAssignment(bool fail = true);
int OpenJobs();
/* OpenProcessToken and GetTokenInformation of the emulated ADVAPI32: the
 * process runs as S-1-5-21-1-2-3-1001 (TokenUser only). */
FARPROC OpenProcessTokenProc();
FARPROC GetTokenInformationProc();
/* Milliseconds the program slept (Sleep), in all. */
DWORD SleptMs();
/* Symbolic links stand for junctions and links: FindFirstFileA reports
 * them with FILE_ATTRIBUTE_REPARSE_POINT (and FILE_ATTRIBUTE_DIRECTORY
 * when they lead to a folder); RemoveDirectoryA and DeleteFileA remove the
 * link, never what it leads to.  target is a host path. */
void MakeLink(const std::string &winPath, const std::string &hostTarget);
/* The moment a link replaces a folder: just before the nth delete of a file
 * from now (by path or by handle), `winFolder` is renamed away and a link
 * to hostTarget takes its name -- unless a handle that does not share
 * delete is open on the folder or below it, as Windows then refuses the
 * rename.  SwapResult: 0 not yet, 1 swapped, -1 refused. */
void SwapForLink(int nthDelete, const std::string &winFolder, const std::string &hostTarget);
int SwapResult();
/* GetShortPathNameW gives `shortName` for the last component of winPath,
 * and every path call takes that alias for it. */
void SetShortName(const std::string &winPath, const std::string &shortName);
/* KERNEL32 without SetFileInformationByHandle (systems before Vista). */
void DropSetInfoCall(bool absent = true);
/* Handles of CreateFileW still open. */
int OpenFileObjects();
/* Called by CreateDirectoryW with the security descriptor it is given (0
 * when none). */
void OnCreateDirectorySecurity(std::function<void(const void *descriptor)> callback);

/* ---- memory ---------------------------------------------------------------- */

/* The nth allocation from now (1 = the next) fails; 0 = none fails. */
void FailAllocation(int nth);
int LiveAllocations();
/* The most the program had allocated at once since Reset, in bytes. */
size_t PeakAllocatedBytes();
/* Called by GlobalFree with each block of ours and its size, just before
 * the block is let go: a test sees what the block still holds. */
void OnGlobalFree(std::function<void(const void *block, size_t size)> callback);

/* ---- code page -------------------------------------------------------------- */

/* 932, 936, 949 and 950 also set their double-byte lead bytes (the ranges
 * Windows gives them); any other code page has none.  Paths are then split
 * by characters: a second byte 0x5C is no separator. */
void SetCodePage(UINT acp);
void SetLeadByte(BYTE b, bool lead);

/* ---- message boxes ------------------------------------------------------------ */

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    int answer;
    bool unscripted;
};

/* Answers taken in order by the next boxes. */
void QueueAnswer(int answer);
void QueueAnswers(const std::vector<int> &answers);
int PendingAnswers();
/* Called for every box before the queue; a non-zero result is the answer. */
void OnMessageBox(std::function<int(const MessageBoxRecord &)> callback);
/* Answer every unqueued box with `answer` without counting it unscripted
 * (0 = the usual default).  An unscripted box otherwise answers IDOK to
 * MB_OK and MB_OKCANCEL, IDNO to MB_YESNO, IDCANCEL to MB_YESNOCANCEL and
 * IDABORT to MB_ABORTRETRYIGNORE, and is marked unscripted. */
void SetDefaultAnswer(int answer);
const std::vector<MessageBoxRecord> &Boxes();
int UnscriptedBoxes();
void ClearBoxes();

/* ---- windows, dialog items, events ----------------------------------------- */

/* One thing the program did to the user interface. */
struct Event {
    std::string what; /* the API name: "SetDlgItemTextA", "SendDlgItemMessageA", ... */
    HWND window;
    int item; /* control id, where there is one */
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::string text;
};

/* A new top-level window value (the main window of a test). */
HWND CreateMainWindow();
/* A child window: GetDlgItem(parent, id) returns it, GetParent gives parent. */
HWND ItemWindow(HWND parent, int id);
int ItemId(HWND window);
/* A window with a procedure receives SendMessageA, SendDlgItemMessageA,
 * DispatchMessageA and (for dialogs) the dialog messages. */
void SetWindowProc(HWND window, WNDPROC proc);
bool IsEnabled(HWND window);
bool IsVisible(HWND window);
bool IsDestroyed(HWND window);
std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int id);
/* The last value a control got with BM_SETCHECK, MM_SETRANGE, MM_SETPOS. */
LRESULT ItemCheck(HWND dialog, int id);
LRESULT ItemRange(HWND dialog, int id);
LRESULT ItemPos(HWND dialog, int id);

const std::vector<Event> &Events();
std::vector<Event> EventsNamed(const std::string &what);
int CountEvents(const std::string &what);
void ClearEvents();

/* Input for PeekMessageA (queued messages are taken first in, first out). */
void PostInput(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
size_t QueuedMessages();

/* Cursors: the values LoadCursorA gives, and what SetCursor last set. */
HCURSOR WaitCursorHandle();
HCURSOR ArrowCursorHandle();
HCURSOR CurrentCursor();
/* The value LoadImageA gives for the program's icon at a size. */
HANDLE IconHandle(int size);

/* Timers set and not yet killed. */
bool TimerActive(HWND window, UINT_PTR id);

/* Modal dialogs: DialogBoxIndirectParamA makes a dialog window (parent =
 * owner), sends WM_INITDIALOG, then hands queued messages for the dialog or
 * its controls to the procedure until EndDialog.  When the queue runs dry
 * the idle callback may queue more (or end the dialog); if it does not, the
 * dialog ends with -1 and a "DialogStuck" event.  What the procedure leaves
 * unhandled gets the system's closing steps: Alt+F4 (WM_SYSKEYDOWN VK_F4
 * with the Alt bit, at the dialog or a control) becomes WM_SYSCOMMAND
 * SC_CLOSE, that becomes WM_CLOSE, and WM_CLOSE posts WM_COMMAND IDCANCEL
 * unless the Cancel button is disabled; WM_NEXTDLGCTL with lParam TRUE
 * moves the focus.  The focus (GetFocus, SetFocus) is one window value;
 * disabling the window that has it leaves none. */
void OnDialogIdle(std::function<void(HWND dialog)> callback);
/* Modal dialogs get their controls from the template's items, each at
 * the template's place and size (one dialog unit = one pixel), before
 * WM_INITDIALOG; by default controls are made when first asked for, all
 * at one place.  Rects of controls are in their dialog's client
 * coordinates (SetWindowPos), GetWindowRect gives screen coordinates (the
 * dialog's rect is its client area) and MapWindowPoints converts. */
void LayOutDialogs(bool on = true);
/* The next DialogBoxIndirectParamA makes no window and fails: -1, with
 * `error` as the last error (0 = dialogs are made). */
void FailDialog(DWORD error);
/* The dialog window made by the last DialogBoxIndirectParamA (0 = none yet). */
HWND LastDialog();
const void *LastDialogTemplate();

}  // namespace host

#endif
