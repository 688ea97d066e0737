// folder_zip.cpp -- a folder, walked in name order, into one Zip archive.
#include "folder_zip.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "zip_encrypt.h"
#include "zip_model.h"
#include "zip_reader.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

constexpr int kBestLevel = 12;             // libdeflate's strongest
constexpr size_t kMaxEntries = 0xFFFE;      // 0xFFFF would mean ZIP64

struct Pending {
    std::string name;  // with '/' separators, folders ending in '/'
    fs::path path;
    bool folder;
};

void Collect(const fs::path& root, const std::string& prefix, std::vector<Pending>& out) {
    std::vector<std::pair<std::string, fs::path>> children;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        children.emplace_back(it->path().filename().string(), it->path());
    if (error) throw BuildError("cannot read the folder " + root.string() + ": " + error.message());
    std::sort(children.begin(), children.end());
    for (const auto& [name, path] : children) {
        fs::file_status status = fs::symlink_status(path, error);
        if (error) throw BuildError("cannot read " + path.string() + ": " + error.message());
        if (fs::is_directory(status)) {
            out.push_back({prefix + name + "/", path, true});
            Collect(path, prefix + name + "/", out);
        } else if (fs::is_regular_file(status)) {
            out.push_back({prefix + name, path, false});
        } else {
            // A link could lead anywhere, a device never ends: neither is zipped.
            throw BuildError(path.string() + " is not a plain file or folder (links are not followed)");
        }
    }
}

}  // namespace

void UnixTimeToDos(long long unixTime, uint16_t& dosTime, uint16_t& dosDate) {
    std::time_t t = std::time_t(unixTime);
    std::tm local{};
    if (!localtime_r(&t, &local) || local.tm_year < 80) {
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

void ZipFolder(const std::string& folder, const std::string& password, ByteSink& sink) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) throw BuildError(folder + " is not a folder");
    std::vector<Pending> pending;
    Collect(folder, "", pending);
    if (pending.size() > kMaxEntries) throw BuildError("the folder holds more than 65534 files and folders");

    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(kBestLevel), libdeflate_free_compressor);
    if (!compressor) throw BuildError("not enough memory for the compressor");

    Bytes central;
    uint64_t written = 0;
    for (const Pending& p : pending) {
        ZipEntry e;
        e.name = p.name;
        std::string problem = CheckEntryName(e.name);
        if (!problem.empty()) throw BuildError(QuoteEntry(e.name) + ": " + problem);
        struct stat info {};
        if (stat(p.path.c_str(), &info) != 0) throw BuildError("cannot read " + p.path.string());
        UnixTimeToDos(info.st_mtime, e.modTime, e.modDate);
        Bytes stored;
        if (p.folder) {
            e.externalAttributes = ZIP_DOS_DIRECTORY;
        } else {
            e.externalAttributes = ZIP_DOS_ARCHIVE;
            Bytes data = ReadWholeFile(p.path.string());
            if (data.size() > 0xFFFFFFF0ull) throw BuildError(p.path.string() + " is larger than 4 GiB");
            e.uncompressedSize = uint32_t(data.size());
            e.crc = uint32_t(crc32_z(crc32(0L, Z_NULL, 0), data.data(), data.size()));
            Bytes packed(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
            size_t packedSize = data.empty() ? 0
                : libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), packed.data(), packed.size());
            if (packedSize != 0 && packedSize < data.size()) {
                packed.resize(packedSize);
                e.method = kMethodDeflate;
                stored = std::move(packed);
            } else {
                stored = std::move(data);
            }
            if (!password.empty()) {
                stored = EncryptEntry(password, e.name, e.crc, stored);
                e.flags |= kFlagEncrypted;
            }
            e.compressedSize = uint32_t(stored.size());
        }
        if (written + kLocalFixed + e.name.size() + stored.size() > 0xFFFFFFFFull)
            throw BuildError("the folder gives an archive larger than 4 GiB");
        uint32_t localOffset = uint32_t(written);
        e.localFlags = e.flags;
        e.localModTime = e.modTime;
        e.localModDate = e.modDate;
        Bytes header = EncodeLocalHeader(e);
        sink.Write(header.data(), header.size());
        sink.Write(stored.data(), stored.size());
        written += header.size() + stored.size();
        Bytes centralHeader = EncodeCentralHeader(e, localOffset);
        central.insert(central.end(), centralHeader.begin(), centralHeader.end());
    }
    if (written + central.size() > 0xFFFFFFFFull) throw BuildError("the folder gives an archive larger than 4 GiB");
    ZipEndRecord end{};
    end.entriesOnDisk = end.totalEntries = uint16_t(pending.size());
    end.centralSize = uint32_t(central.size());
    end.centralOffset = uint32_t(written);
    sink.Write(central.data(), central.size());
    Bytes endRecord = EncodeEndRecord(end, Bytes());
    sink.Write(endRecord.data(), endRecord.size());
}

}  // namespace sfxbuild
