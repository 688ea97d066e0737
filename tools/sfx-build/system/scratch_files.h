// scratch_files.h -- files a build writes before its result is whole (the
// zipped folder, the output under its temporary name, the files of a disk
// set) and the folders it makes for them, removed on every way out: by the
// owner when the build returns or throws, and by a signal handler when
// SIGINT, SIGTERM or SIGHUP ends the process half way.
#ifndef SFX_BUILD_SCRATCH_FILES_H
#define SFX_BUILD_SCRATCH_FILES_H

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace sfxbuild {

// Removes its file when it goes out of scope, unless Keep() was called (the
// file has become the result).  An empty path stands for no file.
class ScratchFile {
public:
    explicit ScratchFile(std::string path = "");
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }
    void Keep();

private:
    std::string path_;
    int slot_ = -1;  // in the table the signal handler reads
};

// The folders a build makes, a folder and whichever of its parents were
// missing: each is removed, if it is empty then, when this goes out of scope
// unless Keep() was called, the innermost first.  A folder that was there
// before is never one of them.  The signal handler removes them too, after
// the scratch files that might be in them.
class ScratchFolders {
public:
    ScratchFolders() = default;
    ~ScratchFolders();
    ScratchFolders(const ScratchFolders&) = delete;
    ScratchFolders& operator=(const ScratchFolders&) = delete;

    // Makes path with its missing parents; false with error when it cannot.
    bool Create(const std::string& path, std::error_code& error);
    void Keep();

private:
    std::vector<std::pair<std::string, int>> made_;  // path and slot, in the order made
};

}  // namespace sfxbuild

#endif
