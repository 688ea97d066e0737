// disk_set_build.cpp -- cutting the archive into segments and writing the
// disk folders of a set.
#include "output/disk_set_build.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "archive/zip_writer.h"
#include "check/disk_set_check.h"
#include "check/sfx_check.h"
#include "input/zip_reader.h"
#include "system/host_os.h"
#include "system/scratch_files.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

uint64_t RoundUp(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// Segments filled front to back.  A whole record goes to the next segment
// when the current one has no room for all of it; split data fills every
// segment to its last byte.  Places count within each disk's file: the
// first segment lies after the program when segments are named .EXE.  The
// segments are written one after the other into an unnamed scratch file
// (gone when closed), so a set of any size is cut in a few MiB of memory.
class SegmentCutter : public RecordOut {
public:
    SegmentCutter(uint64_t span, uint64_t firstRoom, uint64_t firstBase)
        : span_(span), firstRoom_(firstRoom), firstBase_(firstBase), scratch_(std::tmpfile(), std::fclose) {
        if (!scratch_) throw BuildError(std::string("cannot create a scratch file: ") + std::strerror(errno));
        sizes_.push_back(0);
    }

    RecordPlace PutRecord(const Bytes& bytes, const std::string& what) override {
        if (bytes.size() > Room()) {
            if (bytes.size() > span_)
                throw BuildError(what + " needs " + std::to_string(bytes.size()) +
                                 " bytes on one disk, more than --span " + std::to_string(span_) + " gives");
            NextSegment();
        }
        RecordPlace place = Here();
        Put(bytes.data(), bytes.size());
        return place;
    }

    void PutData(ByteSource& source, uint64_t offset, uint64_t length, const std::string& what) override {
        Bytes piece;
        while (length > 0) {
            if (Room() == 0) {
                NextSegment();
                continue;
            }
            size_t n = size_t(std::min<uint64_t>({Room(), length, kPiece}));
            piece.resize(n);
            if (!source.Read(offset, piece.data(), n)) throw BuildError(what + ": data cannot be read");
            Put(piece.data(), n);
            offset += n;
            length -= n;
        }
    }

    RecordPlace Where(uint64_t length) const override {
        if (length <= Room()) return Here();
        return {uint16_t(sizes_.size()), 0};
    }

    std::string TooLarge() const override { return "a segment larger than 4 GiB cannot be addressed"; }

    const std::vector<uint64_t>& Sizes() const { return sizes_; }

    // Segment disk (from 0) onto the end of sink.
    void CopySegment(size_t disk, ByteSink& sink) {
        uint64_t at = 0;
        for (size_t i = 0; i < disk; ++i) at += sizes_[i];
        Bytes piece;
        for (uint64_t left = sizes_[disk]; left > 0;) {
            size_t n = size_t(std::min<uint64_t>(left, kPiece));
            piece.resize(n);
            if (!HostSeek(scratch_.get(), at) || std::fread(piece.data(), 1, n, scratch_.get()) != n)
                throw BuildError(std::string("cannot read the scratch file back: ") + std::strerror(errno));
            sink.Write(piece.data(), n);
            at += n;
            left -= n;
        }
    }

private:
    static constexpr uint64_t kPiece = 1 << 20;

    void Put(const void* data, size_t length) {
        if (length && std::fwrite(data, 1, length, scratch_.get()) != length)
            throw BuildError(std::string("cannot write a scratch file: ") + std::strerror(errno));
        sizes_.back() += length;
    }
    RecordPlace Here() const {
        uint16_t disk = uint16_t(sizes_.size() - 1);
        return {disk, sizes_.back() + (disk == 0 ? firstBase_ : 0)};
    }
    uint64_t Room() const {
        uint64_t limit = sizes_.size() == 1 ? firstRoom_ : span_;
        return limit - sizes_.back();
    }
    void NextSegment() {
        if (sizes_.size() >= kMaxDisks)
            throw BuildError("the set would need more than " + std::to_string(kMaxDisks) + " disks");
        sizes_.push_back(0);
    }

    uint64_t span_, firstRoom_, firstBase_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> scratch_;
    std::vector<uint64_t> sizes_;  // of each segment so far
};

// Removes what an earlier build of the same name left: the files this
// builder writes, and the disk folders once they are empty.
void RemoveOldSet(const DiskSetNames& names) {
    std::error_code ignored;
    for (unsigned disk = 1; disk <= kMaxDisks && fs::is_directory(HostPath(names.DiskFolder(disk)), ignored); ++disk) {
        fs::remove(HostPath(names.SegmentPath(disk, true)), ignored);
        fs::remove(HostPath(names.SegmentPath(disk, false)), ignored);
        fs::remove(HostPath(names.DiskFolder(disk)), ignored);  // only when empty
    }
    fs::remove(HostPath(names.LabelsPath()), ignored);
    fs::remove(HostPath(names.ReadmePath()), ignored);
}

std::string Readme(const DiskSetNames& names, const DiskSetResult& result, uint64_t span, bool segmentsExe) {
    std::ostringstream text;
    text << "This self-extractor is spread over " << CountOf(result.disks, "disk", "disks") << " of " << span
         << " bytes.\n"
         << "\n"
         << "To make the set, for each disk N from 1 to " << result.disks << ":\n"
         << "  1. use an empty, formatted disk;\n"
         << "  2. give it the volume label shown below (the program finds its disks by\n"
         << "     these labels; on Windows: label A: PKBACK# 001, or the disk's Properties);\n"
         << "  3. copy the files of the folder " << names.stem
         << "-diskN onto it, at the top level, under the same names.\n"
         << "\n";
    for (unsigned disk = 1; disk <= result.disks; ++disk) {
        text << "  disk " << disk << ": label \"" << DiskLabel(disk) << "\", files from " << names.stem << "-disk"
             << disk << ": ";
        if (disk == 1) {
            text << names.ProgramName();
            if (!segmentsExe) text << ", " << names.SegmentName(false);
        } else {
            text << names.SegmentName(segmentsExe);
        }
        text << "\n";
    }
    text << "\n"
         << "To unzip, put disk 1 in the drive and run " << names.ProgramName() << " from it; it asks for\n"
         << "each further disk in turn.  The disks are always read in the same drive.\n";
    return text.str();
}

}  // namespace

DiskSetResult BuildDiskSet(const BuildRequest& request, const ZipArchive& archive, ByteSource& archiveSource,
                           const std::string& outputPath, uint64_t span, bool segmentsExe) {
    if (archive.entries.size() > 0xFFFF) throw BuildError("a disk set holds at most 65535 entries");
    BuildRequest programRequest = request;
    programRequest.flags |= SFXF_MULTI_DISK;
    if (segmentsExe)
        programRequest.flags |= SFXF_SEGMENTS_EXE;
    else
        programRequest.flags &= ~SFXF_SEGMENTS_EXE;
    ProgramHead program = MakeProgramHead(programRequest, archive.totalSize);

    // Disk 1 holds the program too.  With .ZIP names the program and the
    // segment are two files, each ending in a part-used cluster.
    uint64_t programRoom = segmentsExe ? program.head.size() : RoundUp(program.head.size(), kClusterBytes);
    if (programRoom > span)
        throw BuildError("the program alone (" + std::to_string(program.head.size()) +
                         " bytes) does not fit a disk of --span " + std::to_string(span));
    uint64_t firstBase = segmentsExe ? program.head.size() : 0;  // where segment 1 lies in its file
    SegmentCutter cutter(span, span - programRoom, firstBase);
    EmitArchive(archive, archiveSource, cutter);

    const std::vector<uint64_t>& segments = cutter.Sizes();
    DiskSetNames names = NamesForOutput(outputPath);
    DiskSetResult result;
    result.disks = unsigned(segments.size());
    result.entryCount = archive.entries.size();
    result.segmentSizes = segments;
    result.programSize = program.head.size() + (segmentsExe ? segments[0] : 0);

    RemoveOldSet(names);
    // Each file is scratch until the whole set is written and read back, and
    // so is each folder made for it (gone after the files, which go first).
    ScratchFolders folders;
    std::vector<std::unique_ptr<ScratchFile>> written;
    auto writeBytes = [&](const std::string& path, const Bytes& head, int segment = -1) {
        written.emplace_back(new ScratchFile(path));
        FileSink sink(path);
        sink.Write(head.data(), head.size());
        if (segment >= 0) cutter.CopySegment(size_t(segment), sink);
        sink.Close();
    };
    try {
        for (unsigned disk = 1; disk <= result.disks; ++disk) {
            std::error_code error;
            if (!folders.Create(names.DiskFolder(disk), error))
                throw BuildError("cannot create " + names.DiskFolder(disk) + ": " + error.message());
            if (disk == 1) {
                writeBytes(names.ProgramPath(), program.head, segmentsExe ? 0 : -1);
                if (!segmentsExe) writeBytes(names.SegmentPath(1, false), Bytes(), 0);
            } else {
                writeBytes(names.SegmentPath(disk, segmentsExe), Bytes(), int(disk - 1));
            }
        }
        std::string labels;
        for (unsigned disk = 1; disk <= result.disks; ++disk) labels += DiskLabel(disk) + "\n";
        std::string readme = Readme(names, result, span, segmentsExe);
        writeBytes(names.LabelsPath(), Bytes(labels.begin(), labels.end()));
        writeBytes(names.ReadmePath(), Bytes(readme.begin(), readme.end()));

        // Read the set back the way the program will.
        std::ostringstream report;
        FileSource finished(names.ProgramPath());
        std::vector<std::string> problems = FindProblems(finished, report, names.ProgramPath());
        if (!problems.empty()) throw BuildError("the finished set would not extract: " + problems.front());
    } catch (...) {
        RemoveOldSet(names);
        throw;
    }
    for (auto& file : written) file->Keep();
    folders.Keep();
    return result;
}

}  // namespace sfxbuild
