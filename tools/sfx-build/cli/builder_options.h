// builder_options.h -- the options of sfx-build, in one table.
//
// Each row of OptionTable() names an option, the kind of value it takes, its
// effect (a flag bit of the record, a change to Options, or both), how the
// default info text lists it and its help text.  The usage text, the parser,
// the default info text and the README's option table (checked by a test)
// all come from that table: a new option is one row there plus its effect.
// The table is in builder_options.cpp, what is made of it in
// option_parser.cpp.
#ifndef SFX_BUILD_BUILDER_OPTIONS_H
#define SFX_BUILD_BUILDER_OPTIONS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pe/pe_resources.h"
#include "pe/sfx_settings.h"

namespace sfxbuild {

extern const char* const kBuilderVersion;  // from the build's one version number

// Everything the command line asked for, as typed (texts in UTF-8).
struct Options {
    // What to do besides building.
    bool help = false, version = false, list = false, raw = false, quiet = false;
    std::string stub, check;
    // What goes into the program: texts, flags, self-test.
    Settings settings;
    bool haveInfo = false;
    uint32_t flags = SFXF_CRC_SKIP_SIGNING;  // a finished file can be signed
    bool stubCrc = true;
    ResourceRequest resources;
    // The archive.
    std::string password;
    bool havePassword = false;
    unsigned codePage = 0;  // set to the default by the table's parser
    int level = 0;
    unsigned jobs = 0;  // 0: one per processor
    bool haveLevel = false, followLinks = false, namesUtf8 = false;
    std::vector<std::string> exclude;
    uint64_t span = 0;
    bool segmentsExe = false;
    std::vector<std::string> positional;
    // The options given with a value, in order: the default info text lists them.
    std::vector<std::pair<std::string, std::string>> given;
};

// The sections of --help, in the order shown.
enum class OptionGroup { kShown, kInstaller, kPassword, kArchive, kResources, kDiskSet, kSelfTest, kBuilder };

struct OptionRow {
    const char* name;   // "--folder"
    const char* alias;  // a one-letter form ("-h"), or nullptr
    // The value's kind as --help and the README show it ("TEXT", "N",
    // "FILE", "PATTERN", "KEY=VALUE"); nullptr for a switch.
    const char* value;
    OptionGroup group;
    uint32_t flag;                                              // the record's flag bit a switch sets, or 0
    void (*apply)(Options& options, const std::string& value);  // or nullptr for a flag alone
    // How the default info text (-info) lists the option when it is in
    // effect: nullptr not at all, else a pattern where '@' is the option's
    // name and '%' its value.  A switch with a flag is listed whenever its
    // flag ends up set (also when another option implied it).
    const char* info;
    const char* help;  // lines separated by '\n'
    // The record's flags the option implies besides its own: the program
    // asks OK/Cancel only when it asks at all (--intro-okcancel); a folder of
    // its own is removed after the command, so the command is waited for and
    // no folder is asked (--temp); a password typed here is asked there.
    uint32_t implies = 0;
};

const std::vector<OptionRow>& OptionTable();
const OptionRow* FindOption(const std::string& nameOrAlias);  // nullptr: no such option
const char* GroupTitle(OptionGroup group);

// A mistake on the command line: one line, exit code 2.
struct UsageError {
    std::string what;
};

// The command line into Options; UsageError on a mistake (BuildError when a
// file an option names cannot be read).
Options ParseOptions(const std::vector<std::string>& args);

// The option nearest to a mistyped one ("" when none is near).
std::string NearestOption(const std::string& typed);

std::string HelpText();

// What -info shows when --info is not given: the options in effect, never
// the password; at most kMaxInfo bytes.
std::string DefaultInfo(const Options& options);

}  // namespace sfxbuild

#endif
