// Reading, checking and normalising Zip archives for the program: archives
// made by the usual tools come out in the one form the program walks, and
// everything it could not extract, or could extract outside its folder, is
// refused with one line naming the entry.
#include <gtest/gtest.h>

#include "support/builder_fixtures.h"
#include <fcntl.h>
#include <sys/stat.h>

#include <random>

#include "archive/folder_zip.h"
#include "input/zip_reader.h"
#include "archive/zip_writer.h"

using namespace builder_test;
using sfxbuild::BuildError;

namespace {

// The traditional cipher, decrypting side, written out here so that the
// builder's own code is not used to check itself.
struct Keys {
    // Starting keys of the traditional cipher, before the password is fed in.
    uint32_t k[3] = {0x12345678, 0x23456789, 0x34567890};
    // zlib's crc32 inverts the value on entry and on exit; the two XORs cancel that, leaving one
    // raw table step of the CRC.
    static uint32_t Step(uint32_t v, uint8_t b) { return uint32_t(crc32(v ^ 0xFFFFFFFF, &b, 1) ^ 0xFFFFFFFF); }
    void Update(uint8_t p) {
        k[0] = Step(k[0], p);
        k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
        k[2] = Step(k[2], uint8_t(k[1] >> 24));
    }
    uint8_t Decrypt(uint8_t c) {
        uint32_t t = (k[2] | 2) & 0xFFFF;
        uint8_t p = c ^ uint8_t((t * (t ^ 1)) >> 8);
        // The keys advance on the plain byte, so bytes must be decrypted in order from the first
        // byte of the 12-byte header.
        Update(p);
        return p;
    }
};

// Walks normalised bytes the way the program does, from `base` to the end
// record, and checks what the program relies on; returns the entry count.
int WalkLikeTheProgram(const Bytes& file, size_t base, const std::string& password) {
    size_t at = base;
    int entries = 0;
    for (;;) {
        // at() throws when the signature's last byte lies past the end, so a short file fails the
        // test instead of being read past; the pointer then steps back to the signature's first
        // byte.
        ZipRecordKind kind = ZipRecordKindOf(&file.at(at + ZIP_SIGNATURE_SIZE - 1) - (ZIP_SIGNATURE_SIZE - 1));
        // Only local headers may come before the central directory or the end record.
        if (kind == ZIP_KIND_CENTRAL_HEADER || kind == ZIP_KIND_END_RECORD) break;
        EXPECT_EQ(kind, ZIP_KIND_LOCAL_HEADER) << "at " << at;
        if (kind != ZIP_KIND_LOCAL_HEADER) return -1;
        ZipLocalHeader h;
        // The same bounds check, for the whole fixed local header.
        ZipDecodeLocalHeader(&file.at(at + ZIP_LOCAL_HEADER_SIZE - 1) - (ZIP_LOCAL_HEADER_SIZE - 1), &h);
        uint16_t flags = h.flags, method = h.method, time = h.modTime;
        uint32_t crc = h.crc32, packed = h.compressedSize, size = h.uncompressedSize;
        size_t data = at + ZIP_LOCAL_HEADER_SIZE + h.nameLength + h.extraLength;
        std::string name(file.begin() + long(at) + ZIP_LOCAL_HEADER_SIZE,
                         file.begin() + long(at) + ZIP_LOCAL_HEADER_SIZE + h.nameLength);
        // The walk trusts the local header's compressed size, so a normalised archive must carry
        // real sizes there even when the original kept them only in a descriptor.
        Bytes stored(file.begin() + long(data), file.begin() + long(data + packed));
        // With bit 0 set the password primes the keys; the last of the 12 header bytes must equal
        // the check byte, the time's high byte when bit 3 is set and the CRC's high byte
        // otherwise.
        if (flags & 1) {
            Keys keys;
            for (char c : password) keys.Update(uint8_t(c));
            uint8_t last = 0;
            for (size_t i = 0; i < 12; ++i) last = keys.Decrypt(stored[i]);
            uint8_t expected = (flags & 8) ? uint8_t(time >> 8) : uint8_t(crc >> 24);
            EXPECT_EQ(last, expected) << name << ": check byte";
            Bytes plain;
            // The keys carry on from the header, so the data is decrypted in the same pass.
            for (size_t i = 12; i < stored.size(); ++i) plain.push_back(keys.Decrypt(stored[i]));
            stored = plain;
        }
        Bytes unpacked = stored;
        // Method 8 is raw Deflate (negative window bits, no zlib wrapper), inflated in one call
        // into a buffer exactly the size the header gives.
        if (method == 8) {
            unpacked.assign(size_t(size), 0);
            uLongf length = size;
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = stored.data();
            z.avail_in = uInt(stored.size());
            z.next_out = unpacked.data();
            z.avail_out = uInt(unpacked.size());
            EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << name;
            EXPECT_EQ(z.total_out, length) << name;
            inflateEnd(&z);
        }
        EXPECT_EQ(Crc(unpacked), crc) << name << ": the local header must carry the real CRC";
        EXPECT_EQ(unpacked.size(), size) << name << ": and the real size";
        // With bit 3 the data must be followed by a 16-byte descriptor: its signature, then the
        // CRC, then the two sizes.
        at = data + packed;
        if (flags & 8) {
            EXPECT_EQ(Get32(file, at), ZIP_DESCRIPTOR_SIGNATURE) << name << ": 16-byte descriptor with its signature";
            EXPECT_EQ(Get32(file, at + 4), crc);
            at += 16;
        }
        ++entries;
    }
    return entries;
}

// Normalises `archive` for a place `base` bytes into a file, writes that
// file and returns it.
Bytes Normalise(const fs::path& archive, size_t base, const fs::path& out) {
    // The sink is first filled with `base` filler bytes, so the normalised archive lands at that
    // offset as it would in the finished file, and WriteNormalisedZip is told that offset for the
    // offsets it writes.
    sfxbuild::FileSource source(archive.string());
    sfxbuild::ZipArchive zip = sfxbuild::ReadZip(source);
    sfxbuild::VectorSink sink;
    sink.bytes.assign(base, 'x');
    sfxbuild::WriteNormalisedZip(zip, source, base, sink);
    WriteFile(out, sink.bytes);
    return sink.bytes;
}

// ReadZip's BuildError message, or an empty string when the archive is accepted; other exceptions
// pass through.
std::string Refusal(const Bytes& archive) {
    sfxbuild::MemorySource source(archive);
    try {
        sfxbuild::ReadZip(source);
    } catch (const BuildError& e) {
        return e.what();
    }
    return "";
}

void MakeSampleFolder(const fs::path& dir) {
    WriteFile(dir / "src/readme.txt", Text("read me\n"));
    Bytes numbers;
    // 20000 lines of i*7919 % 10007 give a large file that Deflate shrinks well.
    for (int i = 0; i < 20000; ++i) {
        std::string line = std::to_string(i * 7919 % 10007) + "\n";
        numbers.insert(numbers.end(), line.begin(), line.end());
    }
    WriteFile(dir / "src/docs/numbers.txt", numbers);
    // An empty file, which the tools store with no data.
    WriteFile(dir / "src/empty.bin", {});
}

// Entries are written by writestr into p and p's data is then saved as a.zip; the case using it
// expects bit 3 and zeros in the local headers.
const char kPythonStreamed[] = PYTHON_PIPE
    "with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    z.writestr('docs/numbers.txt', open('src/docs/numbers.txt','rb').read())\n"
    "    z.writestr('readme.txt', b'read me\\n')\n"
    "    z.writestr('empty.bin', b'')\n"
    "    z.comment = b'streamed'\n"
    "open('a.zip', 'wb').write(p.data)\n";

// A stored file, a deflated file and an explicit folder entry, written by path.
const char kPythonPlain[] =
    "import zipfile\n"
    "with zipfile.ZipFile('a.zip', 'w') as z:\n"
    "    z.write('src/readme.txt', 'readme.txt')\n"
    "    z.write('src/docs/numbers.txt', 'docs/numbers.txt', zipfile.ZIP_DEFLATED)\n"
    "    z.writestr('docs/', b'')\n";

struct ToolCase {
    const char* label;
    const char* tool;
    std::string command;  // run in the scratch folder, makes a.zip
    const char* password;
};

std::string PythonCommand(const char* script) { return "python3 -c " + Quote(fs::path(script)); }

// dir/a.zip, made from the sample folder by the tool's command in dir; false
// (with the failure recorded) when the tool is missing or the command fails.
bool ArchiveByTool(const TempDir& dir, const char* tool, const std::string& command) {
    // A missing tool is recorded as a failure and the case is skipped, not passed.
    if (!HaveTool(tool)) {
        ADD_FAILURE() << tool << " is not installed";
        return false;
    }
    MakeSampleFolder(dir.path());
    // Each command runs from the scratch folder, where the sample files are.
    int status = RunShell("cd " + Quote(dir.path()) + " && " + command);
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

}  // namespace

TEST(BuilderZip, ArchivesOfTheUsualToolsComeOutInTheFormTheProgramWalks) {
    const ToolCase cases[] = {
        {"Info-ZIP, folders", "zip", "cd src && zip -qrX ../a.zip .", ""},
        {"Info-ZIP, encrypted", "zip", "cd src && zip -qrX -P pw ../a.zip .", "pw"},
        {"Info-ZIP, streamed and encrypted (bit 3)", "zip", "zip -q -fz- -P pw - - < src/docs/numbers.txt > a.zip",
         "pw"},
        {"Info-ZIP, a folder into a pipe", "zip", "cd src && zip -qr - . | cat > ../a.zip", ""},
        {"Info-ZIP, a folder into a pipe, encrypted (the check time in the local CRC)", "zip",
         "cd src && zip -qr -P pw - . | cat > ../a.zip", "pw"},
        {"Info-ZIP, stored and encrypted into a pipe (the local size without the encryption header)", "zip",
         "cd src && zip -qr0 -P pw - . | cat > ../a.zip", "pw"},
        {"Python, seekable", "python3", PythonCommand(kPythonPlain), ""},
        {"Python, unseekable (bit 3, zeros in local headers)", "python3", PythonCommand(kPythonStreamed), ""},
        {"7-Zip, Deflate", "7zz", "cd src && 7zz a -tzip ../a.zip . >/dev/null", ""},
        {"7-Zip, traditional encryption", "7zz", "cd src && 7zz a -tzip -ppw -mem=ZipCrypto ../a.zip . >/dev/null",
         "pw"},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        if (!ArchiveByTool(dir, c.tool, c.command)) continue;
        // Each archive is normalised both at the start of a file and 4096 bytes into it.
        for (size_t base : {size_t(0), size_t(4096)}) {
            SCOPED_TRACE("placed at " + std::to_string(base));
            fs::path out = dir / "out.zip";
            Bytes normalised = Normalise(dir / "a.zip", base, out);
            EXPECT_GT(WalkLikeTheProgram(normalised, base, c.password), 0);

            std::string listing;
            // The password option is given only for encrypted cases.
            std::string password = *c.password ? std::string("-P ") + c.password + " " : "";
            EXPECT_EQ(RunCapture("unzip -tq " + password + Quote(out), listing), 0) << listing;
            // A passing exit status is not enough: unzip's output must also hold no warning.
            EXPECT_EQ(listing.find("warning"), std::string::npos) << listing;
            // Normalising twice changes nothing.
            Bytes again = Normalise(out, base, dir / "again.zip");
            // Normalising an already normalised archive at the same base gives the same bytes.
            EXPECT_EQ(again, normalised);
        }
    }
}

TEST(BuilderZip, ShortDataDescriptorsAreRewrittenAndLocalHeadersFilledIn) {
    Bytes text = Text(std::string(3000, 'k') + "tail");
    std::vector<HandEntry> entries(3);
    // first.txt is deflated with bit 3 and a short descriptor, second.txt stored with bit 3 and a
    // signed descriptor, third.txt has neither.
    entries[0] = {"first.txt", text, 8, 0x8, HandEntry::kShort, true};
    entries[1] = {"second.txt", Text("plain"), 0, 0x8, HandEntry::kSigned, true};
    entries[2] = {"third.txt", Text("no descriptor")};
    Bytes archive = HandZip(entries, Text("a comment"));

    TempDir dir;
    WriteFile(dir / "a.zip", archive);
    Bytes out = Normalise(dir / "a.zip", 100, dir / "out.zip");
    // All three entries must come out with real CRCs and sizes in their local headers, whatever
    // descriptor they had.
    EXPECT_EQ(WalkLikeTheProgram(out, 100, ""), 3);
    std::string listing;
    EXPECT_EQ(RunCapture("unzip -tq " + Quote(dir / "out.zip"), listing), 0) << listing;
    // The comment survives at the very end.
    EXPECT_EQ(std::string(out.end() - 9, out.end()), "a comment");
}

TEST(BuilderZip, BytesPrependedWithoutFixingOffsetsAreAllowedFor) {
    Bytes archive = HandZip({{"a.txt", Text("alpha"), 8}, {"b/", {}}});
    Bytes prefixed(777, 0xCC);
    // 777 bytes go in front while the archive's stored offsets still count from its own start.
    prefixed.insert(prefixed.end(), archive.begin(), archive.end());
    TempDir dir;
    WriteFile(dir / "a.zip", prefixed);
    Bytes out = Normalise(dir / "a.zip", 0, dir / "out.zip");
    EXPECT_EQ(WalkLikeTheProgram(out, 0, ""), 2);
    // At base 0 the output is exactly the archive's size, so the 777 bytes are dropped and the
    // offsets found again.
    EXPECT_EQ(out.size(), archive.size());
}

TEST(BuilderZip, ArchivesOfTheUsualToolsThatTheProgramCannotReadAreRefused) {
    struct Case {
        const char* label;
        const char* tool;
        std::string command;
        const char* expected;  // in the message
    };
    // One byte over the longest name accepted, which is 200 bytes.
    const std::string longName(201, 'n');
    const Case cases[] = {
        {"ZIP64 forced", "zip", "zip -q -fz a.zip src/readme.txt", "ZIP64"},
        {"Info-ZIP, data from a pipe", "zip", "cat src/readme.txt | zip -q | cat > a.zip",
         "\"-\": uses ZIP64, which the program cannot read (Info-ZIP's zip -fz- leaves it out"},
        {"bzip2", "zip", "zip -q -Z bzip2 a.zip src/docs/numbers.txt",
         "\"src/docs/numbers.txt\": compression method 12"},
        {"201-byte name", "python3",
         PythonCommand(("import zipfile\nzipfile.ZipFile('a.zip','w').writestr('" + longName + "', 'x')\n").c_str()),
         "longer than 200 bytes"},
        {"../x", "python3", PythonCommand("import zipfile\nzipfile.ZipFile('a.zip','w').writestr('../x', 'x')\n"),
         "\"../x\": name leads out of the unzip-to folder"},
        {"Deflate64", "7zz", "7zz a -tzip -mm=Deflate64 a.zip src/docs/numbers.txt >/dev/null",
         "\"src/docs/numbers.txt\": compression method 9 (Deflate64) is not supported (only stored and Deflate)"},
        {"AES", "7zz", "7zz a -tzip -ppw -mem=AES256 a.zip src/readme.txt >/dev/null",
         "\"src/readme.txt\": uses strong (AES) encryption"},
        {"Info-ZIP -y, a symbolic link", "zip", "ln -s readme.txt src/link.txt && zip -qry a.zip src",
         "\"src/link.txt\": is a symbolic link, which the program would write as a small file"},
        {"bsdtar, a symbolic link", "bsdtar", "ln -s docs src/link && bsdtar --format zip -cf a.zip src",
         "\"src/link\": is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        if (!ArchiveByTool(dir, c.tool, c.command)) continue;
        std::string message = Refusal(ReadFile(dir / "a.zip"));
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // A refusal must be a single line.
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
}

TEST(BuilderZip, EntriesThatAreUnsafeOrUnreadableAreRefusedByName) {
    // A ZIP64 extra field: tag 1, 8 bytes of data holding the value 1.
    Bytes zip64Extra = {0x01, 0x00, 0x08, 0x00, 1, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* label;
        HandEntry entry;
        const char* expected;
    };
    // A stored entry with 4 bytes of data; each case changes one thing about it.
    auto entry = [](std::string name) {
        HandEntry e;
        e.name = name;
        e.data = Text("data");
        return e;
    };
    std::vector<Case> cases = {
        {"network name", entry("\\\\server\\share\\x"), "name leads out"},
        {"drive", entry("C:evil.txt"), "\"C:evil.txt\": name leads out"},
        {"stream", entry("a.txt:hidden"), "name leads out"},
        {"trimmed to ..", entry(".. /b"), "\".. /b\": name leads out"},
        {"three dots", entry("a\\...\\b"), "name leads out"},
        {"device", entry("src/aux.c"), "\"src/aux.c\": name names a device"},
        {"a folder's name for a file", entry("a/.."), "which Windows takes for a folder"},
        {"empty name", entry(""), "empty name"},
        {"control character", entry("a\x01.txt"), "\"a\\x01.txt\": name holds a control character"},
    };
    HandEntry e = entry("m.bin");
    e.method = 12;
    cases.push_back({"method 12", e, "\"m.bin\": compression method 12"});
    e = entry("aes.bin");
    e.method = 99;
    cases.push_back({"method 99", e, "strong (AES) encryption"});
    e = entry("strong.bin");
    e.flags = 0x41;
    // 20 bytes, so the entry is not refused first for being shorter than the 12-byte encryption
    // header.
    e.data = Text(std::string(20, 's'));
    cases.push_back({"flag bit 6", e, "strong (AES)"});
    e = entry("z64.bin");
    e.centralExtra = zip64Extra;
    cases.push_back({"zip64 extra", e, "\"z64.bin\": uses ZIP64"});
    e = entry("z64l.bin");
    e.localExtra = zip64Extra;
    cases.push_back({"zip64 local extra", e, "uses ZIP64"});
    e = entry("short.enc");
    e.flags = 1;
    cases.push_back({"encrypted, under 12 bytes", e, "shorter than its 12-byte encryption header"});
    e = entry("stored.bin");
    // The raw stored bytes differ in length from the data, so the two sizes of a stored entry
    // disagree.
    e.rawData = Text("longer than the data");
    cases.push_back({"stored, sizes differ", e,
                     "\"stored.bin\": is stored, but its compressed and uncompressed sizes do not match"});
    e = entry("dir/");
    // A name ending in "/" marks a folder, but this one keeps its 4 bytes of data.
    cases.push_back({"folder with data", e, "\"dir/\": is a folder entry that holds data"});
    e = entry("a.txt");
    e.localName = "b.txt";
    cases.push_back({"names differ", e, "names a different file"});
    e = entry("a.txt");
    // 0xFFFFFFFF in the size field is the value that defers to ZIP64, so it is refused as ZIP64.
    e.uncompressedOverride = 0xFFFFFFFF;
    cases.push_back({"size 0xFFFFFFFF", e, "uses ZIP64"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each bad entry follows a valid one, so the message must name the bad entry and not stop
        // at the first.
        std::string message = Refusal(HandZip({entry("fine.txt"), c.entry}));
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

TEST(BuilderZip, DamagedArchivesAreRefusedWithoutReadingPastTheirEnd) {
    Bytes good = HandZip({{"a.txt", Text("alpha"), 8}, {"b.txt", Text("beta")}});
    // With no archive comment the end record is the last 22 bytes; cutting 30 takes it away
    // together with part of the central directory.
    Bytes cutCentral(good.begin(), good.end() - 30);
    Bytes badLocal = good;
    Put32(badLocal, 0, 0x12345678);
    Bytes localCrc = good;
    Put32(localCrc, ZIP_AT(ZipLocalHeader, crc32), 0xDEADBEEF);
    Bytes overlapping = good;  // second entry's data starts inside the first's
    size_t endRecord = good.size() - ZIP_END_RECORD_SIZE;
    // The second central header starts after the first one's fixed part and its 5-byte name
    // "a.txt".
    size_t secondCentral = Get32(good, endRecord + ZIP_AT(ZipEndRecord, centralOffset)) + ZIP_CENTRAL_HEADER_SIZE + 5;
    // b.txt's local header offset now points at a.txt's header.
    Put32(overlapping, secondCentral + ZIP_AT(ZipCentralHeader, localHeaderOffset), 0);
    Bytes hugeCentral = good;
    // With no comment, 10 bytes from the end is the end record's central directory size field.
    Put32(hugeCentral, hugeCentral.size() - 10, 0x7FFFFFFF);
    const struct {
        const char* label;
        Bytes bytes;
        const char* expected;
    } cases[] = {
        {"not a zip", Text("just some text, no records"), "not a Zip archive"},
        {"empty", {}, "not a Zip archive"},
        {"cut inside the central directory", cutCentral, "not a Zip archive"},
        {"local signature damaged", badLocal, "\"a.txt\": local header is missing or damaged"},
        {"local CRC disagrees", localCrc, "disagree on the CRC"},
        {"entries overlap", overlapping, "\"b.txt\""},
        {"central directory larger than the file", hugeCentral, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string message = Refusal(c.bytes);
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

TEST(BuilderZip, OrdinaryNamesAreAccepted) {
    for (const char* name : {"a.txt", "docs/", "docs/sub/file.txt", "win\\style\\name.txt", "..hidden", "name..",
                             "x./y", "with blanks.txt", "\xE4\xF6\xFC.txt", "/etc/passwd", "./a", "a//b"}) {
        // An empty string means accepted: these names pass the check, including the leading slash,
        // "./" and a doubled slash.
        EXPECT_EQ(sfxbuild::CheckEntryName(name), "") << name;
    }
    EXPECT_EQ(sfxbuild::CheckEntryName(std::string(200, 'n')), "");
}

// The bytes themselves: a folder zipped (stored files, an empty one, a
// folder, with and without a password) and the archive it gives placed
// into a file with and without a streamed entry.  A change to the emitter
// that moves one byte shows here.
TEST(BuilderZip, TheEmittedBytesStayTheSame) {
    TempDir dir;
    // A fixed seed gives the same noise on every run, and random bytes do not shrink.
    std::mt19937 random(11);
    Bytes noise(3000);
    for (uint8_t& b : noise) b = uint8_t(random());
    WriteFile(dir / "in/noise.bin", noise);
    WriteFile(dir / "in/sub/empty.txt", {});
    // TZ is saved and set to UTC so the local times written into the archive are the same on any
    // machine; it is put back at the end.
    std::string oldTz = getenv("TZ") ? getenv("TZ") : "";
    setenv("TZ", "UTC", 1);
    tzset();
    struct timespec times[2] = {{1577934245, 0}, {1577934245, 0}};  // 2020-01-02 03:04:05
    // The folder's time is fixed as well as the files'.
    for (const char* p : {"in/noise.bin", "in/sub/empty.txt", "in/sub"})
        utimensat(AT_FDCWD, (dir / p).c_str(), times, 0);
    const struct {
        const char* password;
        uint32_t crc;
        size_t size;
    } folders[] = {{"", 3844474549u, 3302}, {"pw", 302018131u, 3326}};
    // Every number of threads, 0 included, must give these bytes.
    for (const auto& c : folders) for (unsigned jobs : {0u, 1u, 2u, 8u}) {
        SCOPED_TRACE(std::string(c.password) + ", jobs " + std::to_string(jobs));
        sfxbuild::FolderZipOptions options;
        options.password = c.password;
        options.jobs = jobs;
        sfxbuild::VectorSink sink;
        sfxbuild::ZipFolder((dir / "in").string(), options, sink);
        EXPECT_EQ(sink.bytes.size(), c.size);
        EXPECT_EQ(Crc(sink.bytes), c.crc) << std::hex << Crc(sink.bytes);
        // Read back and placed 1000 bytes into a file: the same bytes, moved.
        sfxbuild::MemorySource source(sink.bytes);
        sfxbuild::ZipArchive zip = sfxbuild::ReadZip(source);
        sfxbuild::VectorSink placed;
        sfxbuild::WriteNormalisedZip(zip, source, 1000, placed);
        // Placed 1000 bytes in, the archive keeps its size: normalising what ZipFolder made adds
        // nothing.
        EXPECT_EQ(placed.bytes.size(), sink.bytes.size());
    }
    // A deflated entry with a short descriptor and a stored one with a signed descriptor,
    // normalised at 4096 to a fixed size and CRC.
    Bytes streamed = HandZip({{"a.txt", Text("alpha alpha alpha"), 8, 8, HandEntry::kShort, true},
                              {"b.txt", Text("beta"), 0, 8, HandEntry::kSigned}});
    sfxbuild::MemorySource source(streamed);
    sfxbuild::ZipArchive zip = sfxbuild::ReadZip(source);
    sfxbuild::VectorSink placed;
    sfxbuild::WriteNormalisedZip(zip, source, 4096, placed);
    EXPECT_EQ(placed.bytes.size(), 240u);
    EXPECT_EQ(Crc(placed.bytes), 3613026932u) << std::hex << Crc(placed.bytes);
    if (oldTz.empty())
        unsetenv("TZ");
    else
        setenv("TZ", oldTz.c_str(), 1);
    tzset();
}

// Files compressed on several threads finish out of order (a large one
// first in name order, small ones after it); the archive is still written
// in name order and is the same for any number of threads.  A file that
// cannot be read among them fails the build, whatever thread meets it.
TEST(BuilderZip, AnyNumberOfThreadsGivesTheSameArchive) {
    TempDir dir;
    std::mt19937 random(5);
    auto noise = [&](size_t n) {
        Bytes b(n);
        // Mostly four letters, with one byte in seven random, so the files shrink but not
        // trivially.
        for (uint8_t& x : b) x = uint8_t(random() % 7 == 0 ? random() : 'a' + random() % 4);
        return b;
    };
    // 3 MiB comes first in name order, so with threads it finishes after the small files yet must
    // be written first.
    WriteFile(dir / "in/a-large.bin", noise(3 << 20));
    for (int i = 0; i < 40; ++i)
        WriteFile(dir / ("in/b/f" + std::to_string(i)), noise(size_t(i) * 997 % 20000));
    WriteFile(dir / "in/c-empty", {});
    Bytes reference;
    for (unsigned jobs : {1u, 2u, 8u, 0u}) {
        SCOPED_TRACE(jobs);
        sfxbuild::FolderZipOptions options;
        options.jobs = jobs;
        sfxbuild::VectorSink sink;
        sfxbuild::ZipFolder((dir / "in").string(), options, sink);
        // The first run, with one thread, is the reference for the others.
        if (reference.empty()) {
            reference = sink.bytes;
            sfxbuild::MemorySource source(reference);
            // 43 entries: the large file, the 40 in b, c-empty and the folder b/.
            ASSERT_EQ(sfxbuild::ReadZip(source).entries.size(), 43u);  // b/ among them
        } else {
            // Compared whole rather than printed, as a failing EXPECT_EQ would print megabytes.
            EXPECT_TRUE(sink.bytes == reference);
        }
    }

    // Listed as a file, a folder by the time it is read.
    fs::path changed = dir / "in/b/f17";
    for (unsigned jobs : {1u, 8u}) {
        sfxbuild::FolderZipOptions options;
        options.jobs = jobs;
        options.progress = [&](const sfxbuild::ZipProgress& p) {
            // fs::remove returns true only the first time, so f17 is turned into a folder once,
            // before any file is done and after the listing found it as a file.
            if (p.filesDone == 0 && fs::remove(changed)) fs::create_directory(changed);
        };
        sfxbuild::VectorSink sink;
        try {
            sfxbuild::ZipFolder((dir / "in").string(), options, sink);
            // Getting here means ZipFolder finished without refusing f17.
            ADD_FAILURE() << "a folder was zipped as a file with " << jobs << " threads";
        } catch (const sfxbuild::BuildError& e) {
            EXPECT_NE(std::string(e.what()).find("f17"), std::string::npos) << e.what();
        }
        // f17 is made a file again so the next thread count starts from the same folder.
        fs::remove(changed);
        WriteFile(changed, Text("back"));
    }
}

// A file over the whole-file limit is compressed as a stream through a
// scratch file, one that does not shrink is stored, and either may be
// encrypted on the way out: all of it reads back whole with unzip, and the
// threads change no byte.
TEST(BuilderZip, LargeFilesAreStreamedAndReadBackWhole) {
    TempDir dir;
    std::mt19937 random(3);
    // The random noise does not shrink and is stored; the words repeat and are deflated.
    Bytes noise(300000), text;
    for (uint8_t& b : noise) b = uint8_t(random());
    for (int i = 0; i < 40000; ++i) {
        std::string word = "w" + std::to_string(random() % 500) + " ";
        text.insert(text.end(), word.begin(), word.end());
    }
    WriteFile(dir / "in/noise.bin", noise);
    WriteFile(dir / "in/text.txt", text);
    WriteFile(dir / "in/small.txt", Text("small"));
    for (const char* password : {"", "pw"}) {
        SCOPED_TRACE(password);
        Bytes first;
        for (unsigned jobs : {1u, 4u}) {
            sfxbuild::FolderZipOptions options;
            options.password = password;
            options.jobs = jobs;
            // At 64 KiB both noise.bin and text.txt are over the limit and go through the streamed
            // path; small.txt stays under it.
            options.wholeFileLimit = 64 << 10;
            sfxbuild::VectorSink sink;
            sfxbuild::ZipFolder((dir / "in").string(), options, sink);
            // Four threads must give the bytes of one thread; only the first run is checked in
            // depth.
            if (!first.empty()) {
                EXPECT_TRUE(sink.bytes == first);
                continue;
            }
            first = sink.bytes;
            sfxbuild::MemorySource source(first);
            sfxbuild::ZipArchive zip = sfxbuild::ReadZip(source);
            ASSERT_EQ(zip.entries.size(), 3u);
            // Entries are in name order: noise.bin, small.txt, text.txt.
            EXPECT_EQ(zip.entries[0].central.method, ZIP_METHOD_STORED) << "noise";
            EXPECT_EQ(zip.entries[2].central.method, ZIP_METHOD_DEFLATE) << "text";
            EXPECT_LT(zip.entries[2].central.compressedSize, text.size() / 2);
            WriteFile(dir / "out.zip", first);
            std::string output;
            // An empty password option is passed for the unencrypted archive.
            EXPECT_EQ(RunCapture("unzip -tq -P '" + std::string(password) + "' " + Quote(dir / "out.zip"), output), 0)
                << output;
            for (const char* name : {"noise.bin", "text.txt"}) {
                std::string data;
                // unzip -p writes the entry to standard output, compared byte for byte with its
                // source file.
                RunCapture("unzip -p -P '" + std::string(password) + "' " + Quote(dir / "out.zip") + " " + name, data);
                EXPECT_TRUE(Bytes(data.begin(), data.end()) == ReadFile(dir / "in" / name)) << name;
            }
        }
    }
}
