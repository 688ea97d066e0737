// --check's walk and the program's walk judge the same archives the same
// way.  Each archive is put behind the head of a file the builder made (no
// self-test, so the head stays valid whatever follows it), then read twice:
// by --check (FindProblems) and by the program's own start-up and
// extraction over the host platform.  Both accept it or both refuse it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "check/sfx_check.h"
#include "cli/cli.h"
#include "format/sfx_config_record.h"
#include "format/zip_records.h"
#include "base/sfx_config.h"
#include "startup/initialise.h"
#include "startup/self_checks.h"
#include "startup/startup.h"
#include "startup/work_buffers.h"
#include "support/builder_fixtures.h"
#include "support/host_fixture.h"
#include "support/program_buffers.h"
#include "support/run_armed.h"

using namespace builder_test;

namespace {

class WalkAgreement : public sfxtest::HostFixture {
protected:
    void SetUp() override {
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
        HostFixture::SetUp();
    }

    // The head (stub, resources, settings) of a file built with the flags
    // the options give, and where its record lies.
    void MakeHead(std::vector<std::string> options) {
        WriteFile(dir / "in/a.txt", Text("a"));
        options.insert(options.begin(), {"--stub", stub.string(), "--no-stub-crc"});
        options.push_back((dir / "in").string());
        options.push_back((dir / "out.exe").string());
        std::ostringstream out, err;
        ASSERT_EQ(sfxbuild::RunBuilder(options, "", out, err), 0) << err.str();
        Bytes built = ReadFile(dir / "out.exe");
        record = FindConfigRecord(built);
        ASSERT_NE(record, std::string::npos);
        SfxConfig c;
        SfxConfigDecode(&built[record], &c);
        head.assign(built.begin(), built.begin() + long(c.archiveStart));
    }

    // The head with the archive behind it, the record telling where its end
    // record lies (the last one in it) and what it unpacks to.
    Bytes FileWith(const Bytes& archive, uint32_t totalSize) const {
        Bytes file = head;
        SfxConfig c;
        SfxConfigDecode(&file[record], &c);
        c.endRecordOffset = 0;
        for (size_t at = archive.size() >= ZIP_END_RECORD_SIZE ? archive.size() - ZIP_END_RECORD_SIZE + 1 : 0;
             at-- > 0;)
            if (ZipHasSignature(&archive[at], ZIP_END_RECORD_SIGNATURE)) {
                c.endRecordOffset = uint32_t(head.size() + at);
                break;
            }
        c.totalSize = totalSize;
        SfxConfigEncode(&file[record], &c);
        file.insert(file.end(), archive.begin(), archive.end());
        return file;
    }

    // --check's verdict: the problems it finds (none: it will extract).
    static std::vector<std::string> CheckVerdict(const Bytes& file) {
        sfxbuild::MemorySource source(file);
        std::ostringstream report;
        return sfxbuild::FindProblems(source, report);
    }

    // The program's verdict: the boxes of a start-up and one run into C:\OUT
    // (none, and both returned 0: it extracted every entry).
    std::vector<std::string> ProgramVerdict(const Bytes& file) {
        host::WriteFile(sfxtest::kSelfPath, std::string(file.begin(), file.end()));
        CopyText(sfx.selfPath, sfxtest::kSelfPath, PATH_BUFFER_SIZE);
        sfxtest::InstallConfig(&file[record]);
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
        FreeWorkBuffers();
        std::vector<std::string> refusals;
        if (RAISED(Initialise()) != 0) {
            refusals = BoxTexts();
            if (refusals.empty()) refusals.push_back("(start-up failed without a box)");
            return refusals;
        }
        CopyText(sfx.unzipFolder, sfxtest::kUnzipFolder, PATH_BUFFER_SIZE);
        int result = 0;
        int raised = RAISED(result = Run());
        refusals = BoxTexts();
        if ((raised != 0 || result != 0) && refusals.empty()) refusals.push_back("(the run failed without a box)");
        return refusals;
    }

    TempDir dir;
    fs::path stub;
    Bytes head;
    size_t record = 0;
};

Bytes Repeated(const char* text, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), text, text + std::strlen(text));
    return out;
}

void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The offset of the end record of a hand-made archive (it has no comment).
size_t EndOf(const Bytes& zip) { return zip.size() - ZIP_END_RECORD_SIZE; }

}  // namespace

TEST_F(WalkAgreement, CheckAndProgramAcceptAndRefuseTheSameArchives) {
    const Bytes text = Repeated("the quick brown fox ", 40);
    HandEntry stored{"a.txt", text}, deflated{"b.txt", text, 8}, folder{"dir/", {}};
    HandEntry badCrc{"c.txt", Text("abc")};
    badCrc.rawData = Text("abd");
    HandEntry unknownMethod{"m.txt", Text("data"), 99};
    HandEntry damagedStream{"d.txt", text, 8};
    damagedStream.rawData = Bytes(40, 0xFF);
    damagedStream.uncompressedOverride = uint32_t(text.size());
    HandEntry shortStream{"s.txt", text, 8};
    shortStream.uncompressedOverride = uint32_t(text.size() + 1);
    HandEntry longStream{"l.txt", text, 8};
    longStream.uncompressedOverride = uint32_t(text.size() - 1);
    HandEntry signedDescriptor{"e.txt", text, 8, 8, HandEntry::kSigned};
    HandEntry zerosInLocal{"z.txt", text, 8, 8, HandEntry::kShort};
    zerosInLocal.zerosInLocal = true;
    HandEntry zerosSigned{"y.txt", text, 8, 8, HandEntry::kSigned};
    zerosSigned.zerosInLocal = true;
    HandEntry encrypted{"x.txt", Bytes(20, 'x'), 0, ZIP_FLAG_ENCRYPTED};
    HandEntry folderWithData{"f/", Text("x")};
    HandEntry folderWithSize{"g/", {}};
    folderWithSize.uncompressedOverride = 5;
    HandEntry otherLocalName{"n.txt", Text("n")};
    otherLocalName.localName = "o.txt";

    const struct {
        const char* label;
        std::vector<HandEntry> entries;
        std::function<void(Bytes&)> change;  // applied to the archive, or null
        bool extracts;                       // what both must say
    } cases[] = {
        {"a folder, a stored and a deflated file", {folder, stored, deflated}, nullptr, true},
        {"a streamed entry, its sizes also in the local header", {signedDescriptor}, nullptr, true},
        // The program walks by the local header's sizes: a writer's zeros
        // there (the builder never keeps them) stop both.
        {"a streamed entry, zeros in the local header", {zerosInLocal}, nullptr, false},
        {"a streamed entry, zeros and a signed descriptor", {zerosSigned}, nullptr, false},
        {"the local header's name is the one written", {otherLocalName}, nullptr, true},
        {"a CRC that does not match the data", {stored, badCrc}, nullptr, false},
        {"a method the program does not unpack", {unknownMethod}, nullptr, false},
        {"a damaged Deflate stream", {damagedStream}, nullptr, false},
        {"a stream shorter than its stated size", {shortStream}, nullptr, false},
        {"a stream longer than its stated size", {longStream}, nullptr, false},
        {"an encrypted entry, and no password question", {encrypted}, nullptr, false},
        {"a name that leads out of the folder", {HandEntry{"../up.txt", Text("u")}}, nullptr, false},
        {"a device name", {HandEntry{"sub/NUL.txt", Text("u")}}, nullptr, false},
        {"a name longer than 200 bytes", {HandEntry{std::string(201, 'n'), Text("u")}}, nullptr, false},
        {"a folder entry that holds data", {folderWithData}, nullptr, false},
        // The program passes a folder's data over by the stored size; a
        // stated size with no data behind it leaves nothing to pass over.
        {"a folder entry with a size but no data", {folderWithSize, stored}, nullptr, true},
        {"the end record counts one entry more",
         {stored, deflated},
         [](Bytes& zip) {
             Put16(zip, EndOf(zip) + 8, 3);
             Put16(zip, EndOf(zip) + 10, 3);
         },
         false},
        {"the end record counts one entry fewer",
         {stored, deflated},
         [](Bytes& zip) {
             Put16(zip, EndOf(zip) + 8, 1);
             Put16(zip, EndOf(zip) + 10, 1);
         },
         false},
        {"a local header signature broken",
         {stored, deflated},
         [&text](Bytes& zip) { zip[ZIP_LOCAL_HEADER_SIZE + 5 + text.size()] ^= 0x20; },
         false},
        {"cut in the middle of the data", {stored, deflated}, [](Bytes& zip) { zip.resize(zip.size() / 2); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        MakeHead({"--overwrite"});
        Bytes zip = HandZip(c.entries);
        if (c.change) c.change(zip);
        uint32_t total = 0;
        for (const HandEntry& e : c.entries) total += uint32_t(e.data.size());
        Bytes file = FileWith(zip, total);
        std::vector<std::string> check = CheckVerdict(file), program = ProgramVerdict(file);
        EXPECT_EQ(check.empty(), c.extracts) << "--check: " << ::testing::PrintToString(check);
        EXPECT_EQ(program.empty(), c.extracts) << "the program: " << ::testing::PrintToString(program);
        TearDown();
    }
}

// Every byte of a small archive changed in turn, one at a time, to a few
// values: each changed file is judged the same way by both.
TEST_F(WalkAgreement, EveryChangedByteIsJudgedTheSameByBoth) {
    const Bytes text = Repeated("abcdefgh", 12);
    Bytes zip = HandZip({{"d/", {}}, {"s.txt", Text("stored")}, {"z.txt", text, 8}});
    uint32_t total = uint32_t(6 + text.size());
    MakeHead({"--overwrite"});
    const uint8_t values[] = {0x00, 0xFF, 0x01};
    for (size_t at = 0; at < zip.size(); ++at) {
        for (uint8_t value : values) {
            Bytes changed = zip;
            if (changed[at] == value) continue;
            changed[at] = value;
            Bytes file = FileWith(changed, total);
            std::vector<std::string> check = CheckVerdict(file), program = ProgramVerdict(file);
            EXPECT_EQ(check.empty(), program.empty())
                << "byte " << at << " set to " << int(value) << ": --check " << ::testing::PrintToString(check)
                << ", the program " << ::testing::PrintToString(program);
            TearDown();
            SetUp();
        }
    }
}
