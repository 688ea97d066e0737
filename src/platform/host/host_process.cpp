/*
 * host_process.cpp -- programs started through the shell, their process
 * handles and exit codes, the temporary folder, the random source, the
 * clock and Sleep, for the host emulation.
 */
#include "platform/host/host_internal.h"

#include <string.h>
#include <sys/stat.h>

namespace host {

namespace {

// Checks run in a fixed order: a file that does not resolve to an existing host path fails first
// with ERROR_FILE_NOT_FOUND, then a set shellError, then the one-shot hInstApp failure; only a
// start that passes all three is recorded.
BOOL HostShellExecuteEx(SHELLEXECUTEINFOA *info) {
    State &s = S();
    std::string hp;
    struct stat st;
    info->hProcess = 0;
    if (!info->lpFile || !ResolvePath(info->lpFile, 0, &hp) || stat(hp.c_str(), &st) != 0) {
        info->hInstApp = (HINSTANCE)(uintptr_t)ERROR_FILE_NOT_FOUND;
        s.lastError = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    // shellError stays in force for every later start until it is set back to 0 or the state is
    // reset, and it is reported both as hInstApp and as the last error.
    if (s.shellError != 0) {
        info->hInstApp = (HINSTANCE)(uintptr_t)s.shellError;
        s.lastError = s.shellError;
        return FALSE;
    }
    // One-shot: the flag is cleared here, so only the next start fails this way, and the last
    // error is left as it was.
    if (s.shellValueOnly) {
        info->hInstApp = (HINSTANCE)s.shellValue;
        s.shellValueOnly = false;
        return FALSE;
    }
    ShellStart start;
    start.owner = info->hwnd;
    start.mask = info->fMask;
    start.defaultVerb = info->lpVerb == 0;
    start.file = info->lpFile;
    start.parameters = info->lpParameters ? info->lpParameters : "";
    start.directory = info->lpDirectory ? info->lpDirectory : "";
    start.currentDir = s.currentDir;
    start.show = info->nShow;
    // The start is recorded and handed to the callback before any process handle exists, so the
    // callback cannot see hProcess.
    s.shellStarts.push_back(start);
    Record("ShellExecuteExA", info->hwnd, 0, 0, 0, 0, start.file);
    if (s.shellCallback) s.shellCallback(start);
    info->hInstApp = (HINSTANCE)(uintptr_t)33;
    // A handle is made only when the caller asked to keep it and StartWithoutProcess is off; it
    // stays open until CloseHandle.
    if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) && !s.noProcess) {
        uintptr_t process = s.nextProcess++;
        s.processes.insert(process);
        info->hProcess = (HANDLE)process;
        // The grandchild lifetime applies to one start, and only to a start that gets a handle;
        // otherwise it waits for a later start. For example, a lifetime of 500 set when 100 ms
        // have been slept ends at a Sleep total of 600.
        if (s.nextGrandchild != 0) {
            s.grandchildEnds[process] = s.slept + s.nextGrandchild;
            s.grandchildFiles[process] = s.nextGrandchildFile;
            s.nextGrandchild = 0;
        }
    }
    return TRUE;
}

// Queued bytes are used first, in order; after that a counter fills the rest, wrapping from 255 to
// 0 and carrying on across calls until a reset.
BYTE HostGenRandom(void *buffer, ULONG length) {
    State &s = S();
    BYTE *out = (BYTE *)buffer;
    for (ULONG i = 0; i < length; i++) {
        if (!s.random.empty()) {
            out[i] = s.random.front();
            s.random.pop_front();
        } else {
            out[i] = s.randomCounter++;
        }
    }
    return 1;
}

/* The token of the process: its user is S-1-5-21-1-2-3-1001. */
const uintptr_t kToken = 0x7E00;
const BYTE kUserSid[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xE9, 3, 0, 0};

// Only the current-process pseudo-handle is accepted, and every call gives the same token; listing
// it among the processes is what lets CloseHandle succeed on it.
BOOL HostOpenProcessToken(HANDLE process, DWORD access, HANDLE *token) {
    if (process != GetCurrentProcess()) return FALSE;
    *token = (HANDLE)kToken;
    S().processes.insert(kToken); /* closed with CloseHandle */
    return TRUE;
}

// needed is written before any check, so a call with a small buffer still learns the total, e.g.
// 16 + 28 = 44 bytes with 8-byte pointers.
BOOL HostGetTokenInformation(HANDLE token, int infoClass, void *info, DWORD size, DWORD *needed) {
    const DWORD total = DWORD(2 * sizeof(void *) + sizeof kUserSid);
    *needed = total;
    if ((uintptr_t)token != kToken || infoClass != 1 || size < total) return FALSE;
    BYTE *out = (BYTE *)info;
    BYTE *sid = out + 2 * sizeof(void *);
    memcpy(sid, kUserSid, sizeof kUserSid);
    memcpy(out, &sid, sizeof sid); /* TOKEN_USER: the SID's address, its attributes, then the SID */
    memset(out + sizeof sid, 0, sizeof(void *));
    return TRUE;
}

// A process with no grandchild is not alive; one with a grandchild is alive while the Sleep total
// is below its end, so reaching the end counts as ended.
bool Alive(uintptr_t process) {
    auto it = S().grandchildEnds.find(process);
    return it != S().grandchildEnds.end() && S().slept < it->second;
}

}  // namespace

bool HeldByGrandchild(const std::string &canonical) {
    for (const auto &g : S().grandchildFiles)
        if (g.second == canonical && Alive(g.first)) return true;
    return false;
}

// Affects only the next start; the file is kept in canonical form, the form HeldByGrandchild
// compares against.
void StartsGrandchild(DWORD lifetimeMs, const std::string &heldFile) {
    S().nextGrandchild = lifetimeMs;
    std::string canon;
    if (!heldFile.empty()) ResolvePath(heldFile.c_str(), &canon, 0);
    S().nextGrandchildFile = canon;
}
void DropJobCalls(bool absent) { S().noJobCalls = absent; }
void FailJobAssignment(bool fail) { S().failJobAssign = fail; }
int OpenJobs() { return int(S().jobs.size()); }

FARPROC OpenProcessTokenProc() { return (FARPROC)(void *)HostOpenProcessToken; }
FARPROC GetTokenInformationProc() { return (FARPROC)(void *)HostGetTokenInformation; }

void SetTempPath(const std::string &path) { S().tempPath = path; }
FARPROC ShellExecuteExProc() { return (FARPROC)(void *)HostShellExecuteEx; }
void FailShellExecute(DWORD error) { S().shellError = error; }
void FailShellExecuteWithValue(uintptr_t hInstApp) {
    S().shellValue = hInstApp;
    S().shellValueOnly = true;
}
void SetProcessExitCode(DWORD code) { S().processExit = code; }
void StartWithoutProcess(bool none) { S().noProcess = none; }
void OnShellExecute(std::function<void(const ShellStart &)> callback) { S().shellCallback = callback; }
const std::vector<ShellStart> &ShellStarts() { return S().shellStarts; }
int ProcessWaits() { return S().waits; }
int OpenProcesses() { return int(S().processes.size()); }
FARPROC RandomProc() { return (FARPROC)(void *)HostGenRandom; }
void QueueRandom(const std::vector<BYTE> &bytes) { S().random.insert(S().random.end(), bytes.begin(), bytes.end()); }
DWORD SleptMs() { return S().slept; }

}  // namespace host

using namespace host;

extern "C" {

// An empty temp path gives 0; a missing or short buffer gets the size needed with the terminator,
// and a fitting one gets the length without it.
DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const std::string path = AnsiText(S().tempPath);
    if (path.empty()) return 0;
    if (!buffer || size < path.size() + 1) return DWORD(path.size() + 1);
    memcpy(buffer, path.c_str(), path.size() + 1);
    return DWORD(path.size());
}

// Never blocks and never advances the Sleep total; an unknown handle is still recorded, but only a
// known process handle counts as a wait.
DWORD WaitForSingleObject(HANDLE object, DWORD ms) {
    Record("WaitForSingleObject", 0, 0, 0, (WPARAM)(uintptr_t)object, ms);
    if (!S().processes.count((uintptr_t)object)) return WAIT_FAILED;
    S().waits++;
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD code) {
    if (!S().processes.count((uintptr_t)process) || !code) return FALSE;
    *code = S().processExit;
    return TRUE;
}

// The kinds are tried in order, stopping at the first that owns the value: processes (the token
// included), then jobs, then CreateFileW handles.
BOOL CloseHandle(HANDLE object) {
    return S().processes.erase((uintptr_t)object) != 0 || S().jobs.erase((uintptr_t)object) != 0 ||
           CloseFileObject((uintptr_t)object);
}

HANDLE CreateJobObjectA(void *security, LPCSTR name) {
    uintptr_t job = S().nextJob++;
    // Creates the job's empty process list, so the job counts as open until CloseHandle.
    S().jobs[job];
    return (HANDLE)job;
}

/* A process in the job: its grandchild belongs to it as long as it lives. */
BOOL AssignProcessToJobObject(HANDLE job, HANDLE process) {
    auto it = S().jobs.find((uintptr_t)job);
    // Every refusal, including the forced one, reports ERROR_ACCESS_DENIED; the same process may
    // be added more than once.
    if (it == S().jobs.end() || !S().processes.count((uintptr_t)process) || S().failJobAssign) {
        S().lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    it->second.push_back((uintptr_t)process);
    return TRUE;
}

/* JobObjectBasicAccountingInformation: the first process has ended by the
 * time anyone asks; its grandchild counts while it lives. */
BOOL QueryInformationJobObject(HANDLE job, int infoClass, void *info, DWORD size, DWORD *returned) {
    auto it = S().jobs.find((uintptr_t)job);
    if (it == S().jobs.end() || infoClass != 1 || size < 48) return FALSE;
    DWORD active = 0;
    // Counts each assigned process whose grandchild is still alive at the current Sleep total, so
    // Sleep calls alone bring the count down.
    for (uintptr_t process : it->second) active += Alive(process) ? 1 : 0;
    memset(info, 0, 48);
    memcpy((BYTE *)info + 40, &active, 4); /* ActiveProcesses */
    if (returned) *returned = 48;
    return TRUE;
}

// Nothing waits: only the total read by GetTickCount and by grandchild lifetimes moves.
void Sleep(DWORD ms) { S().slept += ms; }

DWORD GetTickCount(void) { return 123456u + S().slept; }

/* The high-resolution counter moves on between any two readings. */
BOOL QueryPerformanceCounter(LARGE_INTEGER *count) {
    // The reading count starts again from zero on each reset, so the readings repeat from one test
    // to the next.
    count->QuadPart = 1000000007LL * ++S().counterReadings;
    return TRUE;
}

DWORD GetCurrentProcessId(void) { return 4242; }

HANDLE GetCurrentProcess(void) { return (HANDLE)(intptr_t)-1; }

}  // extern "C"
