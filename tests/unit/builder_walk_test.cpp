// The --check walk over segments: a one-piece archive is a set of one
// segment, and the same bytes cut into disks walk the way the program reads
// a disk set.
#include <gtest/gtest.h>

#include "check/archive_check_walk.h"
#include "support/builder_fixtures.h"

namespace {

using namespace builder_test;

// The archive cut at the given offsets, as in-memory segments.
struct Cut {
    // Segments hold the addresses of sources, so they are filled only after sources stops growing:
    // a reallocation while they were taken would leave every pointer dangling.
    std::vector<Bytes> parts;
    std::vector<sfxbuild::MemorySource> sources;
    std::vector<sfxbuild::Segment> segments;

    Cut(const Bytes& all, std::vector<size_t> at) {
        // The archive's size closes the last piece, so with no cuts there is one piece of the
        // whole archive, and with size 500 and cuts {100} the pieces are [0,100) and [100,500);
        // cuts must be ascending and within the archive.
        at.push_back(all.size());
        size_t from = 0;
        for (size_t to : at) {
            parts.emplace_back(all.begin() + long(from), all.begin() + long(to));
            from = to;
        }
        for (const Bytes& p : parts) sources.emplace_back(p);
        // Each segment spans the whole of its source, from offset 0 to its size.
        for (auto& s : sources) segments.push_back({&s, 0, s.Size()});
    }
};

TEST(BuilderWalk, OnePieceAndDiskSetReadTheSameBytesAsTheProgramDoes) {
    Bytes text;
    // 300 bytes cycling through seven letters, so a.txt's Deflate data is much shorter than its
    // text.
    for (int i = 0; i < 300; ++i) text.push_back(uint8_t('a' + i % 7));
    Bytes zip = HandZip({{"dir/", {}}, {"a.txt", text, 8}, {"b.txt", Text("beta"), 0, 8, HandEntry::kSigned}});
    // The folder entry "dir/" comes first with a 4-byte name and no data, so a.txt's local header
    // starts right after it; its data follows its header and 5-byte name.
    const size_t second = ZIP_LOCAL_HEADER_SIZE + 4;              // a.txt's local header
    const size_t firstData = second + ZIP_LOCAL_HEADER_SIZE + 5;  // and its data
    // At least 3 bytes of data are needed so that the three-disk case, cut one byte in and one
    // byte before the end, leaves no empty piece.
    const size_t dataLength = Get32(zip, second + ZIP_AT(ZipLocalHeader, compressedSize));
    ASSERT_GE(dataLength, 3u);
    const struct {
        const char* label;
        std::vector<size_t> cuts;
        bool diskSet;
        const char* problem;  // "" when the walk is clean
        unsigned lastDisk;
    } cases[] = {
        {"one piece", {}, false, "", 1},
        {"a set of one disk", {}, true, "", 1},
        {"data cut over two disks", {firstData + 10}, true, "", 2},
        {"data cut over three disks", {firstData + 1, firstData + dataLength - 1}, true, "", 3},
        // The program drops the part of a record it got and reads it afresh
        // on the next disk: here from the middle of the header.
        {"a local header cut over two disks", {second + 10}, true, "a name longer than 200 bytes", 1},
        {"a name cut over two disks",
         {ZIP_LOCAL_HEADER_SIZE + 2},
         true,
         "an entry name runs past the end of disk 1",
         1},
        {"a set that ends in the data", {firstData + 10}, false, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Cut cut(zip, c.cuts);
        std::vector<sfxbuild::Segment> segments = cut.segments;
        // Without a disk set, only the first piece is walked: a one-piece file that stops 10 bytes
        // into a.txt's data, which must give one problem naming "a.txt".
        if (!c.diskSet && !c.cuts.empty()) segments.resize(1);  // a one-piece file cut short
        sfxbuild::ArchiveWalk walk = sfxbuild::WalkArchive(segments, c.diskSet, 1252);
        if (!c.diskSet && !c.cuts.empty()) {
            ASSERT_EQ(walk.problems.size(), 1u);
            EXPECT_NE(walk.problems[0].find("\"a.txt\""), std::string::npos) << walk.problems[0];
            continue;
        }
        // An empty problem means a clean walk: 2 files, the one folder, and 300 + 4 unpacked bytes
        // ("beta").
        if (*c.problem == 0) {
            // The message after the expectation is only built when it fails, that is when problems
            // is not empty.
            EXPECT_TRUE(walk.problems.empty()) << walk.problems[0];
            EXPECT_EQ(walk.files, 2u);
            EXPECT_EQ(walk.folders, 1u);
            EXPECT_EQ(walk.unpacked, text.size() + 4);
        } else {
            ASSERT_EQ(walk.problems.size(), 1u);
            EXPECT_NE(walk.problems[0].find(c.problem), std::string::npos) << walk.problems[0];
        }
        // lastDisk is checked in the failing cases as well, where the walk stops on disk 1.
        EXPECT_EQ(walk.lastDisk, c.lastDisk);
    }
}

TEST(BuilderWalk, WhatStopsTheProgramInAOnePieceArchive) {
    Bytes good = HandZip({{"a.txt", Text("alpha alpha alpha"), 8}, {"b.txt", Text("beta"), 0, 8, HandEntry::kSigned}});
    Bytes badData = good;
    // a.txt is the first entry and has a 5-byte name, so this is the first byte of its Deflate
    // data.
    badData[ZIP_LOCAL_HEADER_SIZE + 5] |= 0x06;  // block type 3, which does not exist
    Bytes badCrc = good;
    // The first local header starts at offset 0, so this overwrites a.txt's CRC.
    Put32(badCrc, ZIP_AT(ZipLocalHeader, crc32), 0x12345678);
    Bytes method = good;
    Put16(method, ZIP_AT(ZipLocalHeader, method), 12);
    Bytes noDescriptor = HandZip({{"a.txt", Text("alpha"), 0, 8, HandEntry::kShort}});
    Bytes badName = HandZip({{"../up.txt", Text("x")}});
    Bytes spanning = good;
    // The first four bytes, a.txt's local signature, become the spanning signature.
    Put32(spanning, 0, ZIP_SPANNING_SIGNATURE);
    Bytes marker = good;
    // Four bytes go in front of the archive; the walk must accept them ahead of the first record
    // and report nothing.
    marker.insert(marker.begin(), {'P', 'K', '0', '0'});
    const struct {
        const char* label;
        Bytes bytes;
        const char* problem;
    } cases[] = {
        {"damaged Deflate data", badData, "\"a.txt\": data is damaged or cut short"},
        {"a CRC that does not match", badCrc, "\"a.txt\": the local header's CRC or size does not match the data"},
        {"an unknown method", method, "\"a.txt\": compression method 12 (bzip2) is not supported"},
        {"a descriptor without its signature", noDescriptor, "no 16-byte data descriptor after the data"},
        {"a name that leads out", badName, "\"../up.txt\": name leads out"},
        {"a spanning signature", spanning, "no Zip record where one should start, at offset 0"},
        {"the temporary marker first", marker, ""},
    };
    for (const auto& c : cases) {
        sfxbuild::MemorySource source(c.bytes);
        // A single segment over the whole bytes, walked as a one-piece archive.
        sfxbuild::ArchiveWalk walk = sfxbuild::WalkArchive({{&source, 0, source.Size()}}, false, 1252);
        if (*c.problem == 0) {
            EXPECT_TRUE(walk.problems.empty()) << c.label << ": " << walk.problems[0];
            continue;
        }
        ASSERT_EQ(walk.problems.size(), 1u) << c.label;
        EXPECT_NE(walk.problems[0].find(c.problem), std::string::npos) << c.label << ": " << walk.problems[0];
    }
}

}  // namespace
