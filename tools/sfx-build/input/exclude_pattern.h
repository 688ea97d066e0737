// exclude_pattern.h -- the --exclude patterns: which files and folders of the
// input are left out.
//
// A pattern is matched against names with '/' between folders: '*' is any
// run of characters within one name, '?' one character, [abc], [a-z] and
// [!a-z] one of a set.  A pattern without '/' matches a name at any depth
// ("*~", ".git"), one with '/' the path from the top ("build/*.o"); a
// trailing '/' makes it match folders only (".git/").  What is inside a
// folder that is left out is left out with it.
#ifndef SFX_BUILD_EXCLUDE_PATTERN_H
#define SFX_BUILD_EXCLUDE_PATTERN_H

#include <cstdint>
#include <string>
#include <vector>

namespace sfxbuild {

class ExcludeList {
public:
    ExcludeList() = default;
    explicit ExcludeList(const std::vector<std::string>& patterns);  // BuildError for an empty or unclosed pattern
    bool empty() const { return patterns_.empty(); }
    // path: relative, '/' between names, no trailing '/'.
    bool Excludes(const std::string& path, bool folder) const;
    // The same for an archive entry's name ("docs/", "docs/a.txt"): also
    // true when a folder on its way is excluded.  The name's separators and
    // whether it is a folder are found by characters, in the code page the
    // name is read in (EntryNameCodePage).
    bool ExcludesEntry(const std::string& name, uint32_t codePage = 1252) const;

private:
    struct Pattern {
        std::string glob;
        bool anchored, foldersOnly;
    };
    std::vector<Pattern> patterns_;
};

// One glob against one text ('*' and '?' never match '/').
bool GlobMatch(const std::string& glob, const std::string& text);

}  // namespace sfxbuild

#endif
