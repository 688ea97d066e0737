/*
 * host_internal.h -- the state the host emulation's files share.
 */
#ifndef PLATFORM_HOST_HOST_INTERNAL_H
#define PLATFORM_HOST_HOST_INTERNAL_H

#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>
#include <deque>

#include "platform/host/host_control.h"

namespace host {

/* The values the emulation hands out as handles, all in one place.  Each
 * kind has a range of its own, so a stray value is easy to tell apart, and
 * none is 0 or -1. */
const int kFirstFileHandle = 0x10;           /* _lopen, _lcreat: counts up from here */
const int kFileHandleWrap = 0x7FFFFFF0;      /* ... and starts over on reaching this */
const uintptr_t kValueStep = 16;             /* window and drawing values: counter times this */
const uintptr_t kFirstWindow = 0x1000;       /* the window counter's start */
const uintptr_t kFirstGdi = 0x5000;          /* fonts, DCs and find handles share this counter */
const uintptr_t kModuleHandle = 0x400000;    /* GetModuleHandleA(0) */
const uintptr_t kLibraryBase = 0x70000000u;  /* LoadLibraryA: this plus the load number */
const uintptr_t kKernelModule = 0x7B000000u; /* GetModuleHandleA("kernel32.dll") */
const uintptr_t kArrowCursor = 0x3210;
const uintptr_t kWaitCursor = 0x3214;
const uintptr_t kOtherCursor = 0x3299;    /* any cursor but the two above */
const uintptr_t kIconBase = 0x4100;       /* LoadImageA: this plus the size asked for */
const uintptr_t kPreviousObject = 0x4000; /* what SelectObject says was selected */
const uintptr_t kPaintDc = 0x6000;        /* BeginPaint */
const WORD kClassAtom = 0xC001;           /* RegisterClassA */
const DWORD kVolumeSerial = 0x1234ABCDu;  /* GetVolumeInformationA */
const uintptr_t kFirstProcess = 0x7100;   /* ShellExecuteExA's process handles count up from here */
const uintptr_t kFirstFileObject = 0x9000; /* CreateFileW's handles count up from here */

struct Window {
    HWND parent = 0;
    int id = 0;
    WNDPROC proc = 0;
    DLGPROC dialogProc = 0;
    std::string text;
    bool enabled = true;
    bool visible = false;
    bool destroyed = false;
    RECT rect = {0, 0, 320, 200};
    LRESULT check = 0, range = 0, pos = 0;
    std::map<int, WORD> words;
    bool dialogEnded = false;
    bool child = false; /* a control: its rect is in its parent's client coordinates */
    INT_PTR dialogResult = 0;
};

struct Drive {
    bool typeSet = false;
    UINT type = DRIVE_FIXED;
    bool labelSet = false;
    std::string label;
    bool volumeFails = false;
};

struct OpenFile {
    int fd;
};

/* A file or folder opened by CreateFileW. */
struct FileObject {
    std::string canonical, hostPath;
    DWORD access, share;
    bool deleteOnClose = false;
    int fd = -1; /* a file opened for writing */
};

struct State {
    std::string root;
    std::string currentDir = "C:\\";
    std::map<char, Drive> drives;
    std::map<int, OpenFile> files;
    int nextHandle = kFirstFileHandle;
    long long diskLeft = -1;
    bool diskHardError = false;
    FileCallCounts fileCalls;
    std::set<std::string> forbidden;         /* canonical Windows paths */
    std::map<std::string, DWORD> attributes; /* canonical path: read-only, hidden, system */
    std::string timeZone;                    /* a POSIX TZ rule; "" = UTC */
    long long now = 1577836800;              /* 2020-01-01 00:00:00 UTC */
    bool noZoneCall = false;

    std::map<std::string, std::string> env;
    std::string windowsDir = "C:\\WINDOWS";
    std::string moduleName = "C:\\SFX\\SETUP.EXE";
    std::string commandLine = "C:\\SFX\\SETUP.EXE";
    DWORD version = 0x05650004u;
    std::map<int, SHORT> keyState;
    std::map<std::string, std::string> registry;
    UINT winExecResult = 33;
    std::vector<std::string> executed;
    std::map<std::string, std::map<std::string, FARPROC>> libraries; /* upper-case names */
    std::vector<std::string> loadedLibraries;                        /* index + 1 is the module value */
    std::function<void(UINT)> exitHandler;
    UINT errorMode = 0;

    int failAllocation = 0;
    std::unordered_map<void *, size_t> allocations; /* block: its size */
    size_t allocatedBytes = 0, allocatedPeak = 0;    /* in those blocks, now and at most since Reset */
    std::function<void(const void *, size_t)> globalFreeCallback;

    UINT acp = 1252;
    bool lead[256] = {};

    std::deque<int> answers;
    std::function<int(const MessageBoxRecord &)> boxCallback;
    int defaultAnswer = 0;
    std::vector<MessageBoxRecord> boxes;

    std::map<uintptr_t, Window> windows;
    uintptr_t nextWindow = kFirstWindow;
    std::vector<Event> events;
    std::deque<MSG> queue;
    HCURSOR cursor = 0;
    HWND focus = 0;
    std::set<std::pair<HWND, UINT_PTR>> timers;
    std::function<void(HWND)> dialogIdle;
    HWND lastDialog = 0;
    const void *lastTemplate = 0;
    DWORD dialogFailure = 0;    /* the next modal dialog fails with this error */
    bool layOutDialogs = false; /* controls placed from the template's items */
    uintptr_t nextGdi = kFirstGdi;

    DWORD lastError = 0;
    std::string tempPath = "C:\\TEMP\\";
    std::map<uintptr_t, std::vector<WIN32_FIND_DATAA>> finds; /* what FindNextFileA has left */
    DWORD shellError = 0;
    uintptr_t shellValue = 0; /* the next start fails with this hInstApp and no last error */
    bool shellValueOnly = false;
    DWORD processExit = 0;
    bool noProcess = false;
    std::vector<ShellStart> shellStarts;
    std::function<void(const ShellStart &)> shellCallback;
    std::set<uintptr_t> processes;
    uintptr_t nextProcess = kFirstProcess;
    int waits = 0;
    std::deque<BYTE> random;
    BYTE randomCounter = 0;
    DWORD slept = 0;
    long long counterReadings = 0;

    std::map<uintptr_t, FileObject> fileObjects;
    uintptr_t nextFileObject = kFirstFileObject;
    bool noSetInfoCall = false;
    std::map<std::string, std::string> shortNames; /* canonical long path: its short last component */
    int deletes = 0;                               /* files deleted, by path or by handle */
    int swapAt = 0;                                /* SwapForLink: the delete that triggers it */
    std::string swapFolder, swapTarget;
    int swapResult = 0;
    std::function<void(const void *)> securityCallback; /* CreateDirectoryW's descriptor */

    bool noJobCalls = false, failJobAssign = false;
    DWORD nextGrandchild = 0;                         /* the next start's grandchild lives this long (ms) */
    std::string nextGrandchildFile;                   /* ... and holds this file (canonical) */
    std::map<uintptr_t, DWORD> grandchildEnds;        /* process: the Sleep total at which its grandchild ends */
    std::map<uintptr_t, std::string> grandchildFiles; /* process: the file its grandchild holds */
    std::map<uintptr_t, std::vector<uintptr_t>> jobs; /* job: its processes */
    uintptr_t nextJob = 0x7C00;
};

State &S();
Window *FindWindow(HWND w);
Window &WindowOf(HWND w);
void Record(const char *what, HWND window, int item = 0, UINT message = 0, WPARAM wParam = 0, LPARAM lParam = 0,
            const std::string &text = std::string());
/* Reset of the parts each file owns. */
void ResetFiles();
/* Closes the open files. */
void CloseFiles();
/* CloseHandle of a CreateFileW handle: false when it is none. */
bool CloseFileObject(uintptr_t handle);
/* A file a living grandchild holds open (its delete is refused). */
bool HeldByGrandchild(const std::string &canonical);
/* Before every delete of a file (by path or by handle): the swap hook. */
void BeforeDelete();
/* FindFirstFileA with the host's own names (no AnsiView). */
HANDLE FindFirstRaw(LPCSTR path, LPWIN32_FIND_DATAA data);
/* A wide text as the host writes it (see host_wide_files.cpp), and back. */
std::string HostText(LPCWSTR wide);
std::u16string WideText(const std::string &hostText);
/* A host text as the A calls see it: a character beyond U+00FF is '?'. */
std::string AnsiText(const std::string &hostText);
/* A name as the A calls see it: a character beyond U+00FF is '?'. */
void AnsiView(WIN32_FIND_DATAA *data);
/* Short-name aliases resolved: the canonical path with each alias
 * component replaced by the long name it stands for. */
std::string LongForm(const std::string &canonical);

}  // namespace host

#endif
