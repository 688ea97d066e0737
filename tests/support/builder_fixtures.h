/*
 * builder_fixtures.h -- shared helpers of the builder's tests: a scratch
 * folder, running the outside Zip tools, a tiny stub compiled at test time,
 * and hand-made archives whose every field a test can choose.
 */
#ifndef TESTS_SUPPORT_BUILDER_FIXTURES_H
#define TESTS_SUPPORT_BUILDER_FIXTURES_H

#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/le_bytes.h"
#include "support/test_bytes.h"
#include "format/sfx_config_record.h"
#include "format/zip_records.h"

namespace builder_test {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

using testbytes::Add16;
using testbytes::Add32;
using testbytes::Get16;
using testbytes::Get32;
using testbytes::Put16;
using testbytes::Put32;
// Appends one fixed record of size bytes, written by encode.
template <typename Encode>
inline void AddRecord(Bytes& b, size_t size, Encode encode) {
    b.resize(b.size() + size);
    encode(&b[b.size() - size]);
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The configuration record: where its signature first occurs (npos when it
// does not), and its values.
constexpr uint8_t kConfigSignature[SFX_SIGNATURE_SIZE] = {SFX_CONFIG_SIGNATURE_BYTES};
inline size_t FindConfigRecord(const Bytes& b) {
    for (size_t i = 0; i + SFX_SIGNATURE_SIZE <= b.size(); ++i)
        if (std::equal(kConfigSignature, kConfigSignature + SFX_SIGNATURE_SIZE, b.begin() + long(i))) return i;
    return std::string::npos;
}
inline SfxConfig ReadConfigRecord(const Bytes& b, size_t at) {
    SfxConfig c;
    SfxConfigDecode(&b.at(at + SFX_CONFIG_SIZE - 1) - (SFX_CONFIG_SIZE - 1), &c);
    return c;
}

inline Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "sfxbuild-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The exit status of a shell command (-1 when it did not run to its end).
inline int RunShell(const std::string& command) {
    int status = std::system(command.c_str());
    return (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}
// Output and exit status of a command, stderr included.
inline int RunCapture(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
inline bool HaveTool(const std::string& name) { return RunShell("command -v " + name + " >/dev/null 2>&1") == 0; }
inline std::string Quote(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The tiny stub of tests/support/builder_test_stub.c, compiled once per test
// program (stripped, or with its symbol table left after the last section).
// Empty when there is no cross compiler.
inline fs::path TestStub(bool stripped = true) {
    static TempDir dir;
    fs::path exe = dir / (stripped ? "stub.exe" : "stub-symbols.exe");
    if (fs::exists(exe)) return exe;
    if (!HaveTool("i686-w64-mingw32-gcc")) return {};
    std::string command = "i686-w64-mingw32-gcc -O1 -mwindows " + std::string(stripped ? "-s " : "") + "-I" +
                          Quote(fs::path(SFX_SOURCE_DIR) / "src") + " -o " +
                          Quote(exe) + " " + Quote(fs::path(SFX_SOURCE_DIR) / "tests/support/builder_test_stub.c");
    return RunShell(command) == 0 ? exe : fs::path();
}

inline Bytes RawDeflate(const Bytes& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
inline uint32_t Crc(const Bytes& data) { return uint32_t(crc32(0L, data.data(), uInt(data.size()))); }

// One entry of a hand-made archive.
struct HandEntry {
    std::string name;
    Bytes data;                         // plain data
    uint16_t method = 0;                // 0 stored, 8 deflated with zlib, else stored as it is
    uint16_t flags = 0;
    enum Descriptor { kNone, kShort, kSigned } descriptor = kNone;  // after the data, when flag bit 3 is set
    bool zerosInLocal = false;          // CRC and sizes 0 in the local header
    std::string localName;              // when not empty, the local header's name
    Bytes centralExtra, localExtra;
    Bytes rawData;                      // when not empty, the stored bytes as they are
    uint32_t uncompressedOverride = 0xFFFFFFFE;  // when not this, the size written
};

// Local headers, central directory and end record, in that order, with
// offsets counted from the first byte returned.
inline Bytes HandZip(const std::vector<HandEntry>& entries, const Bytes& comment = {}) {
    Bytes out, central;
    for (const HandEntry& e : entries) {
        Bytes stored = !e.rawData.empty() ? e.rawData : e.method == 8 ? RawDeflate(e.data) : e.data;
        uint32_t crc = Crc(e.data), size = e.uncompressedOverride != 0xFFFFFFFE ? e.uncompressedOverride : uint32_t(e.data.size());
        uint32_t offset = uint32_t(out.size());
        const std::string& localName = e.localName.empty() ? e.name : e.localName;
        ZipLocalHeader local{};
        local.versionNeeded = ZIP_VERSION_20;
        local.flags = e.flags;
        local.method = e.method;
        local.modTime = 0x6000;  // 12:00:00
        local.modDate = 0x5821;  // 2024-01-01
        local.crc32 = e.zerosInLocal ? 0 : crc;
        local.compressedSize = e.zerosInLocal ? 0 : uint32_t(stored.size());
        local.uncompressedSize = e.zerosInLocal ? 0 : size;
        local.nameLength = uint16_t(localName.size());
        local.extraLength = uint16_t(e.localExtra.size());
        AddRecord(out, ZIP_LOCAL_HEADER_SIZE, [&](uint8_t* p) { ZipEncodeLocalHeader(p, &local); });
        out.insert(out.end(), localName.begin(), localName.end());
        out.insert(out.end(), e.localExtra.begin(), e.localExtra.end());
        out.insert(out.end(), stored.begin(), stored.end());
        if (e.descriptor != HandEntry::kNone) {
            ZipDataDescriptor d{crc, uint32_t(stored.size()), size};
            Bytes signedForm(ZIP_DESCRIPTOR_SIZE);
            ZipEncodeDataDescriptor(signedForm.data(), &d);
            // The short form is the same record without its signature.
            size_t from = e.descriptor == HandEntry::kSigned ? 0 : ZIP_SIGNATURE_SIZE;
            out.insert(out.end(), signedForm.begin() + long(from), signedForm.end());
        }
        ZipCentralHeader header{};
        header.versionMadeBy = header.versionNeeded = ZIP_VERSION_20;
        header.flags = e.flags;
        header.method = e.method;
        header.modTime = 0x6000;
        header.modDate = 0x5821;
        header.crc32 = crc;
        header.compressedSize = uint32_t(stored.size());
        header.uncompressedSize = size;
        header.nameLength = uint16_t(e.name.size());
        header.extraLength = uint16_t(e.centralExtra.size());
        header.localHeaderOffset = offset;
        AddRecord(central, ZIP_CENTRAL_HEADER_SIZE, [&](uint8_t* p) { ZipEncodeCentralHeader(p, &header); });
        central.insert(central.end(), e.name.begin(), e.name.end());
        central.insert(central.end(), e.centralExtra.begin(), e.centralExtra.end());
    }
    uint32_t centralOffset = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    ZipEndRecord end{};
    end.entriesOnDisk = end.totalEntries = uint16_t(entries.size());
    end.centralSize = uint32_t(central.size());
    end.centralOffset = centralOffset;
    end.commentLength = uint16_t(comment.size());
    AddRecord(out, ZIP_END_RECORD_SIZE, [&](uint8_t* p) { ZipEncodeEndRecord(p, &end); });
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

}  // namespace builder_test

#endif
