// host_os_windows.cpp -- the builder on Windows: every name through the wide
// (UTF-16) calls of the system, converted from and to the builder's UTF-8.
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>

#include "system/host_os.h"
#include "wide_text.h"

namespace fs = std::filesystem;

#ifdef SFX_BUILTIN_STUB
// The stub, linked in by builtin_stub.S.
extern "C" const uint8_t sfx_builtin_stub[];
extern "C" const uint8_t sfx_builtin_stub_end[];
#endif

namespace sfxbuild {

// Decodes UTF-16 pairs and writes each character as one to four UTF-8 bytes. A high surrogate
// joins the next unit only if that unit is a low surrogate; any other surrogate falls to the
// three-byte branch, so 0xD800 alone becomes ED A0 80.
std::string Utf8FromWide(const wchar_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = uint16_t(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && uint16_t(text[i + 1]) >= 0xDC00 &&
            uint16_t(text[i + 1]) <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(text[++i]) - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Any lead byte that is not followed by its full set of continuation bytes becomes U+FFFD, and the
// walk moves on by one byte only. For "\xC3(", the C3 becomes U+FFFD and the '(' is then read as
// itself. A three-byte surrogate such as ED A0 80 decodes back to its lone unit, so a name from
// Utf8FromWide opens again.
std::wstring WideFromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        // Zero marks a stray continuation byte (0x80 to 0xBF), which the check below always
        // rejects.
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        bool whole = length != 0 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            unsigned char t = text[i + k];
            if ((t & 0xC0) != 0x80) whole = false;
            code = (code << 6) | (t & 0x3F);
        }
        if (!whole || code > 0x10FFFF) {
            out += wchar_t(0xFFFD);  // not UTF-8: never a name of the system's
            ++i;
            continue;
        }
        // Code points above the 16-bit range go out as a high and low surrogate pair.
        if (code >= 0x10000) {
            out += wchar_t(0xD800 + ((code - 0x10000) >> 10));
            out += wchar_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += wchar_t(code);
        }
        i += length;
    }
    return out;
}

// Ignores argc and argv and reads the wide command line instead, so that names outside the ANSI
// code page survive. Index 0, the program itself, is skipped.
std::vector<std::string> HostArguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i], wcslen(wide[i])));
    // CommandLineToArgvW returns one LocalAlloc block that holds every argument, and it is freed
    // only after each one has been copied.
    LocalFree(wide);
    return args;
}

bool HostPrepareConsole() {
    // Names in messages are UTF-8; a console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    return _isatty(_fileno(stderr)) != 0;
}

// A result equal to the buffer size means the name was cut short, so the buffer is doubled and the
// call is made again. The sizes go 260, 520 and so on up to 33280 characters; past that the result
// is an empty string, as it is on failure.
std::string HostExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &buffer[0], DWORD(buffer.size()));
        if (n == 0) return std::string();
        if (n < buffer.size()) return Utf8FromWide(buffer.data(), n);
        if (buffer.size() > 32768) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

const uint8_t* HostBuiltInStub(size_t& size) {
#ifdef SFX_BUILTIN_STUB
    // The size is the distance between the two symbols that builtin_stub.S places around the
    // stub's bytes.
    size = size_t(sfx_builtin_stub_end - sfx_builtin_stub);
    return sfx_builtin_stub;
#else
    size = 0;
    return nullptr;
#endif
}

fs::path HostPath(const std::string& utf8) { return fs::path(WideFromUtf8(utf8)); }

// With '/' between the parts, as on Linux, so that a message names a file
// the same way on both (Windows takes either separator).
std::string HostPathText(const fs::path& path) {
    std::wstring wide = path.generic_wstring();
    return Utf8FromWide(wide.data(), wide.size());
}

std::FILE* HostOpenFile(const std::string& path, const char* mode) {
    return _wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(mode).c_str());
}

// _fseeki64 takes a signed offset, so an offset above INT64_MAX is refused rather than cast to a
// negative one.
bool HostSeek(std::FILE* file, uint64_t offset) {
    return offset <= uint64_t(INT64_MAX) && _fseeki64(file, int64_t(offset), SEEK_SET) == 0;
}

// Leaves the file positioned at its end.
bool HostSeekEnd(std::FILE* file, uint64_t& size) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    int64_t at = _ftelli64(file);
    if (at < 0) return false;
    size = uint64_t(at);
    return true;
}

namespace {

// Maps Windows errors onto errno values for callers that read errno, such as the caller of
// HostReplaceFile. Any code not listed here becomes EIO.
void SetErrno(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_DISK_FULL:
            errno = ENOSPC;
            break;
        default:
            errno = EIO;
            break;
    }
}

// A handle to what the path finally names, links followed.
HANDLE OpenFollowed(const fs::path& path) {
    // Asking only for FILE_READ_ATTRIBUTES, with every share mode, keeps the handle from getting
    // in the way of other users of the file. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be
    // opened. Leaving out FILE_FLAG_OPEN_REPARSE_POINT makes the call follow links.
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::error_code LastError() { return std::error_code(int(GetLastError()), std::system_category()); }

// A symbolic link or a junction (other reparse points, such as files kept
// in a cloud, are what their attributes say).
bool IsLink(const fs::path& path, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    WIN32_FIND_DATAW found;
    // When the reparse-point attribute is set, FindFirstFileW reports the reparse tag in
    // dwReserved0.
    HANDLE h = FindFirstFileW(path.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

fs::file_status StatusOf(DWORD attributes) {
    // Anything that is not a folder is reported as a regular file.
    return fs::file_status(attributes & FILE_ATTRIBUTE_DIRECTORY ? fs::file_type::directory : fs::file_type::regular);
}

}  // namespace

bool HostReplaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    SetErrno(GetLastError());
    return false;
}

// Failure is ignored: a file that is already gone, or cannot be removed, is left as it is.
void HostRemoveFile(const std::string& path) { DeleteFileW(WideFromUtf8(path).c_str()); }

namespace {

void (*interruptCleanup)() = nullptr;

// Runs on a thread of its own; FALSE lets the next handler (the system's)
// end the process.
BOOL WINAPI CleanUpOnConsoleEvent(DWORD) {
    // Set by HostOnInterrupt before the handler is installed. The scratch table reaches that call
    // through call_once, so it is set once.
    if (interruptCleanup) interruptCleanup();
    return FALSE;
}

}  // namespace

void HostOnInterrupt(void (*cleanup)()) {
    interruptCleanup = cleanup;
    SetConsoleCtrlHandler(CleanUpOnConsoleEvent, TRUE);
}

// Removal by name only; the scratch table's interrupt walk calls this for each file.
void HostRemoveFileNow(const char* path) { HostRemoveFile(path); }

// RemoveDirectoryW fails on a folder that is not empty. The scratch table's folder loop depends on
// this false to try that folder again after its contents go.
bool HostRemoveFolderNow(const char* path) { return RemoveDirectoryW(WideFromUtf8(path).c_str()) != 0; }

bool HostModificationTime(const fs::path& path, long long& unixTime) {
    HANDLE h = OpenFollowed(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME written;
    bool ok = GetFileTime(h, nullptr, nullptr, &written) != 0;
    CloseHandle(h);
    if (!ok) return false;
    // 100-nanosecond steps since 1601; whole seconds since 1970, rounded
    // down as the seconds of a Linux file time are.
    long long ticks =
        (static_cast<long long>(written.dwHighDateTime) << 32 | written.dwLowDateTime) - 116444736000000000LL;
    // Rounds toward minus infinity for times before 1970. With ticks = -1, the result is -((1 +
    // 9999999) / 10000000) = -1. With ticks = 15000000, the result is 1.
    unixTime = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
    return true;
}

bool HostLocalTime(long long unixTime, std::tm& local) {
    __time64_t t = unixTime;
    return _localtime64_s(&local, &t) == 0;
}

fs::file_status HostSymlinkStatus(const fs::path& path, std::error_code& error) {
    error.clear();
    // GetFileAttributesW reports the link's own attributes and does not follow it.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = LastError();
        return fs::file_status(fs::file_type::none);
    }
    if (IsLink(path, attributes)) return fs::file_status(fs::file_type::symlink);
    return StatusOf(attributes);
}

fs::path HostReadLink(const fs::path& path, std::error_code& error) {
    // What the link names, as the system resolves it one step; a link that
    // leads nowhere is named as it is.
    error.clear();
    HANDLE h = OpenFollowed(path);
    if (h == INVALID_HANDLE_VALUE) return path;
    fs::path target = path;
    wchar_t buffer[32768];
    DWORD n = GetFinalPathNameByHandleW(h, buffer, DWORD(sizeof buffer / sizeof buffer[0]), FILE_NAME_NORMALIZED);
    // GetFinalPathNameByHandleW returns the length without the terminator on success. A value at
    // or above the buffer size is the size it would need, so the path is left unchanged.
    if (n > 0 && n < sizeof buffer / sizeof buffer[0]) target = fs::path(std::wstring(buffer, n));
    CloseHandle(h);
    return target;
}

fs::path HostCanonical(const fs::path& path, std::error_code& error) {
    error.clear();
    HANDLE h = OpenFollowed(path);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastError();
        return fs::path();
    }
    wchar_t buffer[32768];
    DWORD n = GetFinalPathNameByHandleW(h, buffer, DWORD(sizeof buffer / sizeof buffer[0]), FILE_NAME_NORMALIZED);
    // When the buffer is too small, the call may leave the last error at zero. The
    // filename_too_long error below covers that case.
    if (n == 0 || n >= sizeof buffer / sizeof buffer[0]) error = LastError();
    CloseHandle(h);
    if (error || n == 0 || n >= sizeof buffer / sizeof buffer[0]) {
        if (!error) error = std::make_error_code(std::errc::filename_too_long);
        return fs::path();
    }
    std::wstring real(buffer, n);
    // \\?\C:\x is C:\x, \\?\UNC\server\share is \\server\share.
    if (real.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        real = L"\\\\" + real.substr(8);
    else if (real.compare(0, 4, L"\\\\?\\") == 0)
        real = real.substr(4);
    return fs::path(real);
}

fs::file_status HostStatus(const fs::path& path, std::error_code& error) {
    error.clear();
    // Unlike HostSymlinkStatus, this follows links and reports what they lead to.
    HANDLE h = OpenFollowed(path);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastError();
        return fs::file_status(fs::file_type::none);
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    if (!ok) error = LastError();
    CloseHandle(h);
    return ok ? StatusOf(info.dwFileAttributes) : fs::file_status(fs::file_type::none);
}

}  // namespace sfxbuild
