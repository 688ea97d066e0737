// scratch_files.h -- files a build writes before its result is whole (the
// zipped folder, the output under its temporary name, the files of a disk
// set), removed on every way out: by the owner when the build returns or
// throws, and by a signal handler when SIGINT, SIGTERM or SIGHUP ends the
// process half way.
#ifndef SFX_BUILD_SCRATCH_FILES_H
#define SFX_BUILD_SCRATCH_FILES_H

#include <string>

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

}  // namespace sfxbuild

#endif
