// disk_set_build.h -- a disk set written: the archive cut into segments
// where the program can follow, the disk folders, the labels and the README
// (the names in archive/disk_set_names.h).
#ifndef SFX_BUILD_DISK_SET_BUILD_H
#define SFX_BUILD_DISK_SET_BUILD_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive/disk_set_names.h"
#include "common/zip_model.h"
#include "output/sfx_build.h"

namespace sfxbuild {

struct DiskSetResult {
    unsigned disks = 0;
    std::vector<uint64_t> segmentSizes;  // of segment N at [N - 1]
    uint64_t programSize = 0;            // the program file on disk 1
    size_t entryCount = 0;
};

// Writes the set; span is the room for files on each disk.  BuildError when
// the span cannot hold the program or some record, or the set would need
// more than kMaxDisks disks.  The set is read back with CheckDiskSet before
// this returns; a set that fails is removed.
DiskSetResult BuildDiskSet(const BuildRequest& request, const ZipArchive& archive, ByteSource& archiveSource,
                           const std::string& outputPath, uint64_t span, bool segmentsExe);

}  // namespace sfxbuild

#endif
