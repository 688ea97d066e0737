// byte_io.cpp -- the builder's two input sources.
#include "byte_io.h"

#include <cerrno>
#include <cstring>

namespace sfxbuild {

bool MemorySource::Read(uint64_t offset, void* buffer, size_t length) {
    // offset is checked first so size_ - offset cannot wrap; a zero-length read at offset size_
    // succeeds.
    if (offset > size_ || length > size_ - offset) return false;
    if (length) std::memcpy(buffer, data_ + offset, length);
    return true;
}

FileSource::FileSource(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw BuildError("cannot open " + path + ": " + std::strerror(errno));
    if (fseeko(file_, 0, SEEK_END) != 0) {
        std::fclose(file_);
        throw BuildError("cannot read " + path);
    }
    // The size comes from the end position; the file is left there, and every Read seeks before
    // reading.
    size_ = uint64_t(ftello(file_));
}

FileSource::~FileSource() {
    if (file_) std::fclose(file_);
}

bool FileSource::Read(uint64_t offset, void* buffer, size_t length) {
    if (offset > size_ || length > size_ - offset) return false;
    if (fseeko(file_, off_t(offset), SEEK_SET) != 0) return false;
    // Anything less than length bytes counts as failure.
    return std::fread(buffer, 1, length, file_) == length;
}

Bytes ReadWholeFile(const std::string& path) {
    FileSource source(path);
    Bytes bytes(size_t(source.Size()));
    // The whole file is held in memory; an empty file gives empty Bytes.
    if (!source.Read(0, bytes.data(), bytes.size())) throw BuildError("cannot read " + path);
    return bytes;
}

}  // namespace sfxbuild
