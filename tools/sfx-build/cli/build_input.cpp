// build_input.cpp -- a build's input read and checked, and --list.
#include "cli/build_input.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "archive/disk_set_names.h"
#include "archive/folder_zip.h"
#include "archive/zip_writer.h"
#include "cli/report.h"
#include "common/entry_data.h"
#include "input/exclude_pattern.h"
#include "input/name_codepage.h"
#include "input/zip_reader.h"
#include "output/sfx_build.h"
#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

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

// A .zip as a build takes it: read and judged entry by entry, --exclude
// applied.  otherMethods: entries of other methods are taken to be converted
// (a .zip given as INPUT, not the folder a build zipped).
ZipArchive ReadZipInput(const Options& o, ByteSource& source, bool otherMethods) {
    ZipArchive archive = ReadZip(source, o.codePage, otherMethods && CanConvertMethods());
    if (otherMethods) LeaveOut(o, archive);
    return archive;
}

std::string NothingToExtract(const std::string& input) {
    return input + " holds no files or folders: there is nothing to extract";
}

// The names as the program will read them, in its code page, and the
// refusals of names Windows would merge and of an archive with nothing in it.
void SettleNames(const Options& o, ZipArchive& archive, const std::string& input, std::ostream* err) {
    if (size_t unmarked = ConvertUtf8Names(archive, o.codePage, o.namesUtf8); unmarked && err)
        *err << "sfx-build: " << CountOf(unmarked, "name is", "names are")
             << " UTF-8 but not marked so; they are kept as code page " << o.codePage
             << " bytes (--names-utf8 takes them as UTF-8)\n";
    RefuseNamesWindowsMerges(archive, o.codePage);
    if (archive.entries.empty()) throw BuildError(NothingToExtract(input));
}

}  // namespace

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
    input->archive = ReadZipInput(o, *input->source, !plan.folderInput);
    Conversion converted = ConvertToDeflate(input->archive, *input->source, kBestLevel);
    if (converted.entries) {
        err << "sfx-build: converted " << CountOf(converted.entries, "entry", "entries") << " compressed with ";
        for (size_t i = 0; i < converted.methods.size(); ++i)
            err << (i == 0 ? "" : i + 1 == converted.methods.size() ? " and " : ", ") << converted.methods[i];
        err << " to Deflate, which the program unpacks\n";
    }
    SettleNames(o, input->archive, plan.input, &err);
    // A mistyped program is found here, not on the customer's machine.  The
    // names are in the code page by now, so the command is taken in it too.
    if (o.flags & SFXF_RUN_COMMAND) {
        std::vector<std::string> names;
        for (const ZipEntry& e : input->archive.entries) names.push_back(e.name);
        input->commandFlags = CheckRunCommand(plan.texts.command, names, o.settings.command);
    }
    return input;
}

// --list: what a build of INPUT would pack, and nothing written.
int RunList(const Options& o, std::ostream& out, std::ostream& err) {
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
        FolderWalkOptions listing;
        listing.codePage = o.codePage;
        listing.followLinks = o.followLinks;
        listing.exclude = Exclusions(o);
        std::vector<std::string> selfExtractors;
        std::vector<FolderItem> items = ListFolder(input, listing, &selfExtractors);
        if (items.empty()) throw BuildError(NothingToExtract(input));
        for (const FolderItem& item : items) line(item.path + (item.folder ? "/" : ""), item.folder, item.size, "");
        if (!selfExtractors.empty()) out << SelfExtractorsLeftOut(selfExtractors);
    } else {
        if (o.haveLevel || o.followLinks || o.havePassword)
            throw UsageError{
                "--level, --follow-links and --password go with a folder INPUT; a .zip input is taken as it is"};
        FileSource source(input);
        ZipArchive archive = ReadZipInput(o, source, true);
        ZipArchive converted = archive;  // the names are listed as the archive has them
        SettleNames(o, converted, input, &err);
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

}  // namespace sfxbuild
