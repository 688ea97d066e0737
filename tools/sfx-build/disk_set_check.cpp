// disk_set_check.cpp -- reading a disk set back the way the program reads
// it: the labels, the folders, and a walk over the segments in which a
// record read that comes up short moves to the next disk and reads the
// record afresh there, a name or an encryption header must lie whole on one
// disk, entry data runs on from disk to disk, and a skip continues on the
// next disk.  The walk ends at the first central directory header.
#include "disk_set.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "entry_data.h"
#include "zip_reader.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

// What went wrong, as the program would report it.
struct WalkStop {
    std::string what;
};

// Holds a cursor, the pair (disk_, offset_), over the segments. Its three kinds of read differ
// only in what they do when the bytes run past the end of the current segment: start again on the
// next disk, stop the walk, or go on across the boundary.
class SetReader {
public:
    explicit SetReader(std::vector<Bytes>& segments) : segments_(segments) {}

    // The disk number is 1-based, so disk_ 0 is reported as disk 1.
    unsigned Disk() const { return unsigned(disk_ + 1); }
    uint64_t Offset() const { return offset_; }

    // A fixed record: a short read drops what it got and reads afresh from
    // the start of the next segment.
    void Record(uint8_t* out, size_t n, const std::string& what) {
        // Say a 30-byte record is wanted and 10 bytes are left on disk 1. Those 10 bytes are
        // passed over, and the 30 are read from offset 0 of disk 2. If disk 2 holds fewer than 30,
        // the walk stops.
        if (Left() < n) {
            NextDisk(what);
            if (Left() < n) throw WalkStop{what + " is cut short at the start of disk " + std::to_string(Disk())};
        }
        Take(out, n);
    }
    // A read that never moves to another disk (an entry name, an encryption header).
    void Exact(uint8_t* out, size_t n, const std::string& what) {
        // A zero-length read passes even at the very end of a segment, since Left() < 0 is never
        // true.
        if (Left() < n) throw WalkStop{what + " runs past the end of disk " + std::to_string(Disk())};
        Take(out, n);
    }
    // Entry data: what is left on this disk, then the next disk.
    void Data(Bytes& out, uint64_t n, const std::string& what) {
        // Appends to out and does not clear it. Say 100 bytes are wanted and 40 are left: 40 are
        // taken, the reader moves to the next disk, and 60 more are taken there. An empty next
        // segment stops the walk instead of looping without progress.
        while (n > 0) {
            if (Left() == 0) {
                NextDisk(what);
                if (Left() == 0) throw WalkStop{what + ": disk " + std::to_string(Disk()) + " gives no data"};
            }
            size_t take = size_t(std::min<uint64_t>(Left(), n));
            size_t at = out.size();
            out.resize(at + take);
            Take(out.data() + at, take);
            n -= take;
        }
    }
    // Say 50 bytes are to be skipped and 20 are left on disk 1: n becomes 30 and the cursor lands
    // at offset 30 of disk 2. When n equals Left() the cursor stays at the end of the current
    // disk, so the next Record moves on.
    void Skip(uint64_t n, const std::string& what) {
        while (n > Left()) {
            n -= Left();
            NextDisk(what);
        }
        offset_ += n;
    }

private:
    // Every advance is bounded by Left(), so offset_ never passes the segment size and this
    // subtraction cannot wrap.
    uint64_t Left() const { return segments_[disk_].size() - offset_; }
    void Take(uint8_t* out, size_t n) {
        std::copy_n(segments_[disk_].data() + offset_, n, out);
        offset_ += n;
    }
    void NextDisk(const std::string& what) {
        // The message names the missing disk 1-based: with disk_ at 2 (disk 3) it asks for disk 4.
        if (disk_ + 1 >= segments_.size()) throw WalkStop{what + ": the set has no disk " + std::to_string(disk_ + 2)};
        ++disk_;
        offset_ = 0;
    }

    // Held by reference, so the vector must outlive the reader.
    std::vector<Bytes>& segments_;
    size_t disk_ = 0;
    uint64_t offset_ = 0;
};

// Unpacks the whole buffer with the header's method and requires both the CRC and the unpacked
// size to agree with the local header.
bool DataMatches(const Bytes& data, uint16_t method, uint32_t crc, uint32_t size) {
    MemorySource source(data);
    Unpacked actual;
    return UnpackEntryData(source, 0, data.size(), method, actual) && actual.crc == crc && actual.size == size;
}

// lastDisk starts at 1 and is updated at every signature read, so it ends on the disk that holds
// the record that stopped the walk.
struct SetWalk {
    unsigned files = 0, folders = 0, encrypted = 0;
    unsigned lastDisk = 1;
};

// Returns normally only on a central directory header or an end record. Every other way out throws
// WalkStop.
void Walk(std::vector<Bytes>& segments, SetWalk& walk) {
    SetReader in(segments);
    for (;;) {
        // The signature, then the rest of the record behind it in the same
        // buffer (each read on the disk where it comes whole).
        uint8_t record[ZIP_LOCAL_HEADER_SIZE];
        in.Record(record, ZIP_SIGNATURE_SIZE, "a record signature");
        walk.lastDisk = in.Disk();
        enum ZipRecordKind kind = ZipRecordKindOf(record);
        if (kind == ZIP_KIND_CENTRAL_HEADER || kind == ZIP_KIND_END_RECORD) return;
        // A spanning signature is just the 4 bytes already read, so the loop goes straight on to
        // the next signature.
        if (kind == ZIP_KIND_SPANNING || kind == ZIP_KIND_SPANNING_MARKER) continue;
        if (kind != ZIP_KIND_LOCAL_HEADER)
            throw WalkStop{"no Zip record at disk " + std::to_string(in.Disk()) + " offset " + std::to_string(in.Offset() - ZIP_SIGNATURE_SIZE)};
        in.Record(record + ZIP_SIGNATURE_SIZE, ZIP_LOCAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE, "a local header");
        ZipLocalHeader h;
        ZipDecodeLocalHeader(record, &h);
        uint16_t flags = h.flags, method = h.method;
        uint32_t crc = h.crc32, compressed = h.compressedSize, uncompressed = h.uncompressedSize;
        size_t nameLength = h.nameLength, extraLength = h.extraLength;
        // Checked before nameBytes is sized from the header's length.
        if (nameLength > kMaxNameLength) throw WalkStop{"a name longer than 200 bytes"};
        Bytes nameBytes(nameLength);
        in.Exact(nameBytes.data(), nameLength, "an entry name");
        std::string name(nameBytes.begin(), nameBytes.end()), what = QuoteEntry(name);
        // The extra field is skipped unread and may run over onto the next disk.
        in.Skip(extraLength, what);
        if (IsDirectoryName(name)) {
            ++walk.folders;
            // A folder entry must unpack to nothing. Its compressed bytes, if any, are skipped
            // without being checked.
            if (uncompressed != 0) throw WalkStop{what + ": a folder entry that holds data"};
            in.Skip(compressed, what);
        } else {
            ++walk.files;
            if (!MethodSupported(method))
                throw WalkStop{what + ": compression method " + std::to_string(method) + " is not supported"};
            Bytes data;
            if (flags & kFlagEncrypted) {
                ++walk.encrypted;
                // Also keeps the subtraction below from wrapping around for a short entry.
                if (compressed < kEncryptionHeaderSize) throw WalkStop{what + ": shorter than its encryption header"};
                uint8_t header[kEncryptionHeaderSize];
                in.Exact(header, sizeof header, what + "'s encryption header");
                // Encrypted data is only followed across the disks. Its CRC is not tested, since
                // DataMatches is not called on it.
                in.Data(data, compressed - kEncryptionHeaderSize, what);
            } else {
                in.Data(data, compressed, what);
                if (!DataMatches(data, method, crc, uncompressed))
                    throw WalkStop{what + ": the data does not unpack to the CRC and size of its local header"};
            }
        }
        // The descriptor is skipped at a fixed size after the data, whatever its flags say.
        if (flags & kFlagDescriptor) in.Skip(kDescriptorSize, what);
    }
}

// The entry count of the set's end record (the last record of the last
// disk), or -1 when there is none.
long EndRecordEntries(const Bytes& last) {
    if (last.size() < kEndFixed) return -1;
    // at starts one past the last possible record start, and the at-- in the test makes the first
    // start tried last.size() - kEndFixed. The scan goes backwards and stops once the candidate
    // lies further from the end than a fixed record plus the longest comment.
    for (size_t at = last.size() - kEndFixed + 1; at-- > 0 && last.size() - at <= kEndFixed + kMaxComment;) {
        if (!ZipHasSignature(&last[at], kEndSignature)) continue;
        ZipEndRecord end;
        ZipDecodeEndRecord(&last[at], &end);
        // A signature that happens to lie inside a comment is rejected unless its own comment
        // length reaches exactly the end of the data.
        if (at + kEndFixed + end.commentLength == last.size()) return end.totalEntries;
    }
    return -1;
}

bool ReadAll(const std::string& path, Bytes& bytes) {
    std::error_code error;
    // Returns false when the path is not a regular file or cannot be checked. Otherwise it reads
    // the whole file.
    if (!fs::is_regular_file(path, error)) return false;
    bytes = ReadWholeFile(path);
    return true;
}

}  // namespace

std::string DiskSetProgramFor(const std::string& path) {
    std::error_code error;
    // A path that exists is returned as given. Otherwise the program path derived by
    // NamesForOutput is used when it is a regular file, and the original path when it is not.
    if (fs::exists(path, error)) return path;
    DiskSetNames names = NamesForOutput(path);
    return fs::is_regular_file(names.ProgramPath(), error) ? names.ProgramPath() : path;
}

void CheckDiskSet(const std::string& programPath, const SfxConfig& config, std::ostream& out,
                  std::vector<std::string>& problems) {
    fs::path program(programPath);
    std::string folder = program.parent_path().filename().string();
    const std::string suffix = "-disk1";
    // The folder needs at least one character before the suffix: "Setup-disk1" gives stem "Setup",
    // while "-disk1" alone is refused.
    if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0) {
        problems.push_back("a disk set's program lies in a folder NAME-disk1, with the other disks beside it");
        return;
    }
    DiskSetNames names;
    // The set's folder is the one above NAME-disk1, or "." when the path names no such parent.
    names.dir = program.parent_path().parent_path().empty() ? std::string(".") : program.parent_path().parent_path().string();
    names.stem = folder.substr(0, folder.size() - suffix.size());
    // A wrong file name is reported, but the check goes on.
    if (program.filename().string() != names.ProgramName())
        problems.push_back("the program file on disk 1 is not named " + names.ProgramName() +
                           ": the program names its segments after its own file");
    bool exeNames = (config.flags & SFXF_SEGMENTS_EXE) != 0;
    out << "disk set: segments named " << (exeNames ? ".EXE" : ".ZIP") << "\n";
    if (config.endRecordOffset != 0) out << "note: endRecordOffset is not 0; the program does not test it in a disk set\n";

    std::ifstream labelsFile(names.LabelsPath());
    if (!labelsFile) {
        problems.push_back("no labels file " + names.LabelsPath());
        return;
    }
    std::vector<std::string> labels;
    for (std::string line; std::getline(labelsFile, line);) {
        // A trailing CR is dropped so that CRLF files compare equal. Blank lines are skipped and
        // count as no disk.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) labels.push_back(line);
    }
    // The number of labels sets the number of segments that are read.
    if (labels.empty() || labels.size() > kMaxDisks) {
        problems.push_back("the labels file names no disks, or too many");
        return;
    }
    for (unsigned disk = 1; disk <= labels.size(); ++disk)
        if (labels[disk - 1] != DiskLabel(disk))
            problems.push_back("line " + std::to_string(disk) + " of the labels file is not \"" + DiskLabel(disk) + "\"");

    std::vector<Bytes> segments(labels.size());
    for (unsigned disk = 1; disk <= labels.size(); ++disk) {
        Bytes& segment = segments[disk - 1];
        // With .EXE names, disk 1's segment is the program file itself from archiveStart on. An
        // archiveStart equal to the file size gives an empty segment.
        if (disk == 1 && exeNames) {
            Bytes whole = ReadWholeFile(programPath);
            if (config.archiveStart > whole.size()) {
                problems.push_back("archiveStart lies outside the program file");
                return;
            }
            segment.assign(whole.begin() + config.archiveStart, whole.end());
        } else if (!ReadAll(names.SegmentPath(disk, exeNames), segment)) {
            problems.push_back("disk " + std::to_string(disk) + " has no segment " + names.SegmentPath(disk, exeNames));
            return;
        }
        out << "disk " << disk << ": " << labels[disk - 1] << ", segment of " << segment.size() << " bytes\n";
    }
    std::error_code error;
    // A folder for the disk after the last label only draws a note, not a problem.
    if (fs::exists(names.DiskFolder(unsigned(labels.size() + 1)), error))
        out << "note: " << names.DiskFolder(unsigned(labels.size() + 1)) << " is not part of the set\n";

    SetWalk walk;
    try {
        Walk(segments, walk);
    } catch (const WalkStop& stop) {
        problems.push_back(stop.what);
        return;
    }
    out << "entries: " << walk.files << " files, " << walk.folders << " folders, " << walk.encrypted
        << " encrypted; the walk ends on disk " << walk.lastDisk << "\n";
    // The end record is looked for only in the last segment. Its entry count is compared with
    // files plus folders; encrypted entries are already counted among the files.
    long listed = EndRecordEntries(segments.back());
    if (listed < 0) problems.push_back("the last disk does not end with the end record");
    else if (unsigned(listed) != walk.files + walk.folders)
        problems.push_back("the walk finds " + std::to_string(walk.files + walk.folders) + " entries, the central directory lists " +
                           std::to_string(listed));
}

}  // namespace sfxbuild
