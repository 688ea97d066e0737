// folder_zip.cpp -- a folder, walked in name order (input/folder_walk.h), into
// one Zip archive.
#include "archive/folder_zip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "archive/zip_encrypt.h"
#include "archive/zip_writer.h"
#include "common/zip_model.h"
#include "input/zip_reader.h"
#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

constexpr uint64_t kBytesInFlight = 256u << 20;  // files read ahead for the compressing threads
// Files handed to the threads ahead of the one being written, per thread.
// Output goes strictly in order, so while a large file is still being
// compressed the other threads go on with the files after it; with only a
// few ahead they soon ran out and waited (--jobs 2 gave 1.51x --jobs 1 on
// the bench's folder, now 1.74x).  The bytes held stay within
// kBytesInFlight whatever the count.
constexpr size_t kFilesAheadPerThread = 32;

// One file read, checked and compressed (or kept as it is when that is not
// smaller).
struct Packed {
    Bytes stored;
    uint32_t crc = 0, size = 0;
    uint16_t method = ZIP_METHOD_STORED;
};

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

Packed PackFile(const fs::path& path, libdeflate_compressor* compressor) {
    Packed result;
    Bytes data = ReadWholeFile(HostPathText(path));
    if (data.size() > 0xFFFFFFF0ull) throw BuildError(HostPathText(path) + " is larger than 4 GiB");
    result.size = uint32_t(data.size());
    result.crc = uint32_t(crc32_z(crc32(0L, Z_NULL, 0), data.data(), data.size()));
    Bytes packed(libdeflate_deflate_compress_bound(compressor, data.size()));
    size_t packedSize =
        data.empty() ? 0 : libdeflate_deflate_compress(compressor, data.data(), data.size(), packed.data(), packed.size());
    if (packedSize != 0 && packedSize < data.size()) {
        packed.resize(packedSize);
        result.method = ZIP_METHOD_DEFLATE;
        result.stored = std::move(packed);
    } else {
        result.stored = std::move(data);
    }
    return result;
}

// A file larger than FolderZipOptions::wholeFileLimit, compressed as one
// stream on the writing thread into an unnamed scratch file (gone when
// closed), a piece at a time: the memory it takes does not grow with it.
struct Streamed {
    uint32_t crc = 0, size = 0;
    uint64_t packedSize = 0;
    uint16_t method = ZIP_METHOD_STORED;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> packed{nullptr, std::fclose};
};

constexpr size_t kStreamPiece = 1 << 20;

Streamed StreamFile(const fs::path& path, int level) {
    Streamed result;
    std::string shown = HostPathText(path);
    FileSource in(shown);
    uint64_t size = in.Size();
    if (size > 0xFFFFFFF0ull) throw BuildError(shown + " is larger than 4 GiB");
    result.packed.reset(std::tmpfile());
    if (!result.packed) throw BuildError(std::string("cannot create a scratch file: ") + std::strerror(errno));
    z_stream z{};
    if (deflateInit2(&z, std::min(level, 9), Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw BuildError("not enough memory for the compressor");
    std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&z, deflateEnd);
    Bytes piece(kStreamPiece), out(kStreamPiece);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t done = 0;;) {
        size_t n = size_t(std::min<uint64_t>(kStreamPiece, size - done));
        if (n && !in.Read(done, piece.data(), n)) throw BuildError("cannot read " + shown);
        crc = crc32_z(crc, piece.data(), n);
        done += n;
        bool last = done == size;
        z.next_in = piece.data();
        z.avail_in = uInt(n);
        int status;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) throw BuildError("the compressor failed on " + shown);
            size_t got = out.size() - z.avail_out;
            if (got && std::fwrite(out.data(), 1, got, result.packed.get()) != got)
                throw BuildError(std::string("cannot write a scratch file: ") + std::strerror(errno));
            result.packedSize += got;
        } while (last ? status != Z_STREAM_END : z.avail_out == 0);
        if (last) break;
    }
    if (std::fflush(result.packed.get()) != 0)
        throw BuildError(std::string("cannot write a scratch file: ") + std::strerror(errno));
    result.size = uint32_t(size);
    result.crc = uint32_t(crc);
    if (result.packedSize < size) result.method = ZIP_METHOD_DEFLATE;
    return result;
}

// The scratch file of a streamed file, read back.
class ScratchSource : public ByteSource {
public:
    ScratchSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* buffer, size_t length) override {
        return offset <= size_ && length <= size_ - offset && HostSeek(file_, offset) &&
               std::fread(buffer, 1, length, file_) == length;
    }

private:
    std::FILE* file_;
    uint64_t size_;
};

// Threads that compress the files given to them, each with a compressor of
// its own, and hand each result back by its ticket.  What a file gives does
// not depend on the thread that packed it, so neither does the archive.
class Packer {
public:
    Packer(unsigned workers, int level) : level_(level) {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~Packer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();  // after a failure, what is not begun is not wanted
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    void Add(size_t ticket, const fs::path& path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[ticket].path = path;
            queue_.push_back(ticket);
        }
        wake_.notify_one();
    }

    // Waits for the file of ticket; a failure to read or pack it is thrown here.
    Packed Take(size_t ticket) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return slots_[ticket].ready; });
        Slot slot = std::move(slots_[ticket]);
        slots_.erase(ticket);
        if (slot.error) std::rethrow_exception(slot.error);
        return std::move(slot.packed);
    }

private:
    struct Slot {
        fs::path path;
        bool ready = false;
        Packed packed;
        std::exception_ptr error;
    };

    void Work() {
        Compressor compressor(libdeflate_alloc_compressor(level_), libdeflate_free_compressor);
        for (;;) {
            size_t ticket;
            fs::path path;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                ticket = queue_.front();
                queue_.pop_front();
                path = slots_[ticket].path;
            }
            Packed packed;
            std::exception_ptr error;
            try {
                if (!compressor) throw BuildError("not enough memory for the compressor");
                packed = PackFile(path, compressor.get());
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                Slot& slot = slots_[ticket];
                slot.packed = std::move(packed);
                slot.error = error;
                slot.ready = true;
            }
            done_.notify_all();
        }
    }

    int level_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<size_t> queue_;
    std::map<size_t, Slot> slots_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // last: started once the rest is in place
};

}  // namespace

void UnixTimeToDos(long long unixTime, uint16_t& dosTime, uint16_t& dosDate) {
    std::tm local{};
    if (!HostLocalTime(unixTime, local) || local.tm_year < 80) {
        dosTime = 0;
        dosDate = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    if (local.tm_year > 207) {
        dosTime = (23 << 11) | (59 << 5) | 29;
        dosDate = uint16_t((127 << 9) | (12 << 5) | 31);
        return;
    }
    dosTime = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    dosDate = uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

FolderZipResult ZipFolder(const std::string& folder, const FolderZipOptions& options, ByteSink& sink) {
    if (options.level < 1 || options.level > 12) throw BuildError("the compression level goes from 1 to 12");
    if (options.jobs > kMaxJobs) throw BuildError("at most " + std::to_string(kMaxJobs) + " compressing threads");
    FolderZipResult result;
    std::vector<FolderItem> pending = WalkFolder(folder, options, result.leftOut, result.selfExtractors);

    // The program counts what it unpacks in 32 bits; the sizes are known
    // now, before any file is compressed.
    uint64_t total = 0;
    for (const FolderItem& p : pending) total += p.size;
    if (total > 0xFFFFFFFFull)
        throw BuildError("the folder holds " + std::to_string(total) +
                         " bytes of files, more than the 4294967295 (4 GiB) the program can count");

    ZipProgress progress;
    for (const FolderItem& p : pending) {
        if (p.folder) continue;
        ++progress.filesTotal;
        progress.bytesTotal += p.size;
    }
    if (options.progress) options.progress(progress);

    // Files are compressed ahead on every core, a few at a time and within
    // a bound on the bytes held, and written strictly in order, so the
    // archive is the same whatever the timing.
    const std::string& password = options.password;
    const unsigned workers = options.jobs ? options.jobs : DefaultJobs();
    Packer packer(workers, options.level);
    size_t nextToPack = 0, inFlight = 0;
    uint64_t bytesInFlight = 0;
    auto packAhead = [&]() {
        for (; nextToPack < pending.size(); ++nextToPack) {
            const FolderItem& next = pending[nextToPack];
            if (next.folder || next.size > options.wholeFileLimit) continue;  // streamed when written
            if (inFlight >= kFilesAheadPerThread * size_t(workers) || (inFlight > 0 && bytesInFlight + next.size > kBytesInFlight)) break;
            packer.Add(nextToPack, next.source);
            ++inFlight;
            bytesInFlight += next.size;
        }
    };

    StreamOut out(sink, 0, "the folder gives an archive larger than 4 GiB");
    ZipEmitter emitter(out);
    auto FinishEntry = [](ZipEntry& e, const FolderItem& p) {
        // Other Zip tools show a name that is not plain ASCII from this.
        std::string utf8 = p.folder ? p.path + "/" : p.path;
        if (p.name != utf8) e.centralExtra = e.localExtra = UnicodePathField(p.name, utf8);
        CopyCentralIntoLocal(e);
        e.local.flags = e.central.flags;
        e.local.modTime = e.central.modTime;
        e.local.modDate = e.central.modDate;
    };
    auto CountFile = [&](uint32_t size) {
        ++progress.filesDone;
        progress.bytesDone += size;
        // A file that grew since it was listed must not take the count past its end.
        progress.bytesTotal = std::max(progress.bytesTotal, progress.bytesDone);
        if (options.progress) options.progress(progress);
    };
    for (size_t index = 0; index < pending.size(); ++index) {
        const FolderItem& p = pending[index];
        ZipEntry e;
        ZipCentralHeader& c = e.central;
        e.name = p.name;
        std::string problem = CheckEntryName(e.name, options.codePage);
        if (!problem.empty()) throw BuildError(QuoteEntry(e.name) + ": " + problem);
        long long modified = 0;
        if (!HostModificationTime(p.source, modified)) throw BuildError("cannot read " + HostPathText(p.source));
        UnixTimeToDos(modified, c.modTime, c.modDate);
        Bytes stored;
        if (p.folder) {
            c.externalAttributes = ZIP_DOS_DIRECTORY;
        } else {
            c.externalAttributes = ZIP_DOS_ARCHIVE;
            packAhead();
            if (p.size > options.wholeFileLimit) {
                Streamed streamed = StreamFile(p.source, options.level);
                c.uncompressedSize = streamed.size;
                c.crc32 = streamed.crc;
                c.method = streamed.method;
                std::unique_ptr<ByteSource> data;
                if (streamed.method == ZIP_METHOD_DEFLATE) {
                    data.reset(new ScratchSource(streamed.packed.get(), streamed.packedSize));
                } else {
                    data.reset(new FileSource(HostPathText(p.source)));
                    if (data->Size() != streamed.size)
                        throw BuildError(HostPathText(p.source) + " changed while it was zipped");
                }
                std::unique_ptr<ByteSource> encrypted;
                if (!password.empty()) {
                    encrypted.reset(new EncryptingSource(*data, password, e.name, c.crc32));
                    c.flags |= ZIP_FLAG_ENCRYPTED;
                }
                ByteSource& source = encrypted ? *encrypted : *data;
                if (source.Size() > 0xFFFFFFFFull) throw BuildError(out.TooLarge());
                c.compressedSize = uint32_t(source.Size());
                FinishEntry(e, p);
                emitter.PutEntry(e, index, source, 0);
                CountFile(c.uncompressedSize);
                continue;
            }
            Packed packed = packer.Take(index);
            --inFlight;
            bytesInFlight -= std::min(bytesInFlight, p.size);
            c.uncompressedSize = packed.size;
            c.crc32 = packed.crc;
            c.method = packed.method;
            stored = std::move(packed.stored);
            if (!password.empty()) {
                stored = EncryptEntry(password, e.name, c.crc32, stored);
                c.flags |= ZIP_FLAG_ENCRYPTED;
            }
            c.compressedSize = uint32_t(stored.size());
        }
        FinishEntry(e, p);
        MemorySource data(stored);
        emitter.PutEntry(e, index, data, 0);
        if (!p.folder) CountFile(c.uncompressedSize);
    }
    emitter.Finish(Bytes());
    return result;
}

}  // namespace sfxbuild
