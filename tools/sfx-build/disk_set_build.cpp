// disk_set_build.cpp -- cutting the archive into segments and writing the
// disk folders of a set.
#include "disk_set.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sfx_check.h"
#include "zip_reader.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace sfxbuild {

std::string DiskSetNames::DiskFolder(unsigned disk) const {
    // Directory "." with stem "app" and disk 2 gives "./app-disk2".
    return (fs::path(dir) / (stem + "-disk" + std::to_string(disk))).string();
}
std::string DiskSetNames::ProgramName() const { return stem + ".EXE"; }
// Segment files share the stem with the program, so with .EXE names disk 1's program and segment
// are the same file name.
std::string DiskSetNames::SegmentName(bool exeNames) const { return stem + (exeNames ? ".EXE" : ".ZIP"); }
std::string DiskSetNames::ProgramPath() const { return (fs::path(DiskFolder(1)) / ProgramName()).string(); }
std::string DiskSetNames::SegmentPath(unsigned disk, bool exeNames) const {
    return (fs::path(DiskFolder(disk)) / SegmentName(exeNames)).string();
}
std::string DiskSetNames::LabelsPath() const { return (fs::path(dir) / (stem + "-labels.txt")).string(); }
std::string DiskSetNames::ReadmePath() const { return (fs::path(dir) / (stem + "-README.TXT")).string(); }

// With no directory part the directory is ".". The stem drops only the last extension:
// "out/app.v2.exe" gives "out" and "app.v2". A name whose only dot is the first character, such as
// ".exe", keeps it whole.
DiskSetNames NamesForOutput(const std::string& outputPath) {
    fs::path path(outputPath);
    DiskSetNames names;
    names.dir = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    std::string file = path.filename().string();
    size_t dot = file.rfind('.');
    names.stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    return names;
}

std::string DiskLabel(unsigned disk) {
    char text[16];
    // Disk numbers are padded to three digits: disk 7 gives "PKBACK# 007".
    std::snprintf(text, sizeof text, "PKBACK# %03u", disk);
    return text;
}

namespace {

// 1500 in units of 512 becomes 1536. The unit must be non-zero.
uint64_t RoundUp(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// Segments filled front to back.  A whole piece goes to the next segment
// when the current one has no room for all of it; split data fills every
// segment to its last byte.
class SegmentCutter {
public:
    // The cutter starts with one empty segment; firstRoom_ limits only that first one.
    SegmentCutter(uint64_t span, uint64_t firstRoom) : span_(span), firstRoom_(firstRoom) { segments_.emplace_back(); }

    struct Place {
        uint16_t disk;    // from 0
        uint64_t offset;  // within the segment
    };

    // A piece moves to a fresh segment only when it does not fit the current one, and is refused
    // only when even a whole span could not hold it. A piece larger than firstRoom but no larger
    // than span therefore starts disk 2. The place is taken before the insert, so it is where the
    // piece begins.
    Place PutWhole(const Bytes& bytes, const std::string& what) {
        if (bytes.size() > Room()) {
            if (bytes.size() > span_)
                throw BuildError(what + " needs " + std::to_string(bytes.size()) +
                                 " bytes on one disk, more than --span " + std::to_string(span_) + " gives");
            NextSegment();
        }
        Place place{uint16_t(segments_.size() - 1), segments_.back().size()};
        segments_.back().insert(segments_.back().end(), bytes.begin(), bytes.end());
        return place;
    }

    void PutSplit(ByteSource& source, uint64_t offset, uint64_t length, const std::string& what) {
        while (length > 0) {
            // A full segment opens the next one before any bytes are read, so no segment ever
            // passes its limit.
            if (Room() == 0) {
                NextSegment();
                continue;
            }
            size_t n = size_t(std::min<uint64_t>(Room(), length));
            Bytes& segment = segments_.back();
            size_t at = segment.size();
            // The segment is grown first and the data read straight into its tail.
            segment.resize(at + n);
            if (!source.Read(offset, segment.data() + at, n)) throw BuildError(what + ": data cannot be read");
            offset += n;
            length -= n;
        }
    }

    std::vector<Bytes>& Segments() { return segments_; }

private:
    uint64_t Room() const {
        // Room is never negative, because PutWhole and PutSplit only ever add what fits.
        uint64_t limit = segments_.size() == 1 ? firstRoom_ : span_;
        return limit - segments_.back().size();
    }
    void NextSegment() {
        // The segment count is capped at kMaxDisks.
        if (segments_.size() >= kMaxDisks)
            throw BuildError("the set would need more than " + std::to_string(kMaxDisks) + " disks");
        segments_.emplace_back();
    }

    uint64_t span_, firstRoom_;
    std::vector<Bytes> segments_;
};

void WriteBytes(const std::string& path, const Bytes& head, const Bytes& tail = Bytes()) {
    FileSink sink(path);
    // The head and then the tail go into one file, which is how disk 1 holds the program followed
    // by its segment.
    sink.Write(head.data(), head.size());
    sink.Write(tail.data(), tail.size());
    sink.Close();
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// Removes what an earlier build of the same name left: the files this
// builder writes, and the disk folders once they are empty.
void RemoveOldSet(const DiskSetNames& names) {
    std::error_code ignored;
    // Disk folders are scanned from 1 while they exist, up to kMaxDisks, and both possible segment
    // names are removed. Errors are ignored, so files that cannot be removed stay, and so does
    // their folder.
    for (unsigned disk = 1; disk <= kMaxDisks && fs::is_directory(names.DiskFolder(disk), ignored); ++disk) {
        fs::remove(names.SegmentPath(disk, true), ignored);
        fs::remove(names.SegmentPath(disk, false), ignored);
        fs::remove(names.DiskFolder(disk), ignored);  // only when empty
    }
    fs::remove(names.LabelsPath(), ignored);
    fs::remove(names.ReadmePath(), ignored);
}

std::string Readme(const DiskSetNames& names, const DiskSetResult& result, uint64_t span, bool segmentsExe) {
    std::ostringstream text;
    text << "This self-extractor is spread over " << result.disks << " disks of " << span << " bytes.\n"
         << "\n"
         << "To make the set, for each disk N from 1 to " << result.disks << ":\n"
         << "  1. use an empty, formatted disk;\n"
         << "  2. give it the volume label shown below (the program finds its disks by\n"
         << "     these labels; on Windows: label A: PKBACK# 001, or the disk's Properties);\n"
         << "  3. copy the files of the folder " << names.stem << "-diskN onto it, at the top level, under the same names.\n"
         << "\n";
    for (unsigned disk = 1; disk <= result.disks; ++disk) {
        text << "  disk " << disk << ": label \"" << DiskLabel(disk) << "\", files from " << names.stem << "-disk" << disk
             << ": ";
        // Disk 1 lists the program, and also the .ZIP segment when segments carry .ZIP names.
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
    // The end record counts entries in 16 bits.
    if (archive.entries.size() > 0xFFFF) throw BuildError("a disk set holds at most 65535 entries");
    BuildRequest programRequest = request;
    programRequest.flags |= SFXF_MULTI_DISK;
    // The segments flag is set or cleared to match segmentsExe, whatever the request carried.
    if (segmentsExe) programRequest.flags |= SFXF_SEGMENTS_EXE;
    else programRequest.flags &= ~SFXF_SEGMENTS_EXE;
    ProgramHead program = MakeProgramHead(programRequest, archive.totalSize);

    // Disk 1 holds the program too.  With .ZIP names the program and the
    // segment are two files, each ending in a part-used cluster.
    uint64_t programRoom = segmentsExe ? program.head.size() : RoundUp(program.head.size(), kClusterBytes);
    // With .ZIP names the program is rounded up to whole kClusterBytes; with .EXE names the
    // segment shares the file, so the program's exact size is used.
    if (programRoom > span)
        throw BuildError("the program alone (" + std::to_string(program.head.size()) + " bytes) does not fit a disk of --span " +
                         std::to_string(span));
    // Segment 1 gets what the program leaves on disk 1; every later segment gets the full span.
    SegmentCutter cutter(span, span - programRoom);
    // With .EXE names segment 1 follows the program head in the same file, so offsets on disk 0
    // are shifted by the head's size.
    uint64_t firstBase = segmentsExe ? program.head.size() : 0;  // where segment 1 lies in its file

    std::vector<size_t> order(archive.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Data is laid out in input order; the stable sort keeps directory order for equal offsets.
    // localPlace is indexed by directory position, so the central headers below find their own
    // entry.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return archive.entries[a].localOffset < archive.entries[b].localOffset;
    });
    std::vector<SegmentCutter::Place> localPlace(archive.entries.size());
    for (size_t index : order) {
        const ZipEntry& e = archive.entries[index];
        std::string what = QuoteEntry(e.name);
        // The encryption header is read straight after the local header, with
        // no move to another disk: it stays with the header.
        Bytes header = EncodeLocalHeader(e);
        // For an encrypted entry, up to kEncryptionHeaderSize leading data bytes travel with the
        // local header; the min covers entries with less data than that.
        uint64_t together = (e.localFlags & kFlagEncrypted) ? std::min<uint64_t>(kEncryptionHeaderSize, e.compressedSize) : 0;
        size_t at = header.size();
        header.resize(at + together);
        if (together && !archiveSource.Read(e.dataOffset, header.data() + at, together))
            throw BuildError(what + ": data cannot be read");
        localPlace[index] = cutter.PutWhole(header, what + "'s local header");
        // The remaining data is split across disks as room allows.
        cutter.PutSplit(archiveSource, e.dataOffset + together, e.compressedSize - together, what);
        if (e.localFlags & kFlagDescriptor) cutter.PutWhole(EncodeDescriptor(e), what + "'s data descriptor");
    }

    // The central directory: disk numbers and offsets within each disk's file
    // for other Zip tools.  The program reads past it to the end record,
    // whose entry count it compares with the entries it met.
    auto fileOffset = [&](const SegmentCutter::Place& p) { return p.offset + (p.disk == 0 ? firstBase : 0); };
    // Any offset or size above 32 bits refuses the whole set.
    auto offset32 = [](uint64_t offset) {
        if (offset > 0xFFFFFFFFull) throw BuildError("a segment larger than 4 GiB cannot be addressed");
        return uint32_t(offset);
    };
    std::vector<uint16_t> centralDisk;
    uint64_t centralSize = 0, centralOffset = 0;
    // Central headers follow directory order, each carrying its local header's disk and its offset
    // within that disk's file.
    for (size_t index = 0; index < archive.entries.size(); ++index) {
        const ZipEntry& e = archive.entries[index];
        Bytes central = EncodeCentralHeader(e, offset32(fileOffset(localPlace[index])), localPlace[index].disk);
        SegmentCutter::Place place = cutter.PutWhole(central, QuoteEntry(e.name) + "'s central header");
        // The directory's offset, and below its starting disk, come from the first central header.
        if (index == 0) centralOffset = fileOffset(place);
        centralDisk.push_back(place.disk);
        centralSize += central.size();
    }
    ZipEndRecord end{};
    // With no entries the directory is given disk 0, and its offset stays 0.
    end.centralDisk = centralDisk.empty() ? 0 : centralDisk.front();
    end.totalEntries = uint16_t(archive.entries.size());
    end.centralSize = offset32(centralSize);
    end.centralOffset = offset32(centralOffset);
    // The record's own disk, and the count of central headers on it, are
    // known only once it is placed; they do not change its size: it is
    // placed, then encoded again where it lies.
    Bytes endBytes = EncodeEndRecord(end, archive.comment);
    SegmentCutter::Place endPlace = cutter.PutWhole(endBytes, "the end record");
    // Only fixed-width fields change, so the second encoding has the same length and overwrites
    // the first in place.
    end.diskNumber = endPlace.disk;
    end.entriesOnDisk = uint16_t(std::count(centralDisk.begin(), centralDisk.end(), endPlace.disk));
    endBytes = EncodeEndRecord(end, archive.comment);
    std::copy(endBytes.begin(), endBytes.end(), cutter.Segments()[endPlace.disk].begin() + ptrdiff_t(endPlace.offset));

    std::vector<Bytes>& segments = cutter.Segments();
    DiskSetNames names = NamesForOutput(outputPath);
    DiskSetResult result;
    result.disks = unsigned(segments.size());
    result.entryCount = archive.entries.size();
    for (const Bytes& s : segments) result.segmentSizes.push_back(s.size());
    // With .EXE names the program file also holds segment 1.
    result.programSize = program.head.size() + (segmentsExe ? segments[0].size() : 0);

    // Old set files are removed before writing. On any failure, including problems found in the
    // read-back, the catch removes what was written and rethrows.
    RemoveOldSet(names);
    try {
        for (unsigned disk = 1; disk <= result.disks; ++disk) {
            std::error_code error;
            fs::create_directories(names.DiskFolder(disk), error);
            if (error) throw BuildError("cannot create " + names.DiskFolder(disk) + ": " + error.message());
            const Bytes& segment = segments[disk - 1];
            if (disk == 1) {
                // With .ZIP names the program file gets an empty tail, and segment 1 goes to its
                // own file.
                WriteBytes(names.ProgramPath(), program.head, segmentsExe ? segment : Bytes());
                if (!segmentsExe) WriteBytes(names.SegmentPath(1, false), segment);
            } else {
                WriteBytes(names.SegmentPath(disk, segmentsExe), segment);
            }
        }
        std::string labels;
        for (unsigned disk = 1; disk <= result.disks; ++disk) labels += DiskLabel(disk) + "\n";
        WriteText(names.LabelsPath(), labels);
        WriteText(names.ReadmePath(), Readme(names, result, span, segmentsExe));

        // Read the set back the way the program will.
        std::ostringstream report;
        FileSource finished(names.ProgramPath());
        // Only the first problem found is put into the refusal.
        std::vector<std::string> problems = FindProblems(finished, report, names.ProgramPath(), request.codePage);
        if (!problems.empty()) throw BuildError("the finished set would not extract: " + problems.front());
    } catch (...) {
        RemoveOldSet(names);
        throw;
    }
    return result;
}

}  // namespace sfxbuild
