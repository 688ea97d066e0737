// host_os.h -- what the builder asks of the system it runs on, in one place.
//
// Inside the builder every file name is UTF-8 text.  On Linux that is what
// the system takes (posix/host_os_posix.cpp); on Windows names are UTF-16 and are
// converted here, with the wide calls of the system, so that a name no code
// page holds still reaches the file (windows/host_os_windows.cpp).  The rest of the
// builder is the same on both.
#ifndef SFX_BUILD_HOST_OS_H
#define SFX_BUILD_HOST_OS_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace sfxbuild {

// The command line without the program's name, as UTF-8.
std::vector<std::string> HostArguments(int argc, char** argv);

// Standard error is a terminal (the progress line shows only there).  On a
// Windows console this also makes the console take UTF-8.
bool HostPrepareConsole();

// The builder's own file, or "" when the system does not say.
std::string HostExecutablePath();

// The stub linked into the builder itself (the Windows builder carries
// one), or null with size 0.
const uint8_t* HostBuiltInStub(size_t& size);

// A path from UTF-8 and back (on Windows with '/' separators, as shown in
// messages).
std::filesystem::path HostPath(const std::string& utf8);
std::string HostPathText(const std::filesystem::path& path);

// fopen with a UTF-8 name; seek and size with 64-bit offsets.
std::FILE* HostOpenFile(const std::string& path, const char* mode);
bool HostSeek(std::FILE* file, uint64_t offset);
bool HostSeekEnd(std::FILE* file, uint64_t& size);

// Gives `from` the name `to`, replacing a file of that name; false with
// errno set when it cannot.
bool HostReplaceFile(const std::string& from, const std::string& to);
void HostRemoveFile(const std::string& path);

// When the person interrupts or ends the build (Ctrl-C, SIGTERM, SIGHUP, a
// closed console), calls cleanup and then ends the process as the event
// would.  cleanup may call only HostRemoveFileNow and HostRemoveFolderNow:
// on Linux it runs in a signal handler.
void HostOnInterrupt(void (*cleanup)());
void HostRemoveFileNow(const char* path);
// Removes a folder that is empty; true when it did.
bool HostRemoveFolderNow(const char* path);

// The last modification of a file or folder, in seconds since 1970 (UTC).
bool HostModificationTime(const std::filesystem::path& path, long long& unixTime);

// Seconds since 1970 as the local time of this machine.
bool HostLocalTime(long long unixTime, std::tm& local);

// The folder walk's view of links, as std::filesystem gives it on Linux:
// status without following a link, the text of a link, the real path with
// every link resolved and the status of what a path finally is.  On Windows
// a symbolic link and a junction are both links, and the real path is the
// one the system opens.
std::filesystem::file_status HostSymlinkStatus(const std::filesystem::path& path, std::error_code& error);
std::filesystem::path HostReadLink(const std::filesystem::path& path, std::error_code& error);
std::filesystem::path HostCanonical(const std::filesystem::path& path, std::error_code& error);
std::filesystem::file_status HostStatus(const std::filesystem::path& path, std::error_code& error);

}  // namespace sfxbuild

#endif
