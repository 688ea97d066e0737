/*
 * diskset_walk_test.cpp -- disk sets over the host platform: the disk
 * prompts and their answers, and whole runs over archives cut into segments
 * at chosen places (entry data over two boundaries, a boundary exactly where
 * a piece would begin, skipped data that runs on to the next disk, a name
 * cut by the end of a disk).
 *
 * The drive is A:, the program A:\SETUP.EXE, every segment A:\SETUP.ZIP.
 * The test "changes the disk" from the message-box callback: it writes the
 * wanted segment to the drive and sets its label before answering.
 */
#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/run_armed.h"
#include "support/test_bytes.h"
#include "support/zip_tools.h"

#include "extract/archive_walk.h"
#include "extract/disk_set.h"
#include "extract/input_reader.h"
#include "resources/resource_store.h"
#include "base/string_ids.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"

using namespace sfxtest;

namespace {

const char kSetSelf[] = "A:\\SETUP.EXE";
const char kSegment[] = "A:\\SETUP.ZIP";

std::string Label(int disk) {
    char text[16];
    wsprintfA(text, "PKBACK# %03d", disk);
    return text;
}

std::string InsertPrompt(int disk) {
    char text[256];
    wsprintfA(text, PackedString(STR_INSERT_DISK), disk, "A:");
    return text;
}

using testbytes::Get16;
using testbytes::Get32;

/* Where the k-th local header's name and data begin. */
struct EntryPlace {
    size_t header, name, data;
};
EntryPlace Place(const std::string &zip, int k) {
    size_t at = 0;
    for (;;) {
        size_t name = at + ZIP_LOCAL_HEADER_SIZE;
        size_t data = name + Get16(zip, at + ZIP_AT(ZipLocalHeader, nameLength)) +
                      Get16(zip, at + ZIP_AT(ZipLocalHeader, extraLength));
        if (k-- == 0) return {at, name, data};
        size_t next = data + Get32(zip, at + ZIP_AT(ZipLocalHeader, compressedSize));
        if (Get16(zip, at + ZIP_AT(ZipLocalHeader, flags)) & ZIP_FLAG_DATA_DESCRIPTOR) next += ZIP_DESCRIPTOR_SIZE;
        at = next;
    }
}

/* The archive cut at the given offsets (ascending) into segments. */
std::vector<std::string> Cut(const std::string &zip, const std::vector<size_t> &cuts) {
    std::vector<std::string> segments;
    size_t from = 0;
    for (size_t at : cuts) {
        segments.push_back(zip.substr(from, at - from));
        from = at;
    }
    segments.push_back(zip.substr(from));
    return segments;
}

class DiskSetTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        host::AddDrive('A', DRIVE_REMOVABLE);
        CopyText(sfx.selfPath, kSetSelf, PATH_BUFFER_SIZE);
        sfx.multiDisk = 1;
        sfx.segmentsExe = 0;
        sfx.currentDisk = 1;
        host::MakeFolders("C:\\OUT");
    }

    /* Puts disk n (from 1) of `segments` in the drive. */
    void Insert(int disk) {
        host::SetVolumeLabel('A', Label(disk));
        host::WriteFile(kSegment, segments.at(size_t(disk - 1)));
    }

    /* Answers every insert-disk prompt by inserting the disk asked for;
     * other boxes get `otherAnswer` (the overwrite question, say). */
    void ChangeDisksOnRequest(int otherAnswer = 0) {
        host::OnMessageBox([this, otherAnswer](const host::MessageBoxRecord &box) {
            for (int disk = 1; disk <= int(segments.size()); disk++) {
                if (box.text == InsertPrompt(disk)) {
                    Insert(disk);
                    return IDOK;
                }
            }
            if (box.text.compare(0, 13, "Please insert") == 0) return IDCANCEL; /* a disk past the set */
            return otherAnswer;
        });
    }

    /* A whole run of the set; the insert prompts shown, in order. */
    int RunSet(std::vector<std::string> *prompts = nullptr, int otherAnswer = 0) {
        Insert(1);
        ChangeDisksOnRequest(otherAnswer);
        int code = Run();
        if (prompts) {
            prompts->clear();
            for (const std::string &text : BoxTexts())
                if (text.compare(0, 13, "Please insert") == 0) prompts->push_back(text);
        }
        return code;
    }

    std::vector<std::string> segments;
};

}  // namespace

/* ---- the prompts ---------------------------------------------------------- */

TEST_F(DiskSetTest, PromptsAndAnswersLeaveTheDiskInTheDrive) {
    /* Disk 2 is wanted.  Each case starts with something in the drive and
     * answers the boxes in turn; a callback may change the disk first. */
    segments = {"one", "two", "three"};
    const std::string missing = Format(STR_DISK_MISSING, 2);
    const struct Case {
        const char *label;
        const char *inDrive; /* label at the start; 0 = no label at all */
        std::vector<int> answers;
        int swapBefore; /* before this answer (from 0) disk 2 goes in; -1 never */
        int code;
        WORD currentDisk;
        std::vector<std::string> boxes;
        const char *opened; /* the segment then open, 0 = none */
        WORD wanted = 2;
    } cases[] = {
        {"the disk asked for", "PKBACK# 002", {}, -1, 0, 2, {}, "two"},
        {"wrong disk, then OK", "PKBACK# 001", {IDOK}, 0, 0, 2, {InsertPrompt(2)}, "two"},
        {"wrong disk, OK without a change, then Cancel",
         "PKBACK# 003",
         {IDOK, IDCANCEL},
         -1,
         FATAL_ERROR,
         3,
         {InsertPrompt(2), InsertPrompt(2)},
         0},
        {"missing disk, then Retry", 0, {IDRETRY}, 0, 0, 2, {missing}, "two"},
        {"missing disk, Retry while still missing, then Retry",
         "",
         {IDRETRY, IDRETRY},
         1,
         0,
         2,
         {missing, missing},
         "two"},
        {"missing disk, Ignore takes the disk in the drive", "NO NAME", {IDIGNORE}, -1, 0, 2, {missing}, "one"},
        {"missing disk, Abort", 0, {IDABORT}, -1, FATAL_ERROR, 1, {missing}, 0},
        {"a separator but no number is no disk of the set", "PKBACK# ", {IDABORT}, -1, FATAL_ERROR, 1, {missing}, 0},
        {"missing, then the wrong disk, then the right one",
         0,
         {IDRETRY, IDOK},
         1,
         0,
         2,
         {missing, InsertPrompt(2)},
         "two"},
        /* 0xFFFF is also the number of "no disk": Ignore must still end the prompts. */
        {"disk 0xFFFF wanted, Ignore takes the disk in the drive",
         0,
         {IDIGNORE},
         -1,
         0,
         0xFFFF,
         {Format(STR_DISK_MISSING, 0xFFFF)},
         "one",
         0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        int shown = 0; /* boxes so far; lives as long as the callback is called */
        host::WriteFile(kSegment, c.inDrive && c.inDrive == Label(2) ? "two" : "one");
        if (c.inDrive)
            host::SetVolumeLabel('A', c.inDrive);
        else
            host::FailVolume('A');
        if (std::string(c.label).find("the wrong disk") != std::string::npos) {
            /* the Retry finds disk 1; the OK after it finds disk 2 */
            host::OnMessageBox([this](const host::MessageBoxRecord &box) {
                if (box.text == InsertPrompt(2))
                    Insert(2);
                else {
                    host::FailVolume('A', false);
                    host::SetVolumeLabel('A', Label(1));
                }
                return 0;
            });
        } else {
            host::OnMessageBox([this, &shown, &c](const host::MessageBoxRecord &) {
                if (shown++ == c.swapBefore) {
                    host::FailVolume('A', false);
                    Insert(2);
                }
                return 0;
            });
        }
        host::QueueAnswers(c.answers);
        sfx.archiveFile = _lopen(kSegment, OF_READ); /* the previous segment, closed by the switch */
        int code = RunArmed([&] { SwitchSegment(c.wanted, FALSE); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(sfx.currentDisk, c.currentDisk);
        EXPECT_EQ(BoxTexts(), c.boxes);
        EXPECT_EQ(host::UnscriptedBoxes(), 0);
        for (const host::MessageBoxRecord &box : host::Boxes()) {
            EXPECT_EQ(box.owner, sfx.mainWindow);
            bool insert = box.text.compare(0, 13, "Please insert") == 0;
            UINT expected = insert ? UINT(MB_OKCANCEL) : UINT(MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
            EXPECT_EQ(box.type & 0xFF, expected) << box.text;
        }
        if (c.opened) {
            ASSERT_NE(sfx.archiveFile, 0);
            char bytes[8] = {0};
            _lread(sfx.archiveFile, bytes, sizeof bytes - 1);
            EXPECT_STREQ(bytes, c.opened);
        } else {
            EXPECT_EQ(sfx.archiveFile, 0);
        }
        EXPECT_EQ(host::OpenHandles(), c.opened ? 1 : 0);
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
        TearDown();
    }
}

TEST_F(DiskSetTest, SegmentNamesFollowTheProgramFile) {
    const struct {
        const char *self;
        int exeName;
        const char *segment;
    } cases[] = {
        {"A:\\SETUP.EXE", TRUE, "A:\\SETUP.EXE"},         {"A:\\SETUP.EXE", FALSE, "A:\\SETUP.ZIP"},
        {"A:\\DATA.V2.EXE", FALSE, "A:\\DATA.V2.ZIP"},    {"A:\\SETUP", FALSE, "A:\\SETUP.ZIP"},
        {"A:\\V1.0\\SETUP", TRUE, "A:\\V1.0\\SETUP.EXE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.self);
        host::SetVolumeLabel('A', Label(1));
        host::WriteFile(c.segment, "segment");
        CopyText(sfx.selfPath, c.self, PATH_BUFFER_SIZE);
        ASSERT_EQ(RunArmed([&] { SwitchSegment(1, c.exeName); }), 0) << ::testing::PrintToString(BoxTexts());
        char bytes[8] = {0};
        EXPECT_EQ(_lread(sfx.archiveFile, bytes, 7), 7u);
        EXPECT_STREQ(bytes, "segment");
        _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
        host::WriteFile(c.segment, ""); /* a stale file must not answer the next case */
    }
}

/* ---- whole runs over cut archives ------------------------------------------- */

TEST_F(DiskSetTest, RunsFollowTheDataFromDiskToDisk) {
    std::string big, text;
    for (int i = 0; i < 5000; i++) big += char('a' + i * 7 % 26);
    unsigned seed = 1;
    for (int i = 0; i < 3000; i++) text += std::to_string((seed = seed * 1103515245u + 12345u) >> 20) + " ";
    const std::string stored = ziptest::BuildZip({{"big.bin", big, 0}, {"tail.txt", "tail", 0}});
    const std::string deflated = ziptest::BuildZip({{"text.txt", text, 8}, {"tail.txt", "tail", 8}});
    const std::string encrypted =
        ziptest::BuildZip({{"big.bin", big, 0, 0, 0x3A21, 0x6000, false, false, -1, -1, "", "pw"}});
    const std::string withDescriptor =
        ziptest::BuildZip({{"big.bin", big, 0, 0, 0x3A21, 0x6000, false, true}, {"tail.txt", "tail", 0}});
    const size_t bigData = Place(stored, 0).data, textData = Place(deflated, 0).data;
    const size_t textEnd = Place(deflated, 1).header;
    const size_t tailHeader = Place(stored, 1).header, cryptData = Place(encrypted, 0).data;
    const size_t descriptorAt = Place(withDescriptor, 0).data + big.size();

    const struct Case {
        const char *label;
        std::string zip;
        std::vector<size_t> cuts;
        std::vector<std::pair<std::string, std::string>> files;
    } cases[] = {
        {"stored data over two boundaries",
         stored,
         {bigData + 100, bigData + 1100},
         {{"big.bin", big}, {"tail.txt", "tail"}}},
        {"a boundary where a piece would begin",
         stored,
         {bigData + INPUT_CHUNK},
         {{"big.bin", big}, {"tail.txt", "tail"}}},
        {"a boundary right after the data", stored, {tailHeader}, {{"big.bin", big}, {"tail.txt", "tail"}}},
        {"a boundary between a header's signature and its fields",
         stored,
         {bigData + 5, tailHeader + 4},
         {{"big.bin", big}, {"tail.txt", "tail"}}},
        {"deflated data over two boundaries",
         deflated,
         {textData + 1, textEnd - 3},
         {{"text.txt", text}, {"tail.txt", "tail"}}},
        {"encrypted data over a boundary", encrypted, {cryptData + 12 + 777}, {{"big.bin", big}}},
        {"a boundary right before a data descriptor",
         withDescriptor,
         {descriptorAt},
         {{"big.bin", big}, {"tail.txt", "tail"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        segments = Cut(c.zip, c.cuts);
        sfx.password = (char *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 64);
        CopyText(sfx.password, "pw", 64);
        std::vector<std::string> prompts;
        EXPECT_EQ(RunSet(&prompts), 0) << ::testing::PrintToString(BoxTexts());
        std::vector<std::string> expected;
        for (int disk = 2; disk <= int(segments.size()); disk++) expected.push_back(InsertPrompt(disk));
        EXPECT_EQ(prompts, expected);
        EXPECT_EQ(size_t(sfx.currentDisk), segments.size());
        for (const auto &file : c.files)
            EXPECT_TRUE(host::ReadFile("C:\\OUT\\" + file.first) == file.second) << file.first;
        TearDown();
    }
}

TEST_F(DiskSetTest, ASkippedEntryContinuesOnTheNextDisk) {
    /* The data that is not written (a No at the overwrite question, a folder
     * entry that carries bytes) runs on to the next disk; the walk must go
     * on from where that data ends there, not read it as records. */
    std::string data;
    for (int i = 0; i < 3001; i++) data += char('0' + i % 10);
    /* Record signatures in the skipped bytes fool a walk that lost its place:
     * read as records, a central header would end the walk early. */
    data.replace(2400, 4, "PK\x01\x02");
    std::string fooling = std::string(100, 'x') + "PK\x03\x04" + std::string(500, 'y');
    const std::string kept = ziptest::BuildZip({{"keep.txt", data, 0}, {"after.txt", "after", 0}});
    const std::string folder = ziptest::BuildZip(
        {{"dir/", "", 0, 0, 0x3A21, 0x6000, false, false, -1, 0, fooling}, {"after.txt", "after", 0}});
    const struct Case {
        const char *label;
        std::string zip;
        std::vector<size_t> cuts;
        bool existing;
    } cases[] = {
        {"No at the overwrite question", kept, {Place(kept, 0).data + 1000}, true},
        {"No, the data over two boundaries", kept, {Place(kept, 0).data + 10, Place(kept, 0).data + 20}, true},
        {"No, the data ends exactly at a boundary", kept, {Place(kept, 1).header}, true},
        {"a folder entry with data", folder, {Place(folder, 0).data + 50}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        segments = Cut(c.zip, c.cuts);
        sfx.overwriteAll = 0;
        if (c.existing) host::WriteFile("C:\\OUT\\keep.txt", "old");
        EXPECT_EQ(RunSet(nullptr, IDNO), 0) << ::testing::PrintToString(BoxTexts());
        EXPECT_EQ(host::ReadFile("C:\\OUT\\after.txt"), "after") << ::testing::PrintToString(BoxTexts());
        if (c.existing) EXPECT_EQ(host::ReadFile("C:\\OUT\\keep.txt"), "old");
        EXPECT_EQ(size_t(sfx.currentDisk), segments.size());
        EXPECT_EQ(host::UnscriptedBoxes(), 0);
        TearDown();
    }
}

TEST_F(DiskSetTest, ANameCutByTheEndOfADiskIsAReadError) {
    const std::string zip = ziptest::BuildZip({{"first.txt", "1", 0}, {"second-name.txt", "2", 0}});
    segments = Cut(zip, {Place(zip, 1).name + 4});
    EXPECT_EQ(RunSet(), FATAL_ERROR);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Format(STR_READ_ERROR, kSetSelf) + " <1>"});
    EXPECT_EQ(host::ReadFile("C:\\OUT\\first.txt"), "1");
    EXPECT_EQ(sfx.currentDisk, 1) << "a name read never moves to another disk";
}

TEST_F(DiskSetTest, TheCentralDirectoryIsFollowedToTheEndRecordOnLaterDisks) {
    /* Each record lies whole on its disk, as the builder cuts them: the walk
     * reads on through the central directory to the end record, to compare
     * the entries it met with the count the archive declares. */
    const std::string zip = ziptest::BuildZip({{"a.txt", "a", 0}, {"b.txt", "b", 0}});
    const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    const size_t central = testbytes::Get32(zip, end + 16), secondCentral = central + 46 + 5;
    segments = Cut(zip, {central, secondCentral, end});
    std::vector<std::string> prompts;
    EXPECT_EQ(RunSet(&prompts), 0) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(prompts, (std::vector<std::string>{InsertPrompt(2), InsertPrompt(3), InsertPrompt(4)}));
    EXPECT_EQ(sfx.currentDisk, 4);
    EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "a");
    EXPECT_EQ(host::ReadFile("C:\\OUT\\b.txt"), "b");
}

TEST_F(DiskSetTest, ARunThatMissesAnEntryIsADamagedArchive) {
    /* Three disks of one entry each; the third holds the central directory.
     * A set drops bytes that match no record, so a lost entry shows only in
     * the count.  Disks without a label are asked for with the missing-disk
     * prompt, and Ignore takes whatever is in the drive. */
    const std::string zip = ziptest::BuildZip({{"a.txt", "A", 0}, {"b.txt", "B", 0}, {"c.txt", "C", 0}});
    const std::vector<size_t> cuts = {Place(zip, 1).header, Place(zip, 2).header};
    std::string damaged = zip;
    damaged[Place(zip, 1).header + 3] = '\x05'; /* b's signature reads PK 03 05 */
    const std::string missing1 = Format(STR_DISK_MISSING, 1), missing2 = Format(STR_DISK_MISSING, 2),
                      missing3 = Format(STR_DISK_MISSING, 3);
    const std::string damagedText = PackedString(STR_DAMAGED);
    const struct Case {
        const char *label;
        std::string zip;
        bool labelled;
        std::vector<int> given; /* without labels: the disk put in at the prompt for disk k, at [k - 1] */
        int code;
        std::vector<std::string> boxes;
        std::vector<std::string> written;
    } cases[] = {
        {"a damaged local-header signature",
         damaged,
         true,
         {},
         FATAL_ERROR,
         {InsertPrompt(2), InsertPrompt(3), damagedText},
         {"a.txt", "c.txt"}},
        {"disk 3 taken for disk 2 with Ignore",
         zip,
         false,
         {1, 3},
         FATAL_ERROR,
         {missing1, missing2, damagedText},
         {"a.txt", "c.txt"}},
        {"each disk asked for given, Ignore",
         zip,
         false,
         {1, 2, 3},
         0,
         {missing1, missing2, missing3},
         {"a.txt", "b.txt", "c.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        segments = Cut(c.zip, cuts);
        int code;
        if (c.labelled) {
            code = RunSet();
        } else {
            host::FailVolume('A');
            host::OnMessageBox([this, &c](const host::MessageBoxRecord &box) {
                for (size_t k = 0; k < c.given.size(); k++) {
                    if (box.text == Format(STR_DISK_MISSING, int(k + 1))) {
                        host::WriteFile(kSegment, segments.at(size_t(c.given[k] - 1)));
                        return IDIGNORE;
                    }
                }
                return 0;
            });
            code = Run();
            host::FailVolume('A', false);
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(BoxTexts(), c.boxes);
        std::vector<std::string> out;
        for (const std::string &name : OutTree()) out.push_back(name);
        EXPECT_EQ(out, c.written);
        TearDown();
    }
}
