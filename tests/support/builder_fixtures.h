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
#include "support/required_part.h"
#include "support/test_bytes.h"
#include "support/zip_tools.h"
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
                          Quote(fs::path(SFX_SOURCE_DIR) / "src") + " -o " + Quote(exe) + " " +
                          Quote(fs::path(SFX_SOURCE_DIR) / "tests/support/builder_test_stub.c");
    return RunShell(command) == 0 ? exe : fs::path();
}

inline uint32_t Crc(const Bytes& data) { return uint32_t(crc32(0L, data.data(), uInt(data.size()))); }

// One entry of a hand-made archive.
struct HandEntry {
    std::string name;
    Bytes data;           // plain data
    uint16_t method = 0;  // 0 stored, 8 deflated with zlib, else stored as it is
    uint16_t flags = 0;
    enum Descriptor { kNone, kShort, kSigned } descriptor = kNone;  // after the data, when flag bit 3 is set
    bool zerosInLocal = false;                                      // CRC and sizes 0 in the local header
    std::string localName;                                          // when not empty, the local header's name
    Bytes centralExtra, localExtra;
    Bytes rawData;                               // when not empty, the stored bytes as they are
    uint32_t uncompressedOverride = 0xFFFFFFFE;  // when not this, the size written
};

// Local headers, central directory and end record, in that order, with
// offsets counted from the first byte returned: the tests' one Zip writer
// (tests/support/zip_tools.h) with these knobs.
inline Bytes HandZip(const std::vector<HandEntry>& entries, const Bytes& comment = {}) {
    auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    std::vector<ziptest::Entry> list;
    for (const HandEntry& e : entries) {
        ziptest::Entry z;
        z.name = e.name;
        z.data = text(e.data);
        z.method = e.method;
        z.level = 9;
        z.flags = e.flags;
        z.date = 0x5821;  // 2024-01-01
        z.time = 0x6000;  // 12:00:00
        z.descriptor = e.descriptor != HandEntry::kNone;
        z.descriptorSigned = e.descriptor == HandEntry::kSigned;
        z.zerosInLocal = e.zerosInLocal;
        z.localName = e.localName;
        z.localExtra = text(e.localExtra);
        z.centralExtra = text(e.centralExtra);
        z.rawData = text(e.rawData);
        if (e.uncompressedOverride != 0xFFFFFFFE) z.uncompressedSize = e.uncompressedOverride;
        list.push_back(z);
    }
    std::string zip = ziptest::BuildZip(list, text(comment));
    return Bytes(zip.begin(), zip.end());
}

}  // namespace builder_test

/* The start of a Python script that writes a Zip into p, a stream it cannot
 * seek in (the writer then puts the sizes in data descriptors); p.data holds
 * the bytes written. */
#define PYTHON_PIPE                                           \
    "import io, zipfile, sys\n"                               \
    "class Pipe(io.RawIOBase):\n"                             \
    "    def __init__(self): self.data = bytearray()\n"       \
    "    def writable(self): return True\n"                   \
    "    def write(self, b): self.data += b; return len(b)\n" \
    "p = Pipe()\n"

#endif
