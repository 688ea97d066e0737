// Disk sets made by sfx-build --span: where the segments are cut, the disk
// folders, labels and flags, the same bytes from the same input, refusals,
// --check on a damaged set, and whole runs of a three-disk set by the
// program's own start-up and extraction over the host platform, the test
// changing the disk in drive A: whenever the program asks for the next one.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "cli/builder_options.h"
#include "cli/cli.h"
#include "resources/resource_store.h"
#include "base/string_ids.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "startup/initialise.h"
#include "startup/work_buffers.h"
#include "support/builder_fixtures.h"
#include "support/host_fixture.h"
#include "support/run_armed.h"

using namespace builder_test;

namespace {

// Short names for the two flag bits that the tests compare against the flags decoded from the
// settings record.
constexpr uint32_t kMultiDisk = SFXF_MULTI_DISK, kSegmentsExe = SFXF_SEGMENTS_EXE;

// Builds the volume label a set gives disk n, padded to three digits, so disk 3 gives "PKBACK#
// 003"; the 16-byte buffer holds those 11 characters and the terminator.
std::string Label(unsigned disk) {
    char text[16];
    std::snprintf(text, sizeof text, "PKBACK# %03u", disk);
    return text;
}

// Deterministic bytes that deflate cannot shrink.
Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    // Each byte comes from one step of a 32-bit linear congruential sequence that wraps modulo
    // 2^32. The byte is the new state shifted right by 23 and cast down, so the same seed always
    // gives the same bytes.
    for (uint8_t& x : b) x = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
    return b;
}

// One set as written, read back independently of the builder.
struct Set {
    fs::path dir;
    std::string stem;
    bool exeNames = false;
    Bytes program;  // the program file on disk 1
    // These are copied from the settings record on disk 1 and stay 0 when no record is found.
    uint32_t archiveStart = 0, flags = 0, endRecordOffset = 0;
    std::vector<Bytes> segments;  // segment N at [N - 1]
    std::vector<std::string> labels;

    // Disk folders sit next to the output and are named after the stem, as in SETUP-disk2.
    fs::path Disk(unsigned n) const { return dir / (stem + "-disk" + std::to_string(n)); }

    // Reads disk 1's program and decodes its settings record, then takes the number of disks from
    // the lines of the labels file. With no record, only dir, stem and program are filled. With no
    // labels file, the set has no segments.
    static Set Read(const fs::path& dir, const std::string& stem) {
        Set s;
        s.dir = dir;
        s.stem = stem;
        s.program = ReadFile(s.Disk(1) / (stem + ".EXE"));
        size_t at = FindConfigRecord(s.program);
        if (at == std::string::npos) return s;
        SfxConfig c;
        SfxConfigDecode(&s.program[at], &c);
        s.archiveStart = c.archiveStart;
        s.endRecordOffset = c.endRecordOffset;
        s.flags = c.flags;
        s.exeNames = (s.flags & kSegmentsExe) != 0;
        std::ifstream labels(dir / (stem + "-labels.txt"));
        for (std::string line; std::getline(labels, line);) s.labels.push_back(line);
        for (unsigned n = 1; n <= s.labels.size(); ++n) {
            // With .EXE segments, segment 1 is not a file of its own but the program's tail from
            // archiveStart on. Every other segment is the single .EXE or .ZIP file in its disk
            // folder.
            if (n == 1 && s.exeNames)
                s.segments.emplace_back(s.program.begin() + s.archiveStart, s.program.end());
            else
                s.segments.push_back(ReadFile(s.Disk(n) / (stem + (s.exeNames ? ".EXE" : ".ZIP"))));
        }
        return s;
    }
};

// The records that must lie whole on one disk, as [start, end) in the
// segments laid end to end, found by walking the local headers.
std::vector<std::pair<uint64_t, uint64_t>> WholeRecords(const Bytes& all) {
    std::vector<std::pair<uint64_t, uint64_t>> records;
    size_t at = 0;
    // Steps over each entry's data by the compressed size in its local header, and stops at the
    // first offset that does not start a local header.
    while (at + ZIP_LOCAL_HEADER_SIZE <= all.size() && ZipHasSignature(&all[at], ZIP_LOCAL_HEADER_SIGNATURE)) {
        ZipLocalHeader h;
        ZipDecodeLocalHeader(&all[at], &h);
        size_t data = at + ZIP_LOCAL_HEADER_SIZE + h.nameLength + h.extraLength;
        // header, name, extra, encryption header
        records.push_back({at, data + ((h.flags & ZIP_FLAG_ENCRYPTED) ? ZIP_ENCRYPTION_HEADER_SIZE : 0)});
        // The data itself may be cut anywhere, so it forms no record. Only the descriptor that
        // follows streamed data must lie whole on one disk.
        at = data + h.compressedSize;
        if (h.flags & ZIP_FLAG_DATA_DESCRIPTOR) {
            records.push_back({at, at + ZIP_DESCRIPTOR_SIZE});
            at += ZIP_DESCRIPTOR_SIZE;
        }
    }
    // Central headers follow the last local record. Each one counts as one record through its
    // name, extra field and comment.
    while (at + ZIP_CENTRAL_HEADER_SIZE <= all.size() && ZipHasSignature(&all[at], ZIP_CENTRAL_HEADER_SIGNATURE)) {
        ZipCentralHeader h;
        ZipDecodeCentralHeader(&all[at], &h);
        size_t end = at + ZIP_CENTRAL_HEADER_SIZE + h.nameLength + h.extraLength + h.commentLength;
        records.push_back({at, end});
        at = end;
    }
    // The end record runs through its comment, whose length is read from the record's own
    // commentLength field.
    if (at + ZIP_END_RECORD_SIZE <= all.size() && ZipHasSignature(&all[at], ZIP_END_RECORD_SIGNATURE))
        records.push_back({at, at + ZIP_END_RECORD_SIZE + Get16(all, at + ZIP_AT(ZipEndRecord, commentLength))});
    // For an empty input the expected end is 0. Otherwise the last record must end at the very
    // last byte, so stray bytes or a walk that lost its place fail here.
    EXPECT_EQ(records.empty() ? 0 : records.back().second, all.size()) << "the walk reaches the end of the set";
    return records;
}

// Each test gets a temporary folder, the test stub and a fresh host platform from HostFixture.
class BuilderSpan : public sfxtest::HostFixture {
protected:
    void SetUp() override {
        // Every build in these tests uses the stub located here, so it must exist before the host
        // fixture is set up.
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
        HostFixture::SetUp();
        // Two noise inputs that deflate cannot shrink fix where disks fill up. A text file
        // compresses well, and an empty file adds an entry with no data.
        WriteFile(dir / "in/a-noise.bin", Noise(70000, 7));
        std::string text;
        // Writes 4000 lines, each a number followed by " line" and a CR LF ending.
        for (int i = 0; i < 4000; ++i) text += std::to_string(i * 7919 % 10007) + " line\r\n";
        WriteFile(dir / "in/docs/text.txt", Text(text));
        WriteFile(dir / "in/empty.txt", {});
        WriteFile(dir / "in/z-noise.bin", Noise(9000, 3));
    }

    // Prepends --stub so each build uses the test stub. It returns the builder's exit code and
    // copies stderr into *error when one is given.
    int Build(std::vector<std::string> args, std::string* error = nullptr) {
        args.insert(args.begin(), {"--stub", stub.string()});
        std::ostringstream out, err;
        int code = sfxbuild::RunBuilder(args, "", out, err);
        if (error) *error = err.str();
        return code;
    }
    // The report joins stdout and stderr, so a test can search one string for the problem's text.
    int Check(const fs::path& path, std::string& report) {
        std::ostringstream out, err;
        int code = sfxbuild::RunBuilder({"--check", path.string()}, "", out, err);
        report = out.str() + err.str();
        return code;
    }

    // Puts disk n of the set in drive A: (its files and its label).
    void Insert(const Set& set, unsigned n) {
        // Empties the root of drive A: first, so no file from the disk inserted before stays
        // behind. labels.at throws for a disk number the set does not have.
        for (const auto& old : fs::directory_iterator(host::HostPath("A:\\"))) fs::remove_all(old.path());
        for (const auto& file : fs::directory_iterator(set.Disk(n))) {
            Bytes bytes = ReadFile(file.path());
            host::WriteFile("A:\\" + file.path().filename().string(), std::string(bytes.begin(), bytes.end()));
        }
        host::SetVolumeLabel('A', set.labels.at(n - 1));
    }

    TempDir dir;
    fs::path stub;
};

}  // namespace

// For each input, span and segment naming, checks three things. No record from WholeRecords
// straddles a boundary. No disk holds more than its room. A disk ends short only when the next
// record would not fit.
TEST_F(BuilderSpan, SegmentsAreCutOnlyWhereTheProgramCanFollow) {
    // Entries with long names and extra fields, encrypted ones (their
    // 12-byte header), streamed ones (their descriptor), over spans that put
    // boundaries in many different places.
    ASSERT_EQ(RunShell("cd " + Quote(dir / "in") +
                       " && zip -qrX -P pw ../enc.zip . && zip -q -fz- -P pw - - < a-noise.bin > ../streamed.zip"),
              0);
    fs::create_directories(dir / "set");
    // The inputs are the plain folder, a zip whose entries are encrypted with a password, and a
    // zip holding one entry streamed from stdin.
    for (const char* input : {"in", "enc.zip", "streamed.zip"}) {
        // Besides round spans, spans that would put the first boundary 10
        // bytes into the first local header, 6 bytes into its encryption
        // header, and 8 bytes into its data descriptor.
        ASSERT_EQ(
            Build({"--info", "i", "--span", "10000000", (dir / input).string(), (dir / "set/SETUP.EXE").string()}), 0);
        // A span of 10000000 puts the whole archive in one segment. Its first local header then
        // gives the offsets that the tight spans aim at.
        Set probe = Set::Read(dir / "set", "SETUP");
        ASSERT_EQ(probe.segments.size(), 1u);
        const Bytes& z = probe.segments[0];
        std::vector<uint64_t> targets = {10};
        // Reads fields of the first local header: flags at offset 6, compressed size at 18, name
        // length at 26, extra length at 28, after a 30-byte fixed part. For example, an 11-byte
        // name with no extra puts the data at 41, so the encryption target is 47. Flag bit 1 marks
        // encryption and bit 8 a data descriptor.
        size_t data = 30 + Get16(z, 26) + Get16(z, 28);
        if (Get16(z, 6) & 1) targets.push_back(data + 6);
        if (Get16(z, 6) & 8) targets.push_back(data + Get32(z, 18) + 8);
        for (bool exeNames : {false, true}) {
            // This is disk 1's room taken by the program. With .EXE segments it is the head up to
            // archiveStart. Otherwise the program is a separate file counted in whole 512-byte
            // clusters, so 30001 bytes count as 30208.
            uint64_t programRoom = exeNames ? probe.archiveStart : (probe.program.size() + 511) / 512 * 512;
            std::vector<uint64_t> spans = {20000u, 20480u, 33333u, 65536u};
            // Segment 1's room is span minus programRoom, so each of these spans would put a naive
            // first cut exactly at its target.
            for (uint64_t t : targets) spans.push_back(programRoom + t);
            for (uint64_t span : spans) {
                SCOPED_TRACE(std::string(input) + " span " + std::to_string(span) + (exeNames ? " .EXE" : " .ZIP"));
                std::vector<std::string> args = {"--info",
                                                 "i",
                                                 "--span",
                                                 std::to_string(span),
                                                 (dir / input).string(),
                                                 (dir / "set/SETUP.EXE").string()};
                if (exeNames) args.insert(args.begin(), "--segments-exe");
                std::string error;
                ASSERT_EQ(Build(args, &error), 0) << error;
                Set set = Set::Read(dir / "set", "SETUP");
                ASSERT_GE(set.segments.size(), 2u);

                Bytes all;
                std::vector<uint64_t> boundaries;  // where each later segment starts
                for (size_t n = 0; n < set.segments.size(); ++n) {
                    // Records the offset in the joined bytes where each segment after the first
                    // begins.
                    if (n > 0) boundaries.push_back(all.size());
                    all.insert(all.end(), set.segments[n].begin(), set.segments[n].end());
                }
                auto records = WholeRecords(all);
                // A record straddles boundary b when b falls strictly inside it; a boundary at a
                // record's start or end is allowed.
                for (uint64_t b : boundaries)
                    for (const auto& r : records)
                        EXPECT_FALSE(r.first < b && b < r.second) << "a record over the boundary at " << b;

                // Every disk holds at most span bytes (a file's last cluster
                // counted whole when disk 1 holds two), and a segment ends
                // early only when the record after it would not have fit.
                uint64_t programRoom = exeNames ? set.archiveStart : (set.program.size() + 511) / 512 * 512;
                for (size_t n = 0; n < set.segments.size(); ++n) {
                    // Only disk 1 shares its space with the program, so only its room is reduced.
                    uint64_t room = n == 0 ? span - programRoom : span;
                    EXPECT_LE(set.segments[n].size(), room) << "disk " << n + 1;
                    // The last segment, or one that fills its room exactly, needs no reason for
                    // its length.
                    if (n + 1 == set.segments.size() || set.segments[n].size() == room) continue;
                    uint64_t b = boundaries[n];
                    bool recordStartsHere = false;
                    for (const auto& r : records)
                        if (r.first == b) recordStartsHere = r.second - r.first > room - set.segments[n].size();
                    EXPECT_TRUE(recordStartsHere) << "disk " << n + 1 << " ends early for no record";
                }
                // With .EXE segments, the program file is the head followed by segment 1.
                // Otherwise it ends where the archive would start.
                if (exeNames)
                    EXPECT_EQ(set.program.size(), set.archiveStart + set.segments[0].size());
                else
                    EXPECT_EQ(set.program.size(), set.archiveStart);
            }
        }
    }
}

// A central directory longer than a disk: the end record names its own
// disk, counts the headers that lie there, and still counts every entry.
TEST_F(BuilderSpan, AnEndRecordAfterACentralDirectoryOverSeveralDisksCountsRight) {
    // Each of the 150 names has 94 bytes (three digits, a dash and 90 letters), so the names alone
    // take 14100 bytes. The asserts below confirm that the central directory outgrows a 20000-byte
    // disk.
    const int kEntries = 150;
    for (int i = 0; i < kEntries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d-", i);
        WriteFile(dir / "many" / (name + std::string(90, 'n')), Text(std::to_string(i)));
    }
    fs::create_directories(dir / "out");
    std::string error;
    ASSERT_EQ(Build({"--span", "20000", (dir / "many").string(), (dir / "out/SETUP.EXE").string()}, &error), 0)
        << error;
    Set set = Set::Read(dir / "out", "SETUP");
    Bytes all;
    std::vector<uint64_t> starts;  // where each segment starts in all
    for (const Bytes& segment : set.segments) {
        starts.push_back(all.size());
        all.insert(all.end(), segment.begin(), segment.end());
    }
    auto records = WholeRecords(all);
    ASSERT_GE(records.size(), size_t(kEntries) + 1);
    // Maps an offset in the joined segments to a zero-based disk. upper_bound finds the first
    // start past the offset, and one step back gives the disk. With starts {0, 19000, 38000},
    // offset 20000 gives disk 1.
    auto diskOf = [&](uint64_t at) {
        return unsigned(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
    };
    unsigned lastDisk = unsigned(set.segments.size() - 1);
    // The last record is the end record, and the 150 records before it are the central headers, so
    // this index is the first central header.
    unsigned centralOnLast = 0, firstCentralDisk = diskOf(records[records.size() - 1 - kEntries].first);
    // Counts the central headers that start on the last disk, which the end record must report as
    // its entries on disk.
    for (size_t i = records.size() - 1 - kEntries; i + 1 < records.size(); ++i)
        centralOnLast += diskOf(records[i].first) == lastDisk;
    ASSERT_LT(firstCentralDisk, lastDisk) << "the central directory spans disks";
    ASSERT_GT(centralOnLast, 0u);

    ZipEndRecord end;
    ZipDecodeEndRecord(&all.at(records.back().first), &end);
    // Disk numbers in the end record are zero-based, matching diskOf.
    EXPECT_EQ(end.diskNumber, lastDisk);
    EXPECT_EQ(end.centralDisk, firstCentralDisk);
    EXPECT_EQ(end.entriesOnDisk, centralOnLast);
    EXPECT_EQ(end.totalEntries, kEntries);
    std::string report;
    EXPECT_EQ(Check(dir / "out/SETUP.EXE", report), 0) << report;
}

TEST_F(BuilderSpan, FoldersLabelsFlagsAndTheSameBytesEachTime) {
    for (bool exeNames : {false, true}) {
        SCOPED_TRACE(exeNames ? ".EXE segments" : ".ZIP segments");
        // The output name has two dots and a lower-case extension. The set takes the stem Data.v2
        // and writes upper-case .EXE and .ZIP names on the disks.
        std::vector<std::string> args = {"--span", "40000", (dir / "in").string(), (dir / "out/Data.v2.exe").string()};
        if (exeNames) args.insert(args.begin(), "--segments-exe");
        fs::create_directories(dir / "out");
        ASSERT_EQ(Build(args), 0);
        Set set = Set::Read(dir / "out", "Data.v2");
        ASSERT_EQ(set.labels.size(), 3u);
        for (unsigned n = 1; n <= 3; ++n) EXPECT_EQ(set.labels[n - 1], Label(n));
        // Masks off every other bit so only the two span flags are compared.
        EXPECT_EQ(set.flags & (kMultiDisk | kSegmentsExe), kMultiDisk | (exeNames ? kSegmentsExe : 0));
        // A spanned set's settings record carries endRecordOffset 0.
        EXPECT_EQ(set.endRecordOffset, 0u);
        std::map<std::string, std::vector<std::string>> layout;
        // Groups every path under out by the name of its parent folder. Top-level entries land
        // under "out" and each disk's files under its folder name.
        for (const auto& entry : fs::recursive_directory_iterator(dir / "out"))
            layout[entry.path().parent_path().filename().string()].push_back(entry.path().filename().string());
        for (auto& folder : layout) std::sort(folder.second.begin(), folder.second.end());
        using Names = std::vector<std::string>;
        EXPECT_EQ(layout["out"], (Names{"Data.v2-README.TXT", "Data.v2-disk1", "Data.v2-disk2", "Data.v2-disk3",
                                        "Data.v2-labels.txt"}));
        // With .ZIP segments, disk 1 holds the program and segment 1 as two separate files.
        EXPECT_EQ(layout["Data.v2-disk1"], exeNames ? Names{"Data.v2.EXE"} : (Names{"Data.v2.EXE", "Data.v2.ZIP"}));
        EXPECT_EQ(layout["Data.v2-disk2"], Names{exeNames ? "Data.v2.EXE" : "Data.v2.ZIP"});
        Bytes readme = ReadFile(dir / "out/Data.v2-README.TXT");
        // The README must name the label of the third and last disk.
        EXPECT_NE(std::string(readme.begin(), readme.end()).find("PKBACK# 003"), std::string::npos);

        // Built again (over the first set) and from another folder: the same bytes.
        fs::create_directories(dir / "again");
        // Only the output path, the last argument, changes for the second build.
        args[args.size() - 1] = (dir / "again/Data.v2.exe").string();
        ASSERT_EQ(Build(args), 0);
        Set again = Set::Read(dir / "again", "Data.v2");
        EXPECT_TRUE(again.program == set.program);
        EXPECT_TRUE(again.segments == set.segments);
        std::string report;
        EXPECT_EQ(Check(dir / "again/Data.v2.exe", report), 0) << report;
        // Removes both sets so the next pass builds into empty folders.
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "again");
    }
}

TEST_F(BuilderSpan, ARebuildWithFewerDisksLeavesNoOldDisk) {
    fs::create_directories(dir / "out");
    ASSERT_EQ(Build({"--span", "20000", (dir / "in").string(), (dir / "out/SETUP.EXE").string()}), 0);
    // With a span of 20000 these inputs fill at least five disks. The rebuild at 60000 uses at
    // least two.
    ASSERT_TRUE(fs::exists(dir / "out/SETUP-disk5"));
    ASSERT_EQ(Build({"--span", "60000", (dir / "in").string(), (dir / "out/SETUP.EXE").string()}), 0);
    EXPECT_TRUE(fs::exists(dir / "out/SETUP-disk2"));
    // Disk folders past the rebuilt set's count must be removed, or --check and the program could
    // meet a stale disk.
    EXPECT_FALSE(fs::exists(dir / "out/SETUP-disk5"));
}

TEST_F(BuilderSpan, RefusesWhatCannotMakeASet) {
    fs::create_directories(dir / "out");
    // Each case gives the expected exit code: 1 for a build that fails, 2 for a usage error, as
    // the cases below list.
    const struct {
        const char* label;
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {"no room for the program", {"--span", "2000", "in"}, 1, "does not fit a disk"},
        {"span 0", {"--span", "0", "in"}, 2, "--span needs a number"},
        {"span not a number", {"--span", "1.44X", "in"}, 2, "--span needs a number"},
        {"negative span", {"--span", "-5", "in"}, 2, "--span needs a number"},
        {"--segments-exe alone", {"--segments-exe", "in"}, 2, "--segments-exe goes with --span"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        // The last argument names an input relative to the test folder, and the output path is
        // appended after it.
        args.back() = (dir / args.back()).string();
        args.push_back((dir / "out/SETUP.EXE").string());
        std::string error;
        EXPECT_EQ(Build(args, &error), c.code) << error;
        if (c.message) EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(BuilderSpanSize, TakesBytesOrADecimalWithAUnit) {
    // Units are decimal (k, M, G) or binary (Ki, Mi, Gi), and the result is cut to whole bytes.
    // For 3.999999999Gi, 4294967296 minus 1.073741824 gives 4294967294.93, which becomes
    // 4294967294.
    const struct {
        const char* typed;
        unsigned long long bytes;  // 0: refused
    } cases[] = {
        {"1457664", 1457664},
        {"1.44M", 1440000},  // fits the 1457664 bytes a formatted 1.44 MB floppy holds
        {"700M", 700000000},
        {"650k", 650000},
        {"4G", 4000000000},
        {"1.5Ki", 1536},
        {"1Mi", 1048576},
        {"3.999999999Gi", 4294967294},  // a fraction of a byte is dropped
        {"4Gi", 0},                     // 4294967296: one past the largest
        {"4294967295", 4294967295},
        {"4294967296", 0},
        {"99999999999999999999K", 0},
        {"0.0000000001G", 0},
        {"0", 0},
        {"0.0001K", 0},
        {"1.5", 0},  // a fraction needs a unit
        {"M", 0},
        {".5M", 500000},
        {"1.M", 0},
        {"1.44 M", 0},
        {"1.44MB", 0},
        {"1.44m", 0},
        {"-1M", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        try {
            // Only the value of --span varies; the input and output are fixed placeholders.
            sfxbuild::Options o = sfxbuild::ParseOptions({"--span", c.typed, "in", "out.exe"});
            EXPECT_EQ(o.span, c.bytes);
        } catch (const sfxbuild::UsageError& e) {
            EXPECT_EQ(c.bytes, 0u) << e.what;
            EXPECT_NE(e.what.find("--span needs a number of bytes"), std::string::npos) << e.what;
        }
    }
}

TEST_F(BuilderSpan, ASpanTooSmallForOneRecordIsRefused) {
    fs::create_directories(dir / "out");
    ASSERT_EQ(Build({"--info", "i", "--span", "1000000", (dir / "in").string(), (dir / "out/SETUP.EXE").string()}), 0);
    // The program's size from a roomy build sets the tight span used below.
    uint64_t programSize = fs::file_size(dir / "out/SETUP-disk1/SETUP.EXE");
    // A local header with an extra field of 65000 bytes cannot lie on a
    // disk that holds less, even an empty one.
    Bytes extra;
    // The extra block is a header ID, then a data length of 64996, so 4 + 64996 bytes give 65000.
    // The bytes after its header are zeros.
    Add16(extra, 0xCAFE);
    Add16(extra, 64996);
    extra.resize(65000);
    HandEntry big{"big.txt", Text("x")};
    big.localExtra = extra;
    WriteFile(dir / "extra.zip", HandZip({big}));
    std::string error;
    // The span gives disk 1 room for the program plus 100 bytes, and later disks the whole span,
    // so the entry's local header is tested against that room.
    EXPECT_EQ(Build({"--info", "i", "--segments-exe", "--span", std::to_string(programSize + 100),
                     (dir / "extra.zip").string(), (dir / "out/SETUP.EXE").string()},
                    &error),
              1);
    EXPECT_NE(error.find("bytes on one disk"), std::string::npos) << error;
    std::string report;
    // After the refused build, the set from the 1000000-byte build must still pass --check
    // unchanged.
    EXPECT_EQ(Check(dir / "out/SETUP.EXE", report), 0) << "a refused set leaves the earlier one as it was\n" << report;
}

TEST_F(BuilderSpan, CheckFindsADamagedSet) {
    fs::create_directories(dir / "out");
    const struct {
        const char* label;
        std::function<void(const fs::path&)> damage;
        const char* problem;
    } cases[] = {
        {"a disk folder missing", [](const fs::path& d) { fs::remove_all(d / "SETUP-disk2"); },
         "disk 2 has no segment"},
        {"a wrong label",
         [](const fs::path& d) { WriteFile(d / "SETUP-labels.txt", Text("PKBACK# 001\nPKBACK# 3\nPKBACK# 003\n")); },
         "line 2 of the labels file"},
        {"a segment cut short",
         [](const fs::path& d) {
             Bytes b = ReadFile(d / "SETUP-disk3/SETUP.ZIP");
             b.resize(b.size() / 2);
             WriteFile(d / "SETUP-disk3/SETUP.ZIP", b);
         },
         "problem:"},
        {"a name patched to a device",
         [](const fs::path& d) {
             // Each replacement has the same 9 bytes, so every offset and length field stays
             // valid. Only the name's content changes, wherever it appears in any file.
             for (const auto& file : fs::recursive_directory_iterator(d)) {
                 if (!file.is_regular_file()) continue;
                 Bytes raw = ReadFile(file.path());
                 std::string bytes(raw.begin(), raw.end());
                 for (size_t at = 0; (at = bytes.find("empty.txt", at)) != std::string::npos;)
                     bytes.replace(at, 9, "NUL.x.txt");
                 WriteFile(file.path(), Text(bytes));
             }
         },
         "\"NUL.x.txt\": name names a device"},
        {"two disks swapped",
         [](const fs::path& d) {
             fs::rename(d / "SETUP-disk2", d / "tmp");
             fs::rename(d / "SETUP-disk3", d / "SETUP-disk2");
             fs::rename(d / "tmp", d / "SETUP-disk3");
         },
         "problem:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case damages a freshly built set.
        ASSERT_EQ(Build({"--span", "40000", (dir / "in").string(), (dir / "out/SETUP.EXE").string()}), 0);
        std::string report;
        // --check must accept the program's path inside disk 1's folder as well as the output
        // path.
        ASSERT_EQ(Check(dir / "out/SETUP-disk1/SETUP.EXE", report), 0) << report;
        c.damage(dir / "out");
        EXPECT_EQ(Check(dir / "out/SETUP.EXE", report), 1) << report;
        EXPECT_NE(report.find(c.problem), std::string::npos) << report;
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
    }
}

TEST_F(BuilderSpan, TheProgramExtractsAThreeDiskSetDiskByDisk) {
    for (bool exeNames : {false, true}) {
        SCOPED_TRACE(exeNames ? ".EXE segments" : ".ZIP segments");
        // Calling SetUp and TearDown around each pass gives it a fresh host and fresh inputs.
        SetUp();
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        std::vector<std::string> args = {
            "--span", "40000", "--folder", "C:\\FromSet", (dir / "in").string(), (dir / "out/SETUP.EXE").string()};
        if (exeNames) args.insert(args.begin(), "--segments-exe");
        std::string error;
        ASSERT_EQ(Build(args, &error), 0) << error;
        Set set = Set::Read(dir / "out", "SETUP");
        ASSERT_EQ(set.labels.size(), 3u);

        // The program as Windows would start it from disk 1 in drive A:.
        host::AddDrive('A', DRIVE_REMOVABLE);
        Insert(set, 1);
        host::SetModuleFileName("A:\\SETUP.EXE");
        // Sets the program's own path to match the module name, as start-up would find it on disk
        // 1.
        CopyText(sfx.selfPath, "A:\\SETUP.EXE", PATH_BUFFER_SIZE);
        // Installs the settings record found in the set's program, so start-up reads the set's own
        // flags and offsets.
        sfxtest::InstallConfig(&set.program.at(FindConfigRecord(set.program)));
        FreeWorkBuffers();  // Initialise takes them afresh

        std::vector<unsigned> asked;
        // Answers only the insert-disk prompts. For each disk from 1 to 3 it formats the prompt
        // the program would show; on a match it records the number, puts that disk in A: and
        // returns IDOK. Any other box gets 0.
        host::OnMessageBox([&](const host::MessageBoxRecord& box) {
            for (unsigned n = 1; n <= 3; ++n) {
                char prompt[128];
                wsprintfA(prompt, PackedString(STR_INSERT_DISK), int(n), "A:");
                if (box.text == prompt) {
                    asked.push_back(n);
                    Insert(set, n);
                    return IDOK;
                }
            }
            return 0;
        });
        int code = sfxtest::RunArmed(Initialise);
        ASSERT_EQ(code, 0) << ::testing::PrintToString(BoxTexts());
        EXPECT_STREQ(sfx.unzipFolder, "C:\\FromSet");
        // Once --folder is confirmed in the settings, extraction is redirected to the test's unzip
        // folder.
        CopyText(sfx.unzipFolder, sfxtest::kUnzipFolder, PATH_BUFFER_SIZE);

        EXPECT_EQ(Run(), 0) << ::testing::PrintToString(BoxTexts());
        // Disk 1 is already in the drive at start-up, so only disks 2 and 3 are asked for.
        EXPECT_EQ(asked, (std::vector<unsigned>{2, 3}));
        EXPECT_EQ(sfx.currentDisk, 3);
        EXPECT_EQ(host::UnscriptedBoxes(), 0);
        for (const char* name : {"a-noise.bin", "docs/text.txt", "empty.txt", "z-noise.bin"}) {
            std::string windowsName = std::string("C:\\OUT\\") + name;
            // Turns the relative name's slashes into backslashes for the host path.
            for (char& c : windowsName) c = c == '/' ? '\\' : c;
            Bytes expected = ReadFile(dir / "in" / name);
            EXPECT_TRUE(host::ReadFile(windowsName) == std::string(expected.begin(), expected.end())) << name;
        }

        // A second run starts again from disk 1, which is asked for.
        asked.clear();
        // Disk 3 stays in the drive after the first run, so the second run must ask for disk 1
        // before 2 and 3.
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(asked, (std::vector<unsigned>{1, 2, 3}));
        TearDown();
    }
}
