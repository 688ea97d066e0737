// Finished files built by sfx-build, opened by the program's own start-up
// checks and extraction run over the host platform: what the builder writes
// is what the program accepts, and a damaged file is refused the way the
// program refuses it.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "resources/resource_store.h"
#include "base/string_ids.h"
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

class BuilderProgram : public sfxtest::HostFixture {
protected:
    void SetUp() override {
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
        HostFixture::SetUp();
        WriteFile(dir / "in/readme.txt", Text("read me\r\n"));
        std::string numbers;
        for (int i = 0; i < 30000; ++i) numbers += std::to_string(i * 7919 % 10007) + "\n";
        WriteFile(dir / "in/docs/numbers.txt", Text(numbers));
        WriteFile(dir / "in/empty.txt", {});
    }

    Bytes Build(std::vector<std::string> args) {
        args.insert(args.begin(), {"--stub", stub.string()});
        args.push_back((dir / "out.exe").string());
        std::ostringstream out, err;
        EXPECT_EQ(sfxbuild::RunBuilder(args, "", out, err), 0) << err.str();
        return ReadFile(dir / "out.exe");
    }

    // Puts the file where the program runs from and gives it the record
    // values the builder wrote into it, as the loaded program would see them.
    void Install(const Bytes& file) {
        host::WriteFile(sfxtest::kSelfPath, std::string(file.begin(), file.end()));
        CopyText(sfx.selfPath, sfxtest::kSelfPath, PATH_BUFFER_SIZE);
        size_t at = FindConfigRecord(file);
        ASSERT_NE(at, std::string::npos);
        sfxtest::InstallConfig(&file[at]);
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
        FreeWorkBuffers();  // Initialise takes them afresh
    }

    // Start-up checks, then one run into C:\OUT with the given password.
    void StartAndExtract(const char* password) {
        ASSERT_EQ(RAISED(Initialise()), 0) << ::testing::PrintToString(BoxTexts());
        EXPECT_TRUE(CheckEntryPoint());
        folderFromSettings = sfx.unzipFolder;
        CopyText(sfx.unzipFolder, sfxtest::kUnzipFolder, PATH_BUFFER_SIZE);
        if (password) {
            sfx.password = static_cast<char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 64));
            CopyText(sfx.password, password, 64);
        }
        EXPECT_EQ(Run(), 0) << ::testing::PrintToString(BoxTexts());
        EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
        for (const char* name : {"readme.txt", "docs/numbers.txt", "empty.txt"}) {
            std::string windowsName = std::string("C:\\OUT\\") + name;
            for (char& c : windowsName) c = c == '/' ? '\\' : c;
            Bytes expected = ReadFile(dir / "in" / name);
            EXPECT_EQ(host::ReadFile(windowsName), std::string(expected.begin(), expected.end())) << name;
        }
    }

    TempDir dir;
    fs::path stub;
    std::string folderFromSettings;
};

const char kPythonStreamed[] = PYTHON_PIPE
    "with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for name in ['readme.txt', 'docs/numbers.txt', 'empty.txt']:\n"
    "        z.writestr(name, open('in/' + name, 'rb').read())\n"
    "open('a.zip', 'wb').write(p.data)\n";

}  // namespace

TEST_F(BuilderProgram, TheProgramStartsAndExtractsWhatTheBuilderMade) {
    const struct {
        const char* label;
        std::string makeZip;  // "" = the folder itself is the input
        std::vector<std::string> options;
        const char* password;
    } cases[] = {
        {"Info-ZIP archive, settings",
         "cd in && zip -qrX ../a.zip .",
         {"--folder", "C:\\Dest", "--title", "T", "--auto"},
         nullptr},
        {"Info-ZIP, encrypted", "cd in && zip -qrX -P pw ../a.zip .", {"--ask-password"}, "pw"},
        {"Python, streamed (bit 3)", "python3 -c " + Quote(fs::path(kPythonStreamed)), {"--skip-headers"}, nullptr},
        // Tools that write directory entries, an archive comment, streamed data:
        // every entry is counted and the count agrees with the end record.
        {"Info-ZIP, directory entries and a comment", "cd in && echo 'a comment' | zip -qrz ../a.zip .", {}, nullptr},
        {"7-Zip", "cd in && 7zz a -tzip ../a.zip . >/dev/null", {}, nullptr},
        {"bsdtar", "cd in && bsdtar --format zip -cf ../a.zip readme.txt docs empty.txt", {}, nullptr},
        {"folder", "", {"--no-stub-crc"}, nullptr},
        // Texts typed in UTF-8 reach the program in its code page: the
        // password as the person types it on code page 1252, the folder as it reads it.
        {"folder, encrypted",
         "",
         {"--password",
          "Gr\xC3\xBC\xC3\x9F"
          "e",
          "--folder", "C:\\M\xC3\xBCller"},
         "Gr\xFC\xDF"
         "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        std::vector<std::string> args = c.options;
        if (c.makeZip.empty()) {
            args.push_back((dir / "in").string());
        } else {
            ASSERT_EQ(RunShell("cd " + Quote(dir.path()) + " && rm -f a.zip && " + c.makeZip), 0);
            args.push_back((dir / "a.zip").string());
        }
        Install(Build(args));
        StartAndExtract(c.password);
        if (c.options.size() > 1 && c.options[1] == "C:\\Dest") {
            EXPECT_STREQ(sfx.customTitle, "T");
            EXPECT_EQ(folderFromSettings, "C:\\Dest");
        }
        if (c.password && c.options.size() > 3) EXPECT_EQ(folderFromSettings, "C:\\M\xFCller");
        TearDown();
    }
}

TEST_F(BuilderProgram, AStreamedEncryptedEntryPassesThePasswordCheck) {
    // Bit 3 with encryption: the check byte is the high byte of the time,
    // which the builder must keep as the writer made it.
    ASSERT_EQ(RunShell("cd " + Quote(dir / "in") + " && zip -q -fz- -P pw - - < docs/numbers.txt > ../a.zip"), 0);
    Install(Build({(dir / "a.zip").string()}));
    ASSERT_EQ(RAISED(Initialise()), 0);
    CopyText(sfx.unzipFolder, sfxtest::kUnzipFolder, PATH_BUFFER_SIZE);
    sfx.password = static_cast<char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 64));
    CopyText(sfx.password, "pw", 64);
    EXPECT_EQ(Run(), 0) << ::testing::PrintToString(BoxTexts());
    Bytes expected = ReadFile(dir / "in/docs/numbers.txt");
    EXPECT_EQ(host::ReadFile("C:\\OUT\\-"), std::string(expected.begin(), expected.end()));
}

TEST_F(BuilderProgram, ADamagedFileIsRefusedAtStartUp) {
    Bytes good = Build({(dir / "in").string()});
    size_t record = FindConfigRecord(good);
    uint32_t archiveStart = Get32(good, record + 12);
    Bytes cut(good.begin(), good.begin() + long(archiveStart + (good.size() - archiveStart) / 2));
    Bytes changed = good;
    changed[record + 100] ^= 1;
    const std::string damaged = PackedString(STR_DAMAGED);

    Install(cut);
    EXPECT_EQ(RAISED(Initialise()), FATAL_ERROR);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{damaged}) << "a cut file reaches the end-record test";

    SetUp();
    Install(changed);
    EXPECT_EQ(RAISED(Initialise()), FATAL_ERROR);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0], damaged) << "a changed stub fails the stub CRC, before the end record";
}
