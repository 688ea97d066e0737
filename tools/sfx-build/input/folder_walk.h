// folder_walk.h -- the input folder as a build takes it: walked in name
// order, links resolved, --exclude and the build's own files left out, the
// self-extractors a build finished left out and named, every name in the
// program's code page and judged by its rule.  The zipping (archive/
// folder_zip.h) and --list both take what this walk gives.
#ifndef SFX_BUILD_FOLDER_WALK_H
#define SFX_BUILD_FOLDER_WALK_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "input/name_codepage.h"

namespace sfxbuild {

struct FolderWalkOptions {
    unsigned codePage = kDefaultCodePage;
    // Symbolic links that lead inside the folder are always followed; one
    // that leads outside it is refused unless this is set.
    bool followLinks = false;
    // True for a file or folder to leave out (a folder with all it holds):
    // its path from the top as named on this system, '/' between names.
    std::function<bool(const std::string& path, bool folder)> exclude;
    // Files and folders never zipped: the build's own output and scratch
    // files, when the output is written inside the input folder.
    std::vector<std::string> leaveOut;
};

// One file or folder the walk takes.
struct FolderItem {
    std::string name;  // as stored: in the code page, folders ending in '/'
    std::string path;  // from the top, as named on this system (UTF-8)
    bool folder = false;
    uint64_t size = 0;             // of a file, when it was listed
    std::filesystem::path source;  // where it is read from
};

// The walk, with every refusal (BuildError).  leftOut gets what of
// options.leaveOut the folder held, selfExtractors the self-extractors left
// out, each as found there.
std::vector<FolderItem> WalkFolder(const std::string& folder, const FolderWalkOptions& options,
                                   std::vector<std::string>& leftOut, std::vector<std::string>& selfExtractors);

// What ZipFolder would take, in its order, with the same refusals; nothing
// is read but the folders.
// selfExtractors, when given, gets the self-extractors left out.
std::vector<FolderItem> ListFolder(const std::string& folder, const FolderWalkOptions& options,
                                   std::vector<std::string>* selfExtractors = nullptr);

}  // namespace sfxbuild

#endif
