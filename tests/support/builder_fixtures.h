/*
 * builder_fixtures.h -- shared helpers of the builder's tests: a scratch
 * folder, running the outside Zip tools, a tiny stub compiled at test time,
 * and hand-made archives whose every field a test can choose.
 */
#ifndef TESTS_SUPPORT_BUILDER_FIXTURES_H
#define TESTS_SUPPORT_BUILDER_FIXTURES_H

#include <sys/wait.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace builder_test {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

inline uint16_t Get16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t Get32(const Bytes& b, size_t at) { return uint32_t(Get16(b, at)) | (uint32_t(Get16(b, at + 2)) << 16); }
inline void Put16(Bytes& b, size_t at, uint32_t v) { b.at(at) = uint8_t(v); b.at(at + 1) = uint8_t(v >> 8); }
inline void Put32(Bytes& b, size_t at, uint32_t v) { Put16(b, at, v & 0xFFFF); Put16(b, at + 2, v >> 16); }
inline void Add16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void Add32(Bytes& b, uint32_t v) { Add16(b, v & 0xFFFF); Add16(b, v >> 16); }
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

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
    std::string command = "i686-w64-mingw32-gcc -O1 -mwindows " + std::string(stripped ? "-s " : "") + "-o " +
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
        Add32(out, 0x04034B50);
        Add16(out, 20);
        Add16(out, e.flags);
        Add16(out, e.method);
        Add16(out, 0x6000);  // 12:00:00
        Add16(out, 0x5821);  // 2024-01-01
        Add32(out, e.zerosInLocal ? 0 : crc);
        Add32(out, e.zerosInLocal ? 0 : uint32_t(stored.size()));
        Add32(out, e.zerosInLocal ? 0 : size);
        Add16(out, uint32_t(localName.size()));
        Add16(out, uint32_t(e.localExtra.size()));
        out.insert(out.end(), localName.begin(), localName.end());
        out.insert(out.end(), e.localExtra.begin(), e.localExtra.end());
        out.insert(out.end(), stored.begin(), stored.end());
        if (e.descriptor != HandEntry::kNone) {
            if (e.descriptor == HandEntry::kSigned) Add32(out, 0x08074B50);
            Add32(out, crc);
            Add32(out, uint32_t(stored.size()));
            Add32(out, size);
        }
        Add32(central, 0x02014B50);
        Add16(central, 20);
        Add16(central, 20);
        Add16(central, e.flags);
        Add16(central, e.method);
        Add16(central, 0x6000);
        Add16(central, 0x5821);
        Add32(central, crc);
        Add32(central, uint32_t(stored.size()));
        Add32(central, size);
        Add16(central, uint32_t(e.name.size()));
        Add16(central, uint32_t(e.centralExtra.size()));
        Add16(central, 0);
        Add16(central, 0);
        Add16(central, 0);
        Add32(central, 0);
        Add32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
        central.insert(central.end(), e.centralExtra.begin(), e.centralExtra.end());
    }
    uint32_t centralOffset = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    Add32(out, 0x06054B50);
    Add16(out, 0);
    Add16(out, 0);
    Add16(out, uint32_t(entries.size()));
    Add16(out, uint32_t(entries.size()));
    Add32(out, uint32_t(central.size()));
    Add32(out, centralOffset);
    Add16(out, uint32_t(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

}  // namespace builder_test

#endif
