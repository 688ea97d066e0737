// zip_writer.h -- writes a checked archive in the one form the program walks.
//
// Local headers carry the real CRC and sizes (taken from the central
// directory), every entry with flag bit 3 is followed by the 16-byte data
// descriptor with its signature, entries lie back to back in the order of
// their local headers, and every offset (each central header's local-header
// offset, the central directory offset of the end record) counts from the
// start of the file the archive is placed into.
#ifndef SFX_BUILD_ZIP_WRITER_H
#define SFX_BUILD_ZIP_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "byte_io.h"
#include "zip_model.h"

namespace sfxbuild {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, size_t length) = 0;  // throws BuildError
};

class VectorSink : public ByteSink {
public:
    void Write(const void* data, size_t length) override;
    Bytes bytes;
};

// A file written front to back, with a way to patch bytes already written.
class FileSink : public ByteSink {
public:
    // Creates or truncates path.  shownAs: the name messages give, for a
    // scratch file that stands for the output (default: path itself).
    explicit FileSink(const std::string& path, const std::string& shownAs = "");
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void Write(const void* data, size_t length) override;
    void WriteAt(uint64_t offset, const void* data, size_t length);
    void Close();  // BuildError when the last bytes cannot be written

private:
    [[noreturn]] void Fail();
    std::string shown_;
    std::FILE* file_ = nullptr;
};

struct WrittenArchive {
    uint64_t size = 0;              // bytes written
    uint64_t endRecordOffset = 0;   // of the end record, within what was written
};

// The records one at a time, as WriteNormalisedZip writes them (the disk-set
// builder lays them out itself).  localOffset: of the local header, counted
// from the start of the file that holds it; disk: that file's disk, from 0.
Bytes EncodeLocalHeader(const ZipEntry& e);  // with its name and extra field
Bytes EncodeDescriptor(const ZipEntry& e);   // 16 bytes, with its signature
Bytes EncodeCentralHeader(const ZipEntry& e, uint32_t localOffset, uint16_t disk = 0);
// The end record with the comment after it (its length taken from comment).
Bytes EncodeEndRecord(const ZipEndRecord& record, const Bytes& comment);

// base: the file offset at which the first written byte will lie.
WrittenArchive WriteNormalisedZip(const ZipArchive& archive, ByteSource& source, uint64_t base, ByteSink& sink);

}  // namespace sfxbuild

#endif
