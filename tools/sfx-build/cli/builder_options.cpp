// builder_options.cpp -- the option table of sfx-build and what is made of it:
// the parser, --help and the default info text.
#include "cli/builder_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "archive/folder_zip.h"
#include "format/settings_block_layout.h"
#include "input/name_codepage.h"
#include "sfx_version.h"
#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

// The single definition of the version that cli.h and builder_options.h declare extern; --version
// and DefaultInfo print it.
const char* const kBuilderVersion = SFX_VERSION;

namespace {

// Icon files larger than this are refused by ReadIcon before they are read into memory; 16u << 20
// is 16 * 1048576 bytes, the 16 MiB its message names.
constexpr uintmax_t kMaxIconFile = 16u << 20;

// Parses a plain decimal number and throws UsageError(message) unless it lies in [min, max]. A
// text that does not begin with a digit never reaches strtoull, so a leading space, '+' or '-' is
// refused even though strtoull would take " 5" or "-1". For example, Number("13", 1, 12, m)
// throws, and "012" gives 12.
unsigned long long Number(const std::string& text, unsigned long long min, unsigned long long max,
                          const std::string& message) {
    char* end = nullptr;
    // Cleared first because strtoull sets ERANGE on overflow but never clears errno, so a value
    // left from an earlier call could refuse a good number.
    errno = 0;
    unsigned long long n = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : std::strtoull(text.c_str(), &end, 10);
    // When strtoull was not called, end is still nullptr and !end refuses the text. Because *end
    // must be the terminating zero, trailing text such as "12x" is refused.
    if (text.empty() || errno != 0 || !end || *end != 0 || n < min || n > max) throw UsageError{message};
    return n;
}

// A size in bytes: a whole number, or a number with a decimal fraction and
// a suffix: K, M, G (1000, 1000000, 10^9: "1.44M" fits on a formatted
// 1.44 MB floppy, "700M" on a 700 MB CD) or Ki, Mi, Gi (1024, 1024^2,
// 1024^3).  A fraction of a byte is dropped.
unsigned long long ByteSize(const std::string& text, unsigned long long max, const std::string& message) {
    // Used only for --span in this table; the parse goes whole digits, an optional '.' with
    // fraction digits, then a suffix that must match a unit exactly.
    size_t at = 0;
    unsigned long long whole = 0, fraction = 0, scale = 1;
    // At most 12 digits before the point and 9 after it: nothing below
    // overflows 64 bits before the limit is judged.
    auto digits = [&](unsigned long long& n, unsigned long long* tens) {
        size_t start = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            // The limit is checked before a digit is added, so a 13th whole digit (or 10th
            // fraction digit) throws even when leading zeros keep the value small: "0000000000001"
            // is refused.
            if (at - start >= (tens ? 9u : 12u)) throw UsageError{message};
            n = n * 10 + unsigned(text[at] - '0');
            // scale ends as 10 to the power of the fraction's digit count, so fraction / scale is
            // its value: ".44" leaves fraction 44 and scale 100.
            if (tens) *tens *= 10;
        }
        // True when at least one digit was read; at has moved past them.
        return at > start;
    };
    bool haveWhole = digits(whole, nullptr);
    bool haveFraction = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        haveFraction = digits(fraction, &scale);
        // A point must be followed by a digit, so "1." and "1.M" are refused; ".5M" is accepted
        // because the fraction alone is enough.
        if (!haveFraction) throw UsageError{message};
    }
    // Neither part was read: an empty text, or one that starts with a letter or a sign.
    if (!haveWhole && !haveFraction) throw UsageError{message};
    // Everything after the number is the suffix, so "1.44 M" (with a space) or "1MB" matches no
    // unit and is refused.
    std::string suffix = text.substr(at);
    unsigned long long unit = 0;
    const struct {
        const char* suffix;
        unsigned long long unit;
    } units[] = {{"", 1},           {"K", 1000},  {"k", 1000},         {"M", 1000000},
                 {"G", 1000000000}, {"Ki", 1024}, {"Mi", 1024 * 1024}, {"Gi", 1024 * 1024 * 1024}};
    // Only 'k' has a lower-case form; "m", "g" and "ki" match nothing, leaving unit at 0.
    for (const auto& u : units)
        if (suffix == u.suffix) unit = u.unit;
    // A fraction without a unit is refused, since "1.5" would mean a fraction of a byte.
    if (unit == 0 || (unit == 1 && haveFraction)) throw UsageError{message};
    // whole is checked against max before it is multiplied. With --span's max of 4294967295 and a
    // unit of at most 1024^3, whole * unit stays below about 4.7 * 10^18, and fraction * unit
    // below 1.1 * 10^18, both under 2^64.
    if (whole > max) throw UsageError{message};
    // For "1.44M": 1 * 1000000 + 44 * 1000000 / 100 = 1440000. The integer division drops a
    // fraction of a byte: "1.0005K" gives 1000 + 5 * 1000 / 10000 = 1000.
    unsigned long long n = whole * unit + fraction * unit / scale;
    // Rejects zero, including a fraction that rounds down to nothing: "0.0001K" gives 1 * 1000 /
    // 10000 = 0 and is refused.
    if (n < 1 || n > max) throw UsageError{message};
    return n;
}

// The apply of --password-file. The password is the file's first line, cut at the first CR or LF,
// so an editor's line ending is not part of it. An empty file gives an empty password but still
// sets havePassword. Read errors propagate unchanged, because the parser runs FILE options outside
// its BuildError-to-UsageError conversion.
void ReadPasswordFile(Options& o, const std::string& path) {
    Bytes bytes = ReadWholeFile(path);
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a byte-order mark some editors write
    o.password = text.substr(0, text.find_first_of("\r\n"));
    o.havePassword = true;
}

void ReadIcon(Options& o, const std::string& path) {
    std::error_code error;
    // The size is checked only when the status can be read and the path is a regular file;
    // otherwise error is set, is_regular_file returns false, and ReadWholeFile is left to report
    // the problem.
    if (fs::is_regular_file(HostPath(path), error) && fs::file_size(HostPath(path), error) > kMaxIconFile)
        throw BuildError(path + ": an icon file of more than 16 MiB");
    try {
        o.resources.icon = ParseIconFile(ReadWholeFile(path));
    } catch (const BuildError& e) {
        // A parse failure is rethrown with the path in front, so the message names the file.
        throw BuildError(path + ": " + e.what());
    }
}

using G = OptionGroup;

// A limit of the format as the help text says it: "at most 260 characters".
#define LIMIT_DIGITS(n) #n
// Two levels are needed so that an argument such as SETTINGS_FOLDER_LIMIT is expanded to its
// number before # turns it into a string; calling LIMIT_DIGITS directly would quote the macro's
// name.
#define LIMIT_TEXT(n) LIMIT_DIGITS(n)

// The options.  A new option is a row here (in the group it belongs to, in
// the order --help shows it) and its effect; the README's table lists it too.
const std::vector<OptionRow> kOptions = {
    {"--folder", nullptr, "TEXT", G::kShown, 0, [](Options& o, const std::string& v) { o.settings.folder = v; },
     "@ \"%\"",
     "default unzip-to folder (at most " LIMIT_TEXT(SETTINGS_FOLDER_LIMIT) " characters; \".\" = the folder that\n"
     "holds the program; none: the TEMP folder)"},
    {"--intro", nullptr, "TEXT", G::kShown, 0, [](Options& o, const std::string& v) { o.settings.intro = v; }, "@",
     "a message shown before the dialog (at most " LIMIT_TEXT(SETTINGS_INTRO_LIMIT) " characters)"},
    {"--intro-ask", nullptr, nullptr, G::kShown, SFXF_INTRO_ASK, nullptr, "@",
     "the intro message asks Yes/No; No ends the program"},
    {"--intro-okcancel", nullptr, nullptr, G::kShown, SFXF_INTRO_OKCANCEL, nullptr, "@",
     "the intro message asks OK/Cancel (implies --intro-ask)", SFXF_INTRO_ASK},
    {"--title", nullptr, "TEXT", G::kShown, SFXF_CUSTOM_TITLE,
     [](Options& o, const std::string& v) { o.settings.title = v; }, "@ \"%\"",
     "caption of the intro message and, with --setup-title, of the dialog\n"
     "(at most " LIMIT_TEXT(SETTINGS_TITLE_LIMIT) " characters)"},
    {"--setup-title", nullptr, nullptr, G::kShown, SFXF_SETUP_TITLE, nullptr, "@",
     "the dialog's caption is the title (or \"Setup\")"},
    {"--info", nullptr, "TEXT", G::kShown, 0,
     [](Options& o, const std::string& v) {
         // --info has no flag and no info pattern, so haveInfo is what tells the build that a text
         // was given, even an empty one.
         o.settings.info = v;
         o.haveInfo = true;
     },
     nullptr,
     "the text the program shows for -info (at most " LIMIT_TEXT(SETTINGS_INFO_LIMIT) " characters;\n"
     "default: the options used)"},
    {"--about", nullptr, "TEXT", G::kShown, SFXF_ABOUT_TEXT,
     [](Options& o, const std::string& v) {
         // The parser ORs SFXF_ABOUT_TEXT into the flags before apply runs, so an empty text must
         // be refused here or the flag would be set with an empty about text.
         if (v.empty()) throw UsageError{"--about needs a text (the About box shows it)"};
         o.settings.about = v;
     },
     "@",
     "the About box shows TEXT, the publisher's own, instead of the program's\n"
     "(at most " LIMIT_TEXT(SETTINGS_ABOUT_LIMIT) " characters)"},
    {"--no-tool-button", nullptr, nullptr, G::kShown, SFXF_NO_TOOL_BUTTON, nullptr, "@",
     "the dialog has no \"Run Kavlor\" button (it hands the file to an archive\ntool); the buttons below it move up"},
    {"--overwrite", nullptr, nullptr, G::kShown, SFXF_OVERWRITE, nullptr, "@",
     "the overwrite box starts ticked: files are replaced without asking"},
    {"--auto", nullptr, nullptr, G::kShown, SFXF_AUTO, nullptr, "@",
     "unattended: unzip at once, without the dialog's questions, and close"},
    {"--silent", nullptr, nullptr, G::kShown, SFXF_QUIET, nullptr, "@",
     "an unattended run (--auto, -auto, --temp, -x FOLDER) shows no window at\n"
     "all, not even the meter; a failure is still told in a box"},

    {"--run", nullptr, "COMMAND", G::kInstaller, SFXF_RUN_COMMAND,
     [](Options& o, const std::string& v) { o.settings.command = v; }, "@ \"%\"",
     "after every file is unzipped, start COMMAND (a program of the archive,\n"
     "an absolute path, or a bare name of the Windows system folder such as\n"
     "msiexec.exe; then its arguments) in the unzip-to folder; switches after\n"
     "a lone -- on the person's command line are appended; without --folder\n"
     "it unzips into a fresh private folder under TEMP; -x FOLDER on the\n"
     "person's command line unzips only"},
    {"--wait", nullptr, nullptr, G::kInstaller, SFXF_RUN_WAIT, nullptr, "@",
     "with --run: wait for the command and end with its exit code"},
    {"--temp", nullptr, nullptr, G::kInstaller, SFXF_RUN_TEMP, nullptr, "@",
     "with --run: unzip into a fresh folder under the person's TEMP folder,\n"
     "run the command, wait, then remove the folder (implies --wait and --auto;\n"
     "not with --folder)",
     SFXF_RUN_WAIT | SFXF_AUTO},
    {"--run-hidden", nullptr, nullptr, G::kInstaller, SFXF_RUN_HIDDEN, nullptr, "@",
     "with --run: the command starts with its window hidden (for scripts and\n"
     "console tools)"},
    {"--admin", nullptr, nullptr, G::kInstaller, 0, [](Options& o, const std::string&) { o.resources.admin = true; },
     "@", "the file's manifest asks for administrator rights: Windows asks for them\n"
     "before anything is unzipped"},

    {"--ask-password", nullptr, nullptr, G::kPassword, SFXF_ASK_PASSWORD, nullptr, "@",
     "ask for a password before unzipping (for an archive encrypted already)"},
    {"--password", nullptr, "TEXT", G::kPassword, 0,
     [](Options& o, const std::string& v) {
         o.password = v;
         // The text is taken exactly as typed, without the first-line cut that --password-file
         // applies.
         o.havePassword = true;
     },
     "(files encrypted)",
     "folder input: encrypt every file (implies --ask-password); other users\n"
     "of this machine can see the text while sfx-build runs", SFXF_ASK_PASSWORD},
    {"--password-file", nullptr, "FILE", G::kPassword, 0, ReadPasswordFile, "(files encrypted)",
     "the same, the password read from the first line of FILE", SFXF_ASK_PASSWORD},

    {"--codepage", nullptr, "N", G::kArchive, 0,
     [](Options& o, const std::string& v) {
         // The same message serves a number out of range and an unsupported code page, and lists
         // the accepted ones.
         std::string message = "--codepage needs one of the code pages " + SupportedCodePages();
         // Number limits the value to 1..65535 first, so unsigned(n) cannot wrap before
         // IsSupportedCodePage sees it.
         unsigned long long n = Number(v, 1, 65535, message);
         if (!IsSupportedCodePage(unsigned(n))) throw UsageError{message};
         // Replaces kDefaultCodePage, which ParseOptions sets before any option is applied.
         o.codePage = unsigned(n);
     },
     "@ %",
     "the ANSI code page of the Windows the program runs on (default 1252;\n"
     "also 874, 932, 936, 949, 950, 1250-1258): names, texts and the password\n"
     "are written in it"},
    {"--names-utf8", nullptr, nullptr, G::kArchive, 0, [](Options& o, const std::string&) { o.namesUtf8 = true; },
     nullptr,
     ".zip input: names that are valid UTF-8 but not marked so are taken as\nUTF-8 (without it, a line says how many "
     "there are)"},
    {"--level", nullptr, "N", G::kArchive, 0,
     [](Options& o, const std::string& v) {
         // The parser starts level at kBestLevel; haveLevel records that a level was typed
         // explicitly.
         o.level = int(Number(v, 1, 12, "--level needs a number from 1 (fastest) to 12 (smallest)"));
         o.haveLevel = true;
     },
     nullptr, "folder input: compression from 1 (fastest) to 12 (smallest, the default)"},
    {"--jobs", nullptr, "N", G::kArchive, 0,
     [](Options& o, const std::string& v) {
         // The minimum of 1 refuses 0, so jobs stays 0 (one thread per processor) only when --jobs
         // is absent.
         o.jobs = unsigned(Number(v, 1, kMaxJobs,
                                  "--jobs needs a number of threads from 1 to " + std::to_string(kMaxJobs)));
     },
     nullptr,
     "folder input: files compressed on N threads at once (default: one per\n"
     "processor); the output is the same for any N"},
    {"--exclude", nullptr, "PATTERN", G::kArchive, 0, [](Options& o, const std::string& v) { o.exclude.push_back(v); },
     nullptr,
     "leave out files and folders that match (repeatable): * ? [a-z] within one\n"
     "name; a pattern without '/' matches a name at any depth, one with '/' the\n"
     "path from the top; a trailing '/' matches folders only (.git/, *~, build/*.o)"},
    {"--follow-links", nullptr, nullptr, G::kArchive, 0, [](Options& o, const std::string&) { o.followLinks = true; },
     nullptr,
     "folder input: also take symbolic links that lead outside the folder\n(links inside it are always followed)"},

    {"--icon", nullptr, "FILE.ico", G::kResources, 0, ReadIcon, nullptr,
     "the program's icon in Explorer, the caption and Alt+Tab (any .ico file,\nPNG-compressed images too)"},
    {"--version-info", nullptr, "KEY=VALUE", G::kResources, 0,
     [](Options& o, const std::string& v) { AddVersionSetting(o.resources.version, v); }, nullptr,
     "version information in the file's Properties (repeatable); KEY:\n"
     "CompanyName, FileDescription, FileVersion, ProductName, ProductVersion,\n"
     "LegalCopyright, Comments; a FileVersion or ProductVersion that starts\n"
     "a.b.c.d also sets the binary version"},

    {"--span", nullptr, "BYTES", G::kDiskSet, 0,
     [](Options& o, const std::string& v) {
         // The max of 0xFFFFFFFF keeps a span within 32 bits. "1.44M" gives 1440000, while
         // "1.44Mi" gives 1048576 + 44 * 1048576 / 100 = 1509949.
         o.span = ByteSize(v, 0xFFFFFFFFull,
                           "--span needs a number of bytes from 1 to 4294967295, or with K, M, G (1000, 1000000, "
                           "10^9) or Ki, Mi, Gi (1024, 1024^2, 1024^3): 1.44M, 700M");
     },
     "@ %",
     "a disk set for disks of BYTES each (1.44M: a 1.44 MB floppy; K, M, G\n"
     "are 1000, 1000000, 10^9, Ki, Mi, Gi 1024, 1024^2, 1024^3): folders\n"
     "OUTPUT-disk1, -disk2, ... beside OUTPUT, the labels each disk must carry\n"
     "in OUTPUT-labels.txt and how to make the disks in OUTPUT-README.TXT"},
    {"--segments-exe", nullptr, nullptr, G::kDiskSet, 0, [](Options& o, const std::string&) { o.segmentsExe = true; },
     "@",
     "with --span: the first segment inside the program, the others named like\n"
     "it with .EXE (default: every segment a separate .ZIP file)"},

    {"--skip-headers", nullptr, nullptr, G::kSelfTest, SFXF_CRC_SKIP_HEADERS, nullptr, "@",
     "the program's self-test leaves out the PE headers (by default it covers\n"
     "all but the checksum and certificate entry, so the file can be signed)"},
    {"--no-stub-crc", nullptr, nullptr, G::kSelfTest, 0, [](Options& o, const std::string&) { o.stubCrc = false; }, "@",
     "no self-test at all"},
    {"--no-mark", nullptr, nullptr, G::kSelfTest, SFXF_NO_MARK, nullptr, "@",
     "leave the files the program writes without the Mark of the Web (by\n"
     "default each takes the mark the downloaded program carries)"},

    {"--stub", nullptr, "FILE", G::kBuilder, 0, [](Options& o, const std::string& v) { o.stub = v; }, nullptr,
     "the program to build on (default: the one --version names)"},
    {"--list", nullptr, nullptr, G::kBuilder, 0, [](Options& o, const std::string&) { o.list = true; }, nullptr,
     "list what would be packed, with sizes, and write nothing (sfx-build --list INPUT)"},
    {"--check", nullptr, "FILE", G::kBuilder, 0, [](Options& o, const std::string& v) { o.check = v; }, nullptr,
     "say what a finished self-extractor does and whether it will extract\n"
     "(for a disk set: its OUTPUT, or the program file in OUTPUT-disk1)"},
    {"--raw", nullptr, nullptr, G::kBuilder, 0, [](Options& o, const std::string&) { o.raw = true; }, nullptr,
     "with --check: also the record's fields and the stored texts as they are"},
    {"--quiet", nullptr, nullptr, G::kBuilder, 0, [](Options& o, const std::string&) { o.quiet = true; }, nullptr,
     "no progress line (it shows only when stderr is a terminal)"},
    {"--help", "-h", nullptr, G::kBuilder, 0, [](Options& o, const std::string&) { o.help = true; }, nullptr,
     "this text"},
    {"--version", "-V", nullptr, G::kBuilder, 0, [](Options& o, const std::string&) { o.version = true; }, nullptr,
     "the builder's version and the stub it uses"},
};

// In OptionGroup's order.
const char* const kGroupTitles[] = {"What the person sees",
                                    "Making an installer",
                                    "Passwords",
                                    "What is packed",
                                    "The file's icon and Properties",
                                    "Disk sets",
                                    "Self-test and signing",
                                    "The builder"};
// Adding a group to OptionGroup without a title here fails to compile; this relies on kBuilder
// being the last enumerator.
static_assert(std::size(kGroupTitles) == size_t(G::kBuilder) + 1, "a title for every group");

}  // namespace

// The one table read by the parser, FindOption, NearestOption, --help and DefaultInfo.
const std::vector<OptionRow>& OptionTable() { return kOptions; }

const char* GroupTitle(OptionGroup group) {
    size_t i = size_t(group);
    // An out-of-range group yields an empty title instead of reading past the array.
    return i < std::size(kGroupTitles) ? kGroupTitles[i] : "";
}

// A linear search in which a name matches a row's long form or its alias, so "-h" finds --help;
// the first matching row is returned. "--name=value" must already be split by the caller.
const OptionRow* FindOption(const std::string& name) {
    for (const OptionRow& row : kOptions)
        if (name == row.name || (row.alias && name == row.alias)) return &row;
    return nullptr;
}

}  // namespace sfxbuild
