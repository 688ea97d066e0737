// The traditional Zip cipher and the password check, driven directly over
// encrypted archives that the Zip tools installed on the machine make at test
// time: the password check reads the 12-byte header from archiveFile as the
// archive walk would leave it, and the entry's data is decrypted in pieces as
// the input reader would decrypt it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/program_buffers.h"
#include "support/required_part.h"
#include "cipher/crc32.h"
#include "cipher/zip_cipher.h"
#include "extract/entry_password.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_state.h"

#include "support/test_bytes.h"

namespace {

const char kArchive[] = "C:\\ARCHIVE.ZIP";
const char kHighPassword[] = "\xC3\xA9t\xE9";  // bytes >= 0x80, passed to zip unchanged

using testbytes::Get16;
using testbytes::Get32;

std::string ReadHostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One entry as the central directory describes it.
struct Entry {
    std::string name;
    uint16_t flags, method;
    uint32_t crc, compressedSize, localOffset;
};

std::vector<Entry> CentralDirectory(const std::string &zip) {
    std::vector<Entry> entries;
    size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) return entries;
    size_t at = Get32(zip, end + 16);
    for (uint16_t n = Get16(zip, end + 10); n > 0; --n) {
        if (at + 46 > zip.size() || zip.compare(at, 4, "PK\x01\x02", 4) != 0) break;
        Entry e;
        e.flags = Get16(zip, at + 8);
        e.method = Get16(zip, at + 10);
        e.crc = Get32(zip, at + 16);
        e.compressedSize = Get32(zip, at + 20);
        e.localOffset = Get32(zip, at + 42);
        e.name = zip.substr(at + 46, Get16(zip, at + 28));
        entries.push_back(e);
        at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
    }
    return entries;
}

std::string RawInflate(const std::string &in) {
    std::string out;
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    char buf[4096];
    int rc;
    do {
        z.next_out = (Bytef *)buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string("<bad deflate data>");
}

// The archives, made once for the whole suite.
struct Fixture {
    std::string dir;
    std::map<std::string, std::string> contents;  // name in the archive -> bytes
    std::map<std::string, std::string> archives;  // case name -> archive bytes
    std::string problem;                          // what is missing to make the archives
};

Fixture *fixture;

bool RunInFixtureDir(const std::string &command) {
    return std::system(("cd '" + fixture->dir + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

class CipherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture = new Fixture;
        char dir[] = "/tmp/cipher_test_XXXXXX";
        if (!mkdtemp(dir)) {
            fixture->problem = "a temporary folder";
            return;
        }
        fixture->dir = dir;
        std::string lines;
        for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i * 7919 % 1000) + "\n";
        fixture->contents = {
            {"small.txt", "hello hello hello hello\n"},
            {"lines.txt", lines},
            {"empty.txt", ""},
        };
        fixture->contents["-"] = lines;  // the streamed entry reads lines.txt from stdin
        for (const auto &c : fixture->contents) {
            if (c.first == "-") continue;
            std::ofstream(fixture->dir + "/" + c.first, std::ios::binary) << c.second;
        }
        // A fixed modification time (12:30) keeps the time's check byte apart
        // from the CRC's high byte, so that taking the wrong one shows.
        const std::string files = "small.txt lines.txt empty.txt";
        bool ok = RunInFixtureDir("touch -t 202001011230 " + files);
        struct Tool {
            const char *name, *command;
        } tools[] = {
            // zip marks encrypted entries with bit 3 (check byte from the time)
            // and, writing to a file, also fills in the sizes and CRC.
            {"zip deflated", "zip -q -e -P pw zip_deflated.zip small.txt lines.txt empty.txt"},
            {"zip stored", "zip -q -0 -e -P pw zip_stored.zip small.txt lines.txt empty.txt"},
            // Into a pipe it cannot go back: sizes only in the data descriptor.
            {"zip streamed", "cat lines.txt | zip -q -fz- -e -P pw - - | cat > zip_streamed.zip"},
            {"zip high password", "zip -q -e -P '\xC3\xA9t\xE9' zip_high_password.zip small.txt lines.txt empty.txt"},
            // 7-Zip writes no bit 3: check byte from the CRC.
            {"7zz", "7zz a -tzip -mem=ZipCrypto -ppw 7zz.zip small.txt lines.txt empty.txt"},
        };
        for (const Tool &t : tools) ok = ok && RunInFixtureDir(t.command);
        if (!ok) {
            fixture->problem = "zip and 7zz, which make the test archives";
            return;
        }
        fixture->archives = {
            {"zip deflated", ReadHostFile(fixture->dir + "/zip_deflated.zip")},
            {"zip stored", ReadHostFile(fixture->dir + "/zip_stored.zip")},
            {"zip streamed", ReadHostFile(fixture->dir + "/zip_streamed.zip")},
            {"zip high password", ReadHostFile(fixture->dir + "/zip_high_password.zip")},
            {"7zz", ReadHostFile(fixture->dir + "/7zz.zip")},
        };
    }

    static void TearDownTestSuite() {
        if (!fixture->dir.empty()) std::system(("rm -rf '" + fixture->dir + "'").c_str());
        delete fixture;
        fixture = nullptr;
    }

    void SetUp() override {
        REQUIRE_PART(fixture->problem.empty(), fixture->problem);
        Prepare();
    }

    // A fresh emulation with what the program has before a run: the work
    // buffers, the CRC table and the string table (for the read-error text).
    void Prepare() {
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        host::Reset();
        buffers_.Install();
        message_.assign(MESSAGE_BUFFER_SIZE, 0);
        sfx.messageBuffer = message_.data();
        BuildCrcTable();
        sfxtest::RunArmed(UnpackResources);
        ASSERT_NE(resourceStore, nullptr);
    }

    void TearDown() override {
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
        password_.clear();
    }

    void UsePassword(const char *password) {
        if (!password) {
            sfx.password = nullptr;
            return;
        }
        password_.assign(password, password + std::strlen(password) + 1);
        sfx.password = password_.data();
    }

    // Opens the archive as archiveFile (read, as by the program, through
    // ReadArchive and SeekFile), loads the entry's local header the
    // way the walk does and leaves the file at the start of its data.
    void OpenEntry(const std::string &zip, const Entry &e) {
        if (!sfx.archiveFile) {
            host::WriteFile(kArchive, zip);
            sfx.archiveFile = _lopen(kArchive, OF_READ);
            ASSERT_NE(sfx.archiveFile, HFILE_ERROR);
        }
        ASSERT_EQ(zip.compare(e.localOffset, 4, "PK\x03\x04", 4), 0);
        std::memcpy(&sfx.localHeader, zip.data() + e.localOffset + 4, LOCAL_HEADER_BYTES);
        // A streamed entry's local header holds no sizes; the walk cannot read
        // such an entry, but the cipher is tested on it with the real size.
        if (sfx.localHeader.remaining == 0) sfx.localHeader.remaining = e.compressedSize;
        sfx.encrypted = sfx.localHeader.flags & 1;
        sfx.dataDescriptor = (sfx.localHeader.flags >> 3) & 1;
        LONG data = e.localOffset + 30 + sfx.localHeader.nameLength + sfx.localHeader.extraLength;
        ASSERT_EQ(SeekFile(sfx.archiveFile, (DWORD)data, FILE_BEGIN), (DWORD)data);
    }

    LONG FilePosition() { return (LONG)SeekFile(sfx.archiveFile, 0, FILE_CURRENT); }

    // Reads and decrypts the rest of the entry in uneven pieces, as the
    // reader's refills would, and returns the plain (stored or inflated) data.
    std::string ReadPlainData(const Entry &e) {
        std::string data(sfx.localHeader.remaining, '\0');
        UINT got = data.empty() ? 0 : ReadArchive(&data[0], (UINT)data.size());
        EXPECT_EQ(got, data.size());
        size_t done = 0;
        for (size_t piece = 1; done < data.size(); piece = piece * 3 + 5) {
            size_t n = std::min(piece, data.size() - done);
            DecryptBytes((BYTE *)&data[done], (DWORD)n);
            done += n;
        }
        return e.method == 8 ? RawInflate(data) : data;
    }

    sfxtest::ProgramBuffers buffers_;
    std::vector<char> message_, password_;
    static const size_t LOCAL_HEADER_BYTES = 26;
};

struct ArchiveCase {
    const char *archive;
    const char *password;
    bool dataDescriptor;  // bit 3 as this tool writes it
};

const ArchiveCase kArchives[] = {
    {"zip deflated", "pw", true}, {"zip stored", "pw", true},
    {"zip streamed", "pw", true}, {"zip high password", kHighPassword, true},
    {"7zz", "pw", false},
};

// Every entry of every archive, in order (so each check after the first
// must restart the keys from the password), decrypts to its file; the empty
// file has only the 12-byte header.
TEST_F(CipherTest, DecryptsEveryEntryOfToolMadeArchives) {
    for (const ArchiveCase &c : kArchives) {
        SCOPED_TRACE(c.archive);
        const std::string &zip = fixture->archives.at(c.archive);
        std::vector<Entry> entries = CentralDirectory(zip);
        ASSERT_FALSE(entries.empty());
        UsePassword(c.password);
        for (const Entry &e : entries) {
            SCOPED_TRACE(e.name);
            OpenEntry(zip, e);
            ASSERT_TRUE(sfx.encrypted);
            EXPECT_EQ(sfx.dataDescriptor != 0, c.dataDescriptor);
            ASSERT_EQ(CheckPassword(), 1);
            EXPECT_EQ((DWORD)sfx.localHeader.remaining, e.compressedSize - ENCRYPTION_HEADER_SIZE);
            EXPECT_EQ(FilePosition(),
                      (LONG)(e.localOffset + 30 + sfx.localHeader.nameLength + sfx.localHeader.extraLength + 12));
            std::string plain = ReadPlainData(e);
            EXPECT_EQ(plain, fixture->contents.at(e.name));
            EXPECT_EQ(crc32(0, (const Bytef *)plain.data(), (uInt)plain.size()), e.crc);
            if (e.name == "empty.txt") {
                EXPECT_EQ(e.compressedSize, 12u);
            }
        }
        _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
    }
}

// The check byte is the time's high byte with bit 3 and the CRC's without:
// taking the other one rejects the right password.
TEST_F(CipherTest, CheckByteComesFromTimeWithDataDescriptorElseFromCrc) {
    int compared = 0;
    for (const char *name : {"zip deflated", "7zz"}) {
        SCOPED_TRACE(name);
        const std::string &zip = fixture->archives.at(name);
        UsePassword("pw");
        for (const Entry &e : CentralDirectory(zip)) {
            SCOPED_TRACE(e.name);
            OpenEntry(zip, e);
            if ((sfx.localHeader.modTime >> 8) == (sfx.localHeader.crc32 >> 24)) continue;
            ++compared;
            LONG start = FilePosition();
            DWORD remaining = sfx.localHeader.remaining;
            sfx.dataDescriptor = !sfx.dataDescriptor;
            EXPECT_EQ(CheckPassword(), 0);
            sfx.dataDescriptor = !sfx.dataDescriptor;
            SeekFile(sfx.archiveFile, (DWORD)start, FILE_BEGIN);
            sfx.localHeader.remaining = remaining;
            EXPECT_EQ(CheckPassword(), 1);
        }
        _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
    }
    EXPECT_GT(compared, 0) << "every check byte of the fixtures agrees; nothing was compared";
}

// A wrong password fails the check, or (one time in 256) passes it and
// then decrypts to data that fails its CRC.
TEST_F(CipherTest, WrongPasswordIsRejectedOrFailsTheCrc) {
    const std::string &zip = fixture->archives.at("zip deflated");
    Entry e = CentralDirectory(zip).at(0);
    ASSERT_EQ(e.name, "small.txt");
    int rejected = 0;
    for (const char *wrong : {"PW", "pw ", "p", "pww", "wp", "", "\xC3\xA9", "password", "pw1", "pw2", "pw3", "pw4"}) {
        SCOPED_TRACE(wrong);
        UsePassword(wrong);
        OpenEntry(zip, e);
        if (CheckPassword() == 0) {
            ++rejected;
            continue;
        }
        std::string plain = ReadPlainData(e);
        EXPECT_NE(crc32(0, (const Bytef *)plain.data(), (uInt)plain.size()), e.crc);
    }
    EXPECT_GT(rejected, 0);
}

TEST_F(CipherTest, NoPasswordReadsNothing) {
    const std::string &zip = fixture->archives.at("7zz");
    Entry e = CentralDirectory(zip).at(0);
    UsePassword(nullptr);
    OpenEntry(zip, e);
    LONG start = FilePosition();
    DWORD remaining = sfx.localHeader.remaining;
    EXPECT_EQ(CheckPassword(), 0);
    EXPECT_EQ(FilePosition(), start);
    EXPECT_EQ((DWORD)sfx.localHeader.remaining, remaining);
    EXPECT_TRUE(host::Boxes().empty());
}

// A header that cannot be read whole ends the run with the read error,
// and a size too small to hold it is refused before anything is read.
TEST_F(CipherTest, DamagedEncryptionHeaderEndsWithReadError) {
    const std::string &zip = fixture->archives.at("zip stored");
    Entry e = CentralDirectory(zip).at(0);
    struct Case {
        const char *what;
        DWORD remaining;  // 0: as the header says
        size_t fileCut;   // archive cut this many bytes after the data start, 0 = whole
        bool readsNothing;
    } cases[] = {
        {"compressed size 11", 11, 0, true},
        {"compressed size 0", 0xFFFFFFFF, 0, true},
        {"file ends 5 bytes into the header", 0, 5, false},
        {"file ends at the data start", 0, 0xFFFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        UsePassword("pw");
        size_t dataStart = e.localOffset + 30 + Get16(zip, e.localOffset + 26) + Get16(zip, e.localOffset + 28);
        std::string bytes = zip;
        if (c.fileCut) bytes.resize(dataStart + (c.fileCut == 0xFFFF ? 0 : c.fileCut));
        OpenEntry(bytes.size() == zip.size() ? zip : bytes, e);
        if (c.remaining) sfx.localHeader.remaining = c.remaining == 0xFFFFFFFF ? 0 : c.remaining;
        LONG start = FilePosition();
        int result = -1;
        int code = sfxtest::RunArmed([&] { result = CheckPassword(); });
        EXPECT_EQ(code, FATAL_ERROR);
        EXPECT_EQ(result, -1) << "CheckPassword returned instead of ending the run";
        EXPECT_EQ(host::Boxes().size(), 1u);
        if (c.readsNothing) {
            EXPECT_EQ(FilePosition(), start);
        }
    }
}

}  // namespace
