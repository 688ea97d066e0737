// folder_zip.h -- zipping a folder into an archive the program can extract:
// files compressed with Deflate at the best level (stored when that does
// not make them smaller), folders as "name/" entries, modification times
// kept, entries sorted by name so that the same folder gives the same bytes.
#ifndef SFX_BUILD_FOLDER_ZIP_H
#define SFX_BUILD_FOLDER_ZIP_H

#include <string>

#include "byte_io.h"
#include "zip_writer.h"

namespace sfxbuild {

// Writes the archive to sink, one file at a time (only the central
// directory is kept in memory).  password: empty = no encryption; otherwise
// every file entry is encrypted with the traditional Zip cipher.
void ZipFolder(const std::string& folder, const std::string& password, ByteSink& sink);

// DOS date and time of a Unix time, in local time, clamped to 1980..2107.
void UnixTimeToDos(long long unixTime, uint16_t& dosTime, uint16_t& dosDate);

}  // namespace sfxbuild

#endif
