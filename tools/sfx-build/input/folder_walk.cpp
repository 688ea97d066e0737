// folder_walk.cpp -- the input folder walked in name order, with its
// refusals: what a build zips and --list shows.
#include "input/folder_walk.h"

#include <algorithm>
#include <set>

#include "input/zip_reader.h"
#include "pe/pe_image.h"
#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

constexpr size_t kMaxEntries = 0xFFFE;  // 0xFFFF would mean ZIP64

// The walk of the input folder.  Links are resolved to where they finally
// lead; the folders being walked are kept by that real path, so that a link
// back to one of them (which would never end) is caught.
struct Walk {
    // The canonical path, which Inside compares links against.
    fs::path root;  // the input folder's real path
    bool followLinks;
    const std::function<bool(const std::string&, bool)>& exclude;
    NameConverter& names;
    std::vector<FolderItem>& out;
    // Starts as {root}; back() is the real path of the folder whose children are being read.
    std::vector<fs::path> open;          // real paths of the folders being walked, outermost first
    const std::set<fs::path>& leaveOut;  // real paths
    std::vector<std::string>& leftOut;
    std::vector<std::string>& selfExtractors;
};

// Only regular files come here. A file that throws BuildError while being read counts as not a
// self-extractor and goes on to be zipped.
bool IsSelfExtractorFile(const fs::path& path) {
    try {
        FileSource file(HostPathText(path));
        return IsFinishedSelfExtractor(file);
    } catch (const BuildError&) {
        return false;  // one that cannot be read is refused when it is packed, by name
    }
}

// The paths are compared component by component, so "/a/bc" is not inside "/a/b", as a plain
// string prefix would claim.
bool Inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

// Only the last name is converted; the prefix was converted when its folder was met. The
// "--codepage" hint is added only when the problem text mentions a code page.
std::string EntryComponent(Walk& walk, const fs::path& path) {
    std::string converted, problem;
    if (!walk.names.Convert(HostPathText(path.filename()), converted, problem)) {
        std::string hint = problem.find("code page") != std::string::npos ? " (--codepage chooses another)" : "";
        throw BuildError(HostPathText(path) + ": the name " + problem + hint);
    }
    return converted;
}

// Children are sorted by their names on this system, so the same folder always gives the same
// order. Each folder's entry comes before its contents.
void Collect(Walk& walk, const fs::path& folder, const std::string& prefix, const std::string& shownPrefix) {
    std::vector<std::pair<std::string, fs::path>> children;
    std::error_code error;
    // increment(error) stops at the first error. That error is then reported, rather than a
    // partial list being sorted and walked.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        children.emplace_back(HostPathText(it->path().filename()), it->path());
    if (error) throw BuildError("cannot read the folder " + HostPathText(folder) + ": " + error.message());
    std::sort(children.begin(), children.end());
    for (const auto& [fileName, path] : children) {
        std::string shown = shownPrefix + fileName;
        // Left out whatever it is: nothing more of it is read.
        if (walk.exclude && walk.exclude(shown, false) && walk.exclude(shown, true)) continue;
        fs::file_status status = HostSymlinkStatus(path, error);
        if (error) throw BuildError("cannot read " + HostPathText(path) + ": " + error.message());
        // Built from the parent's real path and this entry's own name, not resolved, so a leaveOut
        // path (made with weakly_canonical) matches a file named in the folder itself.
        fs::path real = walk.open.back() / path.filename();
        if (walk.leaveOut.count(real)) {
            walk.leftOut.push_back(HostPathText(path));
            continue;
        }
        // A link is replaced by the canonical path of its target. A target outside root is refused
        // unless followLinks is set, and then the target's status stands in for the link's.
        if (fs::is_symlink(status)) {
            fs::path target = HostReadLink(path, error);
            real = HostCanonical(path, error);
            if (error)
                throw BuildError(HostPathText(path) + " is a symbolic link to " + HostPathText(target) +
                                 ", which leads nowhere (" + error.message() + ")");
            if (!Inside(real, walk.root) && !walk.followLinks)
                throw BuildError(HostPathText(path) + " is a symbolic link to " + HostPathText(real) +
                                 ", outside the input folder (--follow-links takes it as it is)");
            status = HostStatus(real, error);
            if (error) throw BuildError("cannot read " + HostPathText(real) + ": " + error.message());
        }
        if (walk.exclude && walk.exclude(shown, fs::is_directory(status))) continue;
        std::string name = prefix + EntryComponent(walk, path);
        if (fs::is_directory(status)) {
            // A link to any folder still open would recurse forever, so it is refused even when it
            // lies inside root.
            if (std::find(walk.open.begin(), walk.open.end(), real) != walk.open.end())
                throw BuildError(HostPathText(path) + " is a symbolic link to " + HostPathText(real) +
                                 ", a folder that holds the link: it would never end");
            walk.out.push_back({name + "/", shown, true, 0, path});
            walk.open.push_back(real);
            // Recursion goes through path (the link itself, if it is one), so names below it stay
            // relative to where it sits in the folder.
            Collect(walk, path, name + "/", shown + "/");
            walk.open.pop_back();
        } else if (fs::is_regular_file(status)) {
            if (IsSelfExtractorFile(path)) {
                walk.selfExtractors.push_back(HostPathText(path));
                continue;
            }
            // When the size cannot be read, 0 is recorded and the walk goes on.
            uint64_t size = fs::file_size(path, error);
            walk.out.push_back({name, shown, false, error ? 0 : size, path});
        } else {
            // A device or a pipe never ends: neither is zipped.
            throw BuildError(HostPathText(path) + " is not a plain file, folder or link");
        }
        // This is checked after each item is added, so the walk throws when the 65535th item is
        // taken.
        if (walk.out.size() > kMaxEntries) throw BuildError("the folder holds more than 65534 files and folders");
    }
}

}  // namespace

std::vector<FolderItem> WalkFolder(const std::string& folder, const FolderWalkOptions& options,
                                   std::vector<std::string>& leftOut, std::vector<std::string>& selfExtractors) {
    std::error_code error;
    // The folder is canonicalised for root, while Collect is given the path as the user wrote it.
    if (!fs::is_directory(HostPath(folder), error)) throw BuildError(folder + " is not a folder");
    fs::path root = HostCanonical(HostPath(folder), error);
    if (error) throw BuildError("cannot read the folder " + folder + ": " + error.message());
    NameConverter names(options.codePage);
    std::vector<FolderItem> pending;
    std::set<fs::path> leaveOut;
    // weakly_canonical also accepts paths that do not exist yet, such as an output not yet
    // written.
    for (const std::string& path : options.leaveOut) leaveOut.insert(fs::weakly_canonical(HostPath(path), error));
    Walk walk{root, options.followLinks, options.exclude, names, pending, {root}, leaveOut, leftOut, selfExtractors};
    Collect(walk, HostPath(folder), "", "");
    // Full names are judged only after the whole walk, so any walk error is raised first.
    for (const FolderItem& p : pending) {
        std::string problem = CheckEntryName(p.name, options.codePage);
        if (!problem.empty()) throw BuildError(QuoteEntry(p.name) + ": " + problem);
    }
    return pending;
}

std::vector<FolderItem> ListFolder(const std::string& folder, const FolderWalkOptions& options,
                                   std::vector<std::string>* selfExtractors) {
    std::vector<std::string> leftOut, found;
    // leftOut is thrown away; only the self-extractors are passed back, and only when asked for.
    std::vector<FolderItem> items = WalkFolder(folder, options, leftOut, found);
    if (selfExtractors) *selfExtractors = found;
    return items;
}

}  // namespace sfxbuild
