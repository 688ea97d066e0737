// archive_check_walk.cpp -- one walk for one-piece files and disk sets.
#include "check/archive_check_walk.h"

#include <algorithm>

#include "common/entry_data.h"
#include "common/zip_model.h"
#include "format/sfx_config_record.h"
#include "input/zip_reader.h"

namespace sfxbuild {

namespace {

// What stops the walk, as the program would meet it.
struct WalkStop {
    std::string what;
};

// Entry data over one or more segments, read as one run of bytes.
class PieceSource : public ByteSource {
public:
    struct Piece {
        ByteSource* source;
        uint64_t at, length;
    };
    std::vector<Piece> pieces;

    uint64_t Size() const override {
        uint64_t size = 0;
        for (const Piece& p : pieces) size += p.length;
        return size;
    }
    bool Read(uint64_t offset, void* buffer, size_t length) override {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        for (const Piece& p : pieces) {
            if (length == 0) break;
            if (offset >= p.length) {
                offset -= p.length;
                continue;
            }
            size_t n = size_t(std::min<uint64_t>(p.length - offset, length));
            if (!p.source->Read(p.at + offset, out, n)) return false;
            out += n;
            length -= n;
            offset = 0;
        }
        return length == 0;
    }
};

class SegmentReader {
public:
    SegmentReader(const std::vector<Segment>& segments, bool diskSet) : segments_(segments), diskSet_(diskSet) {}

    unsigned Disk() const { return unsigned(disk_ + 1); }
    // Where the next byte lies, for messages.
    std::string Where() const {
        std::string offset = std::to_string(diskSet_ ? offset_ : segments_[disk_].begin + offset_);
        return diskSet_ ? "disk " + std::to_string(Disk()) + " offset " + offset : "offset " + offset;
    }

    // A fixed record: in a disk set a short read drops what it got and reads
    // afresh from the start of the next segment.
    void Record(uint8_t* out, size_t n, const std::string& what) {
        if (Left() < n) {
            if (!diskSet_) throw WalkStop{what + " is cut short at " + Where()};
            NextDisk(what);
            if (Left() < n) throw WalkStop{what + " is cut short at the start of disk " + std::to_string(Disk())};
        }
        Read(out, n);
    }
    // A read that never moves to another disk (an entry name, an encryption header).
    void Exact(uint8_t* out, size_t n, const std::string& what) {
        if (Left() < n)
            throw WalkStop{what +
                           (diskSet_ ? " runs past the end of disk " + std::to_string(Disk()) : " is cut short")};
        Read(out, n);
    }
    // Entry data: what is left on this disk, then the next disk.
    PieceSource Data(uint64_t n, const std::string& what) {
        PieceSource data;
        while (n > 0) {
            if (Left() == 0) {
                if (!diskSet_) throw WalkStop{what + ": data is damaged or cut short"};
                NextDisk(what);
                if (Left() == 0) throw WalkStop{what + ": disk " + std::to_string(Disk()) + " gives no data"};
            }
            uint64_t take = std::min<uint64_t>(Left(), n);
            data.pieces.push_back({segments_[disk_].source, segments_[disk_].begin + offset_, take});
            offset_ += take;
            n -= take;
        }
        return data;
    }
    void Skip(uint64_t n, const std::string& what) {
        if (!diskSet_ && Left() < n) throw WalkStop{what + ": the archive ends inside it"};
        Data(n, what);
    }

private:
    uint64_t Left() const { return segments_[disk_].end - segments_[disk_].begin - offset_; }
    void Read(uint8_t* out, size_t n) {
        const Segment& s = segments_[disk_];
        if (!s.source->Read(s.begin + offset_, out, n)) throw WalkStop{"the file cannot be read at " + Where()};
        offset_ += n;
    }
    void NextDisk(const std::string& what) {
        if (disk_ + 1 >= segments_.size()) throw WalkStop{what + ": the set has no disk " + std::to_string(disk_ + 2)};
        ++disk_;
        offset_ = 0;
    }

    const std::vector<Segment>& segments_;
    bool diskSet_;
    size_t disk_ = 0;
    uint64_t offset_ = 0;
};

void Walk(SegmentReader& in, bool diskSet, unsigned codePage, ArchiveWalk& walk) {
    for (;;) {
        // The signature, then the rest of the record behind it in the same
        // buffer: every field is read at its offset in the record.
        uint8_t record[ZIP_CENTRAL_HEADER_SIZE];
        uint8_t* rest = record + ZIP_SIGNATURE_SIZE;
        std::string at = in.Where();
        in.Record(record, ZIP_SIGNATURE_SIZE, "a record signature");
        walk.lastDisk = in.Disk();
        enum ZipRecordKind kind = ZipRecordKindOf(record);
        if (kind == ZIP_KIND_SPANNING_MARKER || (diskSet && kind == ZIP_KIND_SPANNING)) continue;
        if (diskSet && (kind == ZIP_KIND_CENTRAL_HEADER || kind == ZIP_KIND_END_RECORD)) return;
        if (kind == ZIP_KIND_CENTRAL_HEADER) {
            in.Record(rest, ZIP_CENTRAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE, "a central directory header");
            ZipCentralHeader h;
            ZipDecodeCentralHeader(record, &h);
            if (h.nameLength > ZIP_NAME_LIMIT) throw WalkStop{"a central directory name longer than 200 bytes"};
            Bytes nameBytes(h.nameLength);
            in.Exact(nameBytes.data(), nameBytes.size(), "a central directory name");
            if (IsSymbolicLink(h))
                throw WalkStop{QuoteEntry(std::string(nameBytes.begin(), nameBytes.end())) + ": " +
                               kSymbolicLinkRefusal};
            in.Skip(uint64_t(h.extraLength) + h.commentLength, "a central directory header");
            continue;
        }
        if (kind == ZIP_KIND_END_RECORD) {
            in.Record(rest, ZIP_END_RECORD_SIZE - ZIP_SIGNATURE_SIZE, "the end record");
            // The program counts the local headers it met in a 16-bit count
            // and calls the archive damaged when the end record differs.
            ZipEndRecord end;
            ZipDecodeEndRecord(record, &end);
            uint16_t met = uint16_t(walk.files + walk.folders);
            if (end.totalEntries != met)
                throw WalkStop{"the end record counts " + std::to_string(end.totalEntries) +
                               " entries, the archive holds " + std::to_string(met) +
                               ": the program will call the file damaged"};
            return;
        }
        if (kind != ZIP_KIND_LOCAL_HEADER) throw WalkStop{"no Zip record where one should start, at " + at};

        in.Record(rest, ZIP_LOCAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE, "a local header");
        ZipLocalHeader h;
        ZipDecodeLocalHeader(record, &h);
        if (h.nameLength > ZIP_NAME_LIMIT) throw WalkStop{"a name longer than 200 bytes at " + at};
        Bytes nameBytes(h.nameLength);
        in.Exact(nameBytes.data(), nameBytes.size(), "an entry name");
        std::string name(nameBytes.begin(), nameBytes.end()), what = QuoteEntry(name);
        in.Skip(h.extraLength, what);
        std::string reason = CheckEntryName(name, codePage);
        if (!reason.empty()) throw WalkStop{what + ": " + reason};
        if (IsDirectoryName(name, codePage)) {
            ++walk.folders;
            // The program passes a folder's data over only when its stated
            // size is 0; with a size it reads the data as the next record.
            // A size with no data behind it leaves nothing to pass over.
            if (h.uncompressedSize != 0 && h.compressedSize != 0)
                throw WalkStop{what + ": a folder entry that holds data"};
            in.Skip(h.compressedSize, what);
        } else {
            ++walk.files;
            walk.unpacked += h.uncompressedSize;
            if (!MethodSupported(h.method)) throw WalkStop{what + ": " + MethodText(h.method) + " is not supported"};
            if (h.flags & ZIP_FLAG_ENCRYPTED) {
                ++walk.encrypted;
                if (h.compressedSize < ZIP_ENCRYPTION_HEADER_SIZE)
                    throw WalkStop{what + ": shorter than its encryption header"};
                uint8_t header[ZIP_ENCRYPTION_HEADER_SIZE];
                in.Exact(header, sizeof header, what + "'s encryption header");
                in.Skip(h.compressedSize - ZIP_ENCRYPTION_HEADER_SIZE, what);
            } else {
                PieceSource data = in.Data(h.compressedSize, what);
                Unpacked actual;
                if (!UnpackEntryData(data, 0, data.Size(), h.method, actual, h.uncompressedSize))
                    throw WalkStop{what + ": data is damaged or cut short"};
                if (actual.crc != h.crc32 || actual.size != h.uncompressedSize)
                    throw WalkStop{what + ": the local header's CRC or size does not match the data"};
            }
        }
        // The program skips 16 bytes; in a one-piece file they must be the
        // descriptor with its signature, or the walk falls out of step.
        if ((h.flags & ZIP_FLAG_DATA_DESCRIPTOR) && diskSet) {
            in.Skip(ZIP_DESCRIPTOR_SIZE, what);
        } else if (h.flags & ZIP_FLAG_DATA_DESCRIPTOR) {
            uint8_t d[ZIP_DESCRIPTOR_SIZE];
            in.Record(d, sizeof d, what + "'s data descriptor");
            if (!ZipHasSignature(d, ZIP_DESCRIPTOR_SIGNATURE))
                throw WalkStop{what + ": no 16-byte data descriptor after the data"};
        }
    }
}

}  // namespace

ArchiveWalk WalkArchive(const std::vector<Segment>& segments, bool diskSet, unsigned codePage) {
    ArchiveWalk walk;
    if (segments.empty()) {
        walk.problems.push_back("the archive has no segment");
        return walk;
    }
    SegmentReader in(segments, diskSet);
    try {
        Walk(in, diskSet, codePage, walk);
    } catch (const WalkStop& stop) {
        walk.problems.push_back(stop.what);
    }
    return walk;
}

void CheckPasswordQuestion(const ArchiveWalk& walk, uint32_t flags, std::vector<std::string>& problems) {
    if (walk.encrypted == 0 || (flags & SFXF_ASK_PASSWORD)) return;
    problems.push_back(std::to_string(walk.encrypted) +
                       " encrypted entries, but the program does not ask for a password "
                       "(SFXF_ASK_PASSWORD is not set): it stops at the first with \"No password specified\"");
}

}  // namespace sfxbuild
