// zip_model.h -- one Zip archive as the builder understands it: each entry
// is its central directory header and its local header, the format's own
// structures (format/zip_records.h), with the name, extra fields and comment
// that follow them and where its data lies in the input.  A field the
// records gain is carried from reader to emitter with nothing to add here.
#ifndef SFX_BUILD_ZIP_MODEL_H
#define SFX_BUILD_ZIP_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "format/zip_records.h"

namespace sfxbuild {

// Headers with every field 0 but the versions (2.0).
inline ZipCentralHeader FreshCentralHeader() {
    ZipCentralHeader h{};
    h.versionMadeBy = h.versionNeeded = ZIP_VERSION_20;
    return h;
}
inline ZipLocalHeader FreshLocalHeader() {
    ZipLocalHeader h{};
    h.versionNeeded = ZIP_VERSION_20;
    return h;
}

struct ZipEntry {
    // The emitter sets the lengths from the fields below, and the central
    // header's disk and local-header offset from where it puts the entry.
    ZipCentralHeader central = FreshCentralHeader();
    // What the program reads.  Its method, CRC and sizes are the central
    // header's (the reader fills in what a streaming writer left as zeros).
    ZipLocalHeader local = FreshLocalHeader();
    std::string name;  // as stored, raw bytes; the same in both headers
    Bytes centralExtra, localExtra, comment;
    uint64_t localOffset = 0;  // where the local header lies in the input
    uint64_t dataOffset = 0;   // where the entry's data begins in the input
};

// The local header's shared fields as the central header has them.
inline void CopyCentralIntoLocal(ZipEntry& e) {
    e.local.method = e.central.method;
    e.local.crc32 = e.central.crc32;
    e.local.compressedSize = e.central.compressedSize;
    e.local.uncompressedSize = e.central.uncompressedSize;
}

struct ZipArchive {
    std::vector<ZipEntry> entries;  // central directory order
    Bytes comment;
    uint64_t totalSize = 0;  // sum of the uncompressed sizes
};

}  // namespace sfxbuild

#endif
