// A finished file signed with osslsigncode, as a publisher signs it: the
// signature verifies, the Zip tools read it without a warning, the program
// starts and extracts it, and a byte changed after signing is caught by the
// program and by --check.  The certificate is made at test time.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "pe/pe_image.h"
#include "pe/pe_signing.h"
#include "output/sfx_build.h"
#include "resources/resource_store.h"
#include "base/string_ids.h"
#include "pe/sfx_settings.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "startup/initialise.h"
#include "startup/self_checks.h"
#include "startup/work_buffers.h"
#include "support/builder_fixtures.h"
#include "support/host_fixture.h"
#include "support/program_buffers.h"

using namespace builder_test;

namespace {

const char* const kNames[] = {"readme.txt", "docs/numbers.txt", "stored.bin"};

class BuilderSigning : public sfxtest::HostFixture {
protected:
    void SetUp() override {
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
        REQUIRE_PART(HaveTool("osslsigncode") && HaveTool("openssl"), "osslsigncode or openssl");
        HostFixture::SetUp();
        WriteFile(dir / "in/readme.txt", Text("read me\r\n"));
        std::string numbers;
        for (int i = 0; i < 20000; ++i) numbers += std::to_string(i * 7919 % 10007) + "\n";
        WriteFile(dir / "in/docs/numbers.txt", Text(numbers));
        Bytes noise;
        for (uint32_t i = 0, x = 1; i < 3000; ++i) noise.push_back(uint8_t((x = x * 1103515245 + 12345) >> 16));
        WriteFile(dir / "in/stored.bin", noise);  // does not shrink: stored
        // A throwaway self-signed certificate; no key is kept anywhere.
        ASSERT_EQ(RunShell("cd " + Quote(dir.path()) +
                           " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2"
                           " -subj '/CN=Test Publisher' >/dev/null 2>&1"),
                  0);
    }

    // sfx-build's exit code and what it printed.
    int Builder(std::vector<std::string> args, std::string& output) {
        // Output and error streams are joined into one string, so callers can look for a message
        // without knowing which stream the builder used.
        std::ostringstream out, err;
        // The builder is called in-process with the cross-compiled stub from SetUp, not run as a
        // separate program, so its exit code comes back directly.
        int rc = sfxbuild::RunBuilder(args, stub.string(), out, err);
        output = out.str() + err.str();
        return rc;
    }

    fs::path Build(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = options;
        args.push_back((dir / "in").string());
        args.push_back((dir / "o.exe").string());
        std::string output;
        // EXPECT rather than ASSERT, so a failed build is reported with its output while the path
        // is still returned; later steps then fail on the missing or stale file.
        EXPECT_EQ(Builder(args, output), 0) << output;
        return dir / "o.exe";
    }

    fs::path Sign(const fs::path& in) {
        fs::path out = dir / "s.exe";
        // Each signing writes the same s.exe. Removing it first means a failed signing leaves no
        // earlier signed file behind to be read as if it were fresh.
        fs::remove(out);
        std::string output;
        // Signs with the test certificate and key. A nonzero exit is reported with osslsigncode's
        // own output.
        EXPECT_EQ(RunCapture("osslsigncode sign -certs " + Quote(dir / "cert.pem") + " -key " + Quote(dir / "key.pem") +
                                 " -in " + Quote(in) + " -out " + Quote(out),
                             output),
                  0)
            << output;
        return out;
    }

    std::string Check(const fs::path& file, int& rc) {
        std::string output;
        // Runs the builder's --check mode on the file. The caller gets the exit code through rc
        // and the report as the return value.
        rc = Builder({"--check", file.string()}, output);
        return output;
    }

    // Puts the file where the program runs from, with the record values the
    // loaded program would see.
    void Install(const Bytes& file) {
        // The program under test reads itself from kSelfPath, so the bytes go there and the self
        // path is pointed at it.
        host::WriteFile(sfxtest::kSelfPath, std::string(file.begin(), file.end()));
        CopyText(sfx.selfPath, sfxtest::kSelfPath, PATH_BUFFER_SIZE);
        // The configuration record found in the file gives the values the loader would have placed
        // in sfxConfig. The 32-bit fields are at record offsets 8 to 28 and 54, and the 16-bit one
        // is at 42. The same offsets are read by EntryData and by the tests below.
        size_t at = sfxbuild::FindConfigSignature(file).at(0);
        sfxConfig.stubCrc = Get32(file, at + 8);
        sfxConfig.archiveStart = Get32(file, at + 12);
        sfxConfig.settingsOffset = Get32(file, at + 16);
        sfxConfig.endRecordOffset = Get32(file, at + 20);
        sfxConfig.totalSize = Get32(file, at + 24);
        sfxConfig.flags = Get32(file, at + 28);
        sfxConfig.completeMarker = Get16(file, at + 42);
        sfxConfig.entryPointRva = Get32(file, at + 54);
        // A handle left open by an earlier run is closed, and the work buffers are freed. Without
        // this, the next Initialise could keep reading the previous file or reuse its buffers.
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
        FreeWorkBuffers();
    }

    // Start-up and one run into C:\OUT: 0 when both pass and every file
    // came out whole; else 1 (refused at start-up) or 2 (the run failed).
    int StartAndExtract(const Bytes& file) {
        Install(file);
        // A nonzero result from Initialise, or a failed entry-point check, counts as refusal at
        // start-up (1). Run is not reached in that case.
        if (RAISED(Initialise()) != 0 || !CheckEntryPoint()) return 1;
        // Sets the extraction folder only after start-up succeeds, just before the run.
        CopyText(sfx.unzipFolder, sfxtest::kUnzipFolder, PATH_BUFFER_SIZE);
        if (Run() != 0) return 2;
        for (const char* name : kNames) {
            std::string windowsName = std::string("C:\\OUT\\") + name;
            // Zip names use '/', so "docs/numbers.txt" is compared as C:\OUT\docs\numbers.txt on
            // the emulated Windows side.
            for (char& c : windowsName) c = c == '/' ? '\\' : c;
            Bytes expected = ReadFile(dir / "in" / name);
            // Each extracted file must match its source byte for byte. Any mismatch or missing
            // file counts as a failed run (2).
            if (host::ReadFile(windowsName) != std::string(expected.begin(), expected.end())) return 2;
        }
        return 0;
    }

    TempDir dir;
    fs::path stub;
};

// Where the data of the named entry begins: the local headers walked from
// archiveStart.
size_t EntryData(const Bytes& file, const std::string& name) {
    size_t record = sfxbuild::FindConfigSignature(file).at(0);
    // The field at record offset 12 is archiveStart, where the first local header lies.
    size_t at = Get32(file, record + 12);
    // Walks while the next four bytes carry the Zip local-header signature. A central-directory
    // header ends the walk.
    while (Get32(file, at) == 0x04034B50) {
        // The name length is at offset 26 and the extra-field length at 28 of a local header. The
        // fixed part is 30 bytes.
        size_t nameLength = Get16(file, at + 26), extraLength = Get16(file, at + 28);
        std::string here(file.begin() + long(at + 30), file.begin() + long(at + 30 + nameLength));
        // Data starts right after the name and extra field. For example, a header at A with a
        // 10-byte name and no extra field gives A+40.
        if (here == name) return at + 30 + nameLength + extraLength;
        // Skips to the next header by adding the compressed size from offset 18. This works only
        // because that size is filled in within the local header itself.
        at += 30 + nameLength + extraLength + Get32(file, at + 18);
    }
    ADD_FAILURE() << name << " not found";
    // 0 is returned after the failure is logged, so a caller using it as an offset points into the
    // DOS header rather than crashing.
    return 0;
}

}  // namespace

TEST_F(BuilderSigning, ASignedFileVerifiesStartsAndReadsInEveryZipTool) {
    fs::path signedFile = Sign(Build());
    std::string output;
    // Verifies the signature against the test certificate as its own trust anchor.
    EXPECT_EQ(
        RunCapture("osslsigncode verify -CAfile " + Quote(dir / "cert.pem") + " -in " + Quote(signedFile), output), 0)
        << output;

    const struct {
        const char* tool;
        std::string command;
    } readers[] = {
        {"unzip", "unzip -t " + Quote(signedFile)},
        {"7zz", "7zz t " + Quote(signedFile)},
        {"bsdtar", "bsdtar -tf " + Quote(signedFile) + " >/dev/null"},
    };
    for (const auto& r : readers) {
        // A missing reader is reported as a failure, not skipped, so an incomplete tool set cannot
        // pass silently.
        if (!HaveTool(r.tool)) {
            ADD_FAILURE() << r.tool << " is not installed (scripts/install-deps.sh)";
            continue;
        }
        EXPECT_EQ(RunCapture(r.command, output), 0) << r.tool << ":\n" << output;
        std::string lower = output;
        // Lowercased, so "Warning" and "WARNING" are caught by the same search.
        for (char& c : lower) c = char(tolower(c));
        EXPECT_EQ(lower.find("warning"), std::string::npos) << r.tool << ":\n" << output;
    }

    // The signed file must pass start-up and extract every file whole.
    EXPECT_EQ(StartAndExtract(ReadFile(signedFile)), 0) << ::testing::PrintToString(BoxTexts());
    // No message box of any kind may appear during the run.
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());

    int rc;
    std::string report = Check(signedFile, rc);
    EXPECT_EQ(rc, 0) << report;
    for (const char* line :
         {"  can be signed: its self-test leaves out the PE checksum and certificate entry\n",
          "self-test covers: the program part of the file (everything before the archive) but the two header "
          "fields signing writes, the PE checksum and the certificate-table entry\n",
          "signed: yes, a certificate table of ", "certificate follows the archive's end", "(matches the file)\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    // The unsigned build from Build is still in place; its report must say it carries no
    // signature.
    report = Check(dir / "o.exe", rc);
    EXPECT_EQ(rc, 0) << report;
    EXPECT_NE(report.find("signed: no\n"), std::string::npos) << report;
}

TEST_F(BuilderSigning, AByteChangedAfterSigningIsCaught) {
    const Bytes good = ReadFile(Sign(Build()));
    size_t record = sfxbuild::FindConfigSignature(good).at(0);
    // Offset 60 of the DOS header holds e_lfanew, the file offset of the PE signature.
    uint32_t lfanew = Get32(good, 60), settingsOffset = Get32(good, record + 16), endRecord = Get32(good, record + 20);
    // In a PE32 image the section table begins 248 bytes after the PE signature. Offset 20 of the
    // first section header is where its raw data starts in the file.
    uint32_t firstSectionData = Get32(good, lfanew + 248 + 20);
    // The header's certificate-table entry holds the file offset of the signature.
    uint32_t certAt = Get32(good, lfanew + PE_CERTIFICATE_ENTRY_OFFSET);
    enum Program { kRefusedAtStartUp = 1, kRunFails = 2, kNotRead = 0 };
    const struct {
        const char* where;
        size_t at;
        Program program;
        const char* check;  // in --check's problem line
    } cases[] = {
        {"DOS stub", 0x50, kRefusedAtStartUp, "the stub CRC is"},
        {"PE time stamp", lfanew + 8, kRefusedAtStartUp, "the stub CRC is"},
        {"section table", lfanew + 248 + 1, kRefusedAtStartUp, "the stub CRC is"},
        {"code", firstSectionData + 16, kRefusedAtStartUp, "the stub CRC is"},
        {"settings block", settingsOffset + 1, kRefusedAtStartUp, "the stub CRC is"},
        {"stored entry's data", EntryData(good, "stored.bin") + 1000, kRunFails, "does not match the data"},
        {"deflated entry's data", EntryData(good, "docs/numbers.txt") + 100, kRunFails, "docs/numbers.txt"},
        // The program never reads these; the checksum that signing wrote
        // over the whole file catches them.
        {"central directory name", endRecord - 3, kNotRead, "the PE checksum is"},
        {"certificate", certAt + 200, kNotRead, "the PE checksum is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Host state is reset per case, so message boxes and extracted files from one case cannot
        // satisfy the next.
        HostFixture::SetUp();
        Bytes changed = good;
        // Flips the lowest bit of a single byte in a copy of the signed file. The good copy is
        // never touched.
        changed.at(c.at) ^= 0x01;
        WriteFile(dir / "changed.exe", changed);
        // kNotRead cases must still start and extract fully (0), because the program never looks
        // at those bytes.
        EXPECT_EQ(StartAndExtract(changed), int(c.program)) << ::testing::PrintToString(BoxTexts());
        // Refused cases must show exactly one box, the header-corrupt text.
        if (c.program == kRefusedAtStartUp) EXPECT_EQ(BoxTexts(), std::vector<std::string>{headerCorruptText});
        int rc;
        std::string report = Check(dir / "changed.exe", rc);
        // Whatever the program does, --check must fail and name the problem found.
        EXPECT_NE(rc, 0) << report;
        EXPECT_NE(report.find("problem: "), std::string::npos) << report;
        EXPECT_NE(report.find(c.check), std::string::npos) << report;
        HostFixture::TearDown();
    }
}

TEST_F(BuilderSigning, FilesMadeWithEitherSettingKeepWorking) {
    // The whole header covered is what earlier builds wrote: such a file
    // still starts unsigned, and --check says why it cannot be signed.
    const struct {
        const char* label;
        std::vector<std::string> options;
        bool wholeHeader;
        const char* covers;
        bool startsSigned;
    } cases[] = {
        {"default",
         {},
         false,
         "but the two header fields signing writes, the PE checksum and the certificate-table entry",
         true},
        {"--skip-headers",
         {"--skip-headers"},
         false,
         "(everything before the archive) but its DOS and PE headers",
         true},
        {"whole header", {}, true, "(everything before the archive), its headers included (signing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HostFixture::SetUp();
        fs::path built = Build(c.options);
        // Clears SFXF_CRC_SKIP_SIGNING and recomputes the stub CRC over every byte before
        // archiveStart. The result is a valid file whose self-test covers the whole header.
        if (c.wholeHeader) {
            Bytes file = ReadFile(built);
            size_t record = sfxbuild::FindConfigSignature(file).at(0);
            uint32_t flags = Get32(file, record + 28) & ~uint32_t(SFXF_CRC_SKIP_SIGNING);
            Put32(file, record + 28, flags);
            Bytes head(file.begin(), file.begin() + Get32(file, record + 12));
            Put32(file, record + 8, sfxbuild::ComputeStubCrc(head, record, flags));
            WriteFile(built, file);
        }
        // Unsigned, every variant must start and extract.
        EXPECT_EQ(StartAndExtract(ReadFile(built)), 0) << "unsigned";
        int rc;
        std::string report = Check(built, rc);
        EXPECT_EQ(rc, 0) << report;
        EXPECT_NE(report.find(c.covers), std::string::npos) << report;

        // Resets the host between the unsigned and signed runs of the same case.
        HostFixture::TearDown();
        HostFixture::SetUp();
        fs::path signedFile = Sign(built);
        // Signing rewrites the checksum and certificate entry. Only a self-test that leaves them
        // out still passes, so the whole-header file is refused (1).
        EXPECT_EQ(StartAndExtract(ReadFile(signedFile)), c.startsSigned ? 0 : 1)
            << ::testing::PrintToString(BoxTexts());
        report = Check(signedFile, rc);
        EXPECT_EQ(rc == 0, c.startsSigned) << report;
        if (!c.startsSigned)
            EXPECT_NE(report.find("problem: the file is signed, but its self-test covers the PE checksum"),
                      std::string::npos)
                << report;
        HostFixture::TearDown();
    }
}

TEST_F(BuilderSigning, ADiskSetCannotBeSigned) {
    // A signature covers the program file, not the segments it extracts:
    // a set of either kind is built so that signing breaks its self-test,
    // and --check calls a signed set a problem.
    const struct {
        std::vector<std::string> options;
        const char* label;
    } cases[] = {
        {{}, ".ZIP segments"},
        {{"--segments-exe"}, ".EXE segments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears disk folders from the previous case, so the exists check below sees only this
        // build's output.
        fs::remove_all(dir / "set-disk1");
        fs::remove_all(dir / "set-disk2");
        // A span of 20000 bytes forces the inputs across more than one segment.
        std::vector<std::string> args = {"--span", "20000"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((dir / "in").string());
        args.push_back((dir / "set.exe").string());
        std::string output;
        ASSERT_EQ(Builder(args, output), 0) << output;
        fs::path program = dir / "set-disk1" / "set.EXE";
        ASSERT_TRUE(fs::exists(program)) << output;
        int rc;
        std::string report = Check(program, rc);
        EXPECT_EQ(rc, 0) << report;
        // A disk set must not be built with the flag that lets signing leave its self-test intact.
        EXPECT_EQ(report.find("SFXF_CRC_SKIP_SIGNING"), std::string::npos) << report;

        // Signs the first disk's program and puts it back in place, as a publisher would.
        fs::copy_file(Sign(program), program, fs::copy_options::overwrite_existing);
        report = Check(program, rc);
        EXPECT_NE(rc, 0) << report;
        EXPECT_NE(report.find("signed: yes"), std::string::npos) << report;
        EXPECT_NE(report.find("problem: a signed disk set"), std::string::npos) << report;
        EXPECT_NE(report.find("problem: the stub CRC is"), std::string::npos) << "the program refuses it at start-up\n"
                                                                              << report;
    }
    // Without the whole self-test a signed set would pass it.
    for (const char* option : {"--skip-headers", "--no-stub-crc"}) {
        std::string output;
        // Either option weakens the self-test, so the builder refuses it with --span and exit code
        // 2.
        EXPECT_EQ(Builder({"--span", "20000", option, (dir / "in").string(), (dir / "other.exe").string()}, output), 2)
            << option;
        EXPECT_NE(output.find(std::string(option) + " does not go with --span: a disk set keeps its whole self-test"),
                  std::string::npos)
            << output;
    }
}

TEST_F(BuilderSigning, BytesOtherToolsWouldReadAfterTheArchiveAreReported) {
    const Bytes good = ReadFile(Sign(Build()));
    uint32_t lfanew = Get32(good, PE_LFANEW_OFFSET);
    uint32_t certAt = Get32(good, lfanew + PE_CERTIFICATE_ENTRY_OFFSET);
    // Bytes added after the signature inside the certificate table, its
    // length and the header's entry grown to match and the checksum made
    // right again: the signature still verifies, and Zip tools see them.
    auto hide = [&](const Bytes& extra) {
        Bytes b = good;
        b.insert(b.end(), extra.begin(), extra.end());
        // The first 32-bit field at the certificate's offset is its length, grown by the added
        // bytes.
        Put32(b, certAt, Get32(b, certAt) + uint32_t(extra.size()));
        // The size half of the header's certificate-table entry, four bytes after the offset, is
        // grown to match.
        Put32(b, lfanew + PE_CERTIFICATE_ENTRY_OFFSET + 4,
              Get32(b, lfanew + PE_CERTIFICATE_ENTRY_OFFSET + 4) + uint32_t(extra.size()));
        sfxbuild::MemorySource source(b);
        uint32_t checksum = 0;
        // The checksum is recomputed with the checksum field's own offset passed in, so the field
        // is left out of the sum, and then written back.
        EXPECT_TRUE(sfxbuild::ComputePeChecksum(source, lfanew + PE_CHECKSUM_OFFSET, checksum));
        Put32(b, lfanew + PE_CHECKSUM_OFFSET, checksum);
        return b;
    };
    // An end-of-central-directory record with only its signature set and every other field zero.
    Bytes record(ZIP_END_RECORD_SIZE, 0);
    Put32(record, 0, ZIP_END_RECORD_SIGNATURE);
    Bytes zeros(16, 0);
    // This copy appends the record without growing the certificate table, so the bytes lie outside
    // it.
    Bytes appended = good;
    appended.insert(appended.end(), record.begin(), record.end());
    const struct {
        const char* label;
        Bytes file;
        const char* problem;
    } cases[] = {
        {"an end record hidden in the certificate", hide(record),
         "bytes follow the signature in the certificate table"},
        {"zeros hidden in the certificate", hide(zeros), "bytes follow the signature in the certificate table"},
        {"an end record after the certificate", appended, "bytes follow the certificate table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / "hidden.exe", c.file);
        int rc;
        std::string report = Check(dir / "hidden.exe", rc);
        EXPECT_NE(rc, 0) << report;
        EXPECT_NE(report.find(c.problem), std::string::npos) << report;
    }
    WriteFile(dir / "hidden.exe", hide(record));
    int rc;
    // For the hidden end record, the report must also give the offset where a Zip record was seen.
    EXPECT_NE(Check(dir / "hidden.exe", rc).find("a Zip record at offset"), std::string::npos);
}

TEST_F(BuilderSigning, ACommentLongEnoughToHideTheEndRecordOnceSignedIsRefused) {
    for (size_t length : {size_t(32768), size_t(40000)}) {
        SCOPED_TRACE(length);
        fs::path zip = dir / "commented.zip";
        fs::remove(zip);
        // Python's zipfile writes a one-entry archive whose comment is length bytes of 'c'.
        ASSERT_EQ(
            RunShell("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('a.txt','a'); "
                     "z.comment=b'c'*" +
                     std::to_string(length) + "; z.close()\" " + Quote(zip)),
            0);
        std::string output;
        int rc = Builder({zip.string(), (dir / "o.exe").string()}, output);
        // The expected message names 40000 bytes, so this branch is written for the longer comment
        // alone. A refused comment must give exit 1.
        if (length > sfxbuild::kMaxSignableComment) {
            EXPECT_EQ(rc, 1) << output;
            EXPECT_NE(output.find("the archive comment is 40000 bytes"), std::string::npos) << output;
            continue;
        }
        ASSERT_EQ(rc, 0) << output;
        fs::path signedFile = Sign(dir / "o.exe");
        // After signing, Python's zipfile must still find and test the archive past the longer
        // comment.
        EXPECT_EQ(RunCapture("python3 -m zipfile -t " + Quote(signedFile), output), 0) << output;
        int checked;
        std::string report = Check(signedFile, checked);
        EXPECT_EQ(checked, 0) << report;
    }
}
