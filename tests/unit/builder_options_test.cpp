// The command line as a person meets it: the option table against the
// README's, --help and --version, and what a mistake prints.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cli/builder_options.h"
#include "cli/cli.h"
#include "input/exclude_pattern.h"
#include "pe/folder_setting.h"

namespace {

struct Result {
    int code;
    std::string out, err;
};

// Runs the builder in process with a default stub path that does not exist, so any run that gets
// as far as needing a stub fails with exit 1, while option mistakes, --help and --version still
// answer.
Result Builder(const std::vector<std::string>& args, const std::string& defaultStub = "/nonexistent/sfx-stub.exe") {
    std::ostringstream out, err;
    int code = sfxbuild::RunBuilder(args, defaultStub, out, err);
    return {code, out.str(), err.str()};
}

// The README's option table: "| `--name VALUE` | effect |", or
// "| `-h`, `--help` | ... |"; option name -> value kind ("" for a switch).
std::map<std::string, std::string> ReadmeOptions(std::map<std::string, std::string>& aliases) {
    // SFX_SOURCE_DIR comes from the build; if README.md cannot be opened, no line is read, the map
    // stays empty and the test's ASSERT reports that there is no table.
    std::ifstream file(std::string(SFX_SOURCE_DIR) + "/README.md");
    std::map<std::string, std::string> options;
    // row captures the first cell of a table line when that cell begins with a backquote; code
    // then picks out each `-name` or `--name VALUE` in that cell, with group 1 the name and group
    // 2 the value including its leading space.
    std::regex row(R"(^\| (`[^|]*`) \|)"), code(R"(`(-[-a-zA-Z0-9]+)( [^`]+)?`)");
    for (std::string line; std::getline(file, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::string cell = m[1];
        // alias starts empty for each line, so a short form never carries over to the next row;
        // within a cell it is attached to every long form that follows it.
        std::string alias;
        for (std::sregex_iterator it(cell.begin(), cell.end(), code), end; it != end; ++it) {
            std::string name = (*it)[1], value = (*it)[2];
            // A name without a leading "--" is a short form: it is remembered for the next long
            // form but never entered as an option itself.
            if (name.compare(0, 2, "--") != 0) {
                alias = name;
                continue;
            }
            // substr(1) drops the space that group 2 keeps in front of the value, so `--level N`
            // is stored as "N" and a switch is stored as "".
            options[name] = value.empty() ? "" : value.substr(1);
            if (!alias.empty()) aliases[name] = alias;
        }
    }
    return options;
}

// Checks both directions. Each row of OptionTable must be found in the README with the same value
// kind and short form. Each row found is erased, so whatever remains is a README entry that is not
// an option.
TEST(BuilderOptions, TheReadmeTableListsEveryOptionOfTheTableAndNoOther) {
    std::map<std::string, std::string> aliases;
    std::map<std::string, std::string> readme = ReadmeOptions(aliases);
    ASSERT_FALSE(readme.empty()) << "no option table in README.md";
    for (const sfxbuild::OptionRow& row : sfxbuild::OptionTable()) {
        auto it = readme.find(row.name);
        if (it == readme.end()) {
            ADD_FAILURE() << row.name << " is missing from the README's option table";
            continue;
        }
        // A null value or alias in OptionTable means a switch or no short form, so it is compared
        // as "".
        EXPECT_EQ(it->second, row.value ? row.value : "") << row.name << ": the README shows another value";
        // operator[] yields "" for a long option that had no short form in its README cell, which
        // is what a row without an alias expects.
        EXPECT_EQ(aliases[row.name], row.alias ? row.alias : "") << row.name << ": the README shows another short form";
        readme.erase(it);
    }
    for (const auto& extra : readme) ADD_FAILURE() << extra.first << " is in the README's table but not an option";
}

TEST(BuilderOptions, HelpGroupsEveryOptionAndEndsWithTheExitStatuses) {
    for (const char* ask : {"--help", "-h"}) {
        Result r = Builder({ask});
        EXPECT_EQ(r.code, 0) << ask;
        EXPECT_EQ(r.err, "") << ask;
        // rfind with position 0 only matches at the start, so this tests that the help begins with
        // the usage line.
        EXPECT_EQ(r.out.rfind("Usage: sfx-build", 0), 0u) << ask;
        // Every option must appear in the help followed by its value kind when it has one, spelled
        // as the table spells it.
        for (const sfxbuild::OptionRow& row : sfxbuild::OptionTable())
            EXPECT_NE(r.out.find(std::string(row.name) + (row.value ? std::string(" ") + row.value : "")),
                      std::string::npos)
                << row.name;
        for (const char* heading :
             {"\nWhat the person sees:\n", "\nPasswords:\n", "\nDisk sets:\n", "\nThe builder:\n"})
            EXPECT_NE(r.out.find(heading), std::string::npos) << heading;
        // The line for status 2 is searched for only from the start of the exit-status text
        // onward, so it must come after that heading.
        size_t exit = r.out.find("Exit status: 0 done");
        EXPECT_NE(exit, std::string::npos);
        EXPECT_NE(r.out.find("2 a mistake on the command line.\n", exit), std::string::npos);
    }
}

TEST(BuilderOptions, VersionNamesTheBuildAndTheStub) {
    for (const char* ask : {"--version", "-V"}) {
        Result r = Builder({ask});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.rfind(std::string("sfx-build ") + sfxbuild::kBuilderVersion + "\n", 0), 0u) << r.out;
        // The default stub path given by Builder does not exist, so the version text must name it
        // and say it is missing.
        EXPECT_NE(r.out.find("stub: /nonexistent/sfx-stub.exe (missing"), std::string::npos) << r.out;
    }
    // The version constant itself must contain at least one dot.
    EXPECT_NE(std::string(sfxbuild::kBuilderVersion).find('.'), std::string::npos);
    // A --stub given before --version changes which stub the version text names.
    Result given = Builder({"--stub", "/elsewhere/stub.exe", "--version"});
    EXPECT_NE(given.out.find("stub: /elsewhere/stub.exe"), std::string::npos) << given.out;
}

TEST(BuilderOptions, AMistakeIsOneLineAndAPointerToHelp) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"--foldr", "C:\\x", "in", "out.exe"}, "unknown option --foldr; did you mean --folder?"},
        {{"--verison"}, "unknown option --verison; did you mean --version?"},
        {{"--pass", "x", "in", "out.exe"}, "unknown option --pass; did you mean --password?"},
        {{"-folder", "x", "in", "out.exe"}, "unknown option -folder; did you mean --folder?"},
        {{"--zzzzzzzz", "in", "out.exe"}, "unknown option --zzzzzzzz"},
        {{"-x", "in", "out.exe"}, "unknown option -x"},
        {{"in"}, "give one INPUT and one OUTPUT.exe"},
        {{"in", "out.exe", "--title"}, "--title needs a value (TEXT)"},
        {{"--auto=yes", "in", "out.exe"}, "--auto takes no value"},
        {{"--level", "13", "in", "out.exe"}, "--level needs a number from 1 (fastest) to 12 (smallest)"},
        {{"--codepage=437", "in", "out.exe"}, "--codepage needs one of the code pages 874, 932"},
        {{"--span", "-5", "in", "out.exe"}, "--span needs a number of bytes from 1 to 4294967295"},
        {{"--segments-exe", "in", "out.exe"}, "--segments-exe goes with --span"},
        {{"--check", "a.exe", "b"}, "--check takes no other file"},
    };
    for (const auto& c : cases) {
        Result r = Builder(c.args);
        EXPECT_EQ(r.code, 2) << c.line;
        EXPECT_EQ(r.out, "") << c.line;
        // Only the start of stderr is fixed: the message prefix and then the mistake. The rest of
        // that line may say more.
        EXPECT_EQ(r.err.rfind(std::string("sfx-build: ") + c.line, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nTry 'sfx-build --help' for more information.\n"), std::string::npos) << r.err;
        // Exactly two newlines and no "Usage:" means a mistake prints its line and the pointer to
        // --help, never the whole help text.
        EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << "not the whole help:\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    // "--" ends the options: a file may be called -h.
    Result dash = Builder({"--", "-h", "out.exe"});
    // After "--", "-h" is read as the INPUT rather than as a request for help, so the run gets
    // past option parsing and fails with exit 1 on the nonexistent default stub.
    EXPECT_EQ(dash.code, 1);
    EXPECT_NE(dash.err.find("no stub at"), std::string::npos) << dash.err;
}

}  // namespace

// JudgeFolderSetting either returns the text that describes where the program unzips, which must
// equal the case exactly, or throws BuildError, whose message must contain the case's fragment;
// taken says which of the two outcomes the case wants.
TEST(BuilderOptions, TheFolderIsJudgedAsWindowsTakesIt) {
    const struct {
        std::string folder;
        unsigned codePage;
        const char* whereOrError;  // what the builder says it unzips into, or part of the refusal
        bool taken;
    } cases[] = {
        {"", 1252, "the TEMP folder (TMP, else TEMP, else TEMP in the Windows folder)", true},
        {".", 1252, "the folder that holds the program", true},
        {"C:\\Out", 1252, "C:\\Out", true},
        {"C:\\Program Files (x86)\\App 100%", 1252, "C:\\Program Files (x86)\\App 100%", true},
        {"D:/Games/x", 1252, "D:/Games/x", true},
        {"Tools\\App", 1252, "Tools\\App in the folder that holds the program", true},
        {".\\Sub", 1252, ".\\Sub in the folder that holds the program", true},
        {"\\Out", 1252, "\\Out (on the drive that holds the program)", true},
        {"C:Tools", 1252, "C:Tools (on drive C:, from its current folder)", true},
        {"\\\\server\\share\\x", 1252, "\\\\server\\share\\x", true},
        {"C:\\x\\nul.txt\\y", 1252, "\"nul.txt\" names a device", false},
        {"COM1", 1252, "\"COM1\" names a device", false},
        {"C:\\a\\..\\..\\Windows", 1252, "a \"..\" component leads out", false},
        {"C:\\a\\...", 1252, "a \"...\" component leads out", false},
        {"C:\\a:b", 1252, "':' belongs only after a drive letter", false},
        {"C:\\a\tb", 1252, "a control character", false},
        {"C:\\what?", 1252, "'?', which Windows refuses", false},
        {"%TEMP%", 1252, "does not expand %TEMP%", false},
        {"\\\\?\\C:\\x", 1252, "'?', which Windows refuses", false},
        {"\\\\.\\pipe", 1252, "a network folder is", false},
        {"\\\\server", 1252, "a network folder is", false},
        // U+8868 in code page 932 is 0x95 0x5C: the program refuses its second byte.
        {"C:\\\x95\x5C", 932, "whose second byte is '\\'", false},
        {"C:\\\x95\x5C", 1252, "C:\\\x95\x5C", true},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the folder being judged to any failure inside this loop.
        SCOPED_TRACE(c.folder);
        try {
            std::string where = sfxbuild::JudgeFolderSetting(c.folder, c.codePage, c.folder);
            EXPECT_TRUE(c.taken) << where;
            EXPECT_EQ(where, c.whereOrError);
        } catch (const sfxbuild::BuildError& e) {
            EXPECT_FALSE(c.taken) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.whereOrError), std::string::npos) << e.what();
        }
    }
}

TEST(BuilderOptions, AFolderWithVariablesIsTakenWhenItCanOnlyExpandToAFullPath) {
    const struct {
        std::string folder;
        uint32_t flags;
        const char* whereOrError;
        bool taken, expands;
    } cases[] = {
        {"%ProgramFiles%\\App", 0, "%ProgramFiles%\\App (its variables expanded when it runs)", true, true},
        {"C:\\Users\\%USERNAME%\\App", 0, "C:\\Users\\%USERNAME%\\App (its variables expanded when it runs)", true,
         true},
        {"\\\\srv\\%USERNAME%", 0, "\\\\srv\\%USERNAME% (its variables expanded when it runs)", true, true},
        {"C:\\App 100%", 0, "C:\\App 100%", true, false},
        {"Tools\\%USERNAME%", 0, "must be a full path once expanded", false, false},
        {"\\%USERNAME%", 0, "must be a full path once expanded", false, false},
        {"C:%USERNAME%", 0, "must be a full path once expanded", false, false},
        {"%APPDATA%\\..\\x", 0, "a \"..\" component leads out", false, false},
        {"%APPDATA%\\a|b", 0, "'|', which Windows refuses", false, false},
        {"", SFXF_RUN_COMMAND, "a fresh private folder under the TEMP folder (made when it runs, and kept)", true, false},
        {"", SFXF_RUN_COMMAND | SFXF_RUN_TEMP, "a fresh temporary folder under the TEMP folder, removed after the command",
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // expands starts as the opposite of the expected value, so a match afterwards proves that
        // JudgeFolderSetting wrote it; refused cases throw before this is checked.
        bool expands = !c.expands;
        try {
            // The flags only matter in the empty-folder cases: SFXF_RUN_COMMAND alone gives a
            // private folder that is kept, and adding SFXF_RUN_TEMP gives one that is removed
            // after the command.
            std::string where = sfxbuild::JudgeFolderSetting(c.folder, 1252, c.folder, c.flags, &expands);
            EXPECT_TRUE(c.taken) << where;
            EXPECT_EQ(where, c.whereOrError);
            EXPECT_EQ(expands, c.expands);
        } catch (const sfxbuild::BuildError& e) {
            EXPECT_FALSE(c.taken) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.whereOrError), std::string::npos) << e.what();
        }
    }
}

// The cases show the rules. A pattern without an inner '/' matches the last name at any depth. A
// pattern with one, or with a leading '/', matches only from the top. A trailing '/' matches
// folders only. '*' and '?' never cross a '/'.
TEST(BuilderOptions, ExcludePatternsMatchNamesAtAnyDepthOrPathsFromTheTop) {
    const struct {
        const char* pattern;
        const char* path;
        bool folder, excluded;
    } cases[] = {
        {"*~", "a.txt~", false, true},
        {"*~", "deep/er/b~", false, true},
        {"*~", "a.txt", false, false},
        {".git/", ".git", true, true},
        {".git/", "sub/.git", true, true},
        {".git/", ".git", false, false},  // a file of that name stays
        {"build/*.o", "build/x.o", false, true},
        {"build/*.o", "sub/build/x.o", false, false},   // with '/': from the top only
        {"build/*.o", "build/deep/x.o", false, false},  // '*' stays within one name
        {"/*.log", "a.log", false, true},
        {"/*.log", "sub/a.log", false, false},
        {"file?.[ch]", "src/file1.c", false, true},
        {"file?.[ch]", "src/file12.c", false, false},
        {"[!a-c]*", "d.txt", false, true},
        {"[!a-c]*", "b.txt", false, false},
        {"*", "anything", true, true},
    };
    for (const auto& c : cases) {
        // Each case builds a list of one pattern; the bool tells Excludes whether the path names a
        // folder.
        sfxbuild::ExcludeList list({c.pattern});
        EXPECT_EQ(list.Excludes(c.path, c.folder), c.excluded) << c.pattern << " " << c.path;
    }
    sfxbuild::ExcludeList git({".git/"});
    // ExcludesEntry takes archive entry names, where a trailing '/' marks a folder. An entry under
    // a .git folder is excluded by that folder on its way, while "sub/.git" without the slash is a
    // file and stays.
    EXPECT_TRUE(git.ExcludesEntry("sub/.git/objects/x"));
    EXPECT_TRUE(git.ExcludesEntry(".git/"));
    EXPECT_FALSE(git.ExcludesEntry("sub/.git"));
    // An archive's names are split by characters: in 932 U+8868 is 95 5C and
    // U+4E88 97 5C, each one character of a file's name, not a separator.
    const struct {
        const char* pattern;
        const char* name;
        unsigned codePage;
        bool excluded;
    } entries[] = {
        {"*/", "\x95\x5C", 932, false},
        {"*/", "\x95\x5C", 1252, true},  // read byte by byte: a folder
        {"*/*.txt", "\x97\x5C.txt", 932, false},
        {"*/*.txt", "\x97\x5C.txt", 1252, true},
        {"\x95\x5C/", "\x95\x5C\\a.txt", 932, true},  // a folder on the way
        {"\x95\x5C", "\x95\x5C\\", 932, true},
        {"*.txt", "a\\b.txt", 932, true},
    };
    // The code page is passed so that the entry name is split into characters before separators
    // are looked for.
    for (const auto& e : entries)
        EXPECT_EQ(sfxbuild::ExcludeList({e.pattern}).ExcludesEntry(e.name, e.codePage), e.excluded)
            << e.pattern << " " << e.name << " " << e.codePage;
    // A pattern consisting only of '/' is refused with a BuildError when the list is built.
    EXPECT_THROW(sfxbuild::ExcludeList({"/"}), sfxbuild::BuildError);
}
