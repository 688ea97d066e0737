/*
 * startup_test.cpp -- the start-up sequence over the host platform: the
 * command tail and switches, the gates (entry point, "-info", version,
 * completeness), the intro message, the self-checks on a small fake program
 * file, the settings block, and StartUp from end to end.
 *
 * The fake program file is a PE-like header (e_lfanew, NT headers with an
 * AddressOfEntryPoint, a section table), a copy of the SfxConfig record
 * found by its signature, a settings block and a tiny archive (an empty
 * Zip: only its end record).
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_control.h"
#include "cipher/crc32.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "format/pe_headers.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "support/double_byte.h"
#include "support/host_fixture.h"
#include "support/program_buffers.h"
#include "support/test_bytes.h"
#include "support/zip_tools.h"
#include "support/host_fixture.h"
#include "base/exit_codes.h"
#include "startup/initialise.h"
#include "startup/long_name.h"
#include "startup/program_entry.h"
#include "startup/self_checks.h"
#include "startup/settings_block.h"
#include "startup/startup.h"
#include "startup/switches.h"
#include "startup/work_buffers.h"
#include "ui/dialog_items.h"

// Declared with C linkage so that a test can call the process entry itself. The two tests that do
// this install an exit handler that jumps back out, because the entry ends by calling ExitProcess.
extern "C" void WINAPI ProgramEntry(void);

namespace {

// ResetProgram reports this path as the module file name, and ProgramFile::Install writes the fake
// program file here. SetUp also copies it into sfx.selfPath, so checks that open their own file
// read these bytes.
const char kSelf[] = "C:\\SFX\\SETUP.EXE";
// The NT headers start at 0x80. That leaves room for the 64-byte DOS header and for the filler
// stub that Bytes writes from 0x40 up to 0x7F.
const DWORD kLfanew = 0x80;
// Install always records this value in sfxConfig.entryPointRva, whatever entry point the file
// holds. A ProgramFile built with another entryPoint therefore disagrees with its record and fails
// CheckEntryPoint.
const DWORD kEntryPoint = 0x1234;
const DWORD kSectionTable = kLfanew + PE_NT_HEADERS_SIZE; /* 0x178 */
// The record copy sits after the single 40-byte section header, which ends at 0x1A0, and before
// the settings at 0x240. That gives the record 0x40 bytes; its CRC field is at 0x208.
const DWORD kRecordOffset = 0x200;
const DWORD kSettingsOffset = 0x240;
// These three offsets let StubCrc flip one byte inside the checksum, the time stamp or the
// certificate entry. That shows which header fields each CRC mode leaves out.
const DWORD kChecksumOffset = kLfanew + PE_CHECKSUM_OFFSET;
const DWORD kTimeStampOffset = kLfanew + PE_NT_AT(file.timeDateStamp);
const DWORD kCertificateEntryOffset = kLfanew + PE_CERTIFICATE_ENTRY_OFFSET;
// CheckStubCrc looks for this signature in its copy of the stub to find the record. Bytes writes
// it at kRecordOffset.
const unsigned char kSignature[SFX_SIGNATURE_SIZE] = {SFX_CONFIG_SIGNATURE_BYTES};
// Only the lead bytes are given; the rest of the array is zero-initialised. The record therefore
// counts no entries and no comment, and the archive holds nothing to unzip.
const unsigned char kEndRecord[ZIP_END_RECORD_SIZE] = {ZIP_SIGNATURE_LEAD0, ZIP_SIGNATURE_LEAD1, ZIP_END_RECORD_TAG};

void PutDword(std::string &bytes, size_t at, DWORD value) { testbytes::Put32(bytes, at, value); }

// Ends each string with its own NUL. For example, {"", "", "", "", ""} becomes five zero bytes and
// {"a", "b"} becomes "a\0b\0". A list of four strings gives only four terminators, which
// ReadSettingsBlock refuses.
std::string Settings(const std::vector<std::string> &strings) {
    std::string block;
    for (const std::string &s : strings) block += s + '\0';
    return block;
}

/* The layout of one fake program file and the record values that go with it. */
struct ProgramFile {
    // With the default five empty strings the block is 5 bytes long, so archiveStart() is 0x240 +
    // 5 = 0x245.
    std::string settings = Settings({"", "", "", "", ""});
    // By default the archive is just the end record. Install then sets endRecordOffset equal to
    // archiveStart(): 0x245 + size − size.
    std::string archive = std::string((const char *)kEndRecord, sizeof kEndRecord);
    // Install copies these flags into sfxConfig.flags. When SFXF_CRC_SKIP_HEADERS is set, Bytes
    // also starts its CRC at the section table.
    DWORD flags = 0;
    DWORD entryPoint = kEntryPoint;
    // A value of 1 passes the completeness gate and 0 fails it with STR_INCOMPLETE, as
    // GatesComeInTheirOrder shows. ClearConfig also restores 1.
    WORD completeMarker = 1;
    // When false, both the record's CRC field and sfxConfig.stubCrc stay 0. With that value
    // Initialise skips the stub test, so only the end-record check decides the outcome.
    bool withStubCrc = true;

    // The archive follows the settings block directly. Example: a 5-byte block gives 0x245, and
    // "C:\X" plus four empty strings (9 bytes) gives 0x249.
    DWORD archiveStart() const { return kSettingsOffset + DWORD(settings.size()); }

    /* The file's bytes; the record copy in it holds the CRC (as the builder
     * writes it) and the stub CRC is computed with that field 0. */
    std::string Bytes(DWORD *stubCrc) const {
        // The fixed layout fills exactly the first 0x240 bytes. Every field written below lies
        // inside this zero-filled prefix, and the settings are appended after it.
        std::string bytes(kSettingsOffset, '\0');
        bytes[0] = 'M';
        bytes[1] = 'Z';
        // The stub bytes run from 0x20 + 0 up to 0x20 + 63, so none is zero. Flipping any of them
        // with 0x5A changes the CRC whenever the stub is inside the covered range.
        for (DWORD i = 0x40; i < kLfanew; i++) bytes[i] = char(0x20 + i % 64); /* the DOS stub */
        PutDword(bytes, PE_LFANEW_OFFSET, kLfanew);
        bytes.replace(kLfanew, 4, std::string("PE\0\0", 4));
        // The entry point is written into the file. The record value comes from Install, so the
        // two can be made to differ.
        PutDword(bytes, kLfanew + PE_ENTRY_POINT_OFFSET, entryPoint);
        // 40 bytes of one section header, with values 0x78 to 0x9F. This is the first region
        // SFXF_CRC_SKIP_HEADERS still covers, so changing it fails both CRC modes.
        for (DWORD i = kSectionTable; i < kSectionTable + 40; i++) bytes[i] = char(i); /* a section header */
        // Only the signature of the record is written. The rest of the copy stays zero until the
        // CRC field is filled in below.
        bytes.replace(kRecordOffset, SFX_SIGNATURE_SIZE, std::string((const char *)kSignature, SFX_SIGNATURE_SIZE));
        bytes += settings;
        // The CRC is taken before its own field is written and before the archive is appended. It
        // therefore covers bytes 0 to archiveStart() with the CRC field still 0, which is the form
        // CheckStubCrc rebuilds.
        DWORD crc = 0;
        if (withStubCrc) {
            crc = DWORD(crc32(0, (const Bytef *)bytes.data(), uInt(bytes.size())));
            // In skip-headers mode the CRC runs from 0x178 to the end of the settings, so the DOS
            // header, the stub and the NT headers are left out. The signing mode needs no separate
            // value: Bytes writes nothing into the checksum or the certificate entry, so clearing
            // them in the copy leaves the same CRC.
            if (flags & SFXF_CRC_SKIP_HEADERS)
                crc = DWORD(crc32(0, (const Bytef *)bytes.data() + kSectionTable, uInt(bytes.size() - kSectionTable)));
        }
        // The record's CRC field holds the result, as the builder stores it. The checker must
        // treat this field as 0, which is why changing a byte of it still passes.
        PutDword(bytes, kRecordOffset + 8, crc);
        // The archive is appended after the CRC, so changing it never affects the stub test. Only
        // the end-record check sees it.
        bytes += archive;
        *stubCrc = crc;
        return bytes;
    }

    /* Writes the file to kSelf and fills sfxConfig to match. */
    std::string Install() const {
        // Writes the file and then fills the global record to match, so Initialise and the single
        // checks read consistent values. Callers may then overwrite single sfxConfig fields to
        // build a disagreement.
        DWORD crc;
        std::string bytes = Bytes(&crc);
        host::WriteFile(kSelf, bytes);
        sfxConfig.stubCrc = crc;
        sfxConfig.archiveStart = archiveStart();
        sfxConfig.settingsOffset = kSettingsOffset;
        // This is the offset of the last end record in the archive. With the 100 'z' bytes used in
        // EndRecordTestFindsACutFile it is 0x245 + 100.
        sfxConfig.endRecordOffset = archiveStart() + DWORD(archive.size()) - sizeof kEndRecord;
        sfxConfig.flags = flags;
        sfxConfig.completeMarker = completeMarker;
        // This is kEntryPoint, not this object's entryPoint, so a file with a changed entryPoint
        // fails the first gate.
        sfxConfig.entryPointRva = kEntryPoint;
        return bytes;
    }
};

// Sets the record to: no stub CRC, no settings, no end-record test, no flags. completeMarker stays
// 1 and the entry point stays kEntryPoint, so a test that sets nothing still passes the
// entry-point and completeness gates.
void ClearConfig() {
    sfxConfig.stubCrc = 0;
    sfxConfig.archiveStart = 0;
    sfxConfig.settingsOffset = 0;
    sfxConfig.endRecordOffset = 0;
    sfxConfig.totalSize = 0;
    sfxConfig.flags = 0;
    sfxConfig.completeMarker = 1;
    sfxConfig.entryPointRva = kEntryPoint;
}

class StartupTest : public ::testing::Test {
protected:
    /* The program before StartUp: the platform fresh, running as kSelf, no
     * record values, no resources and no work buffers. */
    static void ResetProgram() {
        // Each test starts with a fresh fake platform, which includes its files, message boxes,
        // events and allocation counts. That is why many loops call SetUp again for every case.
        host::Reset();
        host::SetModuleFileName(kSelf);
        ClearConfig();
        // Only the pointers are cleared. A test that needs resources or work buffers must call
        // Unpack or Initialise before any step that reads them.
        resourceStore = 0;
        inflateState.window = 0;
        reader.inputBuffer = 0;
        stage.chunk = 0;
    }

    // Also called inside loops to start each case afresh. This works because ResetProgram clears
    // the boxes that OnlyBox counts, along with the files written by the case before.
    void SetUp() override {
        ResetProgram();
        // Tests that call CheckEntryPoint, Initialise and similar functions directly need selfPath
        // set, because no StartUp runs to fill it from the module name.
        CopyText(sfx.selfPath, kSelf, PATH_BUFFER_SIZE);
        // The three buffers are zero-filled, so a title or info text that no case sets reads as an
        // empty string. InfoIsCaseSensitiveAndMayBeEmpty relies on this for its empty box.
        sfx.customTitle = (char *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, CUSTOM_TITLE_SIZE);
        sfx.infoText = (char *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, INFO_TEXT_SIZE);
        sfx.messageBuffer = (char *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, MESSAGE_BUFFER_SIZE);
    }

    void TearDown() override {
        // Closes the handle that OpenProgram or Initialise left open, so the next test can rewrite
        // kSelf.
        if (sfx.archiveFile != 0) _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
        resourceStore = 0; /* released with everything else by the next Reset */
        ClearConfig();
    }

    /* What Initialise provides to the steps after it. */
    void Unpack() {
        // Follows the order Initialise uses: the CRC table, the window and the I/O buffers, then
        // the resources. Anything that shows a packed string, such as PassesGates or
        // ParseSwitches, needs this first.
        BuildCrcTable();
        inflateState.window = (BYTE *)LocalAlloc(LPTR, WINDOW_BUFFER_SIZE);
        AllocIoBuffers();
        UnpackResources();
    }

    void OpenProgram() {
        // CheckStubCrc and ReadSettingsBlock read through sfx.archiveFile and do not open the file
        // themselves. They need this handle on the file just written.
        sfx.archiveFile = _lopen(kSelf, OF_READ);
        ASSERT_NE(sfx.archiveFile, HFILE_ERROR);
    }

    static const host::MessageBoxRecord &OnlyBox() {
        // When no box was shown, the EXPECT_EQ above records the failure. The static empty record
        // then gives callers fields to read without indexing an empty list.
        static host::MessageBoxRecord none{};
        EXPECT_EQ(host::Boxes().size(), 1u);
        return host::Boxes().empty() ? none : host::Boxes().back();
    }
};

/* ---- the command tail ------------------------------------------------------ */

TEST(CommandTailTest, CutsTheProgramName) {
    // CommandTail returns a pointer into the given line. A quoted program name ends at its closing
    // quote and keeps the blank after it; an unquoted name ends at the first blank, which is
    // dropped; an unclosed quote leaves nothing.
    struct Case {
        const char *line, *tail;
    } cases[] = {
        {"\"C:\\My Files\\SETUP.EXE\" -auto", " -auto"}, /* the blank stays */
        {"SETUP.EXE -auto C:\\X", "-auto C:\\X"},        /* the blank is the delimiter */
        {"\"C:\\SETUP.EXE\"", ""},
        {"SETUP.EXE", ""},
        {"\"C:\\no closing quote -auto", ""},
        {"\"\" -x", " -x"},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::string line = c.line;
        // &line[0] gives CommandTail a writable buffer of this case's own copy, so each case
        // starts from its literal text.
        EXPECT_STREQ(CommandTail(&line[0]), c.tail) << c.line;
    }
}

/* ---- the switches ------------------------------------------------------------ */

TEST_F(StartupTest, SwitchesSetUnattendedModeAndFolder) {
    // ParseSwitches compares words against packed strings such as STR_AUTO, which
    // InitialiseAcceptsAWholeFile shows reads "AUTO". The resources must therefore be unpacked
    // first.
    Unpack();
    // autoBefore is set before each call, so each case shows whether its switch changes the mode
    // or leaves it. Examples: "-au" and "no switch at all" keep 1, "-INFO" and "-xall" keep 0, and
    // "-x" alone clears it.
    struct Case {
        const char *tail;
        int autoBefore;
        int autoAfter;
        std::string folder;    /* unzipFolder after; starts as "D:\DEFAULT" */
        std::string tailAfter; /* the switch word is changed in place */
    } cases[] = {
        {" -auto", 0, 1, "D:\\DEFAULT", " -AUTO"},
        {"/auto \"C:\\My Folder\"", 0, 1, "C:\\My Folder", "/AUTO \"C:\\My Folder\""},
        {"/auto C:\\My Folder", 0, 1, "C:\\My Folder", "/AUTO C:\\My Folder"},
        {"/auto \"C:\\My Folder", 0, 1, "C:\\My Folder", "/AUTO \"C:\\My Folder"},
        {"/auto \"C:\\A\" \"C:\\B\"", 0, 1, "C:\\A", "/AUTO \"C:\\A\" \"C:\\B\""},
        {"-auto   ", 0, 1, "D:\\DEFAULT", "-AUTO   "},
        /* A folder written onto the switch word went through the conversion. */
        {"-autoC:\\x", 0, 1, std::string("C\x1A\\X"), std::string("-AUTOC\x1A\\X")},
        {"-noauto", 1, 0, "D:\\DEFAULT", "-NOAUTO"},
        {"-NoAutomatic", 1, 0, "D:\\DEFAULT", "-NOAUTOMATIC"},
        {"/AUTO", 0, 1, "D:\\DEFAULT", "/AUTO"},
        /* Only the first switch character counts, even inside a name. */
        {"C:\\a-b -auto", 0, 0, "D:\\DEFAULT", "C:\\a-B -auto"},
        /* -x unzips only: into the folder after it, unattended; without
         * one the dialog asks, and a switch after it is no folder. */
        {"-x -auto", 1, 0, "D:\\DEFAULT", "-X -auto"},
        {"/X", 1, 0, "D:\\DEFAULT", "/X"},
        {"-x \"C:\\Admin Copy\" -auto", 0, 1, "C:\\Admin Copy", "-X \"C:\\Admin Copy\" -auto"},
        {"-xall", 0, 0, "D:\\DEFAULT", "-XALL"},
        {"-au", 1, 1, "D:\\DEFAULT", "-AU"},
        {"-INFO", 0, 0, "D:\\DEFAULT", "-INFO"},
        {"no switch at all", 1, 1, "D:\\DEFAULT", "no switch at all"},
        {"", 0, 0, "D:\\DEFAULT", ""},
    };
    for (const Case &c : cases) {
        std::string tail = c.tail;
        // The tail is upper-cased in place only within the switch word. The folder after a blank
        // keeps its case, as in "/AUTO \"C:\\My Folder\"".
        sfx.autoMode = c.autoBefore;
        CopyText(sfx.unzipFolder, "D:\\DEFAULT", PATH_BUFFER_SIZE);
        ParseSwitches(&tail[0]);
        EXPECT_EQ(sfx.autoMode, c.autoAfter) << c.tail;
        EXPECT_EQ(std::string(sfx.unzipFolder), c.folder) << c.tail;
        EXPECT_EQ(tail, c.tailAfter) << c.tail;
    }
}

/* The refusal of a folder that does not fit, as the program formats it. */
std::string TooLongText(const std::string &folder) {
    // The 1024-byte buffer holds STR_PATH_TOO_LONG with any folder used here, the longest of which
    // is 400 bytes.
    char text[1024];
    wsprintfA(text, PackedString(STR_PATH_TOO_LONG), folder.c_str());
    return text;
}

TEST_F(StartupTest, SwitchFolderLongerThanTheBufferIsRefusedNotCut) {
    Unpack();
    /* In code page 932 "\x95\x40" is one character: a cut after 260 bytes
     * would keep its first half. */
    const std::string dbcs260 = "C:\\" + std::string(255, 'd') + "\x95\x40";
    const struct {
        std::string folder;
        UINT codePage;
        bool fits;
    } cases[] = {
        {"C:\\" + std::string(257, 'x'), 1252, true},          /* 260 bytes */
        {"C:\\" + std::string(258, 'x'), 1252, false},         /* 261 */
        {"C:\\" + std::string(256, 'E') + "\\X", 1252, false}, /* 262: cut, the last component goes */
        {"C:\\" + std::string(397, 'x'), 1252, false},
        {dbcs260, 932, true},
        {"C:\\" + std::string(256, 'd') + "\x95\x40", 932, false}, /* 261: the cut splits the character */
    };
    for (const auto &c : cases) {
        // Each folder is tried bare and quoted. In the quoted form, form[6] is the character after
        // "-auto ", so only that form gets a closing quote and a following switch, which must not
        // count toward the folder's length.
        for (const char *form : {"-auto ", "-auto \""}) {
            SCOPED_TRACE(std::string(form) + " " + std::to_string(c.folder.size()) + " bytes");
            // No SetUp runs between cases here, so boxes add up. Each case compares against the
            // count it started with and reads back() for its own box.
            size_t before = host::Boxes().size();
            host::SetCodePage(c.codePage);
            std::string tail = form + c.folder + (form[6] == '"' ? "\" -more" : "");
            CopyText(sfx.unzipFolder, "D:\\DEFAULT", PATH_BUFFER_SIZE);
            // ParseSwitches returns FALSE on a folder that does not fit and leaves unzipFolder as
            // it was. A 261-byte folder is refused whole rather than cut to 260.
            EXPECT_EQ(ParseSwitches(&tail[0]), c.fits ? TRUE : FALSE);
            if (c.fits) {
                EXPECT_EQ(std::string(sfx.unzipFolder), c.folder);
                EXPECT_EQ(host::Boxes().size(), before);
            } else {
                EXPECT_STREQ(sfx.unzipFolder, "D:\\DEFAULT");
                ASSERT_EQ(host::Boxes().size(), before + 1);
                EXPECT_EQ(host::Boxes().back().text, TooLongText(c.folder));
                EXPECT_EQ(host::Boxes().back().owner, (HWND)0);
                EXPECT_EQ(host::Boxes().back().type & 0xF0u, UINT(MB_ICONERROR));
            }
        }
    }
}

/* ---- gates: entry point, -info, version, completeness ----------------------- */

TEST_F(StartupTest, VersionGate) {
    // hasNewShell is checked in every case, including NT 3.51, which passes the gate but gets 0. A
    // passing gate and folder browsing are therefore decided separately.
    struct Case {
        DWORD version;
        BOOL passes;
        int hasNewShell;
    } cases[] = {
        {0x80000A03, FALSE, 0},                        /* not NT, version 3 */
        {0x80000003, FALSE, 0}, {0xC0000004, TRUE, 1}, /* Windows 95 */
        {0xC0000A04, TRUE, 1},                         /* Windows 98 */
        {0x00003303, TRUE, 0},                         /* NT 3.51: runs, no folder browsing */
        {0x05650004, TRUE, 1},                         /* NT 4 */
        {0x23F00206, TRUE, 1},                         /* a much later NT */
    };
    for (const Case &c : cases) {
        SetUp();
        // Installing a whole file keeps the entry-point check, which runs before the version gate,
        // from deciding the outcome.
        ProgramFile().Install();
        Unpack();
        host::SetVersion(c.version);
        // The empty tail holds no -info, so only the version decides between passing and the
        // STR_NEEDS_WIN95 box.
        EXPECT_EQ(PassesGates(""), c.passes) << std::hex << c.version;
        EXPECT_EQ(sfx.hasNewShell, c.hasNewShell) << std::hex << c.version;
        if (!c.passes) {
            const host::MessageBoxRecord &box = OnlyBox();
            EXPECT_EQ(box.text, PackedString(STR_NEEDS_WIN95));
            EXPECT_EQ(box.owner, (HWND)0);
            EXPECT_EQ(box.type, (UINT)MB_OK);
        } else {
            EXPECT_TRUE(host::Boxes().empty());
        }
    }
}

TEST_F(StartupTest, InfoAnywhereInTheTailShowsTheInfoText) {
    // "-info" counts wherever it appears, even inside the word "x-infoy" and twice in a row. The
    // text shown is sfx.infoText.
    for (const char *tail : {" -info", " /auto x-infoy", "-info-info"}) {
        SetUp();
        ProgramFile().Install();
        Unpack();
        CopyText(sfx.infoText, "built with care", INFO_TEXT_SIZE);
        // A main window exists at this point, yet the box is still shown with no owner, as checked
        // below.
        sfx.mainWindow = host::CreateMainWindow(); /* the box still has no owner */
        EXPECT_FALSE(PassesGates(tail)) << tail;
        const host::MessageBoxRecord &box = OnlyBox();
        EXPECT_EQ(box.text, "built with care");
        EXPECT_EQ(box.caption, SFX_CAPTION);
        EXPECT_EQ(box.owner, (HWND)0);
        EXPECT_EQ(box.type, (UINT)MB_OK);
    }
}

TEST_F(StartupTest, InfoIsCaseSensitiveAndMayBeEmpty) {
    ProgramFile().Install();
    Unpack();
    // The upper-case and mixed-case forms do not match, so the gate passes and no box appears.
    // Only the lower-case "-info" stops the run.
    EXPECT_TRUE(PassesGates(" -INFO -Info"));
    EXPECT_TRUE(host::Boxes().empty());

    EXPECT_FALSE(PassesGates(" -info"));
    EXPECT_EQ(OnlyBox().text, ""); /* an empty info text gives an empty box */
}

TEST_F(StartupTest, GatesComeInTheirOrder) {
    // expected −1 means the box shows infoText, and −2 means every gate passes. Together the cases
    // show the order: the entry point comes first, and both -info and the version check come
    // before completeness.
    struct Case {
        const char *name;
        DWORD entryPoint; /* in the file */
        const char *tail;
        DWORD version;
        WORD completeMarker;
        int expected; /* the string shown: -1 = infoText, -2 = none */
        UINT type;
    } cases[] = {
        {"incomplete", kEntryPoint, "", 0x05650004, 0, STR_INCOMPLETE, MB_ICONERROR},
        {"info before incomplete", kEntryPoint, " -info", 0x05650004, 0, -1, MB_OK},
        {"version before incomplete", kEntryPoint, "", 0x80000003, 0, STR_NEEDS_WIN95, MB_OK},
        {"entry point first", 0x9999, " -info", 0x80000003, 0, STR_DAMAGED, MB_ICONERROR},
        {"all pass", kEntryPoint, "", 0x05650004, 1, -2, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        ProgramFile file;
        file.entryPoint = c.entryPoint;
        file.completeMarker = c.completeMarker;
        file.Install();
        Unpack();
        host::SetVersion(c.version);
        // PassesGates returns TRUE only in the "all pass" case. In every other case it returns
        // FALSE after exactly one box.
        EXPECT_EQ(PassesGates(c.tail), c.expected == -2) << c.name;
        if (c.expected == -2) {
            EXPECT_TRUE(host::Boxes().empty()) << c.name;
            continue;
        }
        const host::MessageBoxRecord &box = OnlyBox();
        EXPECT_EQ(box.text, c.expected == -1 ? std::string(sfx.infoText) : std::string(PackedString(c.expected)))
            << c.name;
        EXPECT_EQ(box.type, c.type) << c.name;
        EXPECT_EQ(box.owner, (HWND)0) << c.name;
    }
}

/* ---- CheckEntryPoint ---------------------------------------------------------- */

TEST_F(StartupTest, EntryPointCheck) {
    ProgramFile file;
    std::string bytes = file.Install();
    // CheckEntryPoint reads the file named by sfx.selfPath and compares its AddressOfEntryPoint
    // with sfxConfig.entryPointRva. Install made the two agree.
    EXPECT_TRUE(CheckEntryPoint());

    // Changing only the record value shows that the comparison is against the record and not
    // against a fixed number.
    sfxConfig.entryPointRva = kEntryPoint + 1;
    EXPECT_FALSE(CheckEntryPoint()) << "changed after building";
    sfxConfig.entryPointRva = kEntryPoint;

    struct Damage {
        const char *name;
        std::string bytes;
    } damaged[] = {
        {"shorter than the DOS header", bytes.substr(0, 40)},
        {"cut inside the NT headers", bytes.substr(0, kLfanew + 100)},
        {"e_lfanew past the end",
         [&] {
             std::string b = bytes;
             // 0x7FFFFFF0 points far beyond the end of the file, so reading the NT headers there
             // must fail.
             PutDword(b, PE_LFANEW_OFFSET, 0x7FFFFFF0);
             return b;
         }()},
        {"e_lfanew negative as a seek",
         [&] {
             std::string b = bytes;
             // 0xFFFFFFF0 taken as a signed 32-bit seek is −16, which reaches before the start of
             // the file.
             PutDword(b, PE_LFANEW_OFFSET, 0xFFFFFFF0);
             return b;
         }()},
    };
    for (const Damage &d : damaged) {
        host::WriteFile(kSelf, d.bytes);
        EXPECT_FALSE(CheckEntryPoint()) << d.name;
    }
    // All four damaged files are refused without leaving a file handle open.
    EXPECT_EQ(host::OpenHandles(), 0);

    // A path that names no file also gives FALSE rather than a failure raised further up.
    CopyText(sfx.selfPath, "C:\\SFX\\GONE.EXE", PATH_BUFFER_SIZE);
    EXPECT_FALSE(CheckEntryPoint());
}

/* ---- CheckStubCrc ------------------------------------------------------------- */

TEST_F(StartupTest, StubCrc) {
    // With skip-headers the CRC starts at the section table, so the DOS stub, checksum and time
    // stamp may change. With skip-signing only the 4 checksum bytes and the 8 certificate-entry
    // bytes are cleared, and their neighbours still count.
    struct Case {
        const char *name;
        DWORD flags;
        long changeAt; /* -1 = no change */
        bool passes;
    } cases[] = {
        {"unchanged", 0, -1, true},
        {"unchanged, headers skipped", SFXF_CRC_SKIP_HEADERS, -1, true},
        {"DOS stub changed", 0, 0x50, false},
        {"DOS stub changed, headers skipped", SFXF_CRC_SKIP_HEADERS, 0x50, true},
        {"checksum changed, headers skipped", SFXF_CRC_SKIP_HEADERS, long(kChecksumOffset), true},
        {"time stamp changed, headers skipped", SFXF_CRC_SKIP_HEADERS, long(kTimeStampOffset), true},
        {"section table changed, headers skipped", SFXF_CRC_SKIP_HEADERS, long(kSectionTable), false},
        {"settings block changed", SFXF_CRC_SKIP_HEADERS, long(kSettingsOffset + 1), false},
        /* Signing writes the checksum and the certificate entry, nothing else. */
        {"checksum changed", 0, long(kChecksumOffset), false},
        {"checksum changed, signing fields skipped", SFXF_CRC_SKIP_SIGNING, long(kChecksumOffset + 3), true},
        {"certificate entry changed, signing fields skipped", SFXF_CRC_SKIP_SIGNING, long(kCertificateEntryOffset),
         true},
        {"certificate size changed, signing fields skipped", SFXF_CRC_SKIP_SIGNING, long(kCertificateEntryOffset + 7),
         true},
        {"byte before the checksum, signing fields skipped", SFXF_CRC_SKIP_SIGNING, long(kChecksumOffset - 1), false},
        {"byte after the checksum, signing fields skipped", SFXF_CRC_SKIP_SIGNING, long(kChecksumOffset + 4), false},
        {"byte after the certificate entry, signing fields skipped", SFXF_CRC_SKIP_SIGNING,
         long(kCertificateEntryOffset + 8), false},
        {"time stamp changed, signing fields skipped", SFXF_CRC_SKIP_SIGNING, long(kTimeStampOffset), false},
        {"DOS stub changed, signing fields skipped", SFXF_CRC_SKIP_SIGNING, 0x50, false},
        {"entry point changed, signing fields skipped", SFXF_CRC_SKIP_SIGNING, long(kLfanew + PE_ENTRY_POINT_OFFSET),
         false},
        {"DOS stub changed, both", SFXF_CRC_SKIP_HEADERS | SFXF_CRC_SKIP_SIGNING, 0x50, true},
        {"section table changed, both", SFXF_CRC_SKIP_HEADERS | SFXF_CRC_SKIP_SIGNING, long(kSectionTable), false},
        {"record's crc field changed", 0, long(kRecordOffset + 9), true},
        {"signature gone", 0, long(kRecordOffset + 3), false},
    };
    for (const Case &c : cases) {
        SetUp();
        ProgramFile file;
        file.flags = c.flags;
        // Non-empty settings put "C:\X" at kSettingsOffset, so the byte flipped in "settings block
        // changed" (the ':') is covered by the CRC.
        file.settings = Settings({"C:\\X", "", "intro", "", "info"});
        DWORD stubCrc;
        // The CRC is taken from the unchanged file before one byte is flipped, so the record still
        // holds the original value.
        std::string bytes = file.Bytes(&stubCrc);
        // XOR with 0x5A always changes the byte, whatever it held before.
        if (c.changeAt >= 0) bytes[c.changeAt] ^= 0x5A;
        host::WriteFile(kSelf, bytes);
        // Install is not called here, so the one record field CheckStubCrc reads from the
        // configuration is set by hand.
        sfxConfig.flags = c.flags;
        BuildCrcTable();
        OpenProgram();
        // Taken after OpenProgram, so any allocation CheckStubCrc makes for its copy and keeps
        // would show as a difference below.
        int live = host::LiveAllocations();

        // The length is archiveStart(): the copy covers the stub and settings, exactly the bytes
        // Bytes put under the CRC. RAISED gives 0 when the call returns and FATAL_ERROR when it
        // fails.
        int code = RAISED(CheckStubCrc(file.archiveStart(), stubCrc, kSignature));
        EXPECT_EQ(code, c.passes ? 0 : FATAL_ERROR) << c.name;
        if (c.passes) {
            EXPECT_TRUE(host::Boxes().empty()) << c.name;
            // On success the global running CRC holds the value just computed over the copy, which
            // is the stored stubCrc.
            EXPECT_EQ(crc.crcValue, stubCrc) << c.name << ": the running value holds the result";
        } else {
            const host::MessageBoxRecord &box = OnlyBox();
            EXPECT_EQ(box.text, headerCorruptText) << c.name;
            EXPECT_EQ(box.type, (UINT)MB_ICONERROR) << c.name;
        }
        EXPECT_EQ(host::LiveAllocations(), live) << c.name << ": the copy is released";
    }
}

TEST_F(StartupTest, StubCrcRefusesWhatCannotBeItsOwnFile) {
    /* Either flag reads e_lfanew: to start after the headers, or to clear the
     * two fields that signing writes in the copy. */
    for (DWORD flags : {DWORD(SFXF_CRC_SKIP_HEADERS), DWORD(SFXF_CRC_SKIP_SIGNING)}) {
        SCOPED_TRACE(flags);
        ProgramFile file;
        file.flags = flags;
        DWORD stubCrc;
        // Built once per flag. Every case below starts from these bytes and changes the header,
        // the length or the file size.
        const std::string good = file.Bytes(&stubCrc);
        sfxConfig.flags = file.flags;
        BuildCrcTable();

        struct Case {
            const char *name;
            std::string bytes;
            DWORD length;
        } cases[] = {
            /* e_lfanew must put the start of the CRC inside the copy */
            {"e_lfanew far past the copy",
             [&] {
                 std::string b = good;
                 // 0xFFFFFF00 puts the start of the CRC far outside the copy. Both flags read
                 // e_lfanew, so both must refuse it.
                 PutDword(b, PE_LFANEW_OFFSET, 0xFFFFFF00);
                 return b;
             }(),
             file.archiveStart()},
            {"e_lfanew just past the copy",
             [&] {
                 std::string b = good;
                 // 0x245 − 100 = 0x1E1. For the headers mode the CRC would start at 0x1E1 + 0xF8 =
                 // 0x2D9, already past the 0x245 bytes of the copy.
                 PutDword(b, PE_LFANEW_OFFSET, file.archiveStart() - 100);
                 return b;
             }(),
             file.archiveStart()},
            {"length 0", good, 0},
            {"shorter than the record", good.substr(0, 6), 6},
            {"file shorter than length", good.substr(0, kSettingsOffset), file.archiveStart()},
            /* the record's crc field would lie outside the copy */
            {"signature at the very end", good.substr(0, kRecordOffset + 10), kRecordOffset + 10},
            {"length too large to obtain", good, 0xFFFFFFF0},
        };
        for (const Case &c : cases) {
            host::WriteFile(kSelf, c.bytes);
            OpenProgram();
            // A failure is forced only in the last case, on the first allocation, which is the
            // copy. The other cases fail on their own.
            host::FailAllocation(c.length == 0xFFFFFFF0 ? 1 : 0);
            int live = host::LiveAllocations();
            EXPECT_EQ(RAISED(CheckStubCrc(c.length, stubCrc, kSignature)), FATAL_ERROR) << c.name;
            // Boxes add up here, so back() is this case's box.
            EXPECT_EQ(host::Boxes().back().text, headerCorruptText) << c.name;
            EXPECT_EQ(host::LiveAllocations(), live) << c.name;
            // Closing the handle lets the next case rewrite kSelf and reopen it.
            _lclose(sfx.archiveFile);
            sfx.archiveFile = 0;
        }
    }
}

/* ---- the settings block ---------------------------------------------------------- */

TEST_F(StartupTest, SettingsBlockSpreadsItsStrings) {
    // intro 0 means introText stays null, and about 0 means aboutText stays null. An empty intro
    // string gives no intro text at all.
    struct Case {
        const char *name;
        std::vector<std::string> strings;
        DWORD flags;
        const char *folder, *intro, *title, *info; /* intro 0 = none */
        const char *about;                         /* 0 = none */
    } cases[] = {
        {"five empty strings", {"", "", "", "", ""}, SFXF_CUSTOM_TITLE, "", 0, "", "", 0},
        {"all present",
         {"C:\\Out", "unused", "Hello", "My Title", "options"},
         SFXF_CUSTOM_TITLE,
         "C:\\Out",
         "Hello",
         "My Title",
         "options",
         0},
        {"title without its flag", {".", "", "", "My Title", "i"}, 0, ".", 0, "", "i", 0},
        {"bytes after the fifth string", {"a", "b", "c", "d", "e", "junk"}, SFXF_CUSTOM_TITLE, "a", "c", "d", "e", 0},
        {"the About text under its flag",
         {"a", "b", "c", "d", "e", "Made by Example Ltd."},
         SFXF_ABOUT_TEXT,
         "a",
         "c",
         "",
         "e",
         "Made by Example Ltd."},
        {"an overlong About text is cut",
         {"", "", "", "", "", std::string(600, 'x')},
         SFXF_ABOUT_TEXT,
         "",
         0,
         "",
         "",
         "cut"},
    };
    for (const Case &c : cases) {
        SetUp();
        ProgramFile file;
        file.settings = Settings(c.strings);
        file.flags = c.flags;
        file.Install();
        OpenProgram();
        // The block is read through the handle OpenProgram opened, from sfxConfig.settingsOffset
        // up to the archive start.
        EXPECT_EQ(RAISED(ReadSettingsBlock()), 0) << c.name;
        EXPECT_STREQ(sfx.unzipFolder, c.folder) << c.name;
        if (c.intro == 0)
            EXPECT_EQ(sfx.introText, nullptr) << c.name;
        else
            EXPECT_STREQ(sfx.introText, c.intro) << c.name;
        EXPECT_STREQ(sfx.customTitle, c.title) << c.name;
        EXPECT_STREQ(sfx.infoText, c.info) << c.name;
        if (c.about == 0)
            EXPECT_EQ(sfx.aboutText, nullptr) << c.name;
        else if (std::string(c.about) == "cut")
            EXPECT_EQ(std::string(sfx.aboutText), std::string(SETTINGS_ABOUT_LIMIT, 'x')) << c.name;
        else
            EXPECT_STREQ(sfx.aboutText, c.about) << c.name;
        // ReadSettingsBlock allocates the About text on the local heap. It is freed here so the
        // next case can expect null when its flag is off.
        if (sfx.aboutText) LocalFree(sfx.aboutText);
        sfx.aboutText = 0;
    }
}

TEST_F(StartupTest, NoSettingsBlockKeepsTheDefaults) {
    // A settings offset of 0 means no block. The reader returns at once, before the unopened
    // archiveFile is used.
    sfxConfig.settingsOffset = 0;
    sfxConfig.archiveStart = 0x1000;
    EXPECT_EQ(RAISED(ReadSettingsBlock()), 0); /* archiveFile is not even open */
    EXPECT_STREQ(sfx.unzipFolder, "");
    EXPECT_EQ(sfx.introText, nullptr);
    EXPECT_TRUE(host::Boxes().empty());
}

TEST_F(StartupTest, OverlongSettingsStringsAreCut) {
    ProgramFile file;
    file.flags = SFXF_CUSTOM_TITLE;
    // 260 folder bytes are accepted whole, while the 600-byte intro is cut to 513. Only the folder
    // is refused when too long, as BadSettingsBlocksAreRefused shows.
    file.settings = Settings({std::string(260, 'f'), "", std::string(600, 'i'), "t", "n"});
    file.Install();
    OpenProgram();
    EXPECT_EQ(RAISED(ReadSettingsBlock()), 0);
    EXPECT_EQ(std::string(sfx.unzipFolder), std::string(260, 'f')); /* fits exactly */
    EXPECT_EQ(std::string(sfx.introText), std::string(513, 'i'));
    EXPECT_STREQ(sfx.customTitle, "t");

    // SetUp allocates fresh title and info buffers, so the second block is read into zeroed
    // memory.
    SetUp();
    file.settings = Settings({"", "", "", std::string(100, 't'), std::string(600, 'n')});
    file.Install();
    OpenProgram();
    EXPECT_EQ(RAISED(ReadSettingsBlock()), 0);
    // The 100-byte title is cut to 64 bytes and the 600-byte info text to 511.
    EXPECT_EQ(std::string(sfx.customTitle), std::string(64, 't'));
    EXPECT_EQ(std::string(sfx.infoText), std::string(511, 'n'));
}

TEST_F(StartupTest, BadSettingsBlocksAreRefused) {
    struct Case {
        const char *name;
        std::string settings;
        long archiveStartShift; /* moves archiveStart in the record only */
        long settingsOffsetOverride;
    } cases[] = {
        {"four terminators", Settings({"a", "b", "c", "d"}), 0, -1},
        {"no terminator at all", "abcdefgh", 0, -1},
        {"longer than the limit", Settings({"", "", std::string(SETTINGS_BLOCK_LIMIT, 'x'), "", ""}), 0, -1},
        /* A default folder is never cut: a cut folder is another folder. */
        {"a folder of 261 bytes", Settings({std::string(261, 'f'), "", "", "", ""}), 0, -1},
        {"a folder of 262 bytes", Settings({"C:\\" + std::string(256, 'E') + "\\X", "", "", "", ""}), 0, -1},
        {"empty block", "", 0, -1},
        {"settings after the archive start", Settings({"", "", "", "", ""}), 0, 0x10000},
        {"block runs past the end of the file", Settings({"", "", "", "", ""}), 0x400, -1},
    };
    for (const Case &c : cases) {
        SetUp();
        ProgramFile file;
        file.settings = c.settings;
        // An empty archive makes the file end where the settings end, so an archiveStart moved
        // 0x400 further points beyond the file.
        file.archive = "";
        std::string bytes = file.Install();
        host::WriteFile(kSelf, bytes);
        // Only the record changes. Because the block is read from settingsOffset to archiveStart,
        // moving archiveStart makes the read overrun the file.
        sfxConfig.archiveStart = DWORD(long(sfxConfig.archiveStart) + c.archiveStartShift);
        if (c.settingsOffsetOverride >= 0) sfxConfig.settingsOffset = DWORD(c.settingsOffsetOverride);
        OpenProgram();
        // Taken after the file is opened, so a buffer the reader keeps after failing would show as
        // a difference.
        int live = host::LiveAllocations();
        EXPECT_EQ(RAISED(ReadSettingsBlock()), FATAL_ERROR) << c.name;
        ASSERT_FALSE(host::Boxes().empty()) << c.name;
        EXPECT_EQ(host::Boxes().back().text, headerCorruptText) << c.name;
        EXPECT_EQ(host::LiveAllocations(), live) << c.name << ": buffers released";
    }

    /* The About flag asks for a sixth string: five alone would run off. */
    SetUp();
    ProgramFile file;
    file.flags = SFXF_ABOUT_TEXT;
    file.Install();
    OpenProgram();
    // The default five-string block carries SFXF_ABOUT_TEXT, so the reader looks for a sixth
    // terminator that is not there and refuses the block.
    EXPECT_EQ(RAISED(ReadSettingsBlock()), FATAL_ERROR);
    EXPECT_EQ(OnlyBox().text, headerCorruptText);
}

/* The installer's command is the second string, read only under its flag;
 * a command that was cut or names no program would start something else,
 * so such a block is refused. */
TEST_F(StartupTest, SettingsBlockCommandUnderItsFlag) {
    // taken 0 means the command itself must be stored whole. The 511 'c' bytes are the longest
    // accepted; one more is refused only under the flag.
    struct Case {
        const char *name;
        std::string command;
        DWORD flags;
        int raised;
        const char *taken;
    } cases[] = {
        {"read under the flag", "setup.exe /q", SFXF_RUN_COMMAND, 0, "setup.exe /q"},
        {"ignored without it", "setup.exe /q", 0, 0, ""},
        {"the longest command", std::string(511, 'c'), SFXF_RUN_COMMAND, 0, 0},
        {"one byte too long", std::string(512, 'c'), SFXF_RUN_COMMAND, FATAL_ERROR, ""},
        {"too long but ignored", std::string(512, 'c'), 0, 0, ""},
        {"names no program", "\"\" /q", SFXF_RUN_COMMAND, FATAL_ERROR, ""},
        {"empty", "", SFXF_RUN_COMMAND, FATAL_ERROR, ""},
    };
    for (const Case &c : cases) {
        SetUp();
        ProgramFile file;
        file.settings = Settings({"C:\\Out", c.command, "", "", "i"});
        file.flags = c.flags;
        file.Install();
        OpenProgram();
        EXPECT_EQ(RAISED(ReadSettingsBlock()), c.raised) << c.name;
        // On refusal runCommand stays empty. Without the flag it is empty because the string is
        // never copied.
        EXPECT_EQ(std::string(sfx.runCommand), c.taken ? std::string(c.taken) : c.command) << c.name;
        if (c.raised)
            EXPECT_EQ(host::Boxes().back().text, headerCorruptText) << c.name;
        else
            EXPECT_STREQ(sfx.infoText, "i") << c.name << ": the strings after it are in place";
    }
}

/* ---- Initialise and the end-record test ----------------------------------------- */

TEST_F(StartupTest, InitialiseAcceptsAWholeFile) {
    // The builder's CRC passes Initialise in each of the three modes: plain, skip-headers and
    // skip-signing.
    for (DWORD flags : {0u, DWORD(SFXF_CRC_SKIP_HEADERS), DWORD(SFXF_CRC_SKIP_SIGNING)}) {
        SetUp();
        ProgramFile file;
        file.flags = flags | SFXF_CUSTOM_TITLE;
        file.settings = Settings({"C:\\Out", "", "", "Title", ""});
        file.Install();
        EXPECT_EQ(RAISED(Initialise()), 0) << flags;
        EXPECT_TRUE(host::Boxes().empty()) << flags;
        // Initialise leaves the program file open for the steps after it. TearDown closes it.
        EXPECT_NE(sfx.archiveFile, 0);
        EXPECT_STREQ(sfx.unzipFolder, "C:\\Out");
        EXPECT_STREQ(sfx.customTitle, "Title");
        EXPECT_NE(resourceStore, nullptr);
        // Initialise has unpacked the resources, so packed strings can be read.
        EXPECT_STREQ(PackedString(STR_AUTO), "AUTO");
    }
}

TEST_F(StartupTest, EndRecordTestFindsACutFile) {
    ProgramFile file;
    file.archive = std::string(100, 'z') + std::string((const char *)kEndRecord, sizeof kEndRecord);
    // With no stub CRC, Initialise skips that test and the outcome depends only on whether the end
    // record is found.
    file.withStubCrc = false;

    struct Case {
        const char *name;
        size_t cutBy;          /* bytes removed from the end */
        long long endRecordAt; /* the record's endRecordOffset; -1 = as built */
        bool passes;
    } cases[] = {
        {"whole", 0, -1, true},
        {"cut inside the end record's signature", 20, -1, false},
        {"cut inside the archive", 60, -1, false},
        {"cut to the archive start", file.archive.size(), -1, false},
        {"cut, but no end-record offset", 60, 0, true},
        /* a seek that fails reports -1, which must not pass for this offset */
        {"end-record offset beyond what a seek can reach", 0, 0xFFFFFFFF, false},
    };
    for (const Case &c : cases) {
        SetUp();
        std::string bytes = file.Install();
        // The record keeps the offsets of the whole file while the bytes on disk are shortened.
        host::WriteFile(kSelf, bytes.substr(0, bytes.size() - c.cutBy));
        if (c.endRecordAt >= 0) sfxConfig.endRecordOffset = DWORD(c.endRecordAt);
        int code = RAISED(Initialise());
        EXPECT_EQ(code, c.passes ? 0 : FATAL_ERROR) << c.name;
        if (!c.passes) {
            const host::MessageBoxRecord &box = OnlyBox();
            EXPECT_EQ(box.text, PackedString(STR_DAMAGED)) << c.name;
            EXPECT_EQ(box.type, (UINT)MB_ICONERROR) << c.name;
            EXPECT_EQ(box.owner, (HWND)0) << c.name;
        }
    }
}

TEST_F(StartupTest, InitialiseRefusesAChangedStubAndAMissingFile) {
    ProgramFile file;
    std::string bytes = file.Install();
    // Without any CRC flag the section table is covered, so one changed bit fails the stub test
    // with headerCorruptText.
    bytes[kSectionTable + 3] ^= 1;
    host::WriteFile(kSelf, bytes);
    EXPECT_EQ(RAISED(Initialise()), FATAL_ERROR);
    EXPECT_EQ(OnlyBox().text, headerCorruptText);

    /* stubCrc 0: no stub test, even for a changed stub */
    SetUp();
    file.Install();
    host::WriteFile(kSelf, bytes);
    // Install stored the builder's CRC, and setting it back to 0 turns the stub test off for the
    // changed file.
    sfxConfig.stubCrc = 0;
    EXPECT_EQ(RAISED(Initialise()), 0);

    SetUp();
    file.Install();
    // The file at kSelf exists but selfPath names another one, so opening fails. This gives the
    // same box as a changed stub.
    CopyText(sfx.selfPath, "C:\\SFX\\OTHER.EXE", PATH_BUFFER_SIZE);
    EXPECT_EQ(RAISED(Initialise()), FATAL_ERROR);
    EXPECT_EQ(OnlyBox().text, headerCorruptText);
}

TEST_F(StartupTest, InitialiseRefusesWhenAWorkBufferIsMissing) {
    ProgramFile().Install();
    host::FailAllocation(1); /* the sliding window */
    EXPECT_EQ(RAISED(Initialise()), FATAL_ERROR);
    EXPECT_EQ(OnlyBox().text, headerCorruptText);
}

TEST_F(StartupTest, DiskSetReadsItsSettingsFromDiskOneAndSkipsTheEndRecord) {
    /* The program file on disk 1 of a set holds the stub and the settings;
     * its archive continues on other disks, so no end record is here. */
    host::AddDrive('A', DRIVE_REMOVABLE);
    // The disk-set flags make Initialise read settings from this removable drive. The label is the
    // only fact the fake platform gives about the disk.
    host::SetVolumeLabel('A', "PKBACK# 001");
    host::SetModuleFileName("A:\\SETUP.EXE");
    CopyText(sfx.selfPath, "A:\\SETUP.EXE", PATH_BUFFER_SIZE);
    ProgramFile file;
    file.flags = SFXF_MULTI_DISK | SFXF_SEGMENTS_EXE;
    file.settings = Settings({"C:\\FromDisk1", "", "", "", ""});
    DWORD stubCrc;
    std::string bytes = file.Bytes(&stubCrc);
    file.Install();
    // The file is cut four bytes after the archive start, so the stub CRC and settings are whole
    // but no end record is present.
    host::WriteFile("A:\\SETUP.EXE", bytes.substr(0, file.archiveStart() + 4));
    // If the end-record test ran, this offset would fail it. Passing shows the test is skipped for
    // a disk set.
    sfxConfig.endRecordOffset = 0x100000; /* far past this segment */

    EXPECT_EQ(RAISED(Initialise()), 0);
    EXPECT_TRUE(host::Boxes().empty());
    EXPECT_EQ(sfx.multiDisk, 1);
    EXPECT_EQ(sfx.segmentsExe, 1);
    EXPECT_STREQ(sfx.unzipFolder, "C:\\FromDisk1");
    EXPECT_NE(sfx.archiveFile, 0);
}

/* ---- the intro message ------------------------------------------------------------ */

TEST_F(StartupTest, IntroMessageButtonsCaptionAndAnswer) {
    struct Case {
        const char *name;
        DWORD flags;
        const char *title;
        // goesOn is FALSE only for No and Cancel. OK and Yes both let the program go on.
        int answer;
        UINT type;
        const char *caption;
        BOOL goesOn;
    } cases[] = {
        {"plain", 0, "", IDOK, MB_OK, SFX_CAPTION, TRUE},
        {"okcancel alone has no effect", SFXF_INTRO_OKCANCEL, "", IDOK, MB_OK, SFX_CAPTION, TRUE},
        {"yes/no, yes", SFXF_INTRO_ASK, "", IDYES, MB_YESNO, SFX_CAPTION, TRUE},
        {"yes/no, no", SFXF_INTRO_ASK, "", IDNO, MB_YESNO, SFX_CAPTION, FALSE},
        {"ok/cancel, cancel", SFXF_INTRO_ASK | SFXF_INTRO_OKCANCEL, "", IDCANCEL, MB_OKCANCEL, SFX_CAPTION, FALSE},
        {"custom title", SFXF_CUSTOM_TITLE, "Welcome", IDOK, MB_OK, "Welcome", TRUE},
        {"custom title empty", SFXF_CUSTOM_TITLE, "", IDOK, MB_OK, SFX_CAPTION, TRUE},
        {"title without its flag", 0, "Welcome", IDOK, MB_OK, SFX_CAPTION, TRUE},
    };
    for (const Case &c : cases) {
        SetUp();
        sfxConfig.flags = c.flags;
        CopyText(sfx.customTitle, c.title, CUSTOM_TITLE_SIZE);
        // Allocated on the local heap because ShowIntroMessage frees the text when the program
        // goes on, as the check below shows.
        sfx.introText = (char *)LocalAlloc(LPTR, INTRO_TEXT_SIZE);
        CopyText(sfx.introText, "Read me first", INTRO_TEXT_SIZE);
        // The fake MessageBox returns this queued answer, which decides the result.
        host::QueueAnswer(c.answer);
        EXPECT_EQ(ShowIntroMessage(), c.goesOn) << c.name;
        const host::MessageBoxRecord &box = OnlyBox();
        EXPECT_EQ(box.text, "Read me first") << c.name;
        EXPECT_EQ(box.caption, c.caption) << c.name;
        // Every form of the intro box is task-modal and has no owner.
        EXPECT_EQ(box.type, c.type | MB_TASKMODAL) << c.name;
        EXPECT_EQ(box.owner, (HWND)0) << c.name;
        if (c.goesOn) EXPECT_EQ(sfx.introText, nullptr) << c.name << ": released after use";
    }

    SetUp();
    EXPECT_TRUE(ShowIntroMessage()); /* no intro text: no box */
    EXPECT_TRUE(host::Boxes().empty());
}

/* ---- pieces of StartUp -------------------------------------------------------------- */

TEST_F(StartupTest, CjkFontOnlyForItsCodePages) {
    // 874, 932, 936, 949 and 950 get the font. 1252, 437 and 1250 get none, and no
    // CreateFontIndirectA event is recorded for them.
    for (UINT codePage : {874u, 932u, 936u, 949u, 950u, 1252u, 437u, 1250u}) {
        SetUp();
        host::SetCodePage(codePage);
        MakeCjkFont();
        bool cjk = codePage != 1252 && codePage != 437 && codePage != 1250;
        EXPECT_EQ(sfx.useCjkFont, cjk ? 1 : 0) << codePage;
        std::vector<host::Event> fonts = host::EventsNamed("CreateFontIndirectA");
        ASSERT_EQ(fonts.size(), cjk ? 1u : 0u) << codePage;
        if (cjk) {
            EXPECT_NE(sfx.cjkFont, (HFONT)0);
            EXPECT_EQ(fonts[0].wParam, 128u) << "the Japanese character set for every page";
            EXPECT_EQ(fonts[0].lParam, CJK_FONT_HEIGHT);
            EXPECT_EQ(fonts[0].text, "Helv");
        }
    }
}

TEST_F(StartupTest, LongSelfNameLeavesAPathAloneWhenNothingIsFound) {
    host::WriteFile("C:\\SFX\\Setup Program.exe", "x");
    char path[PATH_BUFFER_SIZE];
    // The name of an existing file, the same name with a forward slash, and a missing file all
    // come back byte for byte unchanged.
    for (const char *given : {"C:\\SFX\\Setup Program.exe", "C:\\SFX/Setup Program.exe", "C:\\SFX\\NOTHERE.EXE"}) {
        CopyText(path, given, sizeof path);
        ResolveLongSelfName(path);
        EXPECT_STREQ(path, given);
    }
}

/* ---- StartUp from end to end --------------------------------------------------------- */

class StartUpRunTest : public StartupTest {
protected:
    // StartUp makes its own buffers, so this SetUp only resets the platform and the record.
    void SetUp() override { ResetProgram(); }

    /* StartUp with this command tail, as the process entry calls it; its
     * result.  StartUp arms the recovery point in its own frame, for the
     * whole program; once it has returned, the point it found is back. */
    static int Start(std::string tail) {
        // result stays −1 if StartUp never returns into the lambda, for example when a failure
        // leaves through the recovery point instead.
        int result = -1;
        sfxtest::RunArmed([&] { result = StartUp((HINSTANCE)0x400000, &tail[0]); });
        return result;
    }

    /* Starts the program with no switches and ends the dialog at its first
     * turn; the unzip-to folder the dialog had. */
    static std::string FolderShownAtStart() {
        // The folder is read at the dialog's first idle turn, before the person could change it.
        // Ending with 1 at once gives SFX_EXIT_NOT_RUN, because nothing was unzipped.
        std::string folderShown;
        host::OnDialogIdle([&](HWND dialog) {
            folderShown = sfx.unzipFolder;
            EndDialog(dialog, 1);
        });
        EXPECT_EQ(UINT(Start("")), SFX_EXIT_NOT_RUN);
        return folderShown;
    }
};

TEST_F(StartUpRunTest, ACutFileEndsBeforeAnyDialog) {
    ProgramFile file;
    std::string bytes = file.Install();
    // 20 bytes fewer takes the end of the end record with them. Even with -auto, the run fails at
    // the end-record test and no dialog is created.
    host::WriteFile(kSelf, bytes.substr(0, bytes.size() - 20));
    EXPECT_EQ(UINT(Start(" -auto")), SFX_EXIT_FAILED);
    EXPECT_EQ(OnlyBox().text, PackedString(STR_DAMAGED));
    EXPECT_EQ(host::LastDialog(), (HWND)0);
}

TEST_F(StartUpRunTest, AWholeFileRunsTheMainDialogFromItsTemplate) {
    ProgramFile file;
    // These two flags turn up after the run as overwriteAll and encrypted.
    file.flags = SFXF_OVERWRITE | SFXF_ASK_PASSWORD;
    file.settings = Settings({"C:\\Default", "", "", "", ""});
    file.Install();
    // SHELL32 offers only SHGetMalloc, so getShellMalloc is found and browseForFolder stays 0.
    host::AddLibrary("SHELL32.DLL", {{"SHGetMalloc", (FARPROC)1}});

    std::vector<BYTE> seen, packed;
    host::OnDialogIdle([&](HWND dialog) {
        const BYTE *copy = (const BYTE *)host::LastDialogTemplate();
        seen.assign(copy, copy + MAIN_DIALOG_COPY_SIZE);
        const BYTE *store = (const BYTE *)PackedString(RES_MAIN_DIALOG);
        // This is the number of store bytes from the template to the end of the store. The
        // expected copy is cut to it, so nothing is compared beyond the store.
        size_t inStore = size_t(resourceStore + RESOURCE_STORE_SIZE - store);
        packed.assign(store, store + std::min(inStore, size_t(MAIN_DIALOG_COPY_SIZE)));
        EndDialog(dialog, 1);
    });
    // /noauto clears unattended mode, so the main dialog runs and is ended at its first turn.
    EXPECT_EQ(UINT(Start(" /noauto")), SFX_EXIT_NOT_RUN);

    /* The copy holds the template and what follows it in the store, never
     * bytes from beyond the store. */
    ASSERT_EQ(seen.size(), size_t(MAIN_DIALOG_COPY_SIZE));
    ASSERT_GT(packed.size(), 64u);
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), seen.begin()));
    // The rest of the copy, past the store's end, is zero-filled.
    EXPECT_TRUE(std::all_of(seen.begin() + packed.size(), seen.end(), [](BYTE b) { return b == 0; }));
    EXPECT_EQ(resourceStore, nullptr) << "released by the clean-up";
    EXPECT_EQ(host::CountEvents("DialogBoxIndirectParamA"), 1);
    EXPECT_EQ(sfx.overwriteAll, 1);
    EXPECT_EQ(sfx.encrypted, 1);
    EXPECT_EQ(sfx.autoMode, 0);
    EXPECT_EQ(sfx.getShellMalloc, (FARPROC)1);
    EXPECT_EQ(sfx.browseForFolder, (FARPROC)0);
    EXPECT_EQ(host::CountEvents("FreeLibrary"), 1);
}

TEST_F(StartUpRunTest, AProgramInADriveRootMakesThatRootCurrent) {
    /* "C:" alone would be the current folder of drive C, here C:\Users\me;
     * the program's own folder is the root, and "." unzips there. */
    ProgramFile file;
    // "." as the default folder resolves against the program's own folder, which here is the drive
    // root.
    file.settings = Settings({".", "", "", "", ""});
    file.Install();
    host::WriteFile("C:\\SETUP.EXE", host::ReadFile(kSelf));
    host::SetModuleFileName("C:\\SETUP.EXE");
    host::MakeFolders("C:\\Users\\me");
    // The current folder is moved away from the root, so a result of "C:\" cannot come from the
    // current folder of drive C.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Users\\me"));
    EXPECT_EQ(FolderShownAtStart(), "C:\\");
    char current[PATH_BUFFER_SIZE];
    // GetCurrentDirectoryA returns 3, the length of "C:\" without its terminator, so StartUp made
    // the root current.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof current, current), 3u);
    EXPECT_STREQ(current, "C:\\");
}

TEST_F(StartUpRunTest, AProgramNamedWithCharactersEndingInABackslashByteStarts) {
    /* a and b end in the byte '\', half of a character in their code page:
     * the long name replaces the whole last component, and the program's
     * folder (the unzip-to folder ".") is the whole folder. */
    for (const sfxtest::DoubleBytePage &page : sfxtest::DoubleBytePages()) {
        SCOPED_TRACE(page.codePage);
        SetUp();
        host::SetCodePage(page.codePage);
        ProgramFile file;
        file.settings = Settings({".", "", "", "", ""});
        file.Install();
        // The folder and the file name each contain a character whose trail byte is '\'. A
        // byte-wise search for the last backslash would cut inside them.
        const std::string folder = "C:\\DL\\" + page.b, self = folder + "\\" + page.a + "ft" + page.b + ".exe";
        host::WriteFile(self, host::ReadFile(kSelf));
        host::SetModuleFileName(self);
        // The folder shown is the whole folder, including b, and no box appeared on the way.
        EXPECT_EQ(FolderShownAtStart(), folder);
        EXPECT_TRUE(host::Boxes().empty()) << (host::Boxes().empty() ? "" : host::Boxes()[0].text);
        // selfPath keeps every byte of the double-byte name.
        EXPECT_EQ(std::string(sfx.selfPath), self);
    }
}

TEST_F(StartUpRunTest, AnEndRecordBeyondTwoGibibytesIsFound) {
    /* Windows runs a program file of up to 4 GiB: the archive's end record
     * lies behind a hole of that size in a sparse file, and the check that
     * the file is whole finds it there. */
    for (DWORD hole : {0x80000000u, 0xC0000000u}) {
        SCOPED_TRACE(hole);
        SetUp();
        ProgramFile file;
        file.Install();
        // For example, 0x245 + 0x80000000 = 0x80000245. This fits a DWORD but is negative as a
        // signed 32-bit offset, so the end-record test must seek with the full unsigned range.
        DWORD at = file.archiveStart() + hole;
        // The end record is written through the host file system directly, at the far offset. The
        // bytes between stay a hole in a sparse file.
        int fd = open(host::HostPath(kSelf).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, kEndRecord, sizeof kEndRecord, off_t(at)), ssize_t(sizeof kEndRecord));
        close(fd);
        // The record points at the far copy. The end record at archiveStart stays in the file but
        // is not the one tested.
        sfxConfig.endRecordOffset = at;
        host::OnDialogIdle([](HWND dialog) { EndDialog(dialog, 1); });
        EXPECT_EQ(UINT(Start("")), SFX_EXIT_NOT_RUN);
        EXPECT_TRUE(host::Boxes().empty()) << (host::Boxes().empty() ? "" : host::Boxes()[0].text);
        // The run reached the dialog, so the end record at the far offset was found.
        EXPECT_NE(host::LastDialog(), (HWND)0);
    }
}

TEST_F(StartUpRunTest, AnOverlongSwitchFolderEndsTheProgramBeforeTheDialog) {
    ProgramFile().Install();
    // The folder is 3 + 256 + 2 = 262 bytes. The switch refusal stops the run with SFX_EXIT_FAILED
    // before any dialog.
    EXPECT_EQ(UINT(Start(" -auto C:\\" + std::string(256, 'E') + "\\X")), SFX_EXIT_FAILED);
    EXPECT_EQ(OnlyBox().text, TooLongText("C:\\" + std::string(256, 'E') + "\\X"));
    EXPECT_EQ(host::LastDialog(), (HWND)0);
}

TEST_F(StartUpRunTest, AnOverlongModulePathIsCutAndRefused) {
    // 3 + 200 + 1 + 80 + 4 = 288 bytes. The module name is cut to 260, and that path names no
    // file, so the first read fails with headerCorruptText.
    std::string longPath = "C:\\" + std::string(200, 'd') + "\\" + std::string(80, 'n') + ".EXE";
    ProgramFile().Install();
    host::WriteFile(longPath, host::ReadFile(kSelf));
    host::SetModuleFileName(longPath);
    EXPECT_EQ(UINT(Start("")), SFX_EXIT_FAILED);
    EXPECT_EQ(TextLength(sfx.selfPath), 260u);
    EXPECT_EQ(OnlyBox().text, headerCorruptText);
    EXPECT_EQ(host::LastDialog(), (HWND)0);
}

TEST_F(StartUpRunTest, InfoAndRefusalsEndWithoutTheDialog) {
    ProgramFile file;
    file.settings = Settings({"", "", "", "", "how it was built"});
    file.Install();
    // -info ends the run as not run rather than as a failure, after the one info box.
    EXPECT_EQ(UINT(Start(" -info")), SFX_EXIT_NOT_RUN);
    EXPECT_EQ(OnlyBox().text, "how it was built");
    EXPECT_EQ(host::LastDialog(), (HWND)0);

    SetUp();
    file.settings = Settings({"", "", "Continue?", "", ""});
    file.flags = SFXF_INTRO_ASK;
    file.Install();
    // Only the intro box appears, and No ends the run before the dialog is made.
    host::QueueAnswer(IDNO);
    EXPECT_EQ(UINT(Start("")), SFX_EXIT_NOT_RUN);
    EXPECT_EQ(OnlyBox().text, "Continue?");
    EXPECT_EQ(host::LastDialog(), (HWND)0);
}

/* ---- how a run ends: the exit code ------------------------------------------------ */

/* Every way the program can end, with the exit code a script sees: 0 only
 * when the run did its whole job, else one of the program's own codes. */
TEST_F(StartUpRunTest, EveryWayARunEndsHasItsExitCode) {
    const std::string oneFile = ziptest::BuildZip({{"a.txt", "A"}});
    // The entry's stored CRC does not match its data, so unzipping reports a failure after a.txt
    // has already been written.
    ziptest::Entry bad{"bad.txt", std::string(3000, 'b'), 8};
    bad.badCrc = true;
    const std::string damaged = ziptest::BuildZip({{"a.txt", "A"}, bad});
    struct Case {
        const char *label;
        std::string archive;
        DWORD flags;
        std::vector<std::string> settings; /* folder, command, intro, title, info */
        std::string tail;
        std::function<void()> before;
        // Each idle call of the dialog runs the next turn in the list. Idle calls after the last
        // turn do nothing.
        std::vector<std::function<void(HWND)>> turns; /* what the person does, turn by turn */
        UINT code;
        bool unzipped; /* C:\OUT\a.txt was written */
    };
    // press posts WM_COMMAND with the button id as wParam, which the dialog handles on its next
    // message. close ends the dialog directly with 1.
    auto press = [](int id) { return [id](HWND dialog) { PostMessageA(dialog, WM_COMMAND, id, 0); }; };
    auto close = [](HWND dialog) { EndDialog(dialog, 1); };
    // Settings with the folder C:\OUT and the four other strings empty.
    const std::vector<std::string> out = {"C:\\OUT", "", "", "", ""};
    const Case cases[] = {
        {"unattended, every file unzipped", oneFile, 0, out, " -auto", nullptr, {}, 0, true},
        {"Unzip, the count box, Close", oneFile, 0, out, "", nullptr, {press(IDOK), close}, 0, true},
        {"closed before a run", oneFile, 0, out, "", nullptr, {close}, SFX_EXIT_NOT_RUN, false},
        {"-info", oneFile, 0, out, " -info", nullptr, {}, SFX_EXIT_NOT_RUN, false},
        {"the intro answered No",
         oneFile,
         SFXF_INTRO_ASK,
         {"C:\\OUT", "", "Go on?", "", ""},
         " -auto",
         [] { host::QueueAnswer(IDNO); },
         {},
         SFX_EXIT_NOT_RUN,
         false},
        {"a damaged entry, unattended", damaged, 0, out, " -auto", nullptr, {}, SFX_EXIT_FAILED, true},
        {"a refused folder, then a complete run",
         oneFile,
         0,
         out,
         "",
         nullptr,
         {[](HWND dialog) {
              SetDlgItemTextA(dialog, IDC_FOLDER, "");
              PostMessageA(dialog, WM_COMMAND, IDOK, 0);
          },
          [](HWND dialog) {
              SetDlgItemTextA(dialog, IDC_FOLDER, "C:\\OUT");
              PostMessageA(dialog, WM_COMMAND, IDOK, 0);
          },
          close},
         0,
         true},
        {"Cancel at the overwrite question",
         oneFile,
         0,
         out,
         "",
         [] {
             // An existing a.txt makes the program ask about overwriting, and the queued Cancel
             // answers it. unzipped is true because the old file is still there.
             host::WriteFile("C:\\OUT\\a.txt", "old");
             host::QueueAnswer(IDCANCEL);
         },
         {press(IDOK)},
         SFX_EXIT_CANCELLED,
         true},
        {"the password prompt closed",
         oneFile,
         SFXF_ASK_PASSWORD,
         out,
         " -auto",
         nullptr,
         {press(IDCANCEL), close},
         SFX_EXIT_CANCELLED,
         false},
        {"a folder the program refuses",
         oneFile,
         0,
         out,
         "",
         nullptr,
         {[](HWND dialog) {
              SetDlgItemTextA(dialog, IDC_FOLDER, "");
              PostMessageA(dialog, WM_COMMAND, IDOK, 0);
          },
          close},
         SFX_EXIT_FAILED,
         false},
        {"a cut file", oneFile.substr(0, oneFile.size() - 1), 0, out, " -auto", nullptr, {}, SFX_EXIT_FAILED, false},
        {"a system too old",
         oneFile,
         0,
         out,
         " -auto",
         [] { host::SetVersion(0x80000003); },
         {},
         SFX_EXIT_FAILED,
         false},
        {"an overlong folder on the command line",
         oneFile,
         0,
         out,
         " -auto C:\\OUT\\" + std::string(260, 'a'),
         nullptr,
         {},
         SFX_EXIT_FAILED,
         false},
        {"the dialog cannot be made",
         oneFile,
         0,
         out,
         " -auto",
         [] { host::FailDialog(1407); },
         {},
         SFX_EXIT_NO_DIALOG,
         false},
        {"no temporary folder for an installer",
         oneFile,
         SFXF_RUN_COMMAND | SFXF_RUN_TEMP,
         {"", "a.txt", "", "", ""},
         "",
         [] { host::SetTempPath(""); },
         {},
         SFX_EXIT_TEMP_FAILED,
         false},
        {"an installer's command not found",
         oneFile,
         SFXF_RUN_COMMAND,
         {"C:\\OUT", "C:\\NONE\\setup.exe", "", "", ""},
         " -auto",
         nullptr,
         {},
         ERROR_FILE_NOT_FOUND,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        ProgramFile file;
        file.archive = c.archive;
        file.flags = c.flags;
        file.settings = Settings(c.settings);
        file.Install();
        // Commands are started through this fake ShellExecuteExA.
        host::AddLibrary("SHELL32.DLL", {{"ShellExecuteExA", host::ShellExecuteExProc()}});
        if (c.before) c.before();
        size_t turn = 0;
        host::OnDialogIdle([&](HWND dialog) {
            if (turn < c.turns.size()) c.turns[turn++](dialog);
        });
        EXPECT_EQ(UINT(Start(c.tail)), c.code);
        EXPECT_EQ(host::Exists("C:\\OUT\\a.txt"), c.unzipped);
        // No dialog is left waiting without a turn to end it.
        EXPECT_EQ(host::CountEvents("DialogStuck"), 0);
        // Not run and cancelled follow the person's own choices and may end without a box. Every
        // other nonzero code must come with one.
        if (c.code != 0 && c.code != SFX_EXIT_NOT_RUN && c.code != SFX_EXIT_CANCELLED)
            EXPECT_FALSE(host::Boxes().empty()) << "a failure is told";
    }
}

std::string NoDialogText(int error) {
    return "The dialog could not be shown (Windows error " + std::to_string(error) + "), so nothing was unzipped.";
}

/* The dialog that cannot be made ends the program with a box naming the
 * system's error, and with its own exit code, never 0 in silence; so does
 * a copy of its template that cannot be allocated. */
TEST_F(StartUpRunTest, ADialogThatCannotBeMadeIsTold) {
    ProgramFile file;
    file.settings = Settings({"C:\\OUT", "", "", "", ""});
    file.Install();
    host::FailDialog(1407); /* ERROR_CANNOT_FIND_WND_CLASS */
    EXPECT_EQ(UINT(Start(" -auto")), SFX_EXIT_NO_DIALOG);
    /* The store that holds the text is released by then: its words. */
    EXPECT_EQ(OnlyBox().text, NoDialogText(1407));
    EXPECT_EQ(OnlyBox().owner, (HWND)0);
    EXPECT_EQ(OnlyBox().type & MB_ICONERROR, UINT(MB_ICONERROR));
    EXPECT_EQ(resourceStore, nullptr) << "released by the clean-up";

    /* Every allocation, failing in turn: each ends complete, or with a box
     * and a code of its own.  One of them is the template's copy. */
    bool copyFailed = false;
    // Each run forces a different allocation, the first through the fortieth, to fail. Each must
    // either finish and write a.txt or end with a box.
    for (int nth = 1; nth <= 40; nth++) {
        SCOPED_TRACE(nth);
        SetUp();
        // Each run gets an archive with one file, so a run that survives its failed allocation has
        // a.txt to write.
        file.archive = ziptest::BuildZip({{"a.txt", "A"}});
        file.Install();
        host::FailAllocation(nth);
        UINT code = UINT(Start(" -auto"));
        if (code == 0) {
            EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "A");
            continue;
        }
        EXPECT_FALSE(host::Boxes().empty()) << "ended with " << code << " and no word";
        if (code == SFX_EXIT_NO_DIALOG) {
            copyFailed = true;
            // A failed template copy is reported like a dialog that could not be made, naming
            // ERROR_NOT_ENOUGH_MEMORY.
            EXPECT_EQ(OnlyBox().text, NoDialogText(ERROR_NOT_ENOUGH_MEMORY));
        }
    }
    EXPECT_TRUE(copyFailed);
}

/* The Windows program's state is zero-filled at load; the entry must give
 * overwriteAll and currentDisk their start value of 1 before anything reads
 * them.  The program file here is missing, so start-up ends at its first
 * check, before either field is set from the configuration. */
jmp_buf entryExit;

TEST_F(StartUpRunTest, TheProcessEntryStartsTheStateAsLoadedZeroFilled) {
    // ProgramEntry reads the whole command line itself, quoted program name included, and cuts its
    // own tail.
    host::SetCommandLine("\"C:\\SFX\\SETUP.EXE\" -auto");
    // The fake ExitProcess calls this handler. Jumping back to the setjmp below returns control to
    // the test instead of ending the process.
    host::SetExitHandler([](UINT) { longjmp(entryExit, 1); });
    sfxtest::RunArmed([] {
        // sfx is zeroed as loading does, so the values checked below can only come from the entry
        // itself.
        FillBytes(&sfx, 0, sizeof sfx);
        if (setjmp(entryExit) == 0) ProgramEntry();
    });
    host::SetExitHandler(nullptr);
    EXPECT_EQ(host::CountEvents("ExitProcess"), 1);
    // ResetProgram wrote no program file, so the first read fails with headerCorruptText.
    EXPECT_EQ(OnlyBox().text, headerCorruptText);
    EXPECT_EQ(sfx.overwriteAll, 1);
    EXPECT_EQ(sfx.currentDisk, 1);
    // The run ended before the -auto switch had any effect.
    EXPECT_EQ(sfx.autoMode, 0);
}

/* The password the person typed is wiped before its block is let go when
 * the program ends, not only when another one replaces it; before the wait
 * for an installer's command, which may be long. */
TEST_F(StartUpRunTest, ThePasswordIsWipedBeforeTheProgramEnds) {
    struct {
        const char *label;
        DWORD flags;
        const char *command;
    } cases[] = {
        {"closed after the run", SFXF_ASK_PASSWORD, ""},
        {"the installer's command waited for", SFXF_ASK_PASSWORD | SFXF_RUN_COMMAND | SFXF_RUN_WAIT, "SETUP.EXE /q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        ProgramFile file;
        file.flags = c.flags;
        file.settings = Settings({"C:\\OUT", c.command, "", "", ""});
        file.Install();
        host::SetCommandLine("\"C:\\SFX\\SETUP.EXE\"");
        host::AddLibrary("SHELL32.DLL", {{"ShellExecuteExA", host::ShellExecuteExProc()}});
        // A file by the command's name exists in C:\OUT, so ShellExecuteExA is asked to start a
        // program that is present.
        host::WriteFile("C:\\OUT\\SETUP.EXE", "MZ");
        /* Unzip, the password typed and accepted, the (empty) run, then
         * Close, or the command started and the dialog ended by it. */
        int turn = 0;
        // block and held record the password's block and text at the last moment they are known to
        // be live: at the final dialog turn, or when the command starts.
        const void *block = nullptr;
        std::string held;
        auto keep = [&] {
            block = sfx.password;
            held = sfx.password ? sfx.password : "";
        };
        host::OnDialogIdle([&](HWND dialog) {
            switch (turn++) {
                case 0:
                    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                    break;
                case 1:
                    // At the password prompt, "hush" is typed and accepted.
                    SetDlgItemTextA(dialog, IDC_PASSWORD, "hush");
                    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                    break;
                default:
                    keep();
                    EndDialog(dialog, 1);
            }
        });
        host::OnShellExecute([&](const host::ShellStart &) { keep(); });
        std::vector<BYTE> atFree;
        int waitsAtFree = -1;
        // When the recorded block is freed, this keeps a copy of its bytes at that moment and the
        // number of process waits made so far.
        host::OnGlobalFree([&](const void *p, size_t size) {
            if (p != block) return;
            atFree.assign((const BYTE *)p, (const BYTE *)p + size);
            waitsAtFree = host::ProcessWaits();
        });
        host::SetExitHandler([](UINT) { longjmp(entryExit, 1); });
        if (setjmp(entryExit) == 0) ProgramEntry();
        host::SetExitHandler(nullptr);
        host::OnGlobalFree(nullptr);

        EXPECT_EQ(held, "hush");
        // 5 bytes: the four of "hush" and the terminator.
        ASSERT_EQ(atFree.size(), 5u) << "the block is freed before the process ends";
        EXPECT_TRUE(std::all_of(atFree.begin(), atFree.end(), [](BYTE b) { return b == 0; }));
        // No wait for a command has happened yet, so the block is wiped and freed before any long
        // wait.
        EXPECT_EQ(waitsAtFree, 0);
        // One wait happens only in the case that runs a command with SFXF_RUN_WAIT.
        EXPECT_EQ(host::ProcessWaits(), *c.command ? 1 : 0);
        EXPECT_EQ(sfx.password, nullptr);
        EXPECT_EQ(host::CountEvents("ExitProcess"), 1);
    }
}

}  // namespace

/* ---- where the files go: the installer's own folder, variables, -x ------------------- */

/* The folder the dialog starts with, and whether the private folder made
 * for an installer without a folder of its own is still there afterwards
 * (the dialog is closed at its first turn: nothing was unzipped). */
TEST_F(StartUpRunTest, AnInstallerWithoutAFolderOffersAFreshPrivateFolderNeverBareTemp) {
    // shown is the exact folder, or for a made folder the start of its name. A made folder's name
    // is this prefix followed by 16 more bytes.
    struct {
        const char *label;
        DWORD flags;
        const char *folder;
        const char *tail;
        const char *shown; /* exact, or the start of a made folder's name */
        bool made;
    } cases[] = {
        {"a command, no folder", SFXF_RUN_COMMAND, "", "", "C:\\TEMP\\kavlor-", true},
        {"a command and its folder", SFXF_RUN_COMMAND, "C:\\Out", "", "C:\\Out", false},
        {"no command: the TEMP folder as before", 0, "", "", "C:\\TEMP", false},
        {"-x: the files alone, the person chooses", SFXF_RUN_COMMAND, "", " -x", "C:\\TEMP", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        ProgramFile file;
        file.flags = c.flags;
        file.settings = Settings({c.folder, "setup.exe", "", "", ""});
        file.Install();
        // The TMP variable points at an existing C:\TEMP, so a private folder can be made inside
        // it.
        host::MakeFolders("C:\\TEMP");
        host::SetEnv("TMP", "C:\\TEMP");
        std::string shown;
        host::OnDialogIdle([&](HWND dialog) {
            shown = sfx.unzipFolder;
            EndDialog(dialog, 1); /* as the dialog itself ends */
        });
        // The exit code is not checked here. Only the folder shown and what is left on disk are.
        Start(c.tail);
        if (c.made) {
            // rfind with position 0 matches only at the start, so this checks that the name begins
            // with the prefix.
            EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << shown;
            EXPECT_EQ(shown.size(), std::string(c.shown).size() + 16) << shown;
            // The made folder stayed empty because the dialog closed before unzipping, and so it
            // was removed.
            EXPECT_FALSE(host::Exists(shown)) << "an empty made folder goes";
        } else {
            EXPECT_EQ(shown, c.shown);
        }
        EXPECT_TRUE(host::Boxes().empty());
    }
}

TEST_F(StartUpRunTest, AFolderWithVariablesIsExpandedOrRefusedNeverTakenAsAName) {
    // value is what LOCALAPPDATA is set to, and shown is the folder the dialog opens with. nullptr
    // for shown means the run is refused with STR_FOLDER_VARIABLES before any dialog.
    struct {
        const char *label;
        DWORD flags;
        const char *folder;
        const char *value; /* LOCALAPPDATA; nullptr: not set */
        const char *tail;
        const char *shown; /* nullptr: refused before the dialog */
    } cases[] = {
        {"expanded", SFXF_FOLDER_EXPAND, "%LOCALAPPDATA%\\App", "C:\\Users\\me\\AppData\\Local", "",
         "C:\\Users\\me\\AppData\\Local\\App"},
        {"case-blind, on a share", SFXF_FOLDER_EXPAND, "%localappdata%\\App", "\\\\srv\\home", "",
         "\\\\srv\\home\\App"},
        {"not set", SFXF_FOLDER_EXPAND, "%LOCALAPPDATA%\\App", nullptr, "", nullptr},
        {"empty: a rooted folder", SFXF_FOLDER_EXPAND, "%LOCALAPPDATA%\\App", "", "", nullptr},
        {"relative", SFXF_FOLDER_EXPAND, "%LOCALAPPDATA%\\App", "Local", "", nullptr},
        {"a way up", SFXF_FOLDER_EXPAND, "%LOCALAPPDATA%\\App", "C:\\a\\..", "", nullptr},
        {"a device", SFXF_FOLDER_EXPAND, "%LOCALAPPDATA%\\App", "C:\\NUL", "", nullptr},
        {"a character Windows refuses", SFXF_FOLDER_EXPAND, "%LOCALAPPDATA%\\App", "C:\\a|b", "", nullptr},
        {"too long", SFXF_FOLDER_EXPAND, "%LOCALAPPDATA%\\App", nullptr, "", nullptr},
        {"a file made without the bit keeps the text", 0, "%LOCALAPPDATA%\\App", "C:\\L", "",
         "%LOCALAPPDATA%\\App"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        ProgramFile file;
        file.flags = c.flags;
        file.settings = Settings({c.folder, "", "", "", ""});
        file.Install();
        if (c.value) host::SetEnv("LOCALAPPDATA", c.value);
        // 3 + 255 = 258 bytes, and with "\App" the expanded folder is 262 bytes, over the 260-byte
        // buffer.
        if (std::string(c.label) == "too long") host::SetEnv("LOCALAPPDATA", "C:\\" + std::string(255, 'L'));
        std::string shown;
        bool opened = false;
        host::OnDialogIdle([&](HWND dialog) {
            opened = true;
            shown = sfx.unzipFolder;
            EndDialog(dialog, 1); /* as the dialog itself ends */
        });
        Start(c.tail);
        if (c.shown) {
            EXPECT_TRUE(opened);
            EXPECT_EQ(shown, c.shown);
            EXPECT_TRUE(host::Boxes().empty());
        } else {
            EXPECT_FALSE(opened) << shown;
            // The refusal names the folder as it is in the settings, not its expansion.
            EXPECT_EQ(OnlyBox().text, sfxtest::Format(STR_FOLDER_VARIABLES, c.folder));
            EXPECT_EQ(OnlyBox().type & MB_ICONERROR, UINT(MB_ICONERROR));
        }
    }
    /* A folder typed after -auto is the person's: no variable of it is
     * expanded, and a broken setting does not stop the run. */
    SetUp();
    ProgramFile file;
    file.flags = SFXF_FOLDER_EXPAND;
    file.settings = Settings({"%NOT_SET%\\App", "", "", "", ""});
    file.Install();
    host::SetEnv("MINE", "C:\\Mine");
    // -x with a quoted folder unzips the empty archive there unattended. The folder text
    // "C:\%MINE%" is taken literally, and the settings folder with its unset variable is never
    // expanded.
    EXPECT_EQ(Start(" -x \"C:\\%MINE%\""), 0);
    EXPECT_STREQ(sfx.unzipFolder, "C:\\%MINE%");
    EXPECT_TRUE(host::Boxes().empty());
}

/* -x FOLDER on a file of the temporary mode: unzipped there and kept, no
 * temporary folder made, no command, exit code 0. */
TEST_F(StartUpRunTest, ExtractOnlyUnzipsIntoTheFolderAndRunsNothing) {
    ProgramFile file;
    // Even with a temporary-folder installer and SFXF_AUTO, -x with a folder unzips into that
    // folder and starts nothing.
    file.flags = SFXF_RUN_COMMAND | SFXF_RUN_TEMP | SFXF_RUN_WAIT | SFXF_AUTO;
    file.settings = Settings({"", "setup.exe", "", "", ""});
    file.Install();
    host::MakeFolders("C:\\TEMP");
    host::AddLibrary("SHELL32.DLL", {{"ShellExecuteExA", host::ShellExecuteExProc()}});
    int exitCode = Start(" -x \"C:\\Admin Copy\"");
    EXPECT_EQ(exitCode, 0);
    EXPECT_STREQ(sfx.unzipFolder, "C:\\Admin Copy");
    EXPECT_TRUE(host::ShellStarts().empty());
    EXPECT_TRUE(host::Boxes().empty()) << host::Boxes()[0].text;
    // No path anywhere in the fake file system carries the made-folder prefix, so no temporary
    // folder was created.
    for (const std::string &path : host::ListTree())
        EXPECT_EQ(path.find("kavlor-"), std::string::npos) << path;
}
