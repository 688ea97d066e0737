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
    if (s.shellError != 0) {
        info->hInstApp = (HINSTANCE)(uintptr_t)s.shellError;
        s.lastError = s.shellError;
        return FALSE;
    }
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
    s.shellStarts.push_back(start);
    Record("ShellExecuteExA", info->hwnd, 0, 0, 0, 0, start.file);
    if (s.shellCallback) s.shellCallback(start);
    info->hInstApp = (HINSTANCE)(uintptr_t)33;
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        uintptr_t process = s.nextProcess++;
        s.processes.insert(process);
        info->hProcess = (HANDLE)process;
    }
    return TRUE;
}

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

}  // namespace

void SetTempPath(const std::string &path) { S().tempPath = path; }
FARPROC ShellExecuteExProc() { return (FARPROC)(void *)HostShellExecuteEx; }
void FailShellExecute(DWORD error) { S().shellError = error; }
void FailShellExecuteWithValue(uintptr_t hInstApp) {
    S().shellValue = hInstApp;
    S().shellValueOnly = true;
}
void SetProcessExitCode(DWORD code) { S().processExit = code; }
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

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const std::string &path = S().tempPath;
    if (path.empty()) return 0;
    if (!buffer || size < path.size() + 1) return DWORD(path.size() + 1);
    memcpy(buffer, path.c_str(), path.size() + 1);
    return DWORD(path.size());
}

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

BOOL CloseHandle(HANDLE object) { return S().processes.erase((uintptr_t)object) != 0; }

void Sleep(DWORD ms) { S().slept += ms; }

DWORD GetTickCount(void) { return 123456u + S().slept; }

}  // extern "C"
