// folder_zip.cpp -- a folder, walked in name order, into one Zip archive.
#include "folder_zip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "host_os.h"
#include "sfx_check.h"
#include "zip_encrypt.h"
#include "zip_model.h"
#include "zip_reader.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

constexpr size_t kMaxEntries = 0xFFFE;           // 0xFFFF would mean ZIP64
constexpr uint64_t kBytesInFlight = 256u << 20;  // files read ahead for the compressing threads

struct Pending {
    std::string name;   // in the code page, with '/' separators, folders ending in '/'
    std::string shown;  // as named here, from the top
    fs::path path;
    bool folder;
    uint64_t size;  // of a file, when it was listed
};

// The walk of the input folder.  Links are resolved to where they finally
// lead; the folders being walked are kept by that real path, so that a link
// back to one of them (which would never end) is caught.
struct Walk {
    fs::path root;  // the input folder's real path
    bool followLinks;
    const std::function<bool(const std::string&, bool)>& exclude;
    NameConverter& names;
    std::vector<Pending>& out;
    std::vector<fs::path> open;          // real paths of the folders being walked, outermost first
    const std::set<fs::path>& leaveOut;  // real paths
    std::vector<std::string>& leftOut;
    std::vector<std::string>& selfExtractors;
};

bool IsSelfExtractorFile(const fs::path& path) {
    try {
        FileSource file(HostPathText(path));
        return IsFinishedSelfExtractor(file);
    } catch (const BuildError&) {
        return false;  // one that cannot be read is refused when it is packed, by name
    }
}

bool Inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

std::string EntryComponent(Walk& walk, const fs::path& path) {
    std::string converted, problem;
    if (!walk.names.Convert(HostPathText(path.filename()), converted, problem)) {
        std::string hint = problem.find("code page") != std::string::npos ? " (--codepage chooses another)" : "";
        throw BuildError(HostPathText(path) + ": the name " + problem + hint);
    }
    return converted;
}

void Collect(Walk& walk, const fs::path& folder, const std::string& prefix, const std::string& shownPrefix) {
    std::vector<std::pair<std::string, fs::path>> children;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        children.emplace_back(HostPathText(it->path().filename()), it->path());
    if (error) throw BuildError("cannot read the folder " + HostPathText(folder) + ": " + error.message());
    std::sort(children.begin(), children.end());
    for (const auto& [fileName, path] : children) {
        std::string shown = shownPrefix + fileName;
        // Left out whatever it is: nothing more of it is read.
        if (walk.exclude && walk.exclude(shown, false) && walk.exclude(shown, true)) continue;
        fs::file_status status = HostSymlinkStatus(path, error);
        if (error) throw BuildError("cannot read " + HostPathText(path) + ": " + error.message());
        fs::path real = walk.open.back() / path.filename();
        if (walk.leaveOut.count(real)) {
            walk.leftOut.push_back(HostPathText(path));
            continue;
        }
        if (fs::is_symlink(status)) {
            fs::path target = HostReadLink(path, error);
            real = HostCanonical(path, error);
            if (error)
                throw BuildError(HostPathText(path) + " is a symbolic link to " + HostPathText(target) +
                                 ", which leads nowhere (" + error.message() + ")");
            if (!Inside(real, walk.root) && !walk.followLinks)
                throw BuildError(HostPathText(path) + " is a symbolic link to " + HostPathText(real) +
                                 ", outside the input folder (--follow-links takes it as it is)");
            status = HostStatus(real, error);
            if (error) throw BuildError("cannot read " + HostPathText(real) + ": " + error.message());
        }
        if (walk.exclude && walk.exclude(shown, fs::is_directory(status))) continue;
        std::string name = prefix + EntryComponent(walk, path);
        if (fs::is_directory(status)) {
            if (std::find(walk.open.begin(), walk.open.end(), real) != walk.open.end())
                throw BuildError(HostPathText(path) + " is a symbolic link to " + HostPathText(real) +
                                 ", a folder that holds the link: it would never end");
            walk.out.push_back({name + "/", shown, path, true, 0});
            walk.open.push_back(real);
            Collect(walk, path, name + "/", shown + "/");
            walk.open.pop_back();
        } else if (fs::is_regular_file(status)) {
            if (IsSelfExtractorFile(path)) {
                walk.selfExtractors.push_back(HostPathText(path));
                continue;
            }
            uint64_t size = fs::file_size(path, error);
            walk.out.push_back({name, shown, path, false, error ? 0 : size});
        } else {
            // A device or a pipe never ends: neither is zipped.
            throw BuildError(HostPathText(path) + " is not a plain file, folder or link");
        }
        if (walk.out.size() > kMaxEntries) throw BuildError("the folder holds more than 65534 files and folders");
    }
}

// One file read, checked and compressed (or kept as it is when that is not
// smaller); runs on a thread of its own.
struct Packed {
    Bytes stored;
    uint32_t crc = 0, size = 0;
    uint16_t method = ZIP_METHOD_STORED;
};

Packed PackFile(const fs::path& path, int level) {
    Packed result;
    Bytes data = ReadWholeFile(HostPathText(path));
    if (data.size() > 0xFFFFFFF0ull) throw BuildError(HostPathText(path) + " is larger than 4 GiB");
    result.size = uint32_t(data.size());
    result.crc = uint32_t(crc32_z(crc32(0L, Z_NULL, 0), data.data(), data.size()));
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!compressor) throw BuildError("not enough memory for the compressor");
    Bytes packed(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    size_t packedSize = data.empty() ? 0
                                     : libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                                                   packed.data(), packed.size());
    if (packedSize != 0 && packedSize < data.size()) {
        packed.resize(packedSize);
        result.method = ZIP_METHOD_DEFLATE;
        result.stored = std::move(packed);
    } else {
        result.stored = std::move(data);
    }
    return result;
}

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

namespace {

std::vector<Pending> CollectFolder(const std::string& folder, const FolderZipOptions& options,
                                   std::vector<std::string>& leftOut, std::vector<std::string>& selfExtractors) {
    std::error_code error;
    if (!fs::is_directory(HostPath(folder), error)) throw BuildError(folder + " is not a folder");
    fs::path root = HostCanonical(HostPath(folder), error);
    if (error) throw BuildError("cannot read the folder " + folder + ": " + error.message());
    NameConverter names(options.codePage);
    std::vector<Pending> pending;
    std::set<fs::path> leaveOut;
    for (const std::string& path : options.leaveOut) leaveOut.insert(fs::weakly_canonical(HostPath(path), error));
    Walk walk{root, options.followLinks, options.exclude, names, pending, {root}, leaveOut, leftOut, selfExtractors};
    Collect(walk, HostPath(folder), "", "");
    for (const Pending& p : pending) {
        std::string problem = CheckEntryName(p.name, options.codePage);
        if (!problem.empty()) throw BuildError(QuoteEntry(p.name) + ": " + problem);
    }
    return pending;
}

}  // namespace

std::vector<FolderItem> ListFolder(const std::string& folder, const FolderZipOptions& options,
                                   std::vector<std::string>* selfExtractors) {
    std::vector<FolderItem> items;
    std::vector<std::string> leftOut, found;
    for (const Pending& p : CollectFolder(folder, options, leftOut, found))
        items.push_back({p.name, p.shown, p.folder, p.size});
    if (selfExtractors) *selfExtractors = found;
    return items;
}

FolderZipResult ZipFolder(const std::string& folder, const FolderZipOptions& options, ByteSink& sink) {
    if (options.level < 1 || options.level > 12) throw BuildError("the compression level goes from 1 to 12");
    FolderZipResult result;
    std::vector<Pending> pending = CollectFolder(folder, options, result.leftOut, result.selfExtractors);

    // The program counts what it unpacks in 32 bits; the sizes are known
    // now, before any file is compressed.
    uint64_t total = 0;
    for (const Pending& p : pending) total += p.size;
    if (total > 0xFFFFFFFFull)
        throw BuildError("the folder holds " + std::to_string(total) +
                         " bytes of files, more than the 4294967295 (4 GiB) the program can count");

    ZipProgress progress;
    for (const Pending& p : pending) {
        if (p.folder) continue;
        ++progress.filesTotal;
        progress.bytesTotal += p.size;
    }
    if (options.progress) options.progress(progress);

    // Files are compressed ahead on every core, a few at a time and within
    // a bound on the bytes held, and written strictly in order, so the
    // archive is the same whatever the timing.
    const std::string& password = options.password;
    std::vector<std::future<Packed>> packing(pending.size());
    size_t nextToPack = 0, inFlight = 0;
    uint64_t bytesInFlight = 0;
    const size_t workers = std::max(1u, std::thread::hardware_concurrency());
    auto packAhead = [&]() {
        for (; nextToPack < pending.size(); ++nextToPack) {
            const Pending& next = pending[nextToPack];
            if (next.folder) continue;
            if (inFlight >= workers || (inFlight > 0 && bytesInFlight + next.size > kBytesInFlight)) break;
            packing[nextToPack] = std::async(std::launch::async, PackFile, next.path, options.level);
            ++inFlight;
            bytesInFlight += next.size;
        }
    };

    StreamOut out(sink, 0, "the folder gives an archive larger than 4 GiB");
    ZipEmitter emitter(out);
    for (size_t index = 0; index < pending.size(); ++index) {
        const Pending& p = pending[index];
        ZipEntry e;
        ZipCentralHeader& c = e.central;
        e.name = p.name;
        std::string problem = CheckEntryName(e.name, options.codePage);
        if (!problem.empty()) throw BuildError(QuoteEntry(e.name) + ": " + problem);
        long long modified = 0;
        if (!HostModificationTime(p.path, modified)) throw BuildError("cannot read " + HostPathText(p.path));
        UnixTimeToDos(modified, c.modTime, c.modDate);
        Bytes stored;
        if (p.folder) {
            c.externalAttributes = ZIP_DOS_DIRECTORY;
        } else {
            c.externalAttributes = ZIP_DOS_ARCHIVE;
            packAhead();
            Packed packed = packing[index].get();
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
            ++progress.filesDone;
            progress.bytesDone += c.uncompressedSize;
            // A file that grew since it was listed must not take the count past its end.
            progress.bytesTotal = std::max(progress.bytesTotal, progress.bytesDone);
        }
        // Other Zip tools show a name that is not plain ASCII from this.
        std::string utf8 = p.folder ? p.shown + "/" : p.shown;
        if (p.name != utf8) e.centralExtra = e.localExtra = UnicodePathField(p.name, utf8);
        CopyCentralIntoLocal(e);
        e.local.flags = c.flags;
        e.local.modTime = c.modTime;
        e.local.modDate = c.modDate;
        MemorySource data(stored);
        emitter.PutEntry(e, index, data, 0);
        if (options.progress && !p.folder) options.progress(progress);
    }
    emitter.Finish(Bytes());
    return result;
}

}  // namespace sfxbuild
