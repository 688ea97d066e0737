// option_parser.cpp -- what is made of the option table (builder_options.cpp):
// the parser, the nearest option to a mistyped one, --help and the default
// info text.
#include "cli/builder_options.h"

#include <algorithm>
#include <vector>

#include "archive/folder_zip.h"
#include "input/name_codepage.h"

namespace sfxbuild {

namespace {

// Levenshtein distance kept in a single row: before row[j] is overwritten it holds the previous
// row's value, and diagonal carries that row's row[j-1]. For example, "--fodler" against
// "--folder" gives 2, two substitutions.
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

std::string NearestOption(const std::string& typed) {
    std::string dashed = typed.compare(0, 2, "--") == 0 ? typed : "-" + typed;  // "-folder" is near "--folder"
    std::string best;
    size_t bestDistance = 0;
    for (const OptionRow& row : OptionTable()) {
        std::string name = row.name;
        size_t distance = EditDistance(dashed, name);
        // A prefix of one option ("--fol") is as good as a small slip.
        if (dashed.size() >= 4 && name.compare(0, dashed.size(), dashed) == 0) distance = 1;
        // A tie keeps the earlier row, so table order decides: "--fol" is a prefix of both
        // --folder and --follow-links, and --folder, listed first, is chosen.
        if (best.empty() || distance < bestDistance) best = name, bestDistance = distance;
    }
    // Accepted only within max(2, length / 4) edits; an 8-character "--fodler" is allowed 2 and
    // gets --folder.
    return bestDistance <= std::max<size_t>(2, dashed.size() / 4) ? best : "";
}

namespace {

// --check --raw FILE: the file to check may follow switches written after
// --check; they are taken as if written before it.
std::vector<std::string> SwitchesBeforeCheck(std::vector<std::string> args) {
    // Stops at "--", after which a "--check" is a positional argument, not the option.
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] != "--check") continue;
        size_t end = i + 1;
        while (end < args.size() && FindOption(args[end]) && !FindOption(args[end])->value) ++end;
        // Moves --check to just before the first argument that is not a switch: ["--check",
        // "--raw", "a.exe"] becomes ["--raw", "--check", "a.exe"].
        std::rotate(args.begin() + long(i), args.begin() + long(i) + 1, args.begin() + long(end));
        // The loop's ++i then lands on --check's value. If nothing follows, --check is left last
        // and the parser reports that it needs a value.
        i = end - 1;  // at --check again, its value next
    }
    return args;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& typed) {
    std::vector<std::string> args = SwitchesBeforeCheck(typed);
    Options o;
    // Options leaves codePage and level at 0, so the real defaults are set here, before any option
    // can change them.
    o.codePage = kDefaultCodePage;
    o.level = kBestLevel;
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" or any word not starting with '-' is positional, and after "--" every word
        // is.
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
        // Only long options accept "--name=value"; "-h=x" is looked up whole and is reported as
        // unknown. "--folder=" gives an empty inline value.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            inlineValue = true;
        }
        const OptionRow* row = FindOption(arg);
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
        // The flag and its implied flags are set before apply runs, and they stay set even if
        // apply throws.
        o.flags |= row->flag | row->implies;
        // A value that is refused is a mistake on the command line; a file an
        // option names that cannot be read or is not what it should be is not.
        std::string kind = row->value ? row->value : "";
        // Both "FILE" and "FILE.ico" start with FILE, so a file that cannot be read is a
        // BuildError (exit 1); every other apply has its BuildError turned into a usage mistake
        // (exit 2).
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
            // A repeated value option keeps only its last value in given, placed at the end; for
            // --exclude and --version-info, apply has still collected every value.
            o.given.erase(std::remove_if(o.given.begin(), o.given.end(), same), o.given.end());
            o.given.emplace_back(row->name, value);
        } else if (!row->flag) {
            // Switches without a flag (such as --admin or --names-utf8) are recorded with an empty
            // value, once per use. Switches with a flag are judged from o.flags instead.
            o.given.emplace_back(row->name, "");
        }
    }
    return o;
}

std::string HelpText() {
    std::string text =
        "Usage: sfx-build [options] INPUT OUTPUT.exe   (INPUT: a .zip file or a folder)\n"
        "   or: sfx-build --list [options] INPUT\n"
        "   or: sfx-build --check [--raw] FILE.exe\n";
    constexpr size_t kColumn = 24;
    const OptionRow* previous = nullptr;
    for (const OptionRow& row : OptionTable()) {
        if (!previous || previous->group != row.group) text += std::string("\n") + GroupTitle(row.group) + ":\n";
        previous = &row;
        std::string head = "  ";
        if (row.alias) head += std::string(row.alias) + ", ";
        head += row.name;
        if (row.value) head += std::string(" ") + row.value;
        const char* help = row.help;
        // A head with no room before the column goes on its own line and the help starts indented
        // on the next. "  --password-file FILE" is 22 characters and fits; "  --version-info
        // KEY=VALUE" is 26 and wraps.
        if (head.size() + 1 > kColumn) {
            text += head + "\n" + std::string(kColumn, ' ');
        } else {
            text += head + std::string(kColumn - head.size(), ' ');
        }
        // Each '\n' in the help text is followed by indentation to the column, so continuation
        // lines align.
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
    for (const OptionRow& row : OptionTable()) {
        if (!row.info) continue;
        const std::string* value = nullptr;
        for (const auto& g : o.given)
            if (g.first == row.name) value = &g.second;
        // A switch with a flag is in effect when its flag ended up set, including when another
        // option implied it; every other row, including value options with a flag such as --title,
        // must appear in given.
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
        // A part already in the text is not repeated: --password and --password-file both give
        // "(files encrypted)", which is listed once. No pattern inserts the password itself.
        if (info.find(" " + part) == std::string::npos) info += " " + part;
    }
    // before marks the end of the fixed opening, so an unchanged size means nothing was listed.
    if (info.size() == before) info += " none";
    // What the person may type besides -auto: an administrator looks here
    // for the way to take the files without running the command.
    if (o.flags & SFXF_RUN_COMMAND) info += ". -x FOLDER unzips only (no command runs; the files stay).";
    if (info.size() > kMaxInfo) {
        info.resize(kMaxInfo);
        // First drops trailing continuation bytes (10xxxxxx), then at 781 a lead byte (11xxxxxx),
        // so the cut text does not end inside a multi-byte UTF-8 character.
        while (!info.empty() && (static_cast<unsigned char>(info.back()) & 0xC0) == 0x80)
            info.pop_back();  // a whole character
        if (!info.empty() && static_cast<unsigned char>(info.back()) >= 0xC0) info.pop_back();
    }
    return info;
}

}  // namespace sfxbuild
