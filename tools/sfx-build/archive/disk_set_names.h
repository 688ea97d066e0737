// disk_set_names.h -- a self-extractor spread over a set of removable disks:
// the names of its files, its labels and its limits.  The set is written by
// output/disk_set_build.h and read back by check/disk_set_check.h.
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
#ifndef SFX_BUILD_DISK_SET_NAMES_H
#define SFX_BUILD_DISK_SET_NAMES_H

#include <cstdint>
#include <string>
#include <vector>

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

// Every file and folder a build of outputPath writes, its scratch files
// included (for a disk set: the set's folders, labels and README): what a
// folder input leaves out when the output lies inside it.
std::vector<std::string> FilesOfBuild(const std::string& outputPath, bool diskSet);

}  // namespace sfxbuild

#endif
