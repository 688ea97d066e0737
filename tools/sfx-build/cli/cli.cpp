// cli.cpp -- options, defaults and the messages of sfx-build.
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

#include "cli/builder_options.h"
#include "archive/disk_set.h"
#include "input/entry_convert.h"
#include "archive/entry_data.h"
#include "input/exclude_pattern.h"
#include "cli/folder_setting.h"
#include "archive/folder_zip.h"
#include "format/run_command_rule.h"
#include "system/host_os.h"
#include "input/name_codepage.h"
#include "system/scratch_files.h"
#include "pe/sfx_build.h"
#include "check/sfx_check.h"
#include "input/zip_reader.h"
#include "archive/zip_writer.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

// The stub linked into the builder, when it is the one asked for.
bool StubIsBuiltIn(const std::string& stub) {
    size_t size = 0;
    return stub == kBuiltInStub && HostBuiltInStub(size) != nullptr;
}

}  // namespace

std::string DefaultStubPath() {
    size_t size = 0;
    if (HostBuiltInStub(size)) return kBuiltInStub;
    std::string self = HostExecutablePath();
    if (self.empty()) return "sfx-stub.exe";
    // The build tree, an installed package, a copy with the stub beside it.
    fs::path folder = HostPath(self).parent_path();
    const fs::path places[] = {folder / ".." / "win32" / "sfx-stub.exe",
                               folder / ".." / "share" / "sfx-build" / "sfx-stub.exe", folder / "sfx-stub.exe"};
    for (const fs::path& place : places) {
        std::error_code error;
        if (fs::is_regular_file(place, error)) return HostPathText(place.lexically_normal());
    }
    return HostPathText(places[2].lexically_normal());
}

namespace {

// One line on a terminal, rewritten in place at most ten times a second and
// cleared when the zipping ends.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err) : err_(err) {}
    ~ProgressLine() {
        if (shown_) err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    }
    void Show(const ZipProgress& p) {
        auto now = std::chrono::steady_clock::now();
        bool last = p.filesDone == p.filesTotal;
        if (shown_ && !last && now - lastShown_ < std::chrono::milliseconds(100)) return;
        lastShown_ = now;
        char line[160];
        int percent = p.bytesTotal ? int(p.bytesDone * 100 / p.bytesTotal) : 100;
        std::snprintf(line, sizeof line, "sfx-build: zipping: %zu of %zu files, %.1f of %.1f MB (%d%%)", p.filesDone,
                      p.filesTotal, double(p.bytesDone) / 1e6, double(p.bytesTotal) / 1e6, percent);
        std::string text = line;
        size_t pad = width_ > text.size() ? width_ - text.size() : 0;
        width_ = std::max(width_, text.size());
        err_ << '\r' << text << std::string(pad, ' ') << std::flush;
        shown_ = true;
    }

private:
    std::ostream& err_;
    bool shown_ = false;
    size_t width_ = 0;
    std::chrono::steady_clock::time_point lastShown_;
};

}  // namespace

namespace {

void UsageMistake(std::ostream& err, const std::string& what) {
    err << "sfx-build: " << what << "\nTry 'sfx-build --help' for more information.\n";
}

// A refusal of what was typed (a value, a text too long for the program):
// a mistake on the command line, whatever part of the builder found it.
template <typename Judge>
void AsTyped(Judge judge) {
    try {
        judge();
    } catch (const BuildError& e) {
        throw UsageError{e.what()};
    }
}

// A text typed here (UTF-8) as the program will read it: in its code page.
// The refusal names the character, except in a secret.
std::string InCodePage(NameConverter& converter, const std::string& text, const std::string& what,
                       bool secret = false) {
    std::string converted, problem;
    if (!converter.Convert(text, converted, problem)) {
        bool codePage = problem.find("code page") != std::string::npos;
        if (secret && codePage)
            problem = "holds a character that code page " + std::to_string(converter.codePage()) + " cannot hold";
        throw BuildError(what + " " + problem + (codePage ? " (--codepage chooses another)" : ""));
    }
    return converted;
}

// A name for messages: bytes that are not printable ASCII as \xNN.
std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The build the command line asks for, judged before anything is read or
// written: every refusal of a combination of options or of a typed value
// comes from here, as a mistake on the command line (exit code 2).  What
// is found in the input, the stub or a file an option names ends with 1.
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

void PlanTexts(const Options& o, Plan& plan);

Plan MakePlan(const Options& o, const std::string& defaultStub) {
    if (o.segmentsExe && o.span == 0) throw UsageError{"--segments-exe goes with --span"};
    if ((o.flags & (SFXF_RUN_WAIT | SFXF_RUN_TEMP)) && !(o.flags & SFXF_RUN_COMMAND))
        throw UsageError{std::string(o.flags & SFXF_RUN_TEMP ? "--temp" : "--wait") + " goes with --run COMMAND"};
    if ((o.flags & SFXF_RUN_HIDDEN) && !(o.flags & SFXF_RUN_COMMAND))
        throw UsageError{"--run-hidden goes with --run COMMAND"};
    // The temporary mode makes a folder of its own and never reads --folder.
    if ((o.flags & SFXF_RUN_TEMP) &&
        std::any_of(o.given.begin(), o.given.end(), [](const auto& g) { return g.first == "--folder"; }))
        throw UsageError{"--temp unzips into a fresh folder of its own; leave out --folder"};
    if (o.positional.size() != 2) throw UsageError{"give one INPUT and one OUTPUT.exe"};
    Plan plan;
    plan.input = o.positional[0];
    plan.output = o.positional[1];
    std::error_code error;
    plan.folderInput = fs::is_directory(HostPath(plan.input), error);
    if (fs::exists(HostPath(plan.output), error) && fs::equivalent(HostPath(plan.input), HostPath(plan.output), error))
        throw UsageError{"the output would overwrite the input"};
    if (o.span != 0 && (!o.stubCrc || (o.flags & SFXF_CRC_SKIP_HEADERS)))
        throw UsageError{std::string(o.stubCrc ? "--skip-headers" : "--no-stub-crc") +
                         " does not go with --span: a disk set keeps its whole self-test (a disk set cannot be "
                         "signed, and its self-test is what refuses a signed one)"};
    if (o.span != 0) {
        // Building a set first clears the set's folders of an earlier build.
        DiskSetNames names = NamesForOutput(plan.output);
        fs::path inputAt = fs::weakly_canonical(HostPath(plan.input), error);
        for (unsigned disk = 1; fs::is_directory(HostPath(names.DiskFolder(disk)), error); ++disk) {
            fs::path folder = fs::weakly_canonical(HostPath(names.DiskFolder(disk)), error);
            for (fs::path p = inputAt; !p.empty() && p != p.parent_path(); p = p.parent_path())
                if (p == folder)
                    throw UsageError{"the input lies in " + names.DiskFolder(disk) + ", which the set replaces"};
        }
    }
    if (o.havePassword) {
        if (!plan.folderInput)
            throw UsageError{"--password encrypts a folder as it is zipped; a .zip input is taken as it is"};
        if (o.password.empty()) throw UsageError{"the password is empty"};
    }
    if (!plan.folderInput && (o.haveLevel || o.followLinks))
        throw UsageError{std::string(o.haveLevel ? "--level" : "--follow-links") +
                         " goes with a folder INPUT; a .zip input is taken as it is"};
    AsTyped([&] { ExcludeList patterns(o.exclude); });
    plan.programName =
        o.span != 0 ? NamesForOutput(plan.output).ProgramName() : HostPathText(HostPath(plan.output).filename());
    if (!IsUtf8(plan.programName))
        throw UsageError{"the output's name \"" + Escaped(plan.programName) +
                         "\" is not UTF-8 text; the file's Properties show it as its original name: rename it"};
    AsTyped([&] { PlanTexts(o, plan); });
    plan.stubPath = o.stub.empty() ? defaultStub : o.stub;
    if (!StubIsBuiltIn(plan.stubPath) && !fs::is_regular_file(HostPath(plan.stubPath), error))
        throw BuildError("no stub at " + plan.stubPath + " (build the program first, or give --stub FILE)");
    return plan;
}

// The typed texts in the program's code page, each within what the program
// keeps.
void PlanTexts(const Options& o, Plan& plan) {
    NameConverter converter(o.codePage);
    plan.texts.folder = InCodePage(converter, o.settings.folder, "--folder");
    plan.texts.intro = InCodePage(converter, o.settings.intro, "--intro");
    plan.texts.title = InCodePage(converter, o.settings.title, "--title");
    plan.texts.about = InCodePage(converter, o.settings.about, "--about");
    plan.texts.command = InCodePage(converter, o.settings.command, "--run");
    // Counted as the program keeps it: in the code page, not in UTF-8.
    if (plan.texts.command.size() > kMaxCommand)
        throw BuildError("the command (--run) is " + std::to_string(plan.texts.command.size()) +
                         " characters long; the program keeps at most " + std::to_string(kMaxCommand));
    RunCommandParts parts;
    if ((o.flags & SFXF_RUN_COMMAND) &&
        (plan.texts.command.find('\0') != std::string::npos || !RunCommandSplit(plan.texts.command.c_str(), &parts)))
        throw BuildError("the command (--run) names no program");
    if (o.haveInfo) {
        plan.texts.info = InCodePage(converter, o.settings.info, "--info");
    } else {
        Options effective = o;
        effective.flags |= o.havePassword ? SFXF_ASK_PASSWORD : 0;
        plan.texts.info = InCodePage(converter, DefaultInfo(effective), "the info text");
    }
    bool expands = false;
    plan.unzipsInto = JudgeFolderSetting(plan.texts.folder, o.codePage, o.settings.folder, o.flags, &expands);
    if (expands) plan.flags |= SFXF_FOLDER_EXPAND;
    if (o.havePassword) plan.password = InCodePage(converter, o.password, "the password", true);
    if (plan.password.size() > kMaxPassword)
        throw BuildError("the password is " + std::to_string(plan.password.size()) +
                         " characters long; the program's prompt takes at most " + std::to_string(kMaxPassword) +
                         ", so it could never be typed in full");
    MakeSettingsBlock(plan.texts);  // every text within its limit, and all of them together
}

// The request for the program part, as planned.
BuildRequest MakeRequest(const Options& o, const Plan& plan) {
    BuildRequest request;
    size_t builtInSize = 0;
    const uint8_t* builtIn = StubIsBuiltIn(plan.stubPath) ? HostBuiltInStub(builtInSize) : nullptr;
    request.stub = builtIn ? Bytes(builtIn, builtIn + builtInSize) : ReadWholeFile(plan.stubPath);
    request.flags = o.flags | plan.flags | (o.havePassword ? SFXF_ASK_PASSWORD : 0);
    request.stubCrc = o.stubCrc;
    request.codePage = o.codePage;
    request.settings = plan.texts;
    request.resources = o.resources;
    request.resources.originalFilename = plan.programName;
    return request;
}

// The self-extractors a folder held, left out so that an earlier output is
// never packed into the next: named as the folder has them.
std::string SelfExtractorsLeftOut(const std::vector<std::string>& paths) {
    std::string line = "sfx-build: left out " +
                       std::string(paths.size() == 1 ? "a self-extractor" : "self-extractors") +
                       " made by sfx-build (an earlier output?): ";
    for (size_t i = 0; i < paths.size(); ++i) line += (i ? ", " : "") + paths[i];
    return line + " (to pack " + (paths.size() == 1 ? "it" : "them") + ", zip the folder and give the .zip)\n";
}

std::function<bool(const std::string&, bool)> Exclusions(const Options& o) {
    if (o.exclude.empty()) return nullptr;
    auto list = std::make_shared<ExcludeList>(o.exclude);
    return [list](const std::string& path, bool folder) { return list->Excludes(path, folder); };
}

// --exclude on a .zip: the entries that match, and those in a folder that
// matches, are dropped; the others are copied as they are.
void LeaveOut(const Options& o, ZipArchive& archive) {
    if (o.exclude.empty()) return;
    ExcludeList list(o.exclude);
    std::vector<ZipEntry> kept;
    archive.totalSize = 0;
    for (ZipEntry& e : archive.entries) {
        if (list.ExcludesEntry(e.name, EntryNameCodePage(e, o.codePage))) continue;
        archive.totalSize += e.central.uncompressedSize;
        kept.push_back(std::move(e));
    }
    archive.entries = std::move(kept);
}

// --list: what a build of INPUT would pack, and nothing written.
int RunList(const Options& o, std::ostream& out) {
    if (o.positional.size() != 1) throw UsageError{"--list takes INPUT alone"};
    const std::string& input = o.positional[0];
    std::error_code error;
    size_t files = 0, folders = 0;
    uint64_t bytes = 0;
    auto line = [&](const std::string& name, bool folder, uint64_t size, const char* note) {
        char sizeText[24];
        std::snprintf(sizeText, sizeof sizeText, "%12llu", static_cast<unsigned long long>(size));
        out << (folder ? std::string(12, ' ') : std::string(sizeText)) << "  " << (IsUtf8(name) ? name : Escaped(name))
            << note << "\n";
        (folder ? folders : files) += 1;
        bytes += size;
    };
    if (fs::is_directory(HostPath(input), error)) {
        FolderZipOptions listing;
        listing.codePage = o.codePage;
        listing.followLinks = o.followLinks;
        listing.exclude = Exclusions(o);
        std::vector<std::string> selfExtractors;
        for (const FolderItem& item : ListFolder(input, listing, &selfExtractors))
            line(item.path + (item.folder ? "/" : ""), item.folder, item.size, "");
        if (!selfExtractors.empty()) out << SelfExtractorsLeftOut(selfExtractors);
    } else {
        if (o.haveLevel || o.followLinks || o.havePassword)
            throw UsageError{
                "--level, --follow-links and --password go with a folder INPUT; a .zip input is taken as it is"};
        FileSource source(input);
        ZipArchive archive = ReadZip(source, o.codePage, CanConvertMethods());
        LeaveOut(o, archive);
        ZipArchive converted = archive;
        ConvertUtf8Names(converted, o.codePage, o.namesUtf8);  // refused here as in a build
        RefuseNamesWindowsMerges(converted, o.codePage);
        for (const ZipEntry& e : archive.entries) {
            std::string note = (e.central.flags & ZIP_FLAG_ENCRYPTED) ? "  (encrypted)" : "";
            if (!MethodSupported(e.central.method))
                note = "  (" + MethodText(e.central.method) + ": converted to Deflate)";
            line(e.name, IsDirectoryEntry(e, o.codePage), e.central.uncompressedSize, note.c_str());
        }
    }
    out << "sfx-build: " << CountOf(files, "file", "files") << " (" << CountOf(bytes, "byte", "bytes") << ") and "
        << CountOf(folders, "folder", "folders") << " would be packed; nothing was written\n";
    return 0;
}

// The archive to pack, read and checked the way the program will read it.
// A folder is zipped into a scratch file beside the output first, so that
// it goes through the same checks as any other archive.
struct Input {
    explicit Input(const std::string& scratchPath) : scratch(scratchPath) {}
    ScratchFile scratch;  // removed after the source that reads it is closed
    std::unique_ptr<FileSource> file;
    std::unique_ptr<ConvertedSource> source;  // the file, with the data of converted entries after it
    ZipArchive archive;
    uint32_t commandFlags = 0;  // SFXF_RUN_SYSTEM when the command's program is a system one
};

std::unique_ptr<Input> ReadInput(const Options& o, const Plan& plan, std::ostream& err, bool errIsTerminal) {
    std::unique_ptr<Input> input(new Input(plan.folderInput ? plan.output + ".zip.partial" : ""));
    std::string zipPath = plan.input;
    if (plan.folderInput) {
        FolderZipOptions zipping;
        zipping.password = plan.password;
        zipping.level = o.level;
        zipping.jobs = o.jobs;
        zipping.codePage = o.codePage;
        zipping.followLinks = o.followLinks;
        zipping.exclude = Exclusions(o);
        std::unique_ptr<ProgressLine> line;
        if (errIsTerminal && !o.quiet) {
            line.reset(new ProgressLine(err));
            zipping.progress = [&line](const ZipProgress& p) { line->Show(p); };
        }
        zipping.leaveOut = FilesOfBuild(plan.output, o.span != 0);
        FileSink sink(input->scratch.path(), plan.output);
        FolderZipResult zipped = ZipFolder(plan.input, zipping, sink);
        sink.Close();
        line.reset();
        // The scratch files of this build are left out without a word; the
        // files the person knows (an earlier output, a set's folders) by name.
        std::vector<std::string> named;
        const std::string outputName = HostPathText(HostPath(plan.output).filename());
        for (const std::string& path : zipped.leftOut) {
            std::string name = HostPathText(HostPath(path).filename());
            if (name != outputName + ".partial" && name != outputName + ".zip.partial") named.push_back(path);
        }
        if (!named.empty()) {
            err << "sfx-build: the output lies in the input folder: left out of the archive: " << named.front();
            for (size_t i = 1; i < named.size(); ++i) err << ", " << named[i];
            err << "\n";
        }
        if (!zipped.selfExtractors.empty()) err << SelfExtractorsLeftOut(zipped.selfExtractors);
        zipPath = input->scratch.path();
    }
    input->file.reset(new FileSource(zipPath));
    input->source.reset(new ConvertedSource(*input->file));
    input->archive = ReadZip(*input->source, o.codePage, !plan.folderInput && CanConvertMethods());
    if (!plan.folderInput) LeaveOut(o, input->archive);
    Conversion converted = ConvertToDeflate(input->archive, *input->source, kBestLevel);
    if (converted.entries) {
        err << "sfx-build: converted " << CountOf(converted.entries, "entry", "entries") << " compressed with ";
        for (size_t i = 0; i < converted.methods.size(); ++i)
            err << (i == 0 ? "" : i + 1 == converted.methods.size() ? " and " : ", ") << converted.methods[i];
        err << " to Deflate, which the program unpacks\n";
    }
    if (size_t unmarked = ConvertUtf8Names(input->archive, o.codePage, o.namesUtf8))
        err << "sfx-build: " << CountOf(unmarked, "name is", "names are")
            << " UTF-8 but not marked so; they are kept as code page " << o.codePage
            << " bytes (--names-utf8 takes them as UTF-8)\n";
    RefuseNamesWindowsMerges(input->archive, o.codePage);
    if (input->archive.entries.empty())
        throw BuildError(plan.input + " holds no files or folders: there is nothing to extract");
    // A mistyped program is found here, not on the customer's machine.  The
    // names are in the code page by now, so the command is taken in it too.
    if (o.flags & SFXF_RUN_COMMAND) {
        std::vector<std::string> names;
        for (const ZipEntry& e : input->archive.entries) names.push_back(e.name);
        input->commandFlags = CheckRunCommand(plan.texts.command, names, o.settings.command);
    }
    return input;
}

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
        if (o.raw && o.check.empty()) throw UsageError{"--raw goes with --check FILE"};
        if (!o.check.empty()) return RunCheck(o, out);
        if (o.list) return RunList(o, out);

        // Plan (every refusal), input, build; the build reads the finished
        // file back the way the program will before it gets its name, so a
        // damaged entry ends the build there.
        Plan plan = MakePlan(o, defaultStub);
        BuildRequest request = MakeRequest(o, plan);
        std::unique_ptr<Input> input = ReadInput(o, plan, err, errIsTerminal);
        request.flags |= input->commandFlags;
        // Without the question the program stops at the first encrypted entry.
        if (size_t encrypted = CountEncrypted(input->archive); encrypted && !(request.flags & SFXF_ASK_PASSWORD)) {
            request.flags |= SFXF_ASK_PASSWORD;
            if (!o.haveInfo) {
                Options effective = o;
                effective.flags = request.flags;
                NameConverter converter(o.codePage);
                request.settings.info = InCodePage(converter, DefaultInfo(effective), "the info text");
            }
            err << "sfx-build: " << CountOf(encrypted, "entry is", "entries are")
                << " encrypted: the program asks for the password (--ask-password)\n";
        }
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
