// zip_writer.cpp -- the normalised archive, written in one pass.
#include "zip_writer.h"
#include "zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "host_os.h"

namespace sfxbuild {

// Appends to the end of bytes, so successive writes accumulate in call order; a zero length
// appends nothing.
void VectorSink::Write(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
}

// shown_ is set before the open so that the error message can name the file; an empty shownAs
// falls back to path itself.
FileSink::FileSink(const std::string& path, const std::string& shownAs) : shown_(shownAs.empty() ? path : shownAs) {
    file_ = HostOpenFile(path, "wb");
    if (!file_) throw BuildError("cannot create " + shown_ + ": " + std::strerror(errno));
}

// Closes only if Close has not already taken the handle; an fclose failure here goes unreported,
// so callers who need write errors must call Close.
FileSink::~FileSink() {
    if (file_) std::fclose(file_);
}

void FileSink::Write(const void* data, size_t length) {
    // A zero length skips fwrite entirely; a short write throws through Fail with errno's text.
    if (length && std::fwrite(data, 1, length, file_) != length) Fail();
}

// Seeks to an absolute offset, writes, then flushes so the patched bytes reach the file; the file
// position is left just after the patch, not at the previous end.
void FileSink::WriteAt(uint64_t offset, const void* data, size_t length) {
    if (!HostSeek(file_, offset)) Fail();
    Write(data, length);
    if (std::fflush(file_) != 0) Fail();
}

// file_ is cleared before fclose, so if Fail throws, the destructor does not close the handle a
// second time, and a repeated Close does nothing.
void FileSink::Close() {
    std::FILE* f = file_;
    file_ = nullptr;
    if (f && std::fclose(f) != 0) Fail();
}

void FileSink::Fail() { throw BuildError("cannot write " + shown_ + ": " + std::strerror(errno)); }

namespace {

// Each read of entry data is capped at 1 << 20 bytes, so a 3 MiB entry is copied in three reads
// through one reused buffer.
constexpr size_t kCopyPiece = 1 << 20;

// Guards every 32-bit Zip offset and size field: 0xFFFFFFFF passes, and anything above it throws.
uint32_t Offset32(uint64_t offset) {
    if (offset > 0xFFFFFFFFull) throw BuildError("the self-extractor would be larger than 4 GiB, which Zip offsets cannot address");
    return uint32_t(offset);
}

}  // namespace

// Version, flags, time, date and extra field come from the entry's local copies, while the CRC and
// sizes come from the fields the central header also uses; the name and extra lengths are cut to
// 16 bits.
Bytes EncodeLocalHeader(const ZipEntry& e) {
    ZipLocalHeader h{};
    h.versionNeeded = e.localVersionNeeded;
    h.flags = e.localFlags;
    h.method = e.method;
    h.modTime = e.localModTime;
    h.modDate = e.localModDate;
    h.crc32 = e.crc;
    h.compressedSize = e.compressedSize;
    h.uncompressedSize = e.uncompressedSize;
    h.nameLength = uint16_t(e.name.size());
    h.extraLength = uint16_t(e.localExtra.size());
    Bytes header(ZIP_LOCAL_HEADER_SIZE);
    ZipEncodeLocalHeader(header.data(), &h);
    header.insert(header.end(), e.name.begin(), e.name.end());
    header.insert(header.end(), e.localExtra.begin(), e.localExtra.end());
    return header;
}

Bytes EncodeDescriptor(const ZipEntry& e) {
    ZipDataDescriptor d{};
    d.crc32 = e.crc;
    d.compressedSize = e.compressedSize;
    d.uncompressedSize = e.uncompressedSize;
    Bytes descriptor(ZIP_DESCRIPTOR_SIZE);
    ZipEncodeDataDescriptor(descriptor.data(), &d);
    return descriptor;
}

Bytes EncodeCentralHeader(const ZipEntry& e, uint32_t localOffset, uint16_t disk) {
    ZipCentralHeader h{};
    h.versionMadeBy = e.versionMadeBy;
    h.versionNeeded = e.versionNeeded;
    h.flags = e.flags;
    h.method = e.method;
    h.modTime = e.modTime;
    h.modDate = e.modDate;
    h.crc32 = e.crc;
    h.compressedSize = e.compressedSize;
    h.uncompressedSize = e.uncompressedSize;
    h.nameLength = uint16_t(e.name.size());
    h.extraLength = uint16_t(e.centralExtra.size());
    h.commentLength = uint16_t(e.comment.size());
    h.diskNumberStart = disk;
    h.internalAttributes = e.internalAttributes;
    h.externalAttributes = e.externalAttributes;
    h.localHeaderOffset = localOffset;
    Bytes central(ZIP_CENTRAL_HEADER_SIZE);
    ZipEncodeCentralHeader(central.data(), &h);
    central.insert(central.end(), e.name.begin(), e.name.end());
    central.insert(central.end(), e.centralExtra.begin(), e.centralExtra.end());
    central.insert(central.end(), e.comment.begin(), e.comment.end());
    return central;
}

// commentLength is always taken from comment.size(), so whatever value record carries there is
// replaced.
Bytes EncodeEndRecord(const ZipEndRecord& record, const Bytes& comment) {
    ZipEndRecord r = record;
    r.commentLength = uint16_t(comment.size());
    Bytes end(ZIP_END_RECORD_SIZE + comment.size());
    ZipEncodeEndRecord(end.data(), &r);
    std::copy(comment.begin(), comment.end(), end.begin() + ZIP_END_RECORD_SIZE);
    return end;
}

WrittenArchive WriteNormalisedZip(const ZipArchive& archive, ByteSource& source, uint64_t base, ByteSink& sink) {
    // Entries are written in the order of their original local-header offsets; stable_sort keeps
    // entries with equal offsets in directory order. Gaps between entries in the source are not
    // carried over.
    std::vector<size_t> order(archive.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return archive.entries[a].localOffset < archive.entries[b].localOffset;
    });

    uint64_t written = 0;
    auto put = [&](const Bytes& bytes) {
        sink.Write(bytes.data(), bytes.size());
        written += bytes.size();
    };
    std::vector<uint64_t> newLocalOffset(archive.entries.size());
    Bytes piece;
    for (size_t index : order) {
        const ZipEntry& e = archive.entries[index];
        // Indexed by the original entry position, so the central directory can keep the original
        // order. With base 4096 and a first entry whose header, data and descriptor take 540
        // bytes, the second header is recorded at 4636.
        newLocalOffset[index] = base + written;
        put(EncodeLocalHeader(e));
        // Copies exactly compressedSize bytes from dataOffset onward; a zero size skips the loop.
        for (uint64_t done = 0; done < e.compressedSize;) {
            size_t length = size_t(std::min<uint64_t>(kCopyPiece, e.compressedSize - done));
            piece.resize(length);
            if (!source.Read(e.dataOffset + done, piece.data(), length))
                throw BuildError(QuoteEntry(e.name) + ": data cannot be read");
            put(piece);
            done += length;
        }
        // The program skips exactly 16 bytes after data with flag bit 3, and
        // the bit stays set: for an encrypted entry the check byte of its
        // encryption header is then the high byte of the time, as it was made.
        if (e.localFlags & kFlagDescriptor) {
            put(EncodeDescriptor(e));
        }
    }

    uint64_t centralStart = base + written;
    Bytes central;
    for (size_t index = 0; index < archive.entries.size(); ++index) {
        const ZipEntry& e = archive.entries[index];
        // Throws if any local header lies at 4 GiB or more from the start of the file.
        Bytes header = EncodeCentralHeader(e, Offset32(newLocalOffset[index]));
        central.insert(central.end(), header.begin(), header.end());
    }
    put(central);

    WrittenArchive result;
    // Counted within the written bytes, without base.
    result.endRecordOffset = written;
    ZipEndRecord end{};
    end.entriesOnDisk = end.totalEntries = uint16_t(archive.entries.size());
    end.centralSize = Offset32(central.size());
    end.centralOffset = Offset32(centralStart);
    put(EncodeEndRecord(end, archive.comment));
    // The result is discarded; this only checks that the archive's end still fits in 32 bits.
    Offset32(base + written);
    result.size = written;
    return result;
}

}  // namespace sfxbuild
