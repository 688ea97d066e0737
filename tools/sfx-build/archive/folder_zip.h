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

#include "archive/zip_writer.h"
#include "common/byte_io.h"
#include "input/folder_walk.h"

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

struct FolderZipOptions : FolderWalkOptions {
    std::string password;    // empty = no encryption; else every file is encrypted
    int level = kBestLevel;  // 1 (fastest) to 12 (smallest)
    // Files larger than this are compressed as a stream, a piece at a time,
    // instead of whole in memory (serially, with the compressor's level 9
    // at most).
    uint64_t wholeFileLimit = 64u << 20;
    unsigned jobs = 0;  // threads compressing files; 0: DefaultJobs().  The archive is the same for any.
    std::function<void(const ZipProgress&)> progress;  // once before the first file and after each
};

struct FolderZipResult {
    std::vector<std::string> leftOut;  // what of leaveOut the folder held, as found there
    // Self-extractors a build finished, found in the folder and left out:
    // an earlier output would otherwise be packed into the next one.
    std::vector<std::string> selfExtractors;
};

// Writes the archive to sink in order, file after file; the files are
// compressed a few ahead on options.jobs threads (at most 256 MB of them
// held at a time, or one larger file), so only those and the central
// directory are kept in memory.
FolderZipResult ZipFolder(const std::string& folder, const FolderZipOptions& options, ByteSink& sink);

// DOS date and time of a Unix time, in local time, clamped to 1980..2107.
void UnixTimeToDos(long long unixTime, uint16_t& dosTime, uint16_t& dosDate);

}  // namespace sfxbuild

#endif
