// archive_check_walk.h -- the --check walk: the archive read record by
// record the way the program reads it, over the segments that hold it.  A
// one-piece file is a set of one segment (the file from archiveStart on).
//
// In a one-piece file a short read ends the walk, a central header is
// passed over and the end record ends it, its entry count compared with the
// local headers met, as the program compares them.  In a disk set a record read that
// comes up short moves to the next disk and reads the record afresh there,
// a name or an encryption header must lie whole on one disk, entry data and
// skips run on from disk to disk, and the walk ends at the first central
// header.
#ifndef SFX_BUILD_ARCHIVE_CHECK_WALK_H
#define SFX_BUILD_ARCHIVE_CHECK_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"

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
// codePage: the ANSI code page the names are judged in.
ArchiveWalk WalkArchive(const std::vector<Segment>& segments, bool diskSet, unsigned codePage = 1252);

// The program asks for a password only under SFXF_ASK_PASSWORD; without it
// the first encrypted entry stops the run ("No password specified").
// Appends that to problems when the walk met encrypted entries.
void CheckPasswordQuestion(const ArchiveWalk& walk, uint32_t flags, std::vector<std::string>& problems);

}  // namespace sfxbuild

#endif
