// byte_io.cpp -- the builder's two input sources.
#include "common/byte_io.h"

#include <cerrno>
#include <cstring>

#include "system/host_os.h"

namespace sfxbuild {

bool MemorySource::Read(uint64_t offset, void* buffer, size_t length) {
    if (offset > size_ || length > size_ - offset) return false;
    if (length) std::memcpy(buffer, data_ + offset, length);
    return true;
}

FileSource::FileSource(const std::string& path) {
    file_ = HostOpenFile(path, "rb");
    if (!file_) throw BuildError("cannot open " + path + ": " + std::strerror(errno));
    if (!HostSeekEnd(file_, size_)) {
        std::string why = std::strerror(errno);
        std::fclose(file_);
        throw BuildError("cannot read " + path + ": " + why);
    }
}

FileSource::~FileSource() {
    if (file_) std::fclose(file_);
}

bool FileSource::Read(uint64_t offset, void* buffer, size_t length) {
    if (offset > size_ || length > size_ - offset) return false;
    // Read on from where the last read ended without a seek, which would
    // throw away what the stream holds in its buffer.
    if (offset != next_ && !HostSeek(file_, offset)) {
        next_ = UINT64_MAX;
        return false;
    }
    bool whole = std::fread(buffer, 1, length, file_) == length;
    next_ = whole ? offset + length : UINT64_MAX;
    return whole;
}

Bytes ReadWholeFile(const std::string& path) {
    FileSource source(path);
    Bytes bytes(size_t(source.Size()));
    if (!source.Read(0, bytes.data(), bytes.size())) throw BuildError("cannot read " + path);
    return bytes;
}

}  // namespace sfxbuild
