/*
 * extract_stage_test.cpp -- the output staging (chunks, progress, memory
 * target, the abort pump) and the input reader (pieces, the end of an
 * entry's data, read errors, disk labels and the disk-set edge of a fresh
 * segment that yields nothing).
 */
#include <cstring>
#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/run_armed.h"
#include "support/zip_tools.h"

#include "cipher/crc32.h"
#include "extract/disk_set.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/progress.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "ui/dialog_items.h"
#include "ui/meter.h"

using namespace sfxtest;

class StageTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        host::MakeFolders("C:\\OUT");
        CopyText(sfx.displayPath, "C:\\OUT\\out.bin", ENTRY_PATH_SIZE);
        sfx.outputFile = _lcreat(sfx.displayPath, 0);
        ASSERT_NE(sfx.outputFile, HFILE_ERROR);
        stage.chunkUsed = 0;
        stage.writePointer = stage.chunk;
        crc.crcValue = CRC_START;
        sfx.localHeader.uncompressedSize = 0xFFFFFFFFu; /* an entry as large as a size can say */
    }
    void StageFull() {
        FillBytes(stage.chunk, 'x', CHUNK_SIZE);
        stage.chunkUsed = CHUNK_SIZE;
    }
    int MeterRepaints() {
        int n = 0;
        for (const host::Event &e : host::EventsNamed("InvalidateRect")) n += host::ItemId(e.window) == IDC_METER;
        return n;
    }
};

// Runs once with the meter hidden and once shown; with totalSize at four steps, 31 full chunks
// stay below one PROGRESS_STEP and repaint nothing, while the 32nd lands exactly on the step and
// must repaint once.
TEST_F(StageTest, MeterIsTouchedWhenBytesDoneReachesExactlyTheNextStep) {
    for (int shown = 0; shown <= 1; shown++) {
        SCOPED_TRACE(shown);
        host::ClearEvents();
        sfx.meterShown = shown;
        sfx.bytesDone = 0;
        sfx.bytesAtLastUpdate = 0;
        // Four steps make the expected position 25: 65536 done of 262144 total is 25 percent.
        sfxConfig.totalSize = 4 * PROGRESS_STEP;
        for (int i = 0; i < 31; i++) {
            StageFull();
            FlushChunk();
        }
        EXPECT_EQ(sfx.bytesDone, 31u * CHUNK_SIZE);
        EXPECT_EQ(MeterRepaints(), 0);
        StageFull();
        FlushChunk(); /* bytesDone is now exactly 65536 */
        EXPECT_EQ(sfx.bytesAtLastUpdate, PROGRESS_STEP);
        EXPECT_EQ(MeterRepaints(), 1);
        EXPECT_EQ(host::CountEvents("UpdateWindow"), 1);
        std::vector<host::Event> positions = host::EventsNamed("SendDlgItemMessageA");
        if (shown) {
            ASSERT_EQ(positions.size(), 1u);
            EXPECT_EQ(positions[0].item, IDC_METER);
            EXPECT_EQ(positions[0].message, (UINT)MM_SETPOS);
            // Only a shown meter gets a position, and it is 25 here, one quarter of the total.
            EXPECT_EQ(positions[0].wParam, 25u);
        } else {
            EXPECT_TRUE(positions.empty()); /* hidden: repaint, but no position */
        }
    }
}

// Each case starts from a given bytesAtLastUpdate and bytesDone and flushes whole chunks, checking
// how many repaints follow and where bytesAtLastUpdate ends, including runs where the 32-bit
// counts wrap.
TEST_F(StageTest, MeterFollowsTheDistanceSinceTheLastUpdateAcrossTheWrap) {
    /* The counts are 32-bit and wrap after 4 GiB of output in one run (a few
     * large entries); the meter must go on moving after the wrap. */
    struct {
        DWORD lastUpdate, done;
        int chunks;
        int updates;       /* meter repaints over those chunks */
        DWORD finalUpdate; /* bytesAtLastUpdate at the end */
    } cases[] = {
        {0, 0, 31, 0, 0},
        {0, 0, 64, 2, 2 * PROGRESS_STEP},
        {0xFFFF0000u, 0xFFFFF000u, 1, 0, 0xFFFF0000u},        /* 0xFFFFF800: not yet */
        {0xFFFF0000u, 0xFFFFF000u, 2, 1, 0},                  /* exactly a step, landing on 0 */
        {0xFFFF0000u, 0xFFFFF000u, 2 + 32, 2, PROGRESS_STEP}, /* and on after the wrap */
        {0xFFFFF000u, 0xFFFFF000u, 40, 1, 0xFFFFF000u + PROGRESS_STEP},
    };
    // The largest total keeps every case's percent well defined; this test checks only repaint
    // counts and bytesAtLastUpdate.
    sfxConfig.totalSize = 0xFFFFFFFFu;
    // Case three: 0xFFFFF000 plus one chunk is 0xFFFFF800, only 0xF800 past 0xFFFF0000, so no
    // update. Case four: a second chunk wraps bytesDone to 0, exactly 0x10000 past the last
    // update, so bytesAtLastUpdate becomes 0. Case six: after 32 chunks bytesAtLastUpdate becomes
    // 0xFFFFF000 + 0x10000, which wraps to 0xF000; the last 8 chunks stay short of another step.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.lastUpdate << " " << c.done << std::dec << " +" << c.chunks << " chunks");
        host::ClearEvents();
        sfx.meterShown = 1;
        sfx.bytesAtLastUpdate = c.lastUpdate;
        sfx.bytesDone = c.done;
        for (int i = 0; i < c.chunks; i++) {
            StageFull();
            FlushChunk();
        }
        // The expected count is computed in DWORD so that it wraps the same way bytesDone does.
        EXPECT_EQ(sfx.bytesDone, DWORD(c.done + DWORD(c.chunks) * CHUNK_SIZE));
        EXPECT_EQ(MeterRepaints(), c.updates);
        EXPECT_EQ(host::CountEvents("SendDlgItemMessageA"), c.updates);
        EXPECT_EQ(sfx.bytesAtLastUpdate, c.finalUpdate);
    }
}

// A zero total gives 0 instead of dividing. 1/3 truncates to 33. 0xF0000000 of 0xFFFFFFFF is
// 0.9375, so 93, although 0xF0000000 times 100 does not fit in 32 bits. A done count above the
// total gives 100.
TEST_F(StageTest, ProgressPercentNeverOverflowsOrDividesByZero) {
    struct {
        DWORD done, total;
        WORD percent;
    } cases[] = {
        {0, 0, 0},       {5000, 0, 0}, {1, 3, 33}, {0xF0000000u, 0xFFFFFFFFu, 93}, {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
        {900, 100, 100}, /* a totalSize that lies is capped */
    };
    for (const auto &c : cases) {
        sfx.bytesDone = c.done;
        sfxConfig.totalSize = c.total;
        EXPECT_EQ(ProgressPercent(), c.percent) << c.done << "/" << c.total;
    }
}

TEST_F(StageTest, FlushWindowFlushesAtEveryChunkBoundary) {
    /* 1000 bytes staged, then a full window: 16 flushes, 1000 left staged. */
    for (DWORD i = 0; i < WINDOW_SIZE; i++) inflateState.window[i] = BYTE(i * 7);
    std::string expected(1000, 's');
    FillBytes(stage.chunk, 's', 1000);
    stage.chunkUsed = 1000;
    stage.writePointer = stage.chunk + 1000;
    // The 1000 staged bytes plus WINDOW_SIZE bytes make 16 full chunks plus 1000 bytes, so the
    // last 1000 window bytes must stay in the stage, unwritten.
    FlushWindow(inflateState.window, WINDOW_SIZE);
    EXPECT_EQ(sfx.bytesDone, 16u * CHUNK_SIZE);
    EXPECT_EQ(stage.chunkUsed, 1000u);
    EXPECT_EQ(stage.writePointer, stage.chunk + 1000);
    expected += std::string(reinterpret_cast<char *>(inflateState.window), WINDOW_SIZE - 1000);
    // The file is closed before it is read back through the host.
    _lclose(sfx.outputFile);
    sfx.outputFile = 0;
    EXPECT_EQ(host::ReadFile("C:\\OUT\\out.bin"), expected);
    EXPECT_EQ(0, memcmp(stage.chunk, inflateState.window + WINDOW_SIZE - 1000, 1000));
}

// A press on the main window or one of its controls asks the abort question, and only Yes makes
// PumpMessages return TRUE. Moves restore the wait cursor. Presses on other windows are dropped.
// Other messages are dispatched.
TEST_F(StageTest, PumpMessagesAsksOnlyForPressesOnTheDialog) {
    HWND main = sfx.mainWindow;
    HWND control = host::ItemWindow(main, IDC_METER);
    HWND other = host::CreateMainWindow();
    // Bit 31 of lParam is the transition bit; only a WM_CHAR with it set counts as a press.
    const LPARAM pressed = LPARAM(0x80000000u), plain = 0x00000001;
    struct {
        const char *label;
        HWND window;
        UINT message;
        LPARAM lParam;
        int answer; /* 0: no question expected */
        BOOL aborts;
        bool dispatched;
    } cases[] = {
        {"mouse move", main, WM_MOUSEMOVE, 0, 0, FALSE, false},
        {"set cursor", control, WM_SETCURSOR, 0, 0, FALSE, false},
        {"caption move", main, WM_NCMOUSEMOVE, 0, 0, FALSE, false},
        {"click, Yes", main, WM_LBUTTONDOWN, 0, IDYES, TRUE, false},
        {"click, No", main, WM_LBUTTONDOWN, 0, IDNO, FALSE, false},
        {"double click on a control, Yes", control, WM_LBUTTONDBLCLK, 0, IDYES, TRUE, false},
        {"key on a control, No", control, WM_KEYDOWN, 0, IDNO, FALSE, false},
        {"caption click, Yes", main, WM_NCLBUTTONDOWN, 0, IDYES, TRUE, false},
        {"caption double click, No", main, WM_NCLBUTTONDBLCLK, 0, IDNO, FALSE, false},
        {"char with the transition bit, Yes", main, WM_CHAR, pressed, IDYES, TRUE, false},
        {"char without it", main, WM_CHAR, plain, 0, FALSE, false},
        {"click on another window", other, WM_LBUTTONDOWN, 0, 0, FALSE, false},
        {"key up", main, WM_KEYUP, 0, 0, FALSE, true},
        {"right click", main, WM_RBUTTONDOWN, 0, 0, FALSE, true},
        {"timer", main, WM_TIMER, 0, 0, FALSE, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        host::ClearEvents();
        // Clearing the cursor first shows whether the pump set the wait cursor again.
        SetCursor(0);
        // Boxes are counted before the case, so only a box raised by this message counts.
        size_t boxes = host::Boxes().size();
        host::PostInput(c.window, c.message, 0, c.lParam);
        if (c.answer) host::QueueAnswer(c.answer);
        EXPECT_EQ(PumpMessages(), c.aborts);
        EXPECT_EQ(host::Boxes().size() - boxes, c.answer ? 1u : 0u);
        if (c.answer) {
            const host::MessageBoxRecord &b = host::Boxes().back();
            EXPECT_EQ(b.text, PackedString(STR_ABORT_QUESTION));
            EXPECT_EQ(b.owner, main);
            EXPECT_EQ(b.type, UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
        }
        EXPECT_EQ(host::CountEvents("DispatchMessageA"), c.dispatched ? 1 : 0);
        bool moves = c.message == WM_MOUSEMOVE || c.message == WM_SETCURSOR || c.message == WM_NCMOUSEMOVE;
        EXPECT_EQ(host::CurrentCursor(), moves ? sfx.waitCursor : HCURSOR(0));
        // Every case must leave the queue empty, including the messages that are dropped and not
        // dispatched.
        EXPECT_EQ(host::QueuedMessages(), 0u);
    }
}

// After the question is answered, the pump returns even on No, so the key press behind the click
// stays queued.
TEST_F(StageTest, PumpAsksOnceAndLeavesTheRestQueued) {
    host::PostInput(sfx.mainWindow, WM_LBUTTONDOWN);
    host::PostInput(sfx.mainWindow, WM_KEYDOWN);
    host::QueueAnswer(IDNO);
    EXPECT_FALSE(PumpMessages());
    EXPECT_EQ(host::Boxes().size(), 1u);
    EXPECT_EQ(host::QueuedMessages(), 1u);
}

// The name is cut after the last separator, whether backslash or slash, so "sub/dir\name.txt"
// gives "name.txt". The status line is written only while the meter is hidden.
TEST_F(StageTest, StatusLineWaitsWhileTheMeterShowsTheName) {
    CopyText(sfx.displayPath, "C:\\OUT\\sub/dir\\name.txt", ENTRY_PATH_SIZE);
    char text[300];
    FormatUnzipping(text);
    EXPECT_STREQ(text, "Unzipping name.txt");
    sfx.meterShown = 1;
    ShowUnzipping();
    EXPECT_EQ(host::CountEvents("SetDlgItemTextA"), 0);
    sfx.meterShown = 0;
    ShowUnzipping();
    EXPECT_EQ(host::ItemText(sfx.mainWindow, IDC_STATUS), "Unzipping name.txt");
}

/* ---- the input reader ------------------------------------------------------------- */

class ReaderTest : public HostFixture {
protected:
    /* The program file holds `data` as the archive; archiveFile stands at it. */
    void Feed(const std::string &data, const std::string &after = "") {
        // The archive begins at offset 100 of the program file; remaining limits the reader to
        // `data`, so `after` must never be taken.
        InstallProgram(data + after, 100);
        SeekFile(sfx.archiveFile, 100, FILE_BEGIN);
        // No bytes are buffered, so the first NextInputByte call must read a new piece.
        reader.inputAvail = 0;
        sfx.localHeader.remaining = DWORD(data.size());
    }
};

TEST_F(ReaderTest, ReadsAnEntryInPiecesAndStopsAtItsEnd) {
    std::string data(5000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 13);
    Feed(data, "NEXT RECORD");
    std::vector<LONG> pieces;
    std::string got;
    WORD slot = 0;
    LONG lastAvail = 0;
    while (true) {
        LONG before = reader.inputAvail;
        if (!NextInputByte(&slot)) break;
        // A call made while nothing was buffered read a piece and handed out its first byte, so
        // the piece size is what is left plus one.
        if (before == 0) pieces.push_back(reader.inputAvail + 1);
        got += char(slot);
        lastAvail = reader.inputAvail;
    }
    // 5000 bytes come in pieces of 2048, 2048 and 904.
    EXPECT_EQ(pieces, (std::vector<LONG>{2048, 2048, 904}));
    EXPECT_TRUE(got == data);
    EXPECT_EQ(lastAvail, 0);
    EXPECT_EQ(slot, WORD(BYTE(data.back()))); /* unchanged by the 0 result */
    EXPECT_EQ(NextInputByte(&slot), 0);
    // 100 plus 5000 bytes: the file position stops at the end of the entry.
    EXPECT_EQ(SeekFile(sfx.archiveFile, 0, FILE_CURRENT), 5100u); /* nothing past the data was taken */
}

// With remaining at 0, no read happens and the slot keeps its old value.
TEST_F(ReaderTest, AnEntryWithoutDataReadsNothing) {
    Feed("");
    WORD slot = 0x1234;
    EXPECT_EQ(NextInputByte(&slot), 0);
    EXPECT_EQ(slot, 0x1234);
    EXPECT_EQ(reader.inputAvail, 0);
    EXPECT_EQ(SeekFile(sfx.archiveFile, 0, FILE_CURRENT), 100u);
}

// Both reads ask for more than the 10 bytes fed. Entry data fails with code 2 and an exact read
// with code 1; the code is added after the read-error text for the program's path.
TEST_F(ReaderTest, ShortDataAndShortNamesAreReadErrors) {
    struct {
        const char *label;
        int code;
        void (*read)();
    } cases[] = {
        {"entry data", 2,
         [] {
             sfx.localHeader.remaining = 50; /* only 10 bytes are left */
             WORD slot;
             NextInputByte(&slot);
         }},
        {"a name", 1,
         [] {
             char name[64];
             ReadExact(20, name);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Feed("0123456789");
        EXPECT_EQ(RunArmed(c.read), FATAL_ERROR);
        EXPECT_EQ(host::Boxes().back().text, Format(STR_READ_ERROR, kSelfPath) + " <" + std::to_string(c.code) + ">");
    }
}

// The outcomes show the rules. The label must begin with upper-case "PKBACK#", followed by one
// separator character, and then a number. Digits stop at a non-digit, as in "7A". The value wraps
// to 16 bits, so 65537 gives 1. An empty label or a failed query gives NO_DISK_NUMBER.
TEST_F(ReaderTest, DiskNumbersComeFromTheVolumeLabel) {
    struct {
        const char *label; /* 0: the query fails */
        WORD number;
    } cases[] = {
        {"PKBACK# 003", 3},
        {"PKBACK#.12", 12},
        {"PKBACK# 7A", 7},
        {"PKBACK#3", NO_DISK_NUMBER},
        {"pkback# 3", NO_DISK_NUMBER},
        {"PKBACK# ", NO_DISK_NUMBER},
        {"PKBACK# x9", 9},
        {"PKBACK# 65537", 1},
        {"", NO_DISK_NUMBER},
        {0, NO_DISK_NUMBER},
    };
    host::AddDrive('A', DRIVE_REMOVABLE);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label ? c.label : "(no label)");
        // A null label makes the volume query fail, and a real label makes it succeed again for
        // the next case.
        host::FailVolume('A', c.label == 0);
        if (c.label) host::SetVolumeLabel('A', c.label);
        EXPECT_EQ(VolumeDiskNumber("A:"), c.number);
    }
}

TEST_F(ReaderTest, AFreshSegmentThatYieldsNothingIsAReadError) {
    /* Disk 1 ends exactly after the first piece of a 3000-byte entry; the
     * next read gives 0 bytes, so disk 2 is asked for, and its segment
     * yields nothing either.  Only the 2048 bytes read may be handed out. */
    host::AddDrive('A', DRIVE_REMOVABLE);
    host::SetVolumeLabel('A', "PKBACK# 001");
    // Disk 1 holds exactly one input piece of the 3000-byte entry.
    host::WriteFile("A:\\SETUP.ZIP", std::string(INPUT_CHUNK, 'd'));
    CopyText(sfx.selfPath, "A:\\SETUP.EXE", PATH_BUFFER_SIZE);
    sfx.multiDisk = 1;
    sfx.currentDisk = 1;
    sfx.archiveFile = _lopen("A:\\SETUP.ZIP", OF_READ);
    sfx.localHeader.remaining = 3000;
    reader.inputAvail = 0;
    int prompts = 0;
    // Only OK/Cancel boxes are disk prompts. The first prompt swaps in disk 2 with an empty
    // archive, and any later one cancels. Other boxes, such as the read error, get 0.
    host::OnMessageBox([&prompts](const host::MessageBoxRecord &box) {
        if ((box.type & 0xF) != MB_OKCANCEL) return 0;
        if (prompts++) return IDCANCEL; /* never loop in a failing test */
        host::SetVolumeLabel('A', "PKBACK# 002");
        host::WriteFile("A:\\SETUP.ZIP", "");
        return IDOK;
    });
    std::string got;
    // The reading loop runs inside RunArmed, so the fatal read error ends the loop and its result
    // can be checked.
    int code = RunArmed([&] {
        WORD slot;
        while (NextInputByte(&slot)) got += char(slot);
    });
    EXPECT_EQ(code, FATAL_ERROR);
    EXPECT_TRUE(got == std::string(INPUT_CHUNK, 'd'));
    ASSERT_EQ(host::Boxes().size(), 2u);
    char prompt[200];
    // The prompt asks for disk 2 in drive "A:".
    wsprintfA(prompt, PackedString(STR_INSERT_DISK), 2, "A:");
    EXPECT_EQ(host::Boxes()[0].text, prompt);
    // The error names the program on the disk, code 2 for entry data, after the new segment gave
    // no bytes.
    EXPECT_EQ(host::Boxes()[1].text, Format(STR_READ_ERROR, "A:\\SETUP.EXE") + " <2>");
    EXPECT_EQ(sfx.currentDisk, 2);
}
