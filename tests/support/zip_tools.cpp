/*
 * zip_tools.cpp -- see zip_tools.h.
 */
#include "support/zip_tools.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "format/zip_records.h"

namespace fs = std::filesystem;

namespace ziptest {

namespace {

// Every folder TempDir makes is recorded here; the destructor of this one static object removes
// them all at program exit, and passes an error_code so that a folder that is already gone throws
// nothing.
struct TempDirs {
    std::vector<std::string> dirs;
    ~TempDirs() {
        std::error_code ec;
        for (const std::string &d : dirs) fs::remove_all(d, ec);
    }
} tempDirs;

// Wraps s in single quotes, inside which the shell treats nothing as special. Each quote in s
// becomes '\'' (close the quotes, an escaped quote, reopen them), so it's turns into 'it'\''s'.
std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Writes the bytes as they are, in binary mode so that no newline is translated; a file already at
// path is replaced.
void WriteHostFile(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Splits the packed DOS fields into calendar fields and reads them as UTC through timegm, to match
// the TZ=UTC the tools run under. Example: date 0x3A21 gives year 1980+29=2009, month 1, day 1,
// and time 0x6000 gives hour 12, minute 0, second 0.
time_t DosToUnix(uint16_t date, uint16_t time) {
    struct tm t = {};
    t.tm_year = 1980 + (date >> 9) - 1900;
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    return timegm(&t);
}

// The inverse of DosToUnix, also in UTC. Seconds are kept only in two-second steps, so 12:00:07
// comes back as 12:00:06.
void UnixToDos(time_t when, uint16_t *date, uint16_t *time) {
    struct tm t;
    gmtime_r(&when, &t);
    *date = uint16_t(((t.tm_year + 1900 - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    *time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// The helper scripts live under the source folder that SFX_SOURCE_DIR names.
std::string SupportDir() { return std::string(SFX_SOURCE_DIR) + "/tests/support"; }

/* Appends one fixed record of size bytes, written by encode. */
template <typename Encode>
void PutRecord(std::string &s, size_t size, Encode encode) {
    // The buffer is sized for the central header, so no record passed here may be larger; only the
    // first size bytes that encode wrote are appended.
    uint8_t record[ZIP_CENTRAL_HEADER_SIZE];
    encode(record);
    s.append(reinterpret_cast<const char *>(record), size);
}

/* The traditional Zip cipher, written from the format's description, so
 * that test archives are the same on every run. */
struct Keys {
    // The three keys start at the cipher's fixed values. The password goes through Update before
    // any data, and each data byte then moves the keys on.
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    // One step of the CRC-32 update, on a single byte, using zlib's table.
    static uint32_t CrcByte(uint32_t c, uint8_t b) { return uint32_t(get_crc_table()[(c ^ b) & 0xFF] ^ (c >> 8)); }
    // Mixes one plaintext byte into the keys. k1 takes the low byte of k0 and k2 takes the high
    // byte of k1, so each key depends on every byte seen so far.
    void Update(uint8_t plain) {
        k0 = CrcByte(k0, plain);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = CrcByte(k2, uint8_t(k1 >> 24));
    }
    // The next keystream byte comes only from k2's low 16 bits, with bit 1 forced on.
    uint8_t Stream() const {
        uint32_t t = uint16_t(k2 | 2);
        return uint8_t((t * (t ^ 1)) >> 8);
    }
    // Each byte is XORed with the keystream, and then the keys are updated with the plaintext
    // byte. A reader that decrypts a byte and then updates with what it got back stays in step.
    std::string Encrypt(const std::string &plain) {
        std::string out = plain;
        for (char &c : out) {
            uint8_t p = uint8_t(c);
            c = char(p ^ Stream());
            Update(p);
        }
        return out;
    }
};

}  // namespace

uint16_t DosDate(int year, int month, int day) { return uint16_t(((year - 1980) << 9) | (month << 5) | day); }
// Seconds are halved because the DOS time holds them in two-second units: 12:00:07 packs as
// 0x6003.
uint16_t DosTime(int hour, int minute, int second) { return uint16_t((hour << 11) | (minute << 5) | (second / 2)); }

// mkdtemp replaces the six X's in place, so it needs a writable copy that ends in NUL. The new
// folder is registered for removal at exit, and a failure throws.
std::string TempDir() {
    std::string templ = (fs::temp_directory_path() / "sfxzip.XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    tempDirs.dirs.push_back(buf.data());
    return buf.data();
}

// The status from std::system is decoded with the POSIX macros. A shell killed by a signal gives
// -1, which callers treat like any other nonzero status.
int Shell(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadHostFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Lays the tree out under dir/src, runs zip there and returns the bytes of dir/archive.zip. A
// nonzero exit throws, with the command in the message.
std::string InfoZip(const Tree &files, const std::string &options, const std::string &comment) {
    std::string dir = TempDir(), src = dir + "/src";
    fs::create_directories(src);
    /* Files first, then folder times (writing a file changes its folder's). */
    for (int pass = 0; pass < 2; pass++) {
        for (const auto &kv : files) {
            std::string path = src + "/" + kv.first;
            // A name ending in '/' counts as a folder even when the folder field is not set.
            bool folder = kv.second.folder || (!kv.first.empty() && kv.first.back() == '/');
            // Pass 0 makes every folder and writes every file.
            if (pass == 0) {
                if (folder)
                    fs::create_directories(path);
                else {
                    fs::create_directories(fs::path(path).parent_path());
                    WriteHostFile(path, kv.second.data);
                }
            }
            // Files get their times in pass 0. Folders get theirs in pass 1, after every file has
            // been written, so that no later write moves a folder's time. An entry with dosDate 0
            // keeps whatever time it has on disk.
            if ((pass == 0) != folder && kv.second.dosDate) {
                struct utimbuf times;
                times.actime = times.modtime = DosToUnix(kv.second.dosDate, kv.second.dosTime);
                utime(path.c_str(), &times);
            }
        }
    }
    // -X keeps extra attributes out of the archive. TZ=UTC makes zip turn the UTC times set above
    // back into the same DOS values.
    std::string command = "cd " + Quote(src) + " && TZ=UTC zip -q -X -r " + options;
    if (!comment.empty()) {
        WriteHostFile(dir + "/comment.txt", comment);
        // -z makes zip read the archive comment from standard input, which the redirect added
        // below supplies.
        command += " -z";
    }
    // The archive is written one level up, in dir, so zip does not take the archive into itself.
    command += " ../archive.zip .";
    if (!comment.empty()) command += " < ../comment.txt";
    if (Shell(command) != 0) throw std::runtime_error("zip failed: " + command);
    return ReadHostFile(dir + "/archive.zip");
}

// Writes the entries as a plan file and the comment as a second file, runs zip_py.py on them and
// returns the archive it writes; a nonzero exit throws.
std::string PythonZip(const std::vector<PyEntry> &entries, const std::string &comment) {
    /* One entry per block: name, method, time, data length, then the data. */
    std::string dir = TempDir(), plan;
    for (const PyEntry &e : entries) {
        std::ostringstream head;
        // The header line gives the name's length and the data's length, so the script can cut
        // name and data out of the raw bytes that follow. Example: name a.txt, data hi and the
        // default fields give "5 8 2003 4 5 6 7 8 2" and a newline, then a.txthi.
        head << e.name.size() << ' ' << e.method << ' ' << e.year << ' ' << e.month << ' ' << e.day << ' ' << e.hour
             << ' ' << e.minute << ' ' << e.second << ' ' << e.data.size() << '\n';
        plan += head.str() + e.name + e.data;
    }
    WriteHostFile(dir + "/plan.bin", plan);
    WriteHostFile(dir + "/comment.bin", comment);
    std::string command = "TZ=UTC python3 " + Quote(SupportDir() + "/zip_py.py") + " " + Quote(dir + "/plan.bin") +
                          " " + Quote(dir + "/comment.bin") + " " + Quote(dir + "/out.zip");
    if (Shell(command) != 0) throw std::runtime_error("zip_py.py failed");
    return ReadHostFile(dir + "/out.zip");
}

// Passes the archive to zip_descriptor.py through files in a fresh folder and returns the
// rewritten bytes.
std::string WithDataDescriptors(const std::string &zip) {
    std::string dir = TempDir();
    WriteHostFile(dir + "/in.zip", zip);
    std::string command = "python3 " + Quote(SupportDir() + "/zip_descriptor.py") + " " + Quote(dir + "/in.zip") + " " +
                          Quote(dir + "/out.zip");
    if (Shell(command) != 0) throw std::runtime_error("zip_descriptor.py failed");
    return ReadHostFile(dir + "/out.zip");
}

// Extracts into dir/out with unzip, overwriting without asking. It passes -P only for a non-empty
// password, then reads the result back as a Tree.
Tree UnzipReference(const std::string &zip, const std::string &password) {
    std::string dir = TempDir();
    WriteHostFile(dir + "/a.zip", zip);
    std::string command = "cd " + Quote(dir) + " && TZ=UTC unzip -qq -o " +
                          (password.empty() ? "" : "-P " + Quote(password) + " ") + "a.zip -d out";
    if (Shell(command) != 0) throw std::runtime_error("unzip failed");
    Tree tree;
    std::string root = dir + "/out";
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        // Names are taken relative to out, with forward slashes, so they compare directly with the
        // names in a Tree.
        std::string rel = fs::relative(entry.path(), root).generic_string();
        TreeFile f;
        // Folders get the trailing '/' and no data or time.
        if (entry.is_directory()) {
            f.folder = true;
            tree[rel + "/"] = f;
            continue;
        }
        f.data = ReadHostFile(entry.path().string());
        struct stat st;
        // The modification time is turned back into DOS form in UTC, like the extraction, so it
        // can be compared with the time stored in the archive.
        stat(entry.path().c_str(), &st);
        UnixToDos(st.st_mtime, &f.dosDate, &f.dosTime);
        tree[rel] = f;
    }
    return tree;
}

// zlib's CRC-32, started from 0, which is the value Zip stores.
uint32_t Crc32(const std::string &data) {
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}

// Negative window bits make zlib write raw Deflate with no zlib header or checksum, the form a Zip
// entry holds. The buffer is deflateBound plus some slack, so one Z_FINISH call ends the stream;
// the buffer is then cut to total_out.
std::string RawDeflate(const std::string &data, int level) {
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Each entry's local header, name, extra field and data go into zip, followed by a descriptor when
// one is asked for. Its central header collects in central, which is appended after the last
// entry, followed by the end record and the comment.
std::string BuildZip(const std::vector<Entry> &entries, const std::string &comment) {
    std::string zip, central;
    for (const Entry &e : entries) {
        // rawData wins over everything else. Otherwise method 8 deflates data, and any other
        // method stores data unchanged, whatever the method number is.
        std::string stored = !e.rawData.empty() ? e.rawData : e.method == 8 ? RawDeflate(e.data, e.level) : e.data;
        // The CRC is always computed over the uncompressed data. badCrc flips bits in both 16-bit
        // halves, so the stored CRC can never match.
        uint32_t crc = Crc32(e.data) ^ (e.badCrc ? 0x00FF00FFu : 0u);
        // A size override applies to both headers; a negative value means the real size is used.
        uint32_t csize = e.compressedSize >= 0 ? uint32_t(e.compressedSize) : uint32_t(stored.size());
        uint32_t usize = e.uncompressedSize >= 0 ? uint32_t(e.uncompressedSize) : uint32_t(e.data.size());
        uint16_t flags = uint16_t(e.flags | (e.descriptor ? 8 : 0));
        if (!e.password.empty()) {
            Keys keys;
            for (char ch : e.password) keys.Update(uint8_t(ch));
            std::string header = "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb";
            // Of the twelve header bytes, a reader checks the password against the last one. It is
            // the CRC's high byte, or the time's high byte when bit 3 puts the CRC after the data.
            header += char(e.descriptor ? (e.time >> 8) : (crc >> 24));
            stored = keys.Encrypt(header + stored);
            flags |= 1;
            // Unless the test chose a size, the stored size now counts the twelve header bytes as
            // well.
            if (e.compressedSize < 0) csize = uint32_t(stored.size());
        }
        uint32_t offset = uint32_t(zip.size());
        ZipLocalHeader local{};
        local.versionNeeded = ZIP_VERSION_20;
        local.flags = flags;
        local.method = e.method;
        local.modTime = e.time;
        local.modDate = e.date;
        // localName changes only the local header; the central header always carries name.
        const std::string &localName = e.localName.empty() ? e.name : e.localName;
        // zerosInLocal blanks only the local header; the central header and the descriptor keep
        // the values computed above.
        local.crc32 = e.zerosInLocal ? 0 : crc;
        local.compressedSize = e.zerosInLocal ? 0 : csize;
        local.uncompressedSize = e.zerosInLocal ? 0 : usize;
        local.nameLength = uint16_t(localName.size());
        local.extraLength = uint16_t(e.localExtra.size());
        PutRecord(zip, ZIP_LOCAL_HEADER_SIZE, [&](uint8_t *p) { ZipEncodeLocalHeader(p, &local); });
        zip += localName + e.localExtra + stored;
        if (e.descriptor) {
            // The descriptor takes the CRC computed above, badCrc included, and the actual lengths
            // of the stored bytes and the data; it ignores the size overrides.
            ZipDataDescriptor d{crc, uint32_t(stored.size()), uint32_t(e.data.size())};
            std::string record;
            PutRecord(record, ZIP_DESCRIPTOR_SIZE, [&](uint8_t *p) { ZipEncodeDataDescriptor(p, &d); });
            // An unsigned descriptor drops its leading signature, which leaves the 12-byte form.
            zip += e.descriptorSigned ? record : record.substr(ZIP_SIGNATURE_SIZE);
        }
        ZipCentralHeader header{};
        header.versionMadeBy = header.versionNeeded = ZIP_VERSION_20;
        header.flags = flags;
        header.method = e.method;
        header.modTime = e.time;
        header.modDate = e.date;
        header.crc32 = crc;
        header.compressedSize = csize;
        header.uncompressedSize = usize;
        header.nameLength = uint16_t(e.name.size());
        header.extraLength = uint16_t(e.centralExtra.size());
        header.localHeaderOffset = offset;
        PutRecord(central, ZIP_CENTRAL_HEADER_SIZE, [&](uint8_t *p) { ZipEncodeCentralHeader(p, &header); });
        central += e.name + e.centralExtra;
    }
    uint32_t centralOffset = uint32_t(zip.size());
    zip += central;
    ZipEndRecord end{};
    // Everything is on one disk, so both counts are the number of entries written.
    end.entriesOnDisk = end.totalEntries = uint16_t(entries.size());
    end.centralSize = uint32_t(central.size());
    end.centralOffset = centralOffset;
    end.commentLength = uint16_t(comment.size());
    PutRecord(zip, ZIP_END_RECORD_SIZE, [&](uint8_t *p) { ZipEncodeEndRecord(p, &end); });
    zip += comment;
    return zip;
}

}  // namespace ziptest
