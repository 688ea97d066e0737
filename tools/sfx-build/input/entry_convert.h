// entry_convert.h -- entries of a .zip compressed with a method the program
// does not unpack (LZMA, bzip2, xz, Zstandard, PPMd), unpacked and
// compressed again with Deflate, so that such an archive is taken as well.
// The unpacking is a library's (libarchive); a builder made without it
// refuses these entries by name, as before.
#ifndef SFX_BUILD_ENTRY_CONVERT_H
#define SFX_BUILD_ENTRY_CONVERT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/zip_model.h"
#include "system/entry_unpack.h"

namespace sfxbuild {

// The input with the data of converted entries after its end: an entry
// converted points past the input's last byte, into its new data.
class ConvertedSource : public ByteSource {
public:
    explicit ConvertedSource(ByteSource& input) : input_(input), size_(input.Size()) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* buffer, size_t length) override;
    // Where data now lies in this source.
    uint64_t Add(Bytes data);

private:
    ByteSource& input_;
    uint64_t size_;
    struct Piece {
        uint64_t at;
        Bytes data;
    };
    std::vector<Piece> added_;
};

// A line of what was converted, for the person ("" when nothing was).
struct Conversion {
    size_t entries = 0;
    std::vector<std::string> methods;  // the methods met, by name, in the order met
};

// Every entry whose method the program does not unpack is unpacked, checked
// against its CRC and size, and compressed with Deflate at `level` (stored
// when that is not smaller); its data is added to source and the entry
// points there, its headers now saying Deflate (or stored).  BuildError
// naming the entry when it cannot be unpacked or does not match its CRC.
// The reader has refused encrypted ones already.
Conversion ConvertToDeflate(ZipArchive& archive, ConvertedSource& source, int level);

}  // namespace sfxbuild

#endif
