// disk_set.h -- a self-extractor spread over a set of removable disks.
//
// For OUTPUT dir/NAME.EXT the set is written as:
//   dir/NAME-disk1/NAME.EXE      the program (with the first segment inside
//                                it when segments are named .EXE)
//   dir/NAME-disk1/NAME.ZIP      the first segment, when named .ZIP
//   dir/NAME-diskN/NAME.EXE|ZIP  segment N, for N = 2, 3, ...
//   dir/NAME-labels.txt          the volume label of disk N on line N
//   dir/NAME-README.TXT          how to put the set on disks
// The program finds a segment by the name of its own file with the
// extension replaced, so the program file is always NAME.EXE.
//
// Segments are cut only where the program can follow: entry data may run on
// to the next disk, but a record signature, a local header with its name and
// extra field, an encryption header, a data descriptor, a central header and
// the end record always lie whole on one disk (a segment ends early instead).
#ifndef SFX_BUILD_DISK_SET_H
#define SFX_BUILD_DISK_SET_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pe/sfx_build.h"
#include "archive/zip_model.h"

namespace sfxbuild {

constexpr uint64_t kFloppyBytes = 1457664;  // the room on a 1.44 MB floppy
constexpr unsigned kMaxDisks = 999;         // labels carry three digits
constexpr uint64_t kClusterBytes = 512;     // a file's last cluster counts whole

struct DiskSetNames {
    std::string dir, stem;
    std::string DiskFolder(unsigned disk) const;   // dir/stem-diskN
    std::string ProgramName() const;               // stem.EXE
    std::string SegmentName(bool exeNames) const;  // stem.EXE or stem.ZIP
    std::string ProgramPath() const;               // on disk 1
    std::string SegmentPath(unsigned disk, bool exeNames) const;
    std::string LabelsPath() const;
    std::string ReadmePath() const;
};

// The names of the set made for outputPath.
DiskSetNames NamesForOutput(const std::string& outputPath);
// "PKBACK# 001" for disk 1.
std::string DiskLabel(unsigned disk);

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

// The check of a disk set: programPath is the program file on disk 1 (its
// configuration record already read into config).  Appends what is wrong to
// problems and writes the rest of the report to out.
void CheckDiskSet(const std::string& programPath, const SfxConfig& config, std::ostream& out,
                  std::vector<std::string>& problems);

// Every file and folder a build of outputPath writes, its scratch files
// included (for a disk set: the set's folders, labels and README): what a
// folder input leaves out when the output lies inside it.
std::vector<std::string> FilesOfBuild(const std::string& outputPath, bool diskSet);

// For --check: the program file of the set made for path, when path names
// no file but such a set exists; otherwise path itself.
std::string DiskSetProgramFor(const std::string& path);

}  // namespace sfxbuild

#endif
