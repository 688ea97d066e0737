// cli.h -- the command line of sfx-build, kept apart from main() so that the
// tests can run it whole.
#ifndef SFX_BUILD_CLI_H
#define SFX_BUILD_CLI_H

#include <ostream>
#include <string>
#include <vector>

namespace sfxbuild {

extern const char* const kBuilderVersion;  // the build's version number (CMake's SFX_VERSION)

// The options are those of builder_options.h.  Exit codes: 0 done (or
// --check: the program will extract every entry), 1 refused or failed, 2 a
// mistake on the command line.
// defaultStub: the stub used when --stub is not given.  errIsTerminal: err
// goes to a terminal, where a long build shows its progress.
int RunBuilder(const std::vector<std::string>& args, const std::string& defaultStub, std::ostream& out,
               std::ostream& err, bool errIsTerminal = false);

// The stub a builder carries inside itself, by the name DefaultStubPath gives it.
constexpr const char* kBuiltInStub = "(built into sfx-build)";

// The stub the builder uses when given none: the one built into it, or the
// first file found from the builder's own folder: ../win32/sfx-stub.exe (the
// build tree), ../share/sfx-build/sfx-stub.exe (an installed package), or
// sfx-stub.exe beside it (a copy; also what is named when none is there).
std::string DefaultStubPath();

}  // namespace sfxbuild

#endif
