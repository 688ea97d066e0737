// zip_writer.cpp -- the normalised archive, written in one pass.
#include "archive/zip_writer.h"
#include "input/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "system/host_os.h"

namespace sfxbuild {

void VectorSink::Write(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
}

// Messages name shown_, which falls back to path when shownAs is empty.
FileSink::FileSink(const std::string& path, const std::string& shownAs) : shown_(shownAs.empty() ? path : shownAs) {
    file_ = HostOpenFile(path, "wb");
    if (!file_) throw BuildError("cannot create " + shown_ + ": " + std::strerror(errno));
}

FileSink::~FileSink() {
    if (file_) std::fclose(file_);
}

void FileSink::Write(const void* data, size_t length) {
    // A zero length skips fwrite; a short write throws with errno's text.
    if (length && std::fwrite(data, 1, length, file_) != length) Fail();
}

// Patches bytes already written; the flush hands them to the file before returning, so a failure
// surfaces here rather than at Close.
void FileSink::WriteAt(uint64_t offset, const void* data, size_t length) {
    if (!HostSeek(file_, offset)) Fail();
    Write(data, length);
    if (std::fflush(file_) != 0) Fail();
}

void FileSink::Close() {
    // file_ is cleared before fclose so the destructor does not close it a second time, even when
    // Fail throws.
    std::FILE* f = file_;
    file_ = nullptr;
    if (f && std::fclose(f) != 0) Fail();
}

void FileSink::Fail() { throw BuildError("cannot write " + shown_ + ": " + std::strerror(errno)); }

namespace {

constexpr size_t kCopyPiece = 1 << 20;
constexpr uint64_t kOffsetLimit = 0xFFFFFFFFull;  // what 32-bit offsets and sizes address

// The records with the name, extra field and comment after them; the
// lengths are taken from those fields.
Bytes EncodeLocalHeader(const ZipEntry& e) {
    ZipLocalHeader h = e.local;
    h.nameLength = uint16_t(e.name.size());
    h.extraLength = uint16_t(e.localExtra.size());
    Bytes header(ZIP_LOCAL_HEADER_SIZE);
    ZipEncodeLocalHeader(header.data(), &h);
    header.insert(header.end(), e.name.begin(), e.name.end());
    header.insert(header.end(), e.localExtra.begin(), e.localExtra.end());
    return header;
}

Bytes EncodeDescriptor(const ZipEntry& e) {
    ZipDataDescriptor d{e.local.crc32, e.local.compressedSize, e.local.uncompressedSize};
    Bytes descriptor(ZIP_DESCRIPTOR_SIZE);
    ZipEncodeDataDescriptor(descriptor.data(), &d);
    return descriptor;
}

Bytes EncodeCentralHeader(const ZipEntry& e, uint32_t localOffset, uint16_t disk) {
    ZipCentralHeader h = e.central;
    h.nameLength = uint16_t(e.name.size());
    h.extraLength = uint16_t(e.centralExtra.size());
    h.commentLength = uint16_t(e.comment.size());
    // Besides the lengths, the central header takes its disk and local-header offset from where
    // PutEntry put the local header, not from e.central.
    h.diskNumberStart = disk;
    h.localHeaderOffset = localOffset;
    Bytes central(ZIP_CENTRAL_HEADER_SIZE);
    ZipEncodeCentralHeader(central.data(), &h);
    central.insert(central.end(), e.name.begin(), e.name.end());
    central.insert(central.end(), e.centralExtra.begin(), e.centralExtra.end());
    central.insert(central.end(), e.comment.begin(), e.comment.end());
    return central;
}

Bytes EncodeEndRecord(const ZipEndRecord& record, const Bytes& comment) {
    ZipEndRecord r = record;
    r.commentLength = uint16_t(comment.size());
    Bytes end(ZIP_END_RECORD_SIZE + comment.size());
    ZipEncodeEndRecord(end.data(), &r);
    std::copy(comment.begin(), comment.end(), end.begin() + ZIP_END_RECORD_SIZE);
    return end;
}

}  // namespace

void StreamOut::Reserve(uint64_t length) {
    // Refuses before anything is written when the bytes would end past 0xFFFFFFFF: with base
    // 4294967040 and nothing written, a 300-byte record reaches 4294967340 and throws tooLarge_.
    if (base_ + written_ + length > kOffsetLimit) throw BuildError(tooLarge_);
}

RecordPlace StreamOut::PutRecord(const Bytes& record, const std::string&) {
    Reserve(record.size());
    // A stream is one file, so every place is disk 0, at an offset counted from the file's start.
    RecordPlace place{0, base_ + written_};
    sink_.Write(record.data(), record.size());
    written_ += record.size();
    return place;
}

void StreamOut::PutData(ByteSource& source, uint64_t at, uint64_t length, const std::string& what) {
    Reserve(length);
    Bytes piece;
    // Copied in pieces of at most 1 MiB, so 2.5 MiB goes as 1, 1 and 0.5 MiB and only one piece is
    // held at a time; written_ grows once the whole run is out.
    for (uint64_t done = 0; done < length;) {
        size_t n = size_t(std::min<uint64_t>(kCopyPiece, length - done));
        piece.resize(n);
        if (!source.Read(at + done, piece.data(), n)) throw BuildError(what + ": data cannot be read");
        sink_.Write(piece.data(), n);
        done += n;
    }
    written_ += length;
}

uint32_t ZipEmitter::Offset32(uint64_t offset) const {
    if (offset > kOffsetLimit) throw BuildError(out_.TooLarge());
    return uint32_t(offset);
}

void ZipEmitter::PutEntry(const ZipEntry& e, size_t centralIndex, ByteSource& source, uint64_t at) {
    std::string what = QuoteEntry(e.name);
    Bytes header = EncodeLocalHeader(e);
    uint64_t size = e.local.compressedSize;
    // An encrypted entry's first 12 bytes (fewer if its data is shorter) are read into the
    // local-header record: a record is put whole while data may be spread, so the encryption
    // header stays on the header's disk, and only the rest goes as data.
    uint64_t together = (e.local.flags & ZIP_FLAG_ENCRYPTED) ? std::min<uint64_t>(ZIP_ENCRYPTION_HEADER_SIZE, size) : 0;
    size_t headerEnd = header.size();
    header.resize(headerEnd + together);
    if (together && !source.Read(at, header.data() + headerEnd, size_t(together)))
        throw BuildError(what + ": data cannot be read");
    RecordPlace place = out_.PutRecord(header, what + "'s local header");
    out_.PutData(source, at + together, size - together, what);
    // The program skips exactly 16 bytes after data with flag bit 3, and
    // the bit stays set: for an encrypted entry the check byte of its
    // encryption header is then the high byte of the time, as it was made.
    if (e.local.flags & ZIP_FLAG_DATA_DESCRIPTOR) out_.PutRecord(EncodeDescriptor(e), what + "'s data descriptor");
    if (central_.size() <= centralIndex) central_.resize(centralIndex + 1);
    // The header is encoded now, while the local header's place is known; Offset32 throws when
    // that offset passes 32 bits.
    central_[centralIndex] = {EncodeCentralHeader(e, Offset32(place.offset), place.disk), what + "'s central header"};
}

RecordPlace ZipEmitter::Finish(const Bytes& comment) {
    // Other Zip tools read the central directory with each header's disk
    // and offset; the program reads past it to the end record, whose entry
    // count it compares with the entries it met.
    std::vector<uint16_t> disks;
    uint64_t centralSize = 0;
    ZipEndRecord end{};
    for (const Central& central : central_) {
        RecordPlace place = out_.PutRecord(central.header, central.what);
        // The end record names the disk and offset of the first central header only.
        if (disks.empty()) {
            end.centralDisk = place.disk;
            end.centralOffset = Offset32(place.offset);
        }
        disks.push_back(place.disk);
        centralSize += central.header.size();
    }
    // Encoded once only for its length, so Where can tell where the record will go before its
    // fields are filled in.
    Bytes record = EncodeEndRecord(end, comment);
    RecordPlace place = out_.Where(record.size());
    // With no entries the directory is empty and is said to start where the end record does.
    if (disks.empty()) {
        end.centralDisk = place.disk;
        end.centralOffset = Offset32(place.offset);
    }
    end.diskNumber = place.disk;
    // Counts the central headers on the end record's disk: headers on disks 0, 0 and 1 with the
    // end record on disk 1 give 1.
    end.entriesOnDisk = uint16_t(std::count(disks.begin(), disks.end(), place.disk));
    end.totalEntries = uint16_t(central_.size());
    end.centralSize = Offset32(centralSize);
    out_.PutRecord(EncodeEndRecord(end, comment), "the end record");
    return place;
}

std::vector<size_t> LocalHeaderOrder(const ZipArchive& archive) {
    std::vector<size_t> order(archive.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // stable_sort keeps index order for equal offsets; offsets 300, 0 and 120 give the order 1, 2,
    // 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return archive.entries[a].localOffset < archive.entries[b].localOffset;
    });
    return order;
}

uint64_t EmittedSize(const ZipArchive& archive) {
    uint64_t size = ZIP_END_RECORD_SIZE + archive.comment.size();
    for (const ZipEntry& e : archive.entries) {
        // compressedSize already includes an encrypted entry's 12-byte header, which PutEntry
        // takes from the data, so it is not counted twice.
        size += ZIP_LOCAL_HEADER_SIZE + e.name.size() + e.localExtra.size() + e.local.compressedSize;
        if (e.local.flags & ZIP_FLAG_DATA_DESCRIPTOR) size += ZIP_DESCRIPTOR_SIZE;
        size += ZIP_CENTRAL_HEADER_SIZE + e.name.size() + e.centralExtra.size() + e.comment.size();
    }
    return size;
}

RecordPlace EmitArchive(const ZipArchive& archive, ByteSource& source, RecordOut& out) {
    ZipEmitter emitter(out);
    for (size_t index : LocalHeaderOrder(archive)) {
        const ZipEntry& e = archive.entries[index];
        // index, not the position in order, is passed as centralIndex, so the central directory
        // keeps the input's order while the data goes in local-header order.
        emitter.PutEntry(e, index, source, e.dataOffset);
    }
    return emitter.Finish(archive.comment);
}

WrittenArchive WriteNormalisedZip(const ZipArchive& archive, ByteSource& source, uint64_t base, ByteSink& sink) {
    StreamOut out(sink, base, "the self-extractor would be larger than 4 GiB, which Zip offsets cannot address");
    RecordPlace end = EmitArchive(archive, source, out);
    WrittenArchive result;
    result.size = out.written();
    // StreamOut places count from base, so base is taken off to give the offset within the bytes
    // written.
    result.endRecordOffset = end.offset - base;
    return result;
}

}  // namespace sfxbuild
