// archive_check_walk.h -- the --check walk: the archive read record by
// record the way the program reads it, over the segments that hold it.  A
// one-piece file is a set of one segment (the file from archiveStart on).
//
// In a one-piece file a short read ends the walk, a central header is
// passed over and the end record ends it.  In a disk set a record read that
// comes up short moves to the next disk and reads the record afresh there,
// a name or an encryption header must lie whole on one disk, entry data and
// skips run on from disk to disk, and the walk ends at the first central
// header.
#ifndef SFX_BUILD_ARCHIVE_CHECK_WALK_H
#define SFX_BUILD_ARCHIVE_CHECK_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "byte_io.h"

namespace sfxbuild {

// Bytes [begin, end) of source: one disk's part of the archive.
struct Segment {
    ByteSource* source;
    uint64_t begin, end;
};

struct ArchiveWalk {
    std::vector<std::string> problems;  // the first thing that stops the program, or none
    unsigned files = 0, folders = 0, encrypted = 0;
    uint64_t unpacked = 0;  // sum of the files' uncompressed sizes
    unsigned lastDisk = 1;  // where the walk ended, from 1
};

// diskSet: the program's reading of a disk set (even of one disk).
// codePage: the ANSI code page names are read in (where a separator is).
ArchiveWalk WalkArchive(const std::vector<Segment>& segments, bool diskSet, uint32_t codePage = 1252);

}  // namespace sfxbuild

#endif
