// plan.h -- the build the command line asks for, judged before anything is
// read or written: every refusal of a combination of options or of a typed
// value comes from here, as a mistake on the command line (exit code 2).
// What is found in the input, the stub or a file an option names ends with 1.
#ifndef SFX_BUILD_PLAN_H
#define SFX_BUILD_PLAN_H

#include <cstdint>
#include <string>

#include "cli/builder_options.h"
#include "cli/cli.h"
#include "input/name_codepage.h"
#include "output/sfx_build.h"

namespace sfxbuild {

struct Plan {
    std::string input, output, stubPath;
    bool folderInput = false;
    // What the program is given, in its code page: the texts, and the
    // password as the person will type it.
    Settings texts;
    std::string password;
    std::string programName;  // the file's original name in its Properties
    std::string unzipsInto;   // the default folder, in words
    uint32_t flags = 0;       // the record's flags the options' texts add (SFXF_FOLDER_EXPAND)
};

Plan MakePlan(const Options& o, const std::string& defaultStub);

// The stub's bytes, read before the input so that a stub that cannot be
// read stops the build before the folder is zipped.
Bytes LoadStub(const Plan& plan);

// The request for the program part, made once the input is read: the flags
// of the options, of the plan and of what the input holds (inputFlags: a
// system command, encrypted entries), and the info text for those flags.
BuildRequest MakeRequest(const Options& o, const Plan& plan, Bytes stub, uint32_t inputFlags);

// The stub linked into the builder, when it is the one asked for.
bool StubIsBuiltIn(const std::string& stub);

// A text typed here (UTF-8) as the program will read it: in its code page.
// The refusal names the character, except in a secret.
std::string InCodePage(NameConverter& converter, const std::string& text, const std::string& what, bool secret = false);

// A name for messages: bytes that are not printable ASCII as \xNN.
std::string Escaped(const std::string& text);

}  // namespace sfxbuild

#endif
