// byte_io.h -- little-endian fields, the one error type of the builder, and
// the two kinds of input it reads from (a file, or bytes in memory).
#ifndef SFX_BUILD_BYTE_IO_H
#define SFX_BUILD_BYTE_IO_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/le_bytes.h"

namespace sfxbuild {

using Bytes = std::vector<uint8_t>;

// Every refusal of the builder: one line of text, shown as it is.
class BuildError : public std::runtime_error {
public:
    explicit BuildError(const std::string& what) : std::runtime_error(what) {}
};

inline uint16_t Get16(const uint8_t* p) { return LeGet16(p); }
inline uint32_t Get32(const uint8_t* p) { return LeGet32(p); }
inline void Put16(uint8_t* p, uint32_t v) { LePut16(p, v); }
inline void Put32(uint8_t* p, uint32_t v) { LePut32(p, v); }
inline void Append16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Append32(Bytes& out, uint32_t v) {
    Append16(out, v & 0xFFFF);
    Append16(out, v >> 16);
}

// Random-access input.  Read answers false, never throws, when the range is
// not wholly inside the input, so a reader can turn it into its own message.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    virtual bool Read(uint64_t offset, void* buffer, size_t length) = 0;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit MemorySource(const Bytes& bytes) : data_(bytes.data()), size_(bytes.size()) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* buffer, size_t length) override;

private:
    const uint8_t* data_;
    size_t size_;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path);  // throws BuildError when it cannot open
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* buffer, size_t length) override;

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t next_ = UINT64_MAX;  // where the stream stands after the last whole read
};

// Whole file into memory, or BuildError naming the file.
Bytes ReadWholeFile(const std::string& path);

// "1 entry", "2 entries": a count for messages.
inline std::string CountOf(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace sfxbuild

#endif
