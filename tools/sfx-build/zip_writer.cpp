// zip_writer.cpp -- the normalised archive, written in one pass.
#include "zip_writer.h"
#include "zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace sfxbuild {

void VectorSink::Write(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
}

FileSink::FileSink(const std::string& path, const std::string& shownAs) : shown_(shownAs.empty() ? path : shownAs) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw BuildError("cannot create " + shown_ + ": " + std::strerror(errno));
}

FileSink::~FileSink() {
    if (file_) std::fclose(file_);
}

void FileSink::Write(const void* data, size_t length) {
    if (length && std::fwrite(data, 1, length, file_) != length) Fail();
}

void FileSink::WriteAt(uint64_t offset, const void* data, size_t length) {
    if (fseeko(file_, off_t(offset), SEEK_SET) != 0) Fail();
    Write(data, length);
    if (std::fflush(file_) != 0) Fail();
}

void FileSink::Close() {
    std::FILE* f = file_;
    file_ = nullptr;
    if (f && std::fclose(f) != 0) Fail();
}

void FileSink::Fail() { throw BuildError("cannot write " + shown_ + ": " + std::strerror(errno)); }

namespace {

constexpr size_t kCopyPiece = 1 << 20;

uint32_t Offset32(uint64_t offset) {
    if (offset > 0xFFFFFFFFull) throw BuildError("the self-extractor would be larger than 4 GiB, which Zip offsets cannot address");
    return uint32_t(offset);
}

}  // namespace

Bytes EncodeLocalHeader(const ZipEntry& e) {
    Bytes header;
    Append32(header, kLocalSignature);
    Append16(header, e.localVersionNeeded);
    Append16(header, e.localFlags);
    Append16(header, e.method);
    Append16(header, e.localModTime);
    Append16(header, e.localModDate);
    Append32(header, e.crc);
    Append32(header, e.compressedSize);
    Append32(header, e.uncompressedSize);
    Append16(header, uint32_t(e.name.size()));
    Append16(header, uint32_t(e.localExtra.size()));
    header.insert(header.end(), e.name.begin(), e.name.end());
    header.insert(header.end(), e.localExtra.begin(), e.localExtra.end());
    return header;
}

Bytes EncodeDescriptor(const ZipEntry& e) {
    Bytes descriptor;
    Append32(descriptor, kDescriptorSignature);
    Append32(descriptor, e.crc);
    Append32(descriptor, e.compressedSize);
    Append32(descriptor, e.uncompressedSize);
    return descriptor;
}

Bytes EncodeCentralHeader(const ZipEntry& e, uint32_t localOffset, uint16_t disk) {
    Bytes central;
    Append32(central, kCentralSignature);
    Append16(central, e.versionMadeBy);
    Append16(central, e.versionNeeded);
    Append16(central, e.flags);
    Append16(central, e.method);
    Append16(central, e.modTime);
    Append16(central, e.modDate);
    Append32(central, e.crc);
    Append32(central, e.compressedSize);
    Append32(central, e.uncompressedSize);
    Append16(central, uint32_t(e.name.size()));
    Append16(central, uint32_t(e.centralExtra.size()));
    Append16(central, uint32_t(e.comment.size()));
    Append16(central, disk);  // disk number start
    Append16(central, e.internalAttributes);
    Append32(central, e.externalAttributes);
    Append32(central, localOffset);
    central.insert(central.end(), e.name.begin(), e.name.end());
    central.insert(central.end(), e.centralExtra.begin(), e.centralExtra.end());
    central.insert(central.end(), e.comment.begin(), e.comment.end());
    return central;
}

WrittenArchive WriteNormalisedZip(const ZipArchive& archive, ByteSource& source, uint64_t base, ByteSink& sink) {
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
        newLocalOffset[index] = base + written;
        put(EncodeLocalHeader(e));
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
        Bytes header = EncodeCentralHeader(e, Offset32(newLocalOffset[index]));
        central.insert(central.end(), header.begin(), header.end());
    }
    put(central);

    WrittenArchive result;
    result.endRecordOffset = written;
    Bytes end;
    Append32(end, kEndSignature);
    Append16(end, 0);
    Append16(end, 0);
    Append16(end, uint32_t(archive.entries.size()));
    Append16(end, uint32_t(archive.entries.size()));
    Append32(end, Offset32(central.size()));
    Append32(end, Offset32(centralStart));
    Append16(end, uint32_t(archive.comment.size()));
    end.insert(end.end(), archive.comment.begin(), archive.comment.end());
    put(end);
    Offset32(base + written);
    result.size = written;
    return result;
}

}  // namespace sfxbuild
