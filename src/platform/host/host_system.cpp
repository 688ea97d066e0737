/*
 * host_system.cpp -- process, environment, memory, registry, libraries and
 * text services of the host emulation, and the reset between tests.
 */
#include "platform/host/host_internal.h"

#include "format/entry_name_rule.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "base/sfx_state.h"

namespace host {

// Every file of the emulation reaches its state through this one object; a reset replaces its
// contents but never the object itself.
State &S() {
    /* Never destroyed: the root is removed by a destructor at exit, which
     * must still find the state. */
    static State *state = new State;
    return *state;
}

namespace {

// Only ASCII a to z are raised, so keys match regardless of those letters' case, and every other
// byte is compared exactly.
std::string UpperText(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

/* Copies a value out the way GetEnvironmentVariableA and friends do: the
 * length without terminator when it fits, else the size it needs. */
DWORD CopyOut(const std::string &value, LPSTR buffer, DWORD size) {
    // For example, a 5-character value with size 5 returns 6 and writes nothing; with size 6 it
    // writes 6 bytes and returns 5.
    if (!buffer || size < value.size() + 1) return DWORD(value.size() + 1);
    memcpy(buffer, value.c_str(), value.size() + 1);
    return DWORD(value.size());
}

/* Zero-filled only when asked, as Windows does (under AddressSanitizer a
 * block not asked to be is filled with garbage, so a reader of what it never
 * wrote shows up). */
void *Allocate(UINT flags, size_t bytes) {
    State &s = S();
    // FailAllocation(n) makes the nth allocation from then on return 0: with n = 3 the counter
    // goes 2, 1, 0 and the third call fails, and later calls succeed because the counter stays at
    // 0.
    if (s.failAllocation > 0 && --s.failAllocation == 0) return 0;
    // A request for 0 bytes still gets its own block, but it is booked as 0 bytes.
    void *p = (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (p) {
        s.allocations[p] = bytes;
        s.allocatedBytes += bytes;
        if (s.allocatedBytes > s.allocatedPeak) s.allocatedPeak = s.allocatedBytes;
    }
    return p;
}

// Only blocks handed out by Allocate are unbooked and freed; any other pointer comes back
// unchanged, and that is what LocalFree and GlobalFree return.
void *Release(void *mem) {
    State &s = S();
    auto it = s.allocations.find(mem);
    if (it == s.allocations.end()) return mem; /* not ours: the failure value */
    s.allocatedBytes -= it->second;
    s.allocations.erase(it);
    free(mem);
    return 0;
}

const void *recoveryGuard;

void ResetState(bool freshRoot) {
    State &s = S();
    // The blocks are freed before the state is replaced, because replacing it drops the map that
    // lists them.
    for (const auto &block : s.allocations) free(block.first);
    s.allocations.clear();
    if (freshRoot)
        ResetFiles(); /* closes the files and makes the fresh root */
    else
        CloseFiles();
    // The root is carried over the replacement, so a kept root keeps its files from one test to
    // the next.
    std::string root = s.root;
    s = State();
    s.root = root;
    ResetSfxState();
    // Copied after ResetSfxState, so the guarded recovery point takes the place of whatever that
    // reset left there.
    if (recoveryGuard) memcpy(sfx.recoveryPoint, recoveryGuard, sizeof sfx.recoveryPoint);
}

}  // namespace

void SetRecoveryGuard(const void *guard) { recoveryGuard = guard; }

void Reset() { ResetState(true); }
// A fresh root is made only when none exists yet.
void ResetKeepingFiles() { ResetState(S().root.empty()); }

// Names are stored upper-cased, so each lookup through UpperText ignores ASCII case.
void SetEnv(const std::string &name, const std::string &value) { S().env[UpperText(name)] = value; }
void UnsetEnv(const std::string &name) { S().env.erase(UpperText(name)); }
void SetWindowsDirectory(const std::string &path) { S().windowsDir = path; }
void SetModuleFileName(const std::string &path) { S().moduleName = path; }
void SetCommandLine(const std::string &line) { S().commandLine = line; }
void SetVersion(DWORD version) { S().version = version; }
void SetKeyState(int key, SHORT state) { S().keyState[key] = state; }
void SetRegistryValue(const std::string &subKey, const std::string &value) { S().registry[UpperText(subKey)] = value; }
void SetWinExecResult(UINT result) { S().winExecResult = result; }
const std::vector<std::string> &ExecutedCommands() { return S().executed; }
void AddLibrary(const std::string &name, const std::map<std::string, FARPROC> &procs) {
    S().libraries[UpperText(name)] = procs;
}
void SetExitHandler(std::function<void(UINT)> handler) { S().exitHandler = handler; }

void FailAllocation(int nth) { S().failAllocation = nth; }
int LiveAllocations() { return int(S().allocations.size()); }
size_t PeakAllocatedBytes() { return S().allocatedPeak; }
void OnGlobalFree(std::function<void(const void *, size_t)> callback) { S().globalFreeCallback = callback; }

void SetCodePage(UINT acp) {
    State &s = S();
    s.acp = acp;
    EntryNameLeadByteTest test = CodePageLeadByteTest(acp);
    // With no test for the code page, no byte is a lead byte; a later SetCodePage overwrites
    // whatever SetLeadByte changed.
    for (int i = 0; i < 256; i++) s.lead[i] = test && test(uint8_t(i));
}
void SetLeadByte(BYTE b, bool lead) { S().lead[b] = lead; }

}  // namespace host

using namespace host;

extern "C" {

// Points into the state's own string, so it stays valid only until the command line is set again
// or the state is reset.
LPSTR GetCommandLineA(void) { return &S().commandLine[0]; }

/* The program itself, and KERNEL32 (which every process has loaded). */
HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return (HMODULE)kModuleHandle;
    // Any other name, including the program's own, gives 0.
    return UpperText(name) == "KERNEL32.DLL" ? (HMODULE)kKernelModule : 0;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    const std::string &name = S().moduleName;
    if (!buffer || size == 0) return 0;
    // Cuts the name to fit with its terminator and returns the length copied: the default
    // 16-character name with size 8 copies 7 characters and returns 7.
    DWORD n = DWORD(name.size()) < size - 1 ? DWORD(name.size()) : size - 1;
    memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return n;
}

void ExitProcess(UINT code) {
    Record("ExitProcess", 0, 0, 0, code);
    // The handler runs first; if it does not return, exit is never reached.
    if (S().exitHandler) S().exitHandler(code);
    exit(int(code));
}

UINT GetACP(void) { return S().acp; }
DWORD GetVersion(void) { return S().version; }

UINT SetErrorMode(UINT mode) {
    UINT old = S().errorMode;
    S().errorMode = mode;
    return old;
}

HMODULE LoadLibraryA(LPCSTR name) {
    if (!name) return 0;
    std::string n = UpperText(name);
    if (!S().libraries.count(n)) return 0;
    S().loadedLibraries.push_back(n);
    // Each load appends, so the first gives kLibraryBase + 1 and loading a name twice gives two
    // different values; FreeLibrary never removes an entry.
    return (HMODULE)(kLibraryBase + S().loadedLibraries.size());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // KERNEL32 offers only these entries, and each has a switch that makes it come back as 0.
    if ((uintptr_t)module == kKernelModule) {
        if (name && !S().noZoneCall && strcmp(name, "TzSpecificLocalTimeToSystemTime") == 0)
            return (FARPROC)(void *)TzSpecificLocalTimeToSystemTime;
        if (name && !S().noSetInfoCall && strcmp(name, "SetFileInformationByHandle") == 0)
            return (FARPROC)(void *)SetFileInformationByHandle;
        if (name && !S().noJobCalls && strcmp(name, "CreateJobObjectA") == 0) return (FARPROC)(void *)CreateJobObjectA;
        if (name && !S().noJobCalls && strcmp(name, "AssignProcessToJobObject") == 0)
            return (FARPROC)(void *)AssignProcessToJobObject;
        if (name && !S().noJobCalls && strcmp(name, "QueryInformationJobObject") == 0)
            return (FARPROC)(void *)QueryInformationJobObject;
        return 0;
    }
    // The module value minus kLibraryBase is the load number; any value LoadLibraryA did not give,
    // kModuleHandle included, falls outside 1 to the load count and yields 0.
    size_t index = (uintptr_t)module - kLibraryBase;
    if (!name || index == 0 || index > S().loadedLibraries.size()) return 0;
    // Entry names are matched exactly, case included.
    const std::map<std::string, FARPROC> &procs = S().libraries[S().loadedLibraries[index - 1]];
    auto it = procs.find(name);
    return it == procs.end() ? 0 : it->second;
}

BOOL FreeLibrary(HMODULE module) {
    // Any non-zero module reports success; nothing is unloaded.
    Record("FreeLibrary", 0);
    return module != 0;
}

HLOCAL LocalAlloc(UINT flags, size_t bytes) { return Allocate(flags, bytes); }
// Null is allowed and gives 0.
HLOCAL LocalFree(HLOCAL mem) { return mem ? Release(mem) : 0; }
HGLOBAL GlobalAlloc(UINT flags, size_t bytes) { return Allocate(flags, bytes); }
// Handles are the blocks themselves, so locking returns the same pointer and GlobalHandle maps
// back unchanged.
LPVOID GlobalLock(HGLOBAL mem) { return mem; }
BOOL GlobalUnlock(HGLOBAL mem) { return FALSE; }
HGLOBAL GlobalHandle(LPCVOID mem) { return const_cast<void *>(mem); }
HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return 0;
    auto it = S().allocations.find(mem);
    // The callback gets only blocks that Allocate handed out, with the size that was asked for,
    // and it runs before the block is freed.
    if (it != S().allocations.end() && S().globalFreeCallback) S().globalFreeCallback(mem, it->second);
    return Release(mem);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyOut(S().windowsDir, buffer, size); }
// Built from the Windows directory, so SetWindowsDirectory moves both.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyOut(S().windowsDir + "\\system32", buffer, size); }

/* As Windows does it: %NAME% of a variable that is set gives its value, any
 * other '%' stays as it is; the result's size with its terminator. */
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR buffer, DWORD size) {
    std::string in = source ? source : "", out;
    for (size_t at = 0; at < in.size();) {
        // A '%' that names no set variable is copied alone and the scan moves one byte on, so its
        // closing '%' can open the next name: "%A%B%" with only B set gives "%A" followed by B's
        // value.
        size_t close = in[at] == '%' ? in.find('%', at + 1) : std::string::npos;
        auto it = close == std::string::npos ? S().env.end() : S().env.find(UpperText(in.substr(at + 1, close - at - 1)));
        if (it != S().env.end()) {
            out += it->second;
            at = close + 1;
        } else {
            out += in[at++];
        }
    }
    // The text is copied only when all of it fits, but the size with its terminator is returned
    // either way, so a caller compares it with size.
    if (buffer && size >= out.size() + 1) memcpy(buffer, out.c_str(), out.size() + 1);
    return DWORD(out.size() + 1);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (!name) return 0;
    auto it = S().env.find(UpperText(name));
    if (it == S().env.end()) return 0;
    return CopyOut(it->second, buffer, size);
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR value, PLONG size) {
    // Only HKEY_CLASSES_ROOT holds values; the subkey is looked up upper-cased, and a null subkey
    // as the empty name.
    if (key != HKEY_CLASSES_ROOT) return ERROR_FILE_NOT_FOUND;
    auto it = S().registry.find(UpperText(subKey ? subKey : ""));
    if (it == S().registry.end()) return ERROR_FILE_NOT_FOUND;
    LONG need = LONG(it->second.size() + 1);
    // With no value buffer the call is a size query; it succeeds and reports the bytes needed,
    // terminator included.
    if (!value) {
        if (size) *size = need;
        return ERROR_SUCCESS;
    }
    if (!size || *size < need) {
        if (size) *size = need;
        return ERROR_MORE_DATA;
    }
    memcpy(value, it->second.c_str(), size_t(need));
    *size = need;
    return ERROR_SUCCESS;
}

UINT WinExec(LPCSTR command, UINT show) {
    // Each command is kept, a null one as empty text, and the result set by SetWinExecResult is
    // returned whatever the command is.
    S().executed.push_back(command ? command : "");
    Record("WinExec", 0, 0, 0, show, 0, command ? command : "");
    return S().winExecResult;
}

SHORT GetKeyState(int key) {
    auto it = S().keyState.find(key);
    return it == S().keyState.end() ? 0 : it->second;
}

/* ---- text ---------------------------------------------------------------- */

BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD length) {
    if (!src || !dst) return FALSE;
    // The bytes are copied unchanged; memmove allows src and dst to be the same buffer.
    memmove(dst, src, length);
    return TRUE;
}

LPSTR CharNextA(LPCSTR p) {
    if (!*p) return const_cast<LPSTR>(p);
    // A lead byte skips two bytes only when a byte follows it; a lead byte just before the
    // terminator skips one, and on the terminator the pointer stays put.
    if (S().lead[(BYTE)*p] && p[1]) return const_cast<LPSTR>(p + 2);
    return const_cast<LPSTR>(p + 1);
}

int lstrlenA(LPCSTR s) { return s ? int(strlen(s)) : 0; }

/* wsprintfA: the flags '-' and '0', a width, a precision for %s, the size
 * prefixes 'l' and 'h', and the types s c d i u x X; output is cut at 1024
 * bytes with the terminator, as the system's own is. */
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    const size_t LIMIT = 1024;
    va_list ap;
    va_start(ap, format);
    size_t out = 0;
    // One byte is always left free for the terminator, so at most 1023 characters are written;
    // output past that is dropped, but the arguments are still read.
    auto put = [&](char c) {
        if (out < LIMIT - 1) buffer[out++] = c;
    };
    for (const char *f = format; *f; f++) {
        if (*f != '%') {
            put(*f);
            continue;
        }
        f++;
        if (*f == '%') {
            put('%');
            continue;
        }
        bool left = false, zero = false;
        // '#', ' ' and '+' are accepted and have no effect.
        for (;; f++) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else if (*f == '#' || *f == ' ' || *f == '+') {
            } else
                break;
        }
        unsigned width = 0;
        while (*f >= '0' && *f <= '9') width = width * 10 + unsigned(*f++ - '0');
        // Precision only shortens %s; for numbers it is read and then ignored.
        int precision = -1;
        if (*f == '.') {
            f++;
            precision = 0;
            while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
        }
        while (*f == 'l' || *f == 'h') f++;
        char text[64];
        const char *body = text;
        size_t len = 0;
        bool numeric = true;
        // The size prefixes have already been skipped, so every integer is read as an int or an
        // unsigned.
        switch (*f) {
            case 's': {
                const char *s = va_arg(ap, const char *);
                if (!s) s = "(null)";
                body = s;
                len = strlen(s);
                if (precision >= 0 && size_t(precision) < len) len = size_t(precision);
                numeric = false;
                break;
            }
            case 'c':
                text[0] = char(va_arg(ap, int));
                len = 1;
                numeric = false;
                break;
            case 'd':
            case 'i':
                len = size_t(snprintf(text, sizeof text, "%d", va_arg(ap, int)));
                break;
            case 'u':
            case 'x':
            case 'X':
                len = size_t(snprintf(text, sizeof text,
                                      *f == 'u'   ? "%u"
                                      : *f == 'x' ? "%x"
                                                  : "%X",
                                      va_arg(ap, unsigned)));
                break;
            // A format that ends right after '%' or its flags steps back, so the outer loop reads
            // the terminator and stops.
            case 0:
                f--;
                continue;
            // An unknown type letter is written out as itself and takes no argument.
            default:
                put(*f);
                continue;
        }
        size_t pad = width > len ? width - len : 0;
        if (!left) {
            // Zero padding goes after the sign: "%04d" of -5 gives len 2 and pad 2, so the output
            // is '-', then "00", then "5", giving "-005".
            if (zero && numeric && body[0] == '-') {
                put('-');
                body++;
                len--;
            }
            for (size_t i = 0; i < pad; i++) put(zero && numeric ? '0' : ' ');
        }
        for (size_t i = 0; i < len; i++) put(body[i]);
        // With '-' the padding is spaces on the right, even when '0' is given.
        if (left)
            for (size_t i = 0; i < pad; i++) put(' ');
    }
    va_end(ap);
    buffer[out] = 0;
    return int(out);
}

}  // extern "C"
