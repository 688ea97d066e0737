// entry_data.cpp -- stored and Deflate data, read in pieces.
#include "common/entry_data.h"

#include <zlib.h>

#include <algorithm>

#include "common/zip_model.h"

namespace sfxbuild {

namespace {

// Each read and each inflate output step works in 64 KiB.
constexpr size_t kPiece = 64u << 10;

// Buffers kept for the next entry: a check of thousands of small entries
// would otherwise have the heap grown and given back for each.
Bytes& Piece(int which) {
    // Piece 0 holds input and piece 1 holds inflated output. They are thread_local, so each thread
    // has its own pair, but every unpack on one thread reuses the same two buffers.
    static thread_local Bytes pieces[2] = {Bytes(kPiece), Bytes(kPiece)};
    return pieces[which];
}

// The CRC runs over the bytes as they are read. result.size is set only after all length bytes
// were read; a failed read returns false at once.
bool CopyStored(ByteSource& source, uint64_t at, uint64_t length, Unpacked& result) {
    Bytes& in = Piece(0);
    for (uint64_t done = 0; done < length;) {
        size_t n = size_t(std::min<uint64_t>(kPiece, length - done));
        if (!source.Read(at + done, in.data(), n)) return false;
        result.crc = uint32_t(crc32_z(result.crc, in.data(), n));
        done += n;
    }
    result.size = length;
    return true;
}

// Negative window bits mean raw Deflate with no zlib header, as Zip stores it.
bool Inflate(ByteSource& source, uint64_t at, uint64_t length, uint64_t limit, Unpacked& result) {
    Bytes &in = Piece(0), &out = Piece(1);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    int status = Z_OK;
    uint64_t done = 0;
    while (status != Z_STREAM_END) {
        // New input is fed only when the previous piece is used up. If every byte was fed and the
        // stream has still not ended, the loop exits and the call answers false.
        if (z.avail_in == 0) {
            if (done == length) break;
            size_t n = size_t(std::min<uint64_t>(kPiece, length - done));
            if (!source.Read(at + done, in.data(), n)) break;
            done += n;
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        // Any other status, such as damaged data, stops the loop; status then is not Z_STREAM_END,
        // so the call answers false.
        if (status != Z_OK && status != Z_STREAM_END) break;
        size_t produced = out.size() - z.avail_out;
        result.crc = uint32_t(crc32_z(result.crc, out.data(), produced));
        result.size += produced;
        // A few kilobytes can claim gigabytes: past the limit the size
        // already tells, and unpacking on would only take time.
        if (result.size > limit) {
            // Answers true with a size already above limit. With limit 1000, the first 64 KiB of
            // output returns true with size 65536, which the caller compares with the stated size.
            inflateEnd(&z);
            return true;
        }
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

}  // namespace

bool MethodSupported(uint16_t method) { return method == ZIP_METHOD_STORED || method == ZIP_METHOD_DEFLATE; }

// Method 14 gives "compression method 14 (LZMA)"; a method not in the table, such as 7, gives just
// "compression method 7".
std::string MethodText(uint16_t method) {
    static const struct {
        uint16_t method;
        const char* name;
    } names[] = {{9, "Deflate64"}, {12, "bzip2"}, {14, "LZMA"}, {93, "Zstandard"}, {95, "xz"}, {98, "PPMd"}};
    std::string text = "compression method " + std::to_string(method);
    for (const auto& n : names)
        if (n.method == method) text += std::string(" (") + n.name + ")";
    return text;
}

bool UnpackEntryData(ByteSource& source, uint64_t at, uint64_t length, uint16_t method, Unpacked& result,
                     uint64_t limit) {
    // The result is reset and the CRC seeded with zlib's initial value, so a caller's earlier
    // Unpacked never leaks in.
    result = Unpacked{};
    result.crc = uint32_t(crc32(0L, Z_NULL, 0));
    switch (method) {
        case ZIP_METHOD_STORED:
            return CopyStored(source, at, length, result);
        case ZIP_METHOD_DEFLATE:
            return Inflate(source, at, length, limit, result);
        // Every other method answers false without reading any data.
        default:
            return false;
    }
}

}  // namespace sfxbuild
