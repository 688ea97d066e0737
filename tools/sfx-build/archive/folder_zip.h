// folder_zip.h -- zipping a folder into an archive the program can extract:
// files compressed with Deflate (stored when that does not make them
// smaller), folders as "name/" entries, modification times kept, names in
// the program's code page, entries sorted by name so that the same folder
// gives the same bytes.
#ifndef SFX_BUILD_FOLDER_ZIP_H
#define SFX_BUILD_FOLDER_ZIP_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "input/name_codepage.h"
#include "archive/zip_writer.h"

namespace sfxbuild {

constexpr int kBestLevel = 12;  // the compressor's strongest, and the default
constexpr unsigned kMaxJobs = 256;  // compressing threads at most

// The compressing threads when none are asked for: one per processor.
unsigned DefaultJobs();

// How far the zipping has come: files (not folders) and their bytes.
struct ZipProgress {
    size_t filesDone = 0, filesTotal = 0;
    uint64_t bytesDone = 0, bytesTotal = 0;
};

struct FolderZipOptions {
    std::string password;    // empty = no encryption; else every file is encrypted
    int level = kBestLevel;  // 1 (fastest) to 12 (smallest)
    unsigned codePage = kDefaultCodePage;
    // Files larger than this are compressed as a stream, a piece at a time,
    // instead of whole in memory (serially, with the compressor's level 9
    // at most).
    uint64_t wholeFileLimit = 64u << 20;
    unsigned jobs = 0;  // threads compressing files; 0: DefaultJobs().  The archive is the same for any.
    // Symbolic links that lead inside the folder are always followed; one
    // that leads outside it is refused unless this is set.
    bool followLinks = false;
    std::function<void(const ZipProgress&)> progress;  // once before the first file and after each
    // True for a file or folder to leave out (a folder with all it holds):
    // its path from the top as named on this system, '/' between names.
    std::function<bool(const std::string& path, bool folder)> exclude;
    // Files and folders never zipped: the build's own output and scratch
    // files, when the output is written inside the input folder.
    std::vector<std::string> leaveOut;
};

struct FolderZipResult {
    std::vector<std::string> leftOut;  // what of leaveOut the folder held, as found there
    // Self-extractors a build finished, found in the folder and left out:
    // an earlier output would otherwise be packed into the next one.
    std::vector<std::string> selfExtractors;
};

// One file or folder ZipFolder takes.
struct FolderItem {
    std::string name;  // as stored: in the code page, folders ending in '/'
    std::string path;  // from the top, as named on this system (UTF-8)
    bool folder = false;
    uint64_t size = 0;  // of a file, as listed
};

// What ZipFolder would take, in its order, with the same refusals; nothing
// is read but the folders.
// selfExtractors, when given, gets the self-extractors left out.
std::vector<FolderItem> ListFolder(const std::string& folder, const FolderZipOptions& options,
                                   std::vector<std::string>* selfExtractors = nullptr);

// Writes the archive to sink in order, file after file; the files are
// compressed a few ahead on options.jobs threads (at most 256 MB of them
// held at a time, or one larger file), so only those and the central
// directory are kept in memory.
FolderZipResult ZipFolder(const std::string& folder, const FolderZipOptions& options, ByteSink& sink);

// DOS date and time of a Unix time, in local time, clamped to 1980..2107.
void UnixTimeToDos(long long unixTime, uint16_t& dosTime, uint16_t& dosDate);

}  // namespace sfxbuild

#endif
