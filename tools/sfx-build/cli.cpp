// cli.cpp -- options, defaults and the messages of sfx-build.
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "disk_set.h"
#include "folder_zip.h"
#include "name_codepage.h"
#include "scratch_files.h"
#include "sfx_build.h"
#include "sfx_check.h"
#include "zip_reader.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

// Printed to out for --help, and to err after the message of every usage error; its defaults and
// limits are the ones Parse and RunBuilder enforce.
const char kUsage[] =
    "usage: sfx-build [options] INPUT OUTPUT.exe   (INPUT: a .zip file or a folder)\n"
    "       sfx-build --check FILE.exe\n"
    "options:\n"
    "  --stub FILE        the program to build on (default: ../win32/sfx-stub.exe next to sfx-build)\n"
    "  --folder TEXT      default unzip-to folder (at most 260 characters; \".\" = the program's folder)\n"
    "  --intro TEXT       message shown before the dialog (at most 513 characters)\n"
    "  --title TEXT       caption of the intro message and, with --setup-title, of the dialog (at most 64)\n"
    "  --info TEXT        text shown for -info (at most 511; default: the options used)\n"
    "  --overwrite        the overwrite box starts ticked\n"
    "  --auto             unzip without asking\n"
    "  --ask-password     ask for a password before unzipping\n"
    "  --setup-title      the dialog's caption is the title (or \"Setup\")\n"
    "  --intro-ask        the intro message asks Yes/No\n"
    "  --intro-okcancel   ... with OK and Cancel instead (implies --intro-ask)\n"
    "  --skip-headers     the program's self-test leaves out the PE headers (by default it covers\n"
    "                     all but the checksum and certificate entry, so the file can be signed)\n"
    "  --no-stub-crc      no self-test at all\n"
    "  --password TEXT    folder input: encrypt every file (implies --ask-password);\n"
    "                     the text is visible to other users of this machine while sfx-build runs\n"
    "  --password-file F  the same, the password read from the first line of F\n"
    "  --span BYTES       make a disk set for disks of BYTES each (1457664: a 1.44 MB floppy):\n"
    "                     folders OUTPUT-disk1, -disk2, ... beside OUTPUT, with the labels\n"
    "                     in OUTPUT-labels.txt and how to make the disks in OUTPUT-README.TXT\n"
    "  --segments-exe     with --span: the first segment inside the program, the others named\n"
    "                     like it with .EXE (default: every segment a separate .ZIP file)\n"
    "  --codepage N       the ANSI code page of the Windows the program runs on (default 1252;\n"
    "                     also 874, 932, 936, 949, 950, 1250-1258): names marked UTF-8 in a .zip\n"
    "                     and the names of a folder are written in it\n"
    "  --level N          folder input: compression from 1 (fastest) to 12 (smallest, the default)\n"
    "  --follow-links     folder input: also take symbolic links that lead outside the folder\n"
    "                     (links inside it are always followed)\n"
    "  --names-utf8       .zip input: names that are valid UTF-8 but not marked so are taken as UTF-8\n"
    "  --quiet            no progress display (it shows only when stderr is a terminal)\n"
    "  --icon FILE.ico    the program's icon (any .ico file, PNG-compressed images too)\n"
    "  --version-info KEY=VALUE  version information shown in the file's properties (repeatable);\n"
    "                     KEY: CompanyName, FileDescription, FileVersion, ProductName,\n"
    "                     ProductVersion, LegalCopyright, Comments; a FileVersion or\n"
    "                     ProductVersion starting a.b.c.d also sets the binary version\n"
    "  --check FILE       report what the program will make of a finished self-extractor\n"
    "                     (for a disk set: its OUTPUT, or the program file in OUTPUT-disk1)\n"
    "  --help, --version\n";

// Everything Parse gathers from the command line, before RunBuilder checks how the options fit
// together and with the input.
struct Options {
    std::string stub, check, password;
    // havePassword tells a given empty password from none, so that an empty one is refused later
    // rather than ignored; haveInfo keeps a given --info from being replaced by DefaultInfo.
    bool havePassword = false, haveInfo = false;
    Settings settings;
    // Starts with only this bit set; the switches in Parse add theirs with OR, so repeating a
    // switch changes nothing.
    uint32_t flags = SFXF_CRC_SKIP_SIGNING;  // a finished file can be signed
    bool stubCrc = true;
    // Zero means a single program file and no disk set; Parse never stores zero, since it refuses
    // a --span of 0.
    uint64_t span = 0;
    bool segmentsExe = false;
    unsigned codePage = kDefaultCodePage;
    int level = kBestLevel;
    // haveLevel records that --level was given at all, because level alone cannot show it once it
    // holds the default; RunBuilder uses it to refuse --level with a .zip input.
    bool haveLevel = false, followLinks = false, quiet = false, namesUtf8 = false;
    ResourceRequest resources;
    // INPUT and OUTPUT in the order given: any argument not starting with "--" (so "-" and "-x"
    // too), and every argument after a bare "--".
    std::vector<std::string> positional;
};

// 16 << 20 is 16777216 bytes, the 16 MiB named in the --icon error.
constexpr uintmax_t kMaxIconFile = 16u << 20;

// Thrown by Parse for a bad command line and also for --help and --version, which RunBuilder
// recognises by their text and answers with exit code 0 instead of 2.
struct UsageError {
    std::string what;
};

// Builds the -info text from the options in force, for when --info was not given; e.g. with no
// switches, span, folder, title, intro, default code page or password it yields "Built by
// sfx-build <version>. Options: none".
std::string DefaultInfo(const Options& o) {
    std::string info = std::string("Built by sfx-build ") + kBuilderVersion + ". Options:";
    size_t before = info.size();
    // Flags with an empty option text are skipped; the custom-title bit is left out here because
    // it is written below together with its quoted text.
    for (const FlagName& f : kFlagNames)
        if ((o.flags & f.bit) && *f.option && f.bit != SFXF_CUSTOM_TITLE) info += std::string(" ") + f.option;
    if (!o.stubCrc) info += " --no-stub-crc";
    if (o.span) info += " --span " + std::to_string(o.span) + (o.segmentsExe ? " --segments-exe" : "");
    if (!o.settings.folder.empty()) info += " --folder \"" + o.settings.folder + "\"";
    if (o.flags & SFXF_CUSTOM_TITLE) info += " --title \"" + o.settings.title + "\"";
    // Only the presence of an intro is noted, not its text.
    if (!o.settings.intro.empty()) info += " --intro";
    if (o.codePage != kDefaultCodePage) info += " --codepage " + std::to_string(o.codePage);
    if (o.havePassword) info += " (files encrypted)";
    // Nothing was appended since before was taken, so no option differs from the defaults.
    if (info.size() == before) info += " none";
    // Cut to kMaxInfo bytes, which can end the text inside a quoted folder or title.
    if (info.size() > kMaxInfo) info.resize(kMaxInfo);
    return info;
}

// Reads args left to right into Options; a value is either joined as "--name=value" or taken from
// the next argument, and a flag switch given a value, an unknown option or a missing value throws
// UsageError.
Options Parse(const std::vector<std::string>& args) {
    Options o;
    struct Switch {
        const char* name;
        uint32_t flag;
    };
    static const Switch switches[] = {{"--overwrite", SFXF_OVERWRITE},     {"--auto", SFXF_AUTO},
                                      {"--ask-password", SFXF_ASK_PASSWORD}, {"--setup-title", SFXF_SETUP_TITLE},
                                      {"--intro-ask", SFXF_INTRO_ASK},       {"--intro-okcancel", SFXF_INTRO_OKCANCEL},
                                      {"--skip-headers", SFXF_CRC_SKIP_HEADERS}};
    // Set by a bare "--", after which even arguments starting with "--" are positional.
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (onlyPositional || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            o.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // The split is at the first '=', so "--version-info=CompanyName=A=B" gives the option
        // "--version-info" and the value "CompanyName=A=B".
        size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            inlineValue = true;
        }
        // Advances i past the argument it returns, so that argument is not read again as an
        // option; a following "--auto" is therefore taken as the value, not as a switch.
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        bool matched = false;
        for (const Switch& s : switches) {
            if (arg == s.name) {
                if (inlineValue) throw UsageError{arg + " takes no value"};
                o.flags |= s.flag;
                matched = true;
            }
        }
        if (matched) continue;
        // Thrown so that parsing stops at once and RunBuilder prints the usage or version instead
        // of building.
        if (arg == "--help" || arg == "--version") throw UsageError{arg};
        if (arg == "--segments-exe") {
            if (inlineValue) throw UsageError{arg + " takes no value"};
            o.segmentsExe = true;
        } else if (arg == "--span") {
            std::string text = takeValue();
            char* end = nullptr;
            errno = 0;
            // strtoull would turn "-1" into a huge number, so a leading '-' is mapped to 0 and
            // refused; e.g. "1457664" passes, "1.44M" stops with end at '.', and "4294967296" is
            // over the limit.
            unsigned long long n = text.empty() || text[0] == '-' ? 0 : std::strtoull(text.c_str(), &end, 10);
            // end stays null when strtoull was not called, but n is 0 then anyway.
            if (n == 0 || errno != 0 || !end || *end != 0 || n > 0xFFFFFFFFull)
                throw UsageError{"--span needs a number of bytes from 1 to 4294967295"};
            o.span = n;
        } else if (arg == "--codepage" || arg == "--level") {
            std::string text = takeValue();
            char* end = nullptr;
            errno = 0;
            unsigned long n = text.empty() || text[0] == '-' ? 0 : std::strtoul(text.c_str(), &end, 10);
            // The whole text must be digits; "12x" leaves end at 'x' and is refused.
            bool number = errno == 0 && end && *end == 0 && !text.empty();
            if (arg == "--level") {
                if (!number || n < 1 || n > 12) throw UsageError{"--level needs a number from 1 (fastest) to 12 (smallest)"};
                o.level = int(n);
                o.haveLevel = true;
            } else {
                if (!number || !IsSupportedCodePage(unsigned(n)))
                    throw UsageError{"--codepage needs one of the code pages " + SupportedCodePages()};
                o.codePage = unsigned(n);
            }
        } else if (arg == "--follow-links" || arg == "--quiet") {
            if (inlineValue) throw UsageError{arg + " takes no value"};
            (arg == "--quiet" ? o.quiet : o.followLinks) = true;
        } else if (arg == "--names-utf8") {
            if (inlineValue) throw UsageError{arg + " takes no value"};
            o.namesUtf8 = true;
        } else if (arg == "--no-stub-crc") {
            if (inlineValue) throw UsageError{arg + " takes no value"};
            o.stubCrc = false;
        } else if (arg == "--stub") {
            o.stub = takeValue();
        } else if (arg == "--folder") {
            o.settings.folder = takeValue();
        } else if (arg == "--intro") {
            o.settings.intro = takeValue();
        } else if (arg == "--title") {
            o.settings.title = takeValue();
            o.flags |= SFXF_CUSTOM_TITLE;
        } else if (arg == "--info") {
            o.settings.info = takeValue();
            o.haveInfo = true;
        } else if (arg == "--password") {
            o.password = takeValue();
            o.havePassword = true;
        } else if (arg == "--password-file") {
            // The password is the file's first line without its CR or LF; a file whose first line
            // is empty gives an empty password, which RunBuilder refuses.
            std::string path = takeValue();
            Bytes bytes = ReadWholeFile(path);
            std::string text(bytes.begin(), bytes.end());
            text = text.substr(0, text.find_first_of("\r\n"));
            o.password = text;
            o.havePassword = true;
        } else if (arg == "--icon") {
            std::string path = takeValue();
            std::error_code error;
            // The size is checked before the file is read, so a huge file is refused without
            // loading it; the error_code overloads keep a failed stat from throwing, leaving that
            // path to ReadWholeFile.
            if (fs::is_regular_file(path, error) && fs::file_size(path, error) > kMaxIconFile)
                throw BuildError(path + ": an icon file of more than 16 MiB");
            try {
                o.resources.icon = ParseIconFile(ReadWholeFile(path));
            } catch (const BuildError& e) {
                throw BuildError(path + ": " + e.what());
            }
        } else if (arg == "--version-info") {
            AddVersionSetting(o.resources.version, takeValue());
        } else if (arg == "--check") {
            o.check = takeValue();
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    // The program asks OK/Cancel only when it asks at all.
    if (o.flags & SFXF_INTRO_OKCANCEL) o.flags |= SFXF_INTRO_ASK;
    return o;
}

}  // namespace

// Looks for the stub relative to the running binary through Linux's /proc/self/exe:
// /opt/sfx/bin/sfx-build gives /opt/sfx/win32/sfx-stub.exe; if the link cannot be read, the bare
// name is returned, relative to the working directory.
std::string DefaultStubPath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return "sfx-stub.exe";
    return (self.parent_path() / ".." / "win32" / "sfx-stub.exe").lexically_normal().string();
}

namespace {

// One line on a terminal, rewritten in place at most ten times a second and
// cleared when the zipping ends.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err) : err_(err) {}
    // Overwrites the widest line ever shown with spaces and returns the cursor, so later messages
    // start on a clean line.
    ~ProgressLine() {
        if (shown_) err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    }
    void Show(const ZipProgress& p) {
        auto now = std::chrono::steady_clock::now();
        // The final update, with every file done, is always shown, whatever the time since the
        // last one.
        bool last = p.filesDone == p.filesTotal;
        if (shown_ && !last && now - lastShown_ < std::chrono::milliseconds(100)) return;
        lastShown_ = now;
        char line[160];
        // A total of 0 bytes counts as done; otherwise e.g. 250 of 1000 bytes gives 25.
        int percent = p.bytesTotal ? int(p.bytesDone * 100 / p.bytesTotal) : 100;
        // snprintf cuts the line to 159 characters if the numbers make it longer.
        std::snprintf(line, sizeof line, "sfx-build: zipping: %zu of %zu files, %.1f of %.1f MB (%d%%)", p.filesDone,
                      p.filesTotal, double(p.bytesDone) / 1e6, double(p.bytesTotal) / 1e6, percent);
        std::string text = line;
        // A line shorter than an earlier one is padded with spaces so no characters of the longer
        // one remain; e.g. a 58-character line after a 60-character one gets 2 spaces.
        size_t pad = width_ > text.size() ? width_ - text.size() : 0;
        width_ = std::max(width_, text.size());
        err_ << '\r' << text << std::string(pad, ' ') << std::flush;
        shown_ = true;
    }

private:
    std::ostream& err_;
    bool shown_ = false;
    // Length of the longest line written so far, which both the padding and the clearing use.
    size_t width_ = 0;
    std::chrono::steady_clock::time_point lastShown_;
};

}  // namespace

// Returns the exit code: 0 on success, 2 for a usage error, 1 when the build or check fails; the
// order is parse, then --check alone, then the input and option checks, then zipping a folder,
// reading the archive and writing the output.
int RunBuilder(const std::vector<std::string>& args, const std::string& defaultStub, std::ostream& out, std::ostream& err,
               bool errIsTerminal) {
    Options o;
    try {
        o = Parse(args);
    } catch (const UsageError& u) {
        if (u.what == "--help") {
            out << kUsage;
            return 0;
        }
        if (u.what == "--version") {
            out << "sfx-build " << kBuilderVersion << "\n";
            return 0;
        }
        // Every other usage error goes to err with the usage text and exit code 2.
        err << "sfx-build: " << u.what << "\n" << kUsage;
        return 2;
    } catch (const BuildError& e) {
        err << "sfx-build: " << e.what() << "\n";
        return 1;
    }

    try {
        if (!o.check.empty()) {
            if (!o.positional.empty()) {
                err << "sfx-build: --check takes no other file\n" << kUsage;
                return 2;
            }
            // The path given is first passed through DiskSetProgramFor, and that result is both
            // opened and handed to the check, which follows a disk set from it; exit 0 only when
            // every entry will extract.
            std::string path = DiskSetProgramFor(o.check);
            FileSource file(path);
            return CheckSelfExtractor(file, out, path) ? 0 : 1;
        }
        if (o.segmentsExe && o.span == 0) {
            err << "sfx-build: --segments-exe goes with --span\n" << kUsage;
            return 2;
        }
        if (o.positional.size() != 2) {
            err << "sfx-build: give one INPUT and one OUTPUT.exe\n" << kUsage;
            return 2;
        }
        const std::string& input = o.positional[0];
        const std::string& output = o.positional[1];
        std::error_code error;
        // fs::equivalent fails when a path does not exist, so it is asked only when the output
        // exists; the error_code overloads keep both calls from throwing.
        if (fs::exists(output, error) && fs::equivalent(input, output, error))
            throw BuildError("the output would overwrite the input");
        if (o.span != 0) {
            // Building a set first clears the set's folders of an earlier build.
            DiskSetNames names = NamesForOutput(output);
            // weakly_canonical lets relative or symlinked spellings of the same place compare
            // equal, even when part of the path does not exist.
            fs::path inputAt = fs::weakly_canonical(input, error);
            // Disk folders are tried from 1 upward until the first one missing; for each, the
            // input and every parent up to the root are compared with it, so an input such as
            // /x/out-disk2/data under /x/out-disk2 is refused.
            for (unsigned disk = 1; fs::is_directory(names.DiskFolder(disk), error); ++disk) {
                fs::path folder = fs::weakly_canonical(names.DiskFolder(disk), error);
                for (fs::path p = inputAt; !p.empty() && p != p.parent_path(); p = p.parent_path())
                    if (p == folder) throw BuildError("the input lies in " + names.DiskFolder(disk) + ", which the set replaces");
            }
        }
        bool folderInput = fs::is_directory(input, error);
        if (o.havePassword) {
            if (!folderInput) throw BuildError("--password encrypts a folder as it is zipped; a .zip input is taken as it is");
            if (o.password.empty()) throw BuildError("the password is empty");
            // A password only encrypts if the program asks for it, so --password turns on the
            // question itself.
            o.flags |= SFXF_ASK_PASSWORD;
        }
        if (!folderInput && (o.haveLevel || o.followLinks))
            throw BuildError(std::string(o.haveLevel ? "--level" : "--follow-links") +
                             " goes with a folder INPUT; a .zip input is taken as it is");

        BuildRequest request;
        std::string stubPath = o.stub.empty() ? defaultStub : o.stub;
        if (!fs::is_regular_file(stubPath, error))
            throw BuildError("no stub at " + stubPath + " (build the program first, or give --stub FILE)");
        request.stub = ReadWholeFile(stubPath);
        request.flags = o.flags;
        request.stubCrc = o.stubCrc;
        request.settings = o.settings;
        request.resources = o.resources;
        // For a disk set the program file is named after the set, not after OUTPUT itself.
        request.resources.originalFilename =
            o.span != 0 ? NamesForOutput(output).ProgramName() : fs::path(output).filename().string();
        // Computed now from the flags so far; it is recomputed below if encrypted entries add the
        // password question.
        if (!o.haveInfo) request.settings.info = DefaultInfo(o);

        // A folder is zipped into a scratch file beside the output first, so
        // that it goes through the same checks as any other archive.
        std::string zipPath = input;
        // For a .zip input the scratch file is given an empty path.
        ScratchFile scratch(folderInput ? output + ".zip.partial" : "");
        if (folderInput) {
            FolderZipOptions zipping;
            zipping.password = o.password;
            zipping.level = o.level;
            zipping.codePage = o.codePage;
            zipping.followLinks = o.followLinks;
            // The progress line exists only when stderr is a terminal and --quiet was not given;
            // the callback reaches it through line, which must outlive ZipFolder.
            std::unique_ptr<ProgressLine> line;
            if (errIsTerminal && !o.quiet) {
                line.reset(new ProgressLine(err));
                zipping.progress = [&line](const ZipProgress& p) { line->Show(p); };
            }
            // The files this build writes are kept out of the archive, so an output inside the
            // input folder is not zipped into itself.
            zipping.leaveOut = FilesOfBuild(output, o.span != 0);
            FileSink sink(scratch.path(), output);
            FolderZipResult zipped = ZipFolder(input, zipping, sink);
            // Closed before the scratch file is opened again below for reading.
            sink.Close();
            if (!zipped.leftOut.empty()) {
                // The progress line is cleared first so the message does not mix with it; the
                // second reset below then does nothing.
                line.reset();
                err << "sfx-build: the output lies in the input folder: left out of the archive: " << zipped.leftOut.front();
                for (size_t i = 1; i < zipped.leftOut.size(); ++i) err << ", " << zipped.leftOut[i];
                err << "\n";
            }
            line.reset();
            zipPath = scratch.path();
        }
        FileSource source(zipPath);
        ZipArchive archive = ReadZip(source, o.codePage);
        // A nonzero count only warns; those names stay as raw bytes unless --names-utf8 was given.
        if (size_t unmarked = ConvertUtf8Names(archive, o.codePage, o.namesUtf8))
            err << "sfx-build: " << unmarked << " names are UTF-8 but not marked so; they are kept as code page " << o.codePage
                << " bytes (--names-utf8 takes them as UTF-8)\n";
        RefuseNamesWindowsMerges(archive, o.codePage);
        // Checked after the names are settled, which must succeed first.
        if (archive.entries.empty()) throw BuildError(input + " holds no files or folders: there is nothing to extract");
        // Without the question the program stops at the first encrypted entry.
        if (size_t encrypted = CountEncrypted(archive); encrypted && !(o.flags & SFXF_ASK_PASSWORD)) {
            o.flags |= SFXF_ASK_PASSWORD;
            // request.flags was copied before the archive was read, so it is copied again, and a
            // default info text is rebuilt to show the question.
            request.flags = o.flags;
            if (!o.haveInfo) request.settings.info = DefaultInfo(o);
            err << "sfx-build: " << encrypted << " of the entries are encrypted: the program asks for the password (--ask-password)\n";
        }
        if (o.span != 0) {
            // Writes the disk folders, labels and README named after OUTPUT; the message names the
            // first and last disk folders.
            DiskSetResult set = BuildDiskSet(request, archive, source, output, o.span, o.segmentsExe);
            DiskSetNames names = NamesForOutput(output);
            out << "sfx-build: wrote a set of " << set.disks << " disks (" << set.entryCount << " entries): "
                << names.DiskFolder(1) << " ... " << names.DiskFolder(set.disks) << "; labels in " << names.LabelsPath()
                << ", how to make the disks in " << names.ReadmePath() << "\n";
            return 0;
        }
        BuildResult result = BuildSelfExtractor(request, archive, source, output);
        out << "sfx-build: wrote " << output << " (" << result.fileSize << " bytes, " << result.entryCount << " entries)\n";
        return 0;
    } catch (const BuildError& e) {
        err << "sfx-build: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "sfx-build: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace sfxbuild
