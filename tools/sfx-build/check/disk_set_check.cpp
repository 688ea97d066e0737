// disk_set_check.cpp -- reading a disk set back the way the program reads
// it: the labels, the folders, and a walk over the segments in which a
// record read that comes up short moves to the next disk and reads the
// record afresh there, a name or an encryption header must lie whole on one
// disk, entry data runs on from disk to disk, and a skip continues on the
// next disk.  The walk ends at the first central directory header (the
// program reads on to the end record, records whole on their disks), and
// its count of entries is compared with the end record's, as the program does.
#include "check/disk_set_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "check/archive_check_walk.h"
#include "input/zip_reader.h"
#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

// The entry count of the set's end record (the last record of the last
// disk, whose tail is read), or -1 when there is none.
long EndRecordEntries(ByteSource& lastDisk) {
    uint64_t size = lastDisk.Size();
    if (size < ZIP_END_RECORD_SIZE) return -1;
    Bytes last(size_t(std::min<uint64_t>(size, ZIP_END_RECORD_SIZE + ZIP_COMMENT_LIMIT)));
    if (!lastDisk.Read(size - last.size(), last.data(), last.size())) return -1;
    for (size_t at = last.size() - ZIP_END_RECORD_SIZE + 1; at-- > 0;) {
        if (!ZipHasSignature(&last[at], ZIP_END_RECORD_SIGNATURE)) continue;
        ZipEndRecord end;
        ZipDecodeEndRecord(&last[at], &end);
        if (at + ZIP_END_RECORD_SIZE + end.commentLength == last.size()) return end.totalEntries;
    }
    return -1;
}

// The segment files of a set, read through one open file at a time: the
// walk goes from disk to disk, so a set of any size takes the memory of one
// file source, and one handle, never its disks whole.
class SegmentFiles {
public:
    struct File {
        std::string path;
        uint64_t skip = 0, size = 0;  // the segment: size bytes from skip (disk 1 of a set of .EXE files)
    };

    // One segment as a source of its own.
    class Source : public ByteSource {
    public:
        Source(SegmentFiles& files, size_t index) : files_(files), index_(index) {}
        uint64_t Size() const override { return files_.files_[index_].size; }
        bool Read(uint64_t offset, void* buffer, size_t length) override {
            return files_.Read(index_, offset, buffer, length);
        }

    private:
        SegmentFiles& files_;
        size_t index_;
    };

    void Add(const File& file) { files_.push_back(file); }
    size_t Count() const { return files_.size(); }

private:
    bool Read(size_t index, uint64_t offset, void* buffer, size_t length) {
        const File& f = files_[index];
        if (offset > f.size || length > f.size - offset) return false;
        if (!open_ || openIndex_ != index) {
            open_.reset();
            try {
                open_.reset(new FileSource(f.path));
            } catch (const BuildError&) {
                return false;
            }
            openIndex_ = index;
        }
        return open_->Read(f.skip + offset, buffer, length);
    }

    std::vector<File> files_;
    std::unique_ptr<FileSource> open_;
    size_t openIndex_ = 0;
};

// The size of a segment file, opened once to see that it opens (a
// BuildError naming it when it does not).
uint64_t SegmentSize(const std::string& path) { return FileSource(path).Size(); }

}  // namespace

std::string DiskSetProgramFor(const std::string& path) {
    std::error_code error;
    if (fs::exists(HostPath(path), error)) return path;
    DiskSetNames names = NamesForOutput(path);
    return fs::is_regular_file(HostPath(names.ProgramPath()), error) ? names.ProgramPath() : path;
}

void CheckDiskSet(const std::string& programPath, const SfxConfig& config, std::ostream& out,
                  std::vector<std::string>& problems) {
    fs::path program = HostPath(programPath);
    std::string folder = program.parent_path().filename().string();
    const std::string suffix = "-disk1";
    if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0) {
        problems.push_back("a disk set's program lies in a folder NAME-disk1, with the other disks beside it");
        return;
    }
    DiskSetNames names;
    names.dir =
        program.parent_path().parent_path().empty() ? std::string(".") : program.parent_path().parent_path().string();
    names.stem = folder.substr(0, folder.size() - suffix.size());
    if (program.filename().string() != names.ProgramName())
        problems.push_back("the program file on disk 1 is not named " + names.ProgramName() +
                           ": the program names its segments after its own file");
    bool exeNames = (config.flags & SFXF_SEGMENTS_EXE) != 0;
    out << "disk set: segments named " << (exeNames ? ".EXE" : ".ZIP") << "\n";
    if (config.endRecordOffset != 0)
        out << "note: endRecordOffset is not 0; the program does not test it in a disk set\n";

    std::ifstream labelsFile(HostPath(names.LabelsPath()));
    if (!labelsFile) {
        problems.push_back("no labels file " + names.LabelsPath());
        return;
    }
    std::vector<std::string> labels;
    for (std::string line; std::getline(labelsFile, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) labels.push_back(line);
    }
    if (labels.empty() || labels.size() > kMaxDisks) {
        problems.push_back("the labels file names no disks, or too many");
        return;
    }
    for (unsigned disk = 1; disk <= labels.size(); ++disk)
        if (labels[disk - 1] != DiskLabel(disk))
            problems.push_back("line " + std::to_string(disk) + " of the labels file is not \"" + DiskLabel(disk) +
                               "\"");

    SegmentFiles files;
    for (unsigned disk = 1; disk <= labels.size(); ++disk) {
        SegmentFiles::File segment;
        if (disk == 1 && exeNames) {
            segment.path = programPath;
            uint64_t whole = SegmentSize(programPath);
            if (config.archiveStart > whole) {
                problems.push_back("archiveStart lies outside the program file");
                return;
            }
            segment.skip = config.archiveStart;
            segment.size = whole - config.archiveStart;
        } else {
            segment.path = names.SegmentPath(disk, exeNames);
            std::error_code error;
            if (!fs::is_regular_file(HostPath(segment.path), error)) {
                problems.push_back("disk " + std::to_string(disk) + " has no segment " + segment.path);
                return;
            }
            segment.size = SegmentSize(segment.path);
        }
        files.Add(segment);
        out << "disk " << disk << ": " << labels[disk - 1] << ", segment of " << segment.size << " bytes\n";
    }
    std::error_code error;
    if (fs::exists(HostPath(names.DiskFolder(unsigned(labels.size() + 1))), error))
        out << "note: " << names.DiskFolder(unsigned(labels.size() + 1)) << " is not part of the set\n";

    std::vector<std::unique_ptr<SegmentFiles::Source>> sources;
    std::vector<Segment> pieces;
    for (size_t i = 0; i < files.Count(); ++i) {
        sources.emplace_back(new SegmentFiles::Source(files, i));
        pieces.push_back({sources.back().get(), 0, sources.back()->Size()});
    }
    ArchiveWalk walk = WalkArchive(pieces, true, ConfigCodePage(config));
    if (!walk.problems.empty()) {
        problems.insert(problems.end(), walk.problems.begin(), walk.problems.end());
        return;
    }
    out << "entries: " << CountOf(walk.files, "file", "files") << ", " << CountOf(walk.folders, "folder", "folders")
        << ", " << walk.encrypted << " encrypted; the walk ends on disk " << walk.lastDisk << "\n";
    CheckPasswordQuestion(walk, config.flags, problems);
    long listed = EndRecordEntries(*sources.back());
    if (listed < 0)
        problems.push_back("the last disk does not end with the end record");
    else if (unsigned(listed) != walk.files + walk.folders)
        problems.push_back("the walk finds " + CountOf(walk.files + walk.folders, "entry", "entries") +
                           ", the central directory lists " + std::to_string(listed));
}

}  // namespace sfxbuild
