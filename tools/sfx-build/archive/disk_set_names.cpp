// disk_set_names.cpp -- the names of a disk set's files and its labels.
#include "archive/disk_set_names.h"

#include <cstdio>
#include <filesystem>

#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

// For dir "out", stem "SETUP" and disk 3 this gives out/SETUP-disk3; the number is not
// zero-padded.
std::string DiskSetNames::DiskFolder(unsigned disk) const {
    return HostPathText(HostPath(dir) / HostPath(stem + "-disk" + std::to_string(disk)));
}
std::string DiskSetNames::ProgramName() const { return stem + ".EXE"; }
std::string DiskSetNames::SegmentName(bool exeNames) const { return stem + (exeNames ? ".EXE" : ".ZIP"); }
// Always inside the disk 1 folder and always named .EXE, whatever the segment names are.
std::string DiskSetNames::ProgramPath() const {
    return HostPathText(HostPath(DiskFolder(1)) / HostPath(ProgramName()));
}
std::string DiskSetNames::SegmentPath(unsigned disk, bool exeNames) const {
    return HostPathText(HostPath(DiskFolder(disk)) / HostPath(SegmentName(exeNames)));
}
std::string DiskSetNames::LabelsPath() const { return HostPathText(HostPath(dir) / HostPath(stem + "-labels.txt")); }
std::string DiskSetNames::ReadmePath() const { return HostPathText(HostPath(dir) / HostPath(stem + "-README.TXT")); }

// The folder becomes "." when the output path has none, and only the last extension is dropped:
// "out/b.tar.gz" gives dir "out" and stem "b.tar". A name whose only dot leads, such as ".setup",
// keeps the whole name as its stem.
DiskSetNames NamesForOutput(const std::string& outputPath) {
    fs::path path = HostPath(outputPath);
    DiskSetNames names;
    names.dir = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    std::string file = path.filename().string();
    size_t dot = file.rfind('.');
    names.stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    return names;
}

// For a disk set, all kMaxDisks folder names are listed, whether or not the build writes that many
// disks.
std::vector<std::string> FilesOfBuild(const std::string& outputPath, bool diskSet) {
    std::vector<std::string> files = {outputPath, outputPath + ".partial", outputPath + ".zip.partial"};
    if (diskSet) {
        DiskSetNames names = NamesForOutput(outputPath);
        files.push_back(names.LabelsPath());
        files.push_back(names.ReadmePath());
        for (unsigned disk = 1; disk <= kMaxDisks; ++disk) files.push_back(names.DiskFolder(disk));
    }
    return files;
}

std::string DiskLabel(unsigned disk) {
    char text[16];
    // %03u pads to three digits, so disk 42 gives "PKBACK# 042".
    std::snprintf(text, sizeof text, "PKBACK# %03u", disk);
    return text;
}

}  // namespace sfxbuild
