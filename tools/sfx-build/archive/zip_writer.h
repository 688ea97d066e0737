// zip_writer.h -- the one archive emitter: every archive the builder writes
// (the one-piece file, a zipped folder, the segments of a disk set) goes
// through it, in the one form the program walks.
//
// Local headers carry the real CRC and sizes, every entry with flag bit 3
// is followed by the 16-byte data descriptor with its signature, entries lie
// back to back in the order they are put, and every offset (each central
// header's local-header offset, the central directory offset of the end
// record) counts from the start of the file that holds the record.
#ifndef SFX_BUILD_ZIP_WRITER_H
#define SFX_BUILD_ZIP_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/zip_model.h"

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

// Where a record was put: its file (disk, from 0) and offset in that file.
struct RecordPlace {
    uint16_t disk = 0;
    uint64_t offset = 0;
};

// Where the emitter's bytes go.  A record (a local header with what must
// stay with it, a descriptor, a central header, the end record) is put
// whole; entry data may be spread.
class RecordOut {
public:
    virtual ~RecordOut() = default;
    virtual RecordPlace PutRecord(const Bytes& record, const std::string& what) = 0;
    virtual void PutData(ByteSource& source, uint64_t at, uint64_t length, const std::string& what) = 0;
    // Where a record of this length would be put next.
    virtual RecordPlace Where(uint64_t length) const = 0;
    // The refusal when an offset would pass what 32 bits address.
    virtual std::string TooLarge() const = 0;
};

// One file written front to back from base on (base: the file offset of its
// first byte); nothing is written past 4 GiB - 1.
class StreamOut : public RecordOut {
public:
    StreamOut(ByteSink& sink, uint64_t base, std::string tooLarge)
        : sink_(sink), base_(base), tooLarge_(std::move(tooLarge)) {}
    RecordPlace PutRecord(const Bytes& record, const std::string& what) override;
    void PutData(ByteSource& source, uint64_t at, uint64_t length, const std::string& what) override;
    RecordPlace Where(uint64_t) const override { return {0, base_ + written_}; }
    std::string TooLarge() const override { return tooLarge_; }
    uint64_t written() const { return written_; }

private:
    void Reserve(uint64_t length);
    ByteSink& sink_;
    uint64_t base_, written_ = 0;
    std::string tooLarge_;
};

class ZipEmitter {
public:
    explicit ZipEmitter(RecordOut& out) : out_(out) {}
    // The local header (with an encrypted entry's 12-byte encryption header,
    // which the program reads straight after it), the data from source at
    // `at`, and the descriptor under flag bit 3.  centralIndex: the entry's
    // place in the central directory.
    void PutEntry(const ZipEntry& e, size_t centralIndex, ByteSource& source, uint64_t at);
    // The central directory in centralIndex order, then the end record;
    // where the end record lies.
    RecordPlace Finish(const Bytes& comment);

private:
    uint32_t Offset32(uint64_t offset) const;
    struct Central {
        Bytes header;
        std::string what;
    };
    RecordOut& out_;
    std::vector<Central> central_;  // by centralIndex
};

// The indexes of an archive's entries in the order of their local headers
// in the input: the order the program meets them in.
std::vector<size_t> LocalHeaderOrder(const ZipArchive& archive);

// The bytes EmitArchive puts for archive in one piece.
uint64_t EmittedSize(const ZipArchive& archive);

// A read archive, every entry in its local-header order; where the end
// record lies.
RecordPlace EmitArchive(const ZipArchive& archive, ByteSource& source, RecordOut& out);

struct WrittenArchive {
    uint64_t size = 0;             // bytes written
    uint64_t endRecordOffset = 0;  // of the end record, within what was written
};

// The one-piece archive; base: the file offset at which its first byte lies.
WrittenArchive WriteNormalisedZip(const ZipArchive& archive, ByteSource& source, uint64_t base, ByteSink& sink);

}  // namespace sfxbuild

#endif
