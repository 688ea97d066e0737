// entry_convert.cpp -- the converted data's source, and the conversion
// itself around the unpacking (entry_unpack_*.cpp).
#include "input/entry_convert.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/entry_data.h"
#include "input/zip_reader.h"
#include "system/entry_unpack.h"

namespace sfxbuild {

// A read inside the original input goes to it. Any other read must lie wholly within one added
// piece, so a read that straddles the input's end and the first piece returns false.
bool ConvertedSource::Read(uint64_t offset, void* buffer, size_t length) {
    // Written as a subtraction, not as offset + length, so that a huge length cannot wrap around
    // and pass the check.
    if (offset > size_ || length > size_ - offset) return false;
    uint64_t inputSize = input_.Size();
    if (offset + length <= inputSize) return input_.Read(offset, buffer, length);
    // Converted data is read an entry at a time: a read never spans two pieces.
    for (const Piece& p : added_)
        if (offset >= p.at && offset + length <= p.at + p.data.size()) {
            if (length) std::memcpy(buffer, p.data.data() + (offset - p.at), length);
            return true;
        }
    return false;
}

// New data always goes at the current end. For example, with a 1000-byte input, adding 300 bytes
// returns 1000 and the size becomes 1300; the next Add returns 1300.
uint64_t ConvertedSource::Add(Bytes data) {
    uint64_t at = size_;
    size_ += data.size();
    added_.push_back({at, std::move(data)});
    return at;
}

Conversion ConvertToDeflate(ZipArchive& archive, ConvertedSource& source, int level) {
    Conversion done;
    for (ZipEntry& e : archive.entries) {
        ZipCentralHeader& c = e.central;
        // Entries whose method is already unpacked by the program are left untouched; only the
        // others are converted.
        if (MethodSupported(c.method)) continue;
        std::string method = MethodText(c.method);
        Bytes packed(c.compressedSize);
        if (!source.Read(e.dataOffset, packed.data(), packed.size()))
            throw BuildError(QuoteEntry(e.name) + ": its data cannot be read");
        Bytes data;
        std::string problem;
        if (!UnpackOtherMethod(c, packed, data, problem))
            throw BuildError(QuoteEntry(e.name) + ": " + method + " cannot be converted to Deflate (" + problem +
                             "): zip it again with Deflate");
        // crc32(0L, Z_NULL, 0) gives zlib's starting value, and crc32_z takes a size_t length, so
        // large data is not cut to uInt.
        uint32_t crc = uint32_t(crc32_z(crc32(0L, Z_NULL, 0), data.data(), data.size()));
        if (data.size() != c.uncompressedSize || crc != c.crc32)
            throw BuildError(QuoteEntry(e.name) + ": data is damaged (" + method + " unpacks to " +
                             std::to_string(data.size()) + " bytes with another CRC than the archive states)");

        // One compressor per converted entry; the unique_ptr frees it at the end of the iteration,
        // and also when a BuildError is thrown.
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(level), libdeflate_free_compressor);
        if (!compressor) throw BuildError("not enough memory for the compressor");
        Bytes deflated(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
        // Empty data is never compressed: size stays 0, and the entry is stored.
        size_t size = data.empty() ? 0
                                   : libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                                                 deflated.data(), deflated.size());
        // libdeflate returns 0 when the output does not fit, so Deflate is kept only when it is
        // strictly smaller; otherwise the unpacked bytes are stored.
        if (size != 0 && size < data.size()) {
            deflated.resize(size);
            c.method = ZIP_METHOD_DEFLATE;
        } else {
            deflated = std::move(data);
            c.method = ZIP_METHOD_STORED;
        }
        c.compressedSize = uint32_t(deflated.size());
        // Bits 1 and 2 belong to the old method (LZMA's end marker, for one).
        c.flags &= uint16_t(~0x0006u);
        e.local.flags &= uint16_t(~0x0006u);
        c.versionNeeded = e.local.versionNeeded = ZIP_VERSION_20;
        // This runs after every central field above is set, so the local header receives the final
        // values.
        CopyCentralIntoLocal(e);
        // The entry's data now lies past the input's last byte, inside the piece just added.
        e.dataOffset = source.Add(std::move(deflated));
        ++done.entries;
        // The name is the text between '(' and ')'. For example, "x (LZMA)" gives "LZMA"; a text
        // without '(' is kept whole.
        std::string name = method.substr(method.find('(') == std::string::npos ? 0 : method.find('(') + 1);
        if (!name.empty() && name.back() == ')') name.pop_back();
        // Each method name is recorded once, in the order it was first met.
        if (std::find(done.methods.begin(), done.methods.end(), name) == done.methods.end())
            done.methods.push_back(name);
    }
    return done;
}

}  // namespace sfxbuild
