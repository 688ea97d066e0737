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
#include "system/host_os.h"
#include "input/name_codepage.h"
#include "sfx_version.h"

namespace fs = std::filesystem;

namespace sfxbuild {

const char* const kBuilderVersion = SFX_VERSION;

namespace {

constexpr uintmax_t kMaxIconFile = 16u << 20;

unsigned long long Number(const std::string& text, unsigned long long min, unsigned long long max,
                          const std::string& message) {
    char* end = nullptr;
    errno = 0;
    unsigned long long n = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || !end || *end != 0 || n < min || n > max) throw UsageError{message};
    return n;
}

// A size in bytes: a whole number, or a number with a decimal fraction and
// a suffix: K, M, G (1000, 1000000, 10^9: "1.44M" fits on a formatted
// 1.44 MB floppy, "700M" on a 700 MB CD) or Ki, Mi, Gi (1024, 1024^2,
// 1024^3).  A fraction of a byte is dropped.
unsigned long long ByteSize(const std::string& text, unsigned long long max, const std::string& message) {
    size_t at = 0;
    unsigned long long whole = 0, fraction = 0, scale = 1;
    // At most 12 digits before the point and 9 after it: nothing below
    // overflows 64 bits before the limit is judged.
    auto digits = [&](unsigned long long& n, unsigned long long* tens) {
        size_t start = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (at - start >= (tens ? 9u : 12u)) throw UsageError{message};
            n = n * 10 + unsigned(text[at] - '0');
            if (tens) *tens *= 10;
        }
        return at > start;
    };
    bool haveWhole = digits(whole, nullptr);
    bool haveFraction = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        haveFraction = digits(fraction, &scale);
        if (!haveFraction) throw UsageError{message};
    }
    if (!haveWhole && !haveFraction) throw UsageError{message};
    std::string suffix = text.substr(at);
    unsigned long long unit = 0;
    const struct {
        const char* suffix;
        unsigned long long unit;
    } units[] = {{"", 1},           {"K", 1000},  {"k", 1000},         {"M", 1000000},
                 {"G", 1000000000}, {"Ki", 1024}, {"Mi", 1024 * 1024}, {"Gi", 1024 * 1024 * 1024}};
    for (const auto& u : units)
        if (suffix == u.suffix) unit = u.unit;
    if (unit == 0 || (unit == 1 && haveFraction)) throw UsageError{message};
    if (whole > max) throw UsageError{message};
    unsigned long long n = whole * unit + fraction * unit / scale;
    if (n < 1 || n > max) throw UsageError{message};
    return n;
}

void ReadPasswordFile(Options& o, const std::string& path) {
    Bytes bytes = ReadWholeFile(path);
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a byte-order mark some editors write
    o.password = text.substr(0, text.find_first_of("\r\n"));
    o.havePassword = true;
}

void ReadIcon(Options& o, const std::string& path) {
    std::error_code error;
    if (fs::is_regular_file(HostPath(path), error) && fs::file_size(HostPath(path), error) > kMaxIconFile)
        throw BuildError(path + ": an icon file of more than 16 MiB");
    try {
        o.resources.icon = ParseIconFile(ReadWholeFile(path));
    } catch (const BuildError& e) {
        throw BuildError(path + ": " + e.what());
    }
}

using G = OptionGroup;

// The options.  A new option is a row here (in the group it belongs to, in
// the order --help shows it) and its effect; the README's table lists it too.
const std::vector<OptionRow> kOptions = {
    {"--folder", nullptr, "TEXT", G::kShown, 0, [](Options& o, const std::string& v) { o.settings.folder = v; },
     "@ \"%\"",
     "default unzip-to folder (at most 260 characters; \".\" = the folder that\n"
     "holds the program; none: the TEMP folder)"},
    {"--intro", nullptr, "TEXT", G::kShown, 0, [](Options& o, const std::string& v) { o.settings.intro = v; }, "@",
     "a message shown before the dialog (at most 513 characters)"},
    {"--intro-ask", nullptr, nullptr, G::kShown, SFXF_INTRO_ASK, nullptr, "@",
     "the intro message asks Yes/No; No ends the program"},
    {"--intro-okcancel", nullptr, nullptr, G::kShown, SFXF_INTRO_OKCANCEL, nullptr, "@",
     "the intro message asks OK/Cancel (implies --intro-ask)"},
    {"--title", nullptr, "TEXT", G::kShown, SFXF_CUSTOM_TITLE,
     [](Options& o, const std::string& v) { o.settings.title = v; }, "@ \"%\"",
     "caption of the intro message and, with --setup-title, of the dialog\n(at most 64 characters)"},
    {"--setup-title", nullptr, nullptr, G::kShown, SFXF_SETUP_TITLE, nullptr, "@",
     "the dialog's caption is the title (or \"Setup\")"},
    {"--info", nullptr, "TEXT", G::kShown, 0,
     [](Options& o, const std::string& v) {
         o.settings.info = v;
         o.haveInfo = true;
     },
     nullptr, "the text the program shows for -info (at most 511 characters;\ndefault: the options used)"},
    {"--about", nullptr, "TEXT", G::kShown, SFXF_ABOUT_TEXT,
     [](Options& o, const std::string& v) {
         if (v.empty()) throw UsageError{"--about needs a text (the About box shows it)"};
         o.settings.about = v;
     },
     "@", "the About box shows TEXT, the publisher's own, instead of the program's\n(at most 511 characters)"},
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
     "not with --folder)"},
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
         o.havePassword = true;
     },
     "(files encrypted)",
     "folder input: encrypt every file (implies --ask-password); other users\n"
     "of this machine can see the text while sfx-build runs"},
    {"--password-file", nullptr, "FILE", G::kPassword, 0, ReadPasswordFile, "(files encrypted)",
     "the same, the password read from the first line of FILE"},

    {"--codepage", nullptr, "N", G::kArchive, 0,
     [](Options& o, const std::string& v) {
         std::string message = "--codepage needs one of the code pages " + SupportedCodePages();
         unsigned long long n = Number(v, 1, 65535, message);
         if (!IsSupportedCodePage(unsigned(n))) throw UsageError{message};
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
         o.level = int(Number(v, 1, 12, "--level needs a number from 1 (fastest) to 12 (smallest)"));
         o.haveLevel = true;
     },
     nullptr, "folder input: compression from 1 (fastest) to 12 (smallest, the default)"},
    {"--jobs", nullptr, "N", G::kArchive, 0,
     [](Options& o, const std::string& v) {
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
static_assert(std::size(kGroupTitles) == size_t(G::kBuilder) + 1, "a title for every group");

const char* GroupTitle(OptionGroup group) {
    size_t i = size_t(group);
    return i < std::size(kGroupTitles) ? kGroupTitles[i] : "";
}

const OptionRow* Find(const std::string& name) {
    for (const OptionRow& row : kOptions)
        if (name == row.name || (row.alias && name == row.alias)) return &row;
    return nullptr;
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

const std::vector<OptionRow>& OptionTable() { return kOptions; }

std::string NearestOption(const std::string& typed) {
    std::string dashed = typed.compare(0, 2, "--") == 0 ? typed : "-" + typed;  // "-folder" is near "--folder"
    std::string best;
    size_t bestDistance = 0;
    for (const OptionRow& row : kOptions) {
        std::string name = row.name;
        size_t distance = EditDistance(dashed, name);
        // A prefix of one option ("--fol") is as good as a small slip.
        if (dashed.size() >= 4 && name.compare(0, dashed.size(), dashed) == 0) distance = 1;
        if (best.empty() || distance < bestDistance) best = name, bestDistance = distance;
    }
    return bestDistance <= std::max<size_t>(2, dashed.size() / 4) ? best : "";
}

namespace {

// --check --raw FILE: the file to check may follow switches written after
// --check; they are taken as if written before it.
std::vector<std::string> SwitchesBeforeCheck(std::vector<std::string> args) {
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] != "--check") continue;
        size_t end = i + 1;
        while (end < args.size() && Find(args[end]) && !Find(args[end])->value) ++end;
        std::rotate(args.begin() + long(i), args.begin() + long(i) + 1, args.begin() + long(end));
        i = end - 1;  // at --check again, its value next
    }
    return args;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& typed) {
    std::vector<std::string> args = SwitchesBeforeCheck(typed);
    Options o;
    o.codePage = kDefaultCodePage;
    o.level = kBestLevel;
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
            o.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            inlineValue = true;
        }
        const OptionRow* row = Find(arg);
        if (!row) {
            std::string nearest = NearestOption(arg);
            throw UsageError{"unknown option " + arg + (nearest.empty() ? "" : "; did you mean " + nearest + "?")};
        }
        if (!row->value) {
            if (inlineValue) throw UsageError{arg + " takes no value"};
        } else if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value (" + row->value + ")"};
            value = args[++i];
        }
        o.flags |= row->flag;
        // A value that is refused is a mistake on the command line; a file an
        // option names that cannot be read or is not what it should be is not.
        std::string kind = row->value ? row->value : "";
        if (row->apply && kind.compare(0, 4, "FILE") == 0) {
            row->apply(o, value);
        } else if (row->apply) {
            try {
                row->apply(o, value);
            } catch (const BuildError& e) {
                throw UsageError{e.what()};
            }
        }
        if (row->value) {
            auto same = [row](const std::pair<std::string, std::string>& g) { return g.first == row->name; };
            o.given.erase(std::remove_if(o.given.begin(), o.given.end(), same), o.given.end());
            o.given.emplace_back(row->name, value);
        } else if (!row->flag) {
            o.given.emplace_back(row->name, "");
        }
    }
    // The program asks OK/Cancel only when it asks at all.
    if (o.flags & SFXF_INTRO_OKCANCEL) o.flags |= SFXF_INTRO_ASK;
    // A folder of its own is removed after the command: waited for, and no
    // folder question.
    if (o.flags & SFXF_RUN_TEMP) o.flags |= SFXF_RUN_WAIT | SFXF_AUTO;
    return o;
}

std::string HelpText() {
    std::string text =
        "Usage: sfx-build [options] INPUT OUTPUT.exe   (INPUT: a .zip file or a folder)\n"
        "   or: sfx-build --list [options] INPUT\n"
        "   or: sfx-build --check [--raw] FILE.exe\n";
    constexpr size_t kColumn = 24;
    const OptionRow* previous = nullptr;
    for (const OptionRow& row : kOptions) {
        if (!previous || previous->group != row.group) text += std::string("\n") + GroupTitle(row.group) + ":\n";
        previous = &row;
        std::string head = "  ";
        if (row.alias) head += std::string(row.alias) + ", ";
        head += row.name;
        if (row.value) head += std::string(" ") + row.value;
        const char* help = row.help;
        if (head.size() + 1 > kColumn) {
            text += head + "\n" + std::string(kColumn, ' ');
        } else {
            text += head + std::string(kColumn - head.size(), ' ');
        }
        for (const char* c = help; *c; ++c) {
            text += *c;
            if (*c == '\n') text += std::string(kColumn, ' ');
        }
        text += "\n";
    }
    text +=
        "\nExit status: 0 done (with --check: the program will extract every entry);\n"
        "1 refused or failed (--check: it will not); 2 a mistake on the command line.\n";
    return text;
}

std::string DefaultInfo(const Options& o) {
    std::string info = std::string("Built by sfx-build ") + kBuilderVersion + ". Options:";
    size_t before = info.size();
    for (const OptionRow& row : kOptions) {
        if (!row.info) continue;
        const std::string* value = nullptr;
        for (const auto& g : o.given)
            if (g.first == row.name) value = &g.second;
        bool inEffect = row.flag && !row.value ? (o.flags & row.flag) != 0 : value != nullptr;
        if (!inEffect) continue;
        std::string part;
        for (const char* c = row.info; *c; ++c) {
            if (*c == '@')
                part += row.name;
            else if (*c == '%')
                part += value ? *value : "";
            else
                part += *c;
        }
        if (info.find(" " + part) == std::string::npos) info += " " + part;
    }
    if (info.size() == before) info += " none";
    // What the person may type besides -auto: an administrator looks here
    // for the way to take the files without running the command.
    if (o.flags & SFXF_RUN_COMMAND) info += ". -x FOLDER unzips only (no command runs; the files stay).";
    if (info.size() > kMaxInfo) {
        info.resize(kMaxInfo);
        while (!info.empty() && (static_cast<unsigned char>(info.back()) & 0xC0) == 0x80)
            info.pop_back();  // a whole character
        if (!info.empty() && static_cast<unsigned char>(info.back()) >= 0xC0) info.pop_back();
    }
    return info;
}

}  // namespace sfxbuild
