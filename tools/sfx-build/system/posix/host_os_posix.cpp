// host_os_posix.cpp -- the builder on Linux: names are UTF-8 bytes already.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

// argv[0] is skipped only when argc is above 0.
std::vector<std::string> HostArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool HostPrepareConsole() { return isatty(STDERR_FILENO) != 0; }

// Linux exposes the running program as the link /proc/self/exe; a read error gives "".
std::string HostExecutablePath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

// No stub is linked into the builder on Linux.
const uint8_t* HostBuiltInStub(size_t& size) {
    size = 0;
    return nullptr;
}

fs::path HostPath(const std::string& utf8) { return fs::path(utf8); }
std::string HostPathText(const fs::path& path) { return path.string(); }

std::FILE* HostOpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// fseeko takes a signed offset, so a value above INT64_MAX is refused rather than wrapped.
bool HostSeek(std::FILE* file, uint64_t offset) {
    return offset <= uint64_t(INT64_MAX) && fseeko(file, off_t(offset), SEEK_SET) == 0;
}

bool HostSeekEnd(std::FILE* file, uint64_t& size) {
    // A folder opens like a file here, and its end lies anywhere.
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return false;
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // The size is where a seek to the end lands.
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    off_t at = ftello(file);
    if (at < 0) return false;
    size = uint64_t(at);
    return true;
}

// On Linux, std::rename replaces an existing file of the target name.
bool HostReplaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// A failure to remove is ignored.
void HostRemoveFile(const std::string& path) { std::remove(path.c_str()); }

namespace {

// Set before the handlers are installed and read by the signal handler.
void (*interruptCleanup)() = nullptr;

// After cleanup, the default action is restored and the signal raised again, so the process ends
// just as that signal would have ended it.
extern "C" void CleanUpAndDie(int signal) {
    if (interruptCleanup) interruptCleanup();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace

// One handler and one cleanup serve all three signals; a later call replaces the cleanup.
void HostOnInterrupt(void (*cleanup)()) {
    interruptCleanup = cleanup;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // started with the signal ignored (nohup): keep it so
        struct sigaction action {};
        action.sa_handler = CleanUpAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// unlink is one of the calls a signal handler may make.
void HostRemoveFileNow(const char* path) { unlink(path); }

// So is rmdir, which removes a folder only when it is empty.
bool HostRemoveFolderNow(const char* path) { return rmdir(path) == 0; }

bool HostModificationTime(const fs::path& path, long long& unixTime) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    // st_mtime is whole seconds since 1970.
    unixTime = info.st_mtime;
    return true;
}

bool HostLocalTime(long long unixTime, std::tm& local) {
    std::time_t t = std::time_t(unixTime);
    // localtime_r writes into the caller's tm rather than into shared storage.
    return localtime_r(&t, &local) != nullptr;
}

fs::file_status HostSymlinkStatus(const fs::path& path, std::error_code& error) {
    return fs::symlink_status(path, error);
}
fs::path HostReadLink(const fs::path& path, std::error_code& error) { return fs::read_symlink(path, error); }
fs::path HostCanonical(const fs::path& path, std::error_code& error) { return fs::canonical(path, error); }
fs::file_status HostStatus(const fs::path& path, std::error_code& error) { return fs::status(path, error); }

}  // namespace sfxbuild
