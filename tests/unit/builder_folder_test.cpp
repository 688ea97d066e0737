// A folder as input: symbolic links, names in the program's code page, the
// compression level, the progress line and the messages about the output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "cli/cli.h"
#include "input/zip_reader.h"
#include "support/builder_fixtures.h"

using namespace builder_test;

namespace {

// Build runs the builder in the test's own process with a stub path that does not exist, so each
// build here must pass --stub; messages gets standard output followed by standard error, errOnly
// gets standard error alone, and terminal tells RunBuilder whether to treat its standard error as
// a terminal.
int Build(const std::vector<std::string>& args, std::string* messages = nullptr, bool terminal = false,
          std::string* errOnly = nullptr) {
    std::ostringstream out, err;
    int code = sfxbuild::RunBuilder(args, "/nonexistent/sfx-stub.exe", out, err, terminal);
    // The two streams are joined, so a search of messages finds a line whichever stream it went
    // to.
    if (messages) *messages = out.str() + err.str();
    if (errOnly) *errOnly = err.str();
    return code;
}

// name -> content of every file entry of a finished file, read by unzip.
std::map<std::string, std::string> Contents(const fs::path& exe) {
    // A failed listing gives an empty map, so a comparison against the expected entries fails
    // instead of reading further.
    std::map<std::string, std::string> result;
    std::string list;
    if (RunCapture("unzip -Z1 " + Quote(exe), list) != 0) return result;
    std::istringstream lines(list);
    for (std::string name; std::getline(lines, name);) {
        // A name ending in '/' is a folder entry, recorded as "<folder>" instead of being read
        // with unzip -p; an empty line is skipped.
        if (name.empty() || name.back() == '/') {
            if (!name.empty()) result[name] = "<folder>";
            continue;
        }
        std::string data;
        RunCapture("unzip -p " + Quote(exe) + " " + Quote(name), data);
        result[name] = data;
    }
    return result;
}

// Each test starts from a fresh TempDir holding in/a.txt, in/sub/deep/d.txt and outside/o.txt;
// outside/ sits beside in/ so links can point out of the input folder.
class BuilderFolder : public ::testing::Test {
protected:
    void SetUp() override {
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
        WriteFile(dir / "in/a.txt", Text("file a\n"));
        WriteFile(dir / "in/sub/deep/d.txt", Text("file d\n"));
        WriteFile(dir / "outside/o.txt", Text("outside\n"));
    }
    std::string Path(const std::string& name) { return (dir / name).string(); }
    // The target is stored as given, so a relative target resolves from the link's own folder, not
    // from dir; the ASSERT returns from Link only, not from the test that called it.
    void Link(const std::string& target, const std::string& at) {
        ASSERT_EQ(symlink(target.c_str(), (dir / at).c_str()), 0) << at;
    }
    TempDir dir;
    fs::path stub;
};

}  // namespace

// A link to a file becomes a file entry with its target's bytes under the link's name, and a link
// to a folder becomes a folder entry that is walked again.
TEST_F(BuilderFolder, LinksInsideTheFolderAreFollowedAndTheirTargetsTaken) {
    Link("a.txt", "in/to-a");
    Link("sub/deep", "in/to-deep");
    Link("../../a.txt", "in/sub/deep/up-to-a");  // inside, by way of ..
    // An absolute target that lies inside the input folder is taken just like a relative one.
    Link((dir / "in/sub").string(), "in/absolute-to-sub");
    std::string messages;
    ASSERT_EQ(Build({"--stub", stub.string(), Path("in"), Path("out.exe")}, &messages), 0) << messages;
    // Because each linked folder is walked in full, d.txt shows up three times: under sub/deep,
    // to-deep and absolute-to-sub/deep.
    std::map<std::string, std::string> expected = {
        {"a.txt", "file a\n"},
        {"absolute-to-sub/", "<folder>"},
        {"absolute-to-sub/deep/", "<folder>"},
        {"absolute-to-sub/deep/d.txt", "file d\n"},
        {"absolute-to-sub/deep/up-to-a", "file a\n"},
        {"sub/", "<folder>"},
        {"sub/deep/", "<folder>"},
        {"sub/deep/d.txt", "file d\n"},
        {"sub/deep/up-to-a", "file a\n"},
        {"to-a", "file a\n"},
        {"to-deep/", "<folder>"},
        {"to-deep/d.txt", "file d\n"},
        {"to-deep/up-to-a", "file a\n"},
    };
    EXPECT_EQ(Contents(dir / "out.exe"), expected);
}

// Links that leave the folder are taken only with --follow-links; dangling links, a link to itself
// and links to a folder that holds them are refused in both modes.
TEST_F(BuilderFolder, LinksThatLeaveTheFolderLeadNowhereOrLoopAreRefusedByName) {
    const struct {
        const char* target;
        const char* link;
        const char* reason;
        bool takenWithFollowLinks;
    } cases[] = {
        {"../outside", "in/out-folder", "outside the input folder (--follow-links", true},
        {"../../outside/o.txt", "in/sub/out-file", "outside the input folder (--follow-links", true},
        {"nothing-here", "in/dangling", "leads nowhere", false},
        {"self-loop", "in/self-loop", "leads nowhere", false},
        {"..", "in/sub/deep/back-up", "a folder that holds the link", false},
        {".", "in/here", "a folder that holds the link", false},
    };
    // Each case adds its one link, builds without and then with --follow-links, and removes the
    // link before the next case, so the cases never mix.
    for (const auto& c : cases) {
        Link(c.target, c.link);
        for (bool follow : {false, true}) {
            std::vector<std::string> args = {"--stub", stub.string()};
            if (follow) args.push_back("--follow-links");
            args.insert(args.end(), {Path("in"), Path("out.exe")});
            std::string messages;
            int code = Build(args, &messages);
            if (follow && c.takenWithFollowLinks) {
                EXPECT_EQ(code, 0) << c.link << ": " << messages;
                // Dropping the first three characters removes "in/", so "in/sub/out-file" becomes
                // the entry name "sub/out-file".
                std::string name = std::string(c.link).substr(3);
                auto contents = Contents(dir / "out.exe");
                // A link to a file gives an entry of that name; a link to the outside folder gives
                // a folder entry whose o.txt holds the outside file's text.
                EXPECT_TRUE(contents.count(name) || contents.count(name + "/")) << c.link;
                if (contents.count(name))
                    EXPECT_EQ(contents[name], "outside\n");
                else
                    EXPECT_EQ(contents[name + "/o.txt"], "outside\n");
            } else {
                EXPECT_EQ(code, 1) << c.link << (follow ? " with --follow-links" : "");
                // The message names the link by its full path, not by its target.
                EXPECT_NE(messages.find(Path(c.link)), std::string::npos) << "names the link: " << messages;
                EXPECT_NE(messages.find(c.reason), std::string::npos) << messages;
                EXPECT_FALSE(fs::exists(dir / "out.exe"));
            }
            // out.exe is removed after each build so that the later check for no output is not
            // misled by an earlier success.
            fs::remove(dir / "out.exe");
        }
        fs::remove(dir / c.link);
    }
    // A pipe is neither a file nor a folder: it would never end.
    ASSERT_EQ(mkfifo((dir / "in/pipe").c_str(), 0600), 0);
    std::string messages;
    EXPECT_EQ(Build({"--stub", stub.string(), Path("in"), Path("out.exe")}, &messages), 1);
    EXPECT_NE(messages.find(Path("in/pipe") + " is not a plain file"), std::string::npos) << messages;
}

TEST_F(BuilderFolder, FileNamesAreWrittenInTheProgramsCodePage) {
    // These names are written to disk in UTF-8 and must come out in the builder's default code
    // page.
    WriteFile(dir / "in/caf\xC3\xA9 \xE2\x82\xAC.txt", Text("accented\n"));
    WriteFile(dir / "in/\xC3\xA9t\xC3\xA9/x.txt", Text("x\n"));
    std::string messages;
    ASSERT_EQ(Build({"--stub", stub.string(), Path("in"), Path("out.exe")}, &messages), 0) << messages;
    Bytes out = ReadFile(dir / "out.exe");
    std::string text(out.begin(), out.end());
    // The whole output is searched as raw bytes, because each name must appear in code-page bytes
    // in the headers.
    for (const char* name : {"caf\xE9 \x80.txt", "\xE9t\xE9/", "\xE9t\xE9/x.txt"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    // UTF-8 only in the Unicode-path fields beside the names.
    sfxbuild::FileSource built(Path("out.exe"));
    // No name field holds the UTF-8 lead byte, so the converted name is the only one in that
    // field.
    for (const sfxbuild::ZipEntry& e : sfxbuild::ReadZip(built).entries)
        EXPECT_EQ(e.name.find("\xC3"), std::string::npos) << e.name;

    const struct {
        std::vector<std::string> options;
        std::string file;
        const char* reason;
    } refused[] = {
        {{}, "\xE4\xB8\xAD.txt", "holds U+4E2D, which code page 1252 cannot hold (--codepage chooses another)"},
        {{"--codepage", "1251"}, "caf\xC3\xA9 \xE2\x82\xAC.txt", "holds U+00E9, which code page 1251 cannot hold"},
        {{}, "latin1-\xE9.txt", "is not valid UTF-8"},
    };
    // Each refused name is reported as the full path, then ": the name ", then the reason.
    for (const auto& r : refused) {
        WriteFile(dir / "in" / r.file, Text("?"));
        std::vector<std::string> args = {"--stub", stub.string()};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.insert(args.end(), {Path("in"), Path("no.exe")});
        // A refused name fails the whole build with exit code 1 and leaves no no.exe behind.
        EXPECT_EQ(Build(args, &messages), 1) << r.file;
        EXPECT_NE(messages.find(Path("in/" + r.file) + ": the name " + r.reason), std::string::npos) << messages;
        EXPECT_FALSE(fs::exists(dir / "no.exe"));
        // Only files added under the default options are removed; the 1251 case rewrote the name
        // made at the top of the test, which is removed later on its own.
        if (r.options.empty()) fs::remove(dir / "in" / r.file);
    }
    // With the code page that holds it, the CJK name builds.
    fs::remove(dir / "in/caf\xC3\xA9 \xE2\x82\xAC.txt");
    fs::remove_all(dir / "in/\xC3\xA9t\xC3\xA9");
    WriteFile(dir / "in/\xE4\xB8\xAD.txt", Text("zhong\n"));
    ASSERT_EQ(Build({"--stub", stub.string(), "--codepage", "936", Path("in"), Path("cjk.exe")}, &messages), 0)
        << messages;
    out = ReadFile(dir / "cjk.exe");
    // The CJK name must appear in its code page 936 bytes.
    EXPECT_NE(std::string(out.begin(), out.end()).find("\xD6\xD0.txt"), std::string::npos);
}

// A folder and a zip input must report the same errors about the output.
TEST_F(BuilderFolder, MessagesAboutTheOutputNameTheOutputNotAScratchFile) {
    WriteFile(dir / "in.zip", HandZip({{"a.txt", Text("a")}}));
    for (const char* input : {"in", "in.zip"}) {
        std::string messages;
        std::string output = Path("missing/dir/out.exe");
        EXPECT_EQ(Build({"--stub", stub.string(), Path(input), output}, &messages), 1) << input;
        // A missing parent folder is reported as "cannot create" with the output's own name.
        EXPECT_NE(messages.find("cannot create " + output + ": No such file"), std::string::npos) << messages;
        EXPECT_EQ(messages.find(".partial"), std::string::npos) << messages;
        // An output that is a folder is found only when the file is renamed.
        fs::create_directories(dir / "folder.exe");
        EXPECT_EQ(Build({"--stub", stub.string(), Path(input), Path("folder.exe")}, &messages), 1) << input;
        EXPECT_NE(messages.find("cannot write " + Path("folder.exe") + ": Is a directory"), std::string::npos)
            << messages;
        EXPECT_EQ(messages.find(".partial"), std::string::npos) << messages;
    }
    // Neither failed rename left anything inside the folder that stood in the output's place.
    EXPECT_EQ(fs::directory_iterator(dir / "folder.exe"), fs::directory_iterator()) << "left empty";
}

// i * 7919 % 1000 gives 1000 different words in a scattered order, so the text compresses by a
// different amount at each level; every 13th word, starting with i = 0, ends a line.
TEST_F(BuilderFolder, TheLevelTradesSizeForTimeAndGoesWithAFolderOnly) {
    std::string words;
    for (int i = 0; i < 20000; ++i) words += "word" + std::to_string(i * 7919 % 1000) + (i % 13 ? " " : "\n");
    WriteFile(dir / "in/words.txt", Text(words));
    std::map<int, uintmax_t> sizes;
    for (int level : {1, 6, 12}) {
        std::string messages, name = "level" + std::to_string(level) + ".exe";
        ASSERT_EQ(Build({"--stub", stub.string(), "--level", std::to_string(level), Path("in"), Path(name)}, &messages),
                  0)
            << messages;
        sizes[level] = fs::file_size(dir / name);
        std::string output;
        // unzip -tq checks that the output is a readable archive at each level.
        EXPECT_EQ(RunCapture("unzip -tq " + Quote(dir / name), output), 0) << output;
    }
    EXPECT_GT(sizes[1], sizes[12]);
    // Level 6 only has to be no smaller than level 12, since the two may come out the same size.
    EXPECT_GE(sizes[6], sizes[12]);
    std::string messages;
    // The same output name: the version information holds it.
    fs::create_directories(dir / "default");
    ASSERT_EQ(Build({"--stub", stub.string(), Path("in"), Path("default/level12.exe")}, &messages), 0) << messages;
    EXPECT_EQ(ReadFile(dir / "default/level12.exe"), ReadFile(dir / "level12.exe")) << "12 is the default";

    for (const char* bad : {"0", "13", "x", "", "-1", "6.5"}) {
        // A bad option value is a usage error with exit code 2, unlike build failures, which give
        // 1.
        EXPECT_EQ(Build({"--stub", stub.string(), "--level", bad, Path("in"), Path("no.exe")}, &messages), 2) << bad;
        EXPECT_NE(messages.find("--level needs a number from 1"), std::string::npos) << messages;
    }
    for (const char* bad : {"0", "x", "", "-1", "257", "2.0"}) {
        EXPECT_EQ(Build({"--stub", stub.string(), "--jobs", bad, Path("in"), Path("no.exe")}, &messages), 2) << bad;
        EXPECT_NE(messages.find("--jobs needs a number of threads from 1 to 256"), std::string::npos) << messages;
    }
    // Threads change the time only.
    for (const char* jobs : {"1", "3"}) {
        std::string name = std::string("jobs") + jobs + "/level12.exe";
        fs::create_directories(dir / (std::string("jobs") + jobs));
        ASSERT_EQ(Build({"--stub", stub.string(), "--jobs", jobs, Path("in"), Path(name)}, &messages), 0) << messages;
        EXPECT_EQ(ReadFile(dir / name), ReadFile(dir / "level12.exe")) << "--jobs " << jobs;
    }
    WriteFile(dir / "in.zip", HandZip({{"a.txt", Text("a")}}));
    // The "--level=3" form is checked as well as separate words; both options are refused for a
    // zip input.
    for (const char* option : {"--level=3", "--follow-links"}) {
        EXPECT_EQ(Build({"--stub", stub.string(), option, Path("in.zip"), Path("no.exe")}, &messages), 2) << option;
        EXPECT_NE(messages.find("goes with a folder INPUT"), std::string::npos) << messages;
    }
    EXPECT_FALSE(fs::exists(dir / "no.exe"));
}

TEST_F(BuilderFolder, ProgressShowsOnATerminalOnlyAndNotWithQuiet) {
    // Five files of 200000 bytes plus a.txt and d.txt of 7 bytes each make 1000014 bytes in 7
    // files.
    for (int i = 0; i < 5; ++i) WriteFile(dir / ("in/more/f" + std::to_string(i)), Bytes(200000, uint8_t('a' + i)));
    const struct {
        bool terminal;
        bool quiet;
        bool shown;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--stub", stub.string()};
        if (c.quiet) args.push_back("--quiet");
        args.insert(args.end(), {Path("in"), Path("out.exe")});
        std::string messages, err;
        // Only standard error is checked, since the progress line goes there and messages also
        // holds standard output.
        ASSERT_EQ(Build(args, &messages, c.terminal, &err), 0) << messages;
        if (!c.shown) {
            // Without progress, a successful build writes nothing at all to standard error.
            EXPECT_EQ(err, "") << "terminal " << c.terminal << ", quiet " << c.quiet;
            continue;
        }
        // Seven files of 1.0 MB in all, counted up to the end, and the line
        // cleared before the summary.
        EXPECT_NE(err.find("zipping: 0 of 7 files, 0.0 of 1.0 MB (0%)"), std::string::npos) << err;
        EXPECT_NE(err.find("zipping: 7 of 7 files, 1.0 of 1.0 MB (100%)"), std::string::npos) << err;
        ASSERT_FALSE(err.empty());
        // The progress line is redrawn and finally cleared with carriage returns, so standard
        // error ends with '\r' and never holds a newline.
        EXPECT_EQ(err.back(), '\r');
        EXPECT_EQ(err.find('\n'), std::string::npos) << "nothing scrolls";
    }
    // The real program decides by its standard error: a pseudo-terminal
    // gets the line, a pipe does not.
    REQUIRE_PART(HaveTool("script"), "script (a pseudo-terminal for the builder)");
    // SFX_BINARY_DIR is set by the build to the folder of the real sfx-build program.
    std::string builder = std::string(SFX_BINARY_DIR) + "/sfx-build", output;
    std::string command =
        Quote(builder) + " --stub " + Quote(stub) + " " + Quote(dir / "in") + " " + Quote(dir / "t.exe");
    // script -qec runs the command under a pseudo-terminal and sends its own record of the session
    // to /dev/null.
    EXPECT_EQ(RunCapture("script -qec " + Quote(command) + " /dev/null", output), 0) << output;
    EXPECT_NE(output.find("zipping: 7 of 7 files"), std::string::npos) << output;
    EXPECT_EQ(RunCapture(command, output), 0) << output;
    EXPECT_EQ(output.find("zipping"), std::string::npos) << output;
}

TEST_F(BuilderFolder, ExcludeLeavesOutWhatMatchesFromAFolderOrAZipAndListWritesNothing) {
    WriteFile(dir / "in/a.txt~", Text("backup\n"));
    WriteFile(dir / "in/.git/objects/x", Text("git\n"));
    // sub/.git is a plain file, so the ".git/" pattern, which matches folders, keeps it.
    WriteFile(dir / "in/sub/.git", Text("a file named .git, not a folder\n"));
    WriteFile(dir / "in/build/x.o", Text("object\n"));
    WriteFile(dir / "in/build/x.c", Text("source\n"));
    WriteFile(dir / "in/sub/build/y.o", Text("deeper object\n"));
    // The zip is made from inside in/, so its names match the folder's own names and both inputs
    // can be checked against the same list.
    ASSERT_EQ(RunShell("cd " + Quote(dir / "in") + " && zip -qrX ../in.zip ."), 0);
    const std::vector<std::string> exclude = {"--exclude", ".git/", "--exclude", "*~", "--exclude=build/*.o"};
    const std::map<std::string, std::string> kept = {{"a.txt", "file a\n"},
                                                     {"build/", "<folder>"},
                                                     {"build/x.c", "source\n"},
                                                     {"sub/", "<folder>"},
                                                     {"sub/.git", "a file named .git, not a folder\n"},
                                                     {"sub/build/", "<folder>"},
                                                     {"sub/build/y.o", "deeper object\n"},
                                                     {"sub/deep/", "<folder>"},
                                                     {"sub/deep/d.txt", "file d\n"}};
    for (const char* input : {"in", "in.zip"}) {
        SCOPED_TRACE(input);
        std::vector<std::string> args = {"--stub", stub.string()};
        args.insert(args.end(), exclude.begin(), exclude.end());
        std::string messages;
        std::vector<std::string> list = args;
        list.insert(list.end(), {"--list", Path(input)});
        ASSERT_EQ(Build(list, &messages), 0) << messages;
        for (const auto& k : kept)
            EXPECT_NE(messages.find("  " + k.first + "\n"), std::string::npos) << k.first << "\n" << messages;
        for (const char* gone : {"a.txt~", ".git/", "x.o"}) EXPECT_EQ(messages.find(gone), std::string::npos) << gone;
        // The byte count is 7 for a.txt, 7 for build/x.c, 7 for d.txt, 32 for sub/.git and 14 for
        // sub/build/y.o, which adds up to 67.
        EXPECT_NE(messages.find("sfx-build: 5 files (" + std::to_string(7 + 7 + 7 + 32 + 14) +
                                " bytes) and 4 folders would be packed; nothing was written"),
                  std::string::npos)
            << messages;
        // The input folder still has its contents after --list.
        EXPECT_EQ(fs::directory_iterator(dir / "in") != fs::directory_iterator(), true);
        // The same exclude options, now with an output, make a real build whose entries must equal
        // the list.
        args.insert(args.end(), {Path(input), Path("out.exe")});
        ASSERT_EQ(Build(args, &messages), 0) << messages;
        std::map<std::string, std::string> contents = Contents(dir / "out.exe");
        EXPECT_EQ(contents, kept);
        fs::remove(dir / "out.exe");
    }
    std::string messages;
    // An output after --list is a usage error with exit code 2.
    EXPECT_EQ(Build({"--list", Path("in"), Path("out.exe")}, &messages), 2);
    EXPECT_NE(messages.find("--list takes INPUT alone"), std::string::npos) << messages;
    // An unclosed '[' in a pattern is refused with exit code 1, before anything is listed.
    EXPECT_EQ(Build({"--exclude", "[a-", "--list", Path("in")}, &messages), 1);
    EXPECT_NE(messages.find("a '[' without its ']'"), std::string::npos) << messages;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));

    // --list reads its input as a build does, refusals included: an input
    // left with nothing to extract is refused by both, in the same words.
    fs::create_directories(dir / "none");
    // One input is empty by being an empty folder; the other is left empty because "*" excludes
    // every entry of in.zip.
    const std::vector<std::vector<std::string>> emptyInputs = {{Path("none")}, {"--exclude", "*", Path("in.zip")}};
    for (const std::vector<std::string>& input : emptyInputs) {
        SCOPED_TRACE(input.back());
        std::vector<std::string> list = {"--list"}, build = {"--stub", stub.string()};
        list.insert(list.end(), input.begin(), input.end());
        build.insert(build.end(), input.begin(), input.end());
        build.push_back(Path("out.exe"));
        std::string listed, built;
        EXPECT_EQ(Build(list, &listed), 1) << listed;
        EXPECT_EQ(Build(build, &built), 1) << built;
        EXPECT_NE(listed.find(input.back() + " holds no files or folders: there is nothing to extract"),
                  std::string::npos)
            << listed;
        // Both the list and the build must report the refusal in the same words, byte for byte.
        EXPECT_EQ(listed, built);
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}
