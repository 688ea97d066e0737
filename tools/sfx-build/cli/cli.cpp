// cli.cpp -- what sfx-build is asked to do, done in order: the options, the
// plan, the input, the build and the lines that report it.
#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "check/disk_set_check.h"
#include "check/sfx_check.h"
#include "cli/build_input.h"
#include "cli/builder_options.h"
#include "cli/plan.h"
#include "input/zip_reader.h"
#include "output/disk_set_build.h"
#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

// Only HostBuiltInStub's true or false result matters here; the size it reports is not used. A
// built-in stub is named by kBuiltInStub rather than by a path.
std::string DefaultStubPath() {
    size_t size = 0;
    if (HostBuiltInStub(size)) return kBuiltInStub;
    std::string self = HostExecutablePath();
    // When the builder's own path cannot be found, the bare name is returned, which resolves
    // against the current folder.
    if (self.empty()) return "sfx-stub.exe";
    // The build tree, an installed package, a copy with the stub beside it.
    fs::path folder = HostPath(self).parent_path();
    // Tried in this order, and the first regular file wins.
    const fs::path places[] = {folder / ".." / "win32" / "sfx-stub.exe",
                               folder / ".." / "share" / "sfx-build" / "sfx-stub.exe", folder / "sfx-stub.exe"};
    for (const fs::path& place : places) {
        std::error_code error;
        if (fs::is_regular_file(place, error)) return HostPathText(place.lexically_normal());
    }
    // When none exists, the place beside the builder is named, so --version's "missing" note
    // points there.
    return HostPathText(places[2].lexically_normal());
}

namespace {

void UsageMistake(std::ostream& err, const std::string& what) {
    err << "sfx-build: " << what << "\nTry 'sfx-build --help' for more information.\n";
}

// --check names its own file, so any positional argument is a usage mistake. DiskSetProgramFor
// turns a disk set's OUTPUT into the program file to read, and the check's verdict becomes exit
// code 0 or 1.
int RunCheck(const Options& o, std::ostream& out) {
    if (!o.positional.empty()) throw UsageError{"--check takes no other file"};
    std::string path = DiskSetProgramFor(o.check);
    FileSource file(path);
    return CheckSelfExtractor(file, out, path, o.raw) ? 0 : 1;
}

}  // namespace

int RunBuilder(const std::vector<std::string>& args, const std::string& defaultStub, std::ostream& out,
               std::ostream& err, bool errIsTerminal) {
    try {
        Options o = ParseOptions(args);
        // --help wins over every other request, then --version, then --check, then --list; only
        // when none is given does a build run.
        if (o.help) {
            out << HelpText();
            return 0;
        }
        if (o.version) {
            std::string stub = o.stub.empty() ? defaultStub : o.stub;
            std::error_code error;
            out << "sfx-build " << kBuilderVersion << "\nstub: " << stub
                << (StubIsBuiltIn(stub) || fs::is_regular_file(HostPath(stub), error)
                        ? ""
                        : " (missing: build the program first, or give --stub FILE)")
                << "\n";
            return 0;
        }
        // Checked before --check runs, so --raw on its own is a usage mistake (exit 2) rather than
        // being ignored.
        if (o.raw && o.check.empty()) throw UsageError{"--raw goes with --check FILE"};
        if (!o.check.empty()) return RunCheck(o, out);
        if (o.list) return RunList(o, out, err);

        // Plan (every refusal), input, build; the build reads the finished
        // file back the way the program will before it gets its name, so a
        // damaged entry ends the build there.
        Plan plan = MakePlan(o, defaultStub);
        // The stub is loaded before ReadInput, which may zip a whole folder.
        Bytes stub = LoadStub(plan);
        std::unique_ptr<Input> input = ReadInput(o, plan, err, errIsTerminal);
        // Without the question the program stops at the first encrypted entry.
        uint32_t inputFlags = input->commandFlags;
        size_t encrypted = CountEncrypted(input->archive);
        // The question is added to inputFlags only when the options lack it, so the note below is
        // printed for the question the builder added, not for one --ask-password or --password
        // asked for.
        if (encrypted && !(o.flags & SFXF_ASK_PASSWORD)) inputFlags |= SFXF_ASK_PASSWORD;
        BuildRequest request = MakeRequest(o, plan, std::move(stub), inputFlags);
        if (inputFlags & SFXF_ASK_PASSWORD)
            err << "sfx-build: " << CountOf(encrypted, "entry is", "entries are")
                << " encrypted: the program asks for the password (--ask-password)\n";
        // A nonzero span builds a disk set instead of a single program; the plain build below is
        // skipped.
        if (o.span != 0) {
            DiskSetResult set =
                BuildDiskSet(request, input->archive, *input->source, plan.output, o.span, o.segmentsExe);
            DiskSetNames names = NamesForOutput(plan.output);
            out << "sfx-build: wrote a set of " << CountOf(set.disks, "disk", "disks") << " ("
                << CountOf(set.entryCount, "entry", "entries") << "): " << names.DiskFolder(1) << " ... "
                << names.DiskFolder(set.disks) << "; labels in " << names.LabelsPath() << ", how to make the disks in "
                << names.ReadmePath() << "\n";
            return 0;
        }
        BuildResult result = BuildSelfExtractor(request, input->archive, *input->source, plan.output);
        out << "sfx-build: wrote " << plan.output << " (" << CountOf(result.fileSize, "byte", "bytes") << ", "
            << CountOf(result.entryCount, "entry", "entries") << "); it unzips into " << plan.unzipsInto << "\n";
        return 0;
    } catch (const UsageError& u) {
        UsageMistake(err, u.what);
        return 2;
    } catch (const std::exception& e) {
        err << "sfx-build: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace sfxbuild
