// exclude_pattern.cpp -- matching --exclude patterns.
#include "input/exclude_pattern.h"

#include <algorithm>

#include "common/byte_io.h"
#include "format/entry_name_rule.h"

namespace sfxbuild {

namespace {

// The set at glob[g] ('[' already seen at g - 1) against c; g moves past ']'.
bool MatchSet(const std::string& glob, size_t& g, char c) {
    // A '!' or '^' right after '[' negates the set.
    bool negate = g < glob.size() && (glob[g] == '!' || glob[g] == '^');
    if (negate) ++g;
    bool found = false;
    // The first character of the set counts as a member even if it is ']', so "[]a]" holds ']' and
    // 'a'.
    for (bool first = true; g < glob.size() && (first || glob[g] != ']'); first = false) {
        char low = glob[g++];
        char high = low;
        // A '-' forms a range only when it is not followed by ']'. So "[a-]" holds 'a' and '-',
        // while "[a-c]" holds 'a' to 'c'.
        if (g + 1 < glob.size() && glob[g] == '-' && glob[g + 1] != ']') {
            high = glob[g + 1];
            g += 2;
        }
        if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(high))
            found = true;
    }
    ++g;  // the ']'
    // '/' is never matched by a set, not even a negated one.
    return found != negate && c != '/';
}

bool Match(const std::string& glob, size_t g, const std::string& text, size_t t) {
    while (g < glob.size()) {
        char p = glob[g];
        // A run of '*' is treated as a single star. It then tries every end point from t up to the
        // next '/' or the end of the text. For example, "*.o" against "a.o" fails at end 0 and
        // matches at end 1.
        if (p == '*') {
            while (g < glob.size() && glob[g] == '*') ++g;
            for (size_t end = t;; ++end) {
                if (Match(glob, g, text, end)) return true;
                if (end == text.size() || text[end] == '/') return false;
            }
        }
        // Every glob character other than '*' needs one more character of text.
        if (t == text.size()) return false;
        if (p == '?') {
            if (text[t] == '/') return false;
            ++g;
        } else if (p == '[') {
            ++g;
            if (!MatchSet(glob, g, text[t])) return false;
        } else {
            // A lone '\' at the end of the glob matches a '\' in the text.
            if (p == '\\' && g + 1 < glob.size()) p = glob[++g];  // \* is a plain *
            if (p != text[t]) return false;
            ++g;
        }
        ++t;
    }
    // A match needs the whole text to be used up, not just the whole glob.
    return t == text.size();
}

}  // namespace

bool GlobMatch(const std::string& glob, const std::string& text) { return Match(glob, 0, text, 0); }

ExcludeList::ExcludeList(const std::vector<std::string>& patterns) {
    for (std::string p : patterns) {
        Pattern pattern;
        pattern.foldersOnly = !p.empty() && p.back() == '/';
        while (!p.empty() && p.back() == '/') p.pop_back();
        pattern.anchored = p.find('/') != std::string::npos;  // "/*.log": the top only
        size_t lead = p.find_first_not_of('/');
        p = lead == std::string::npos ? "" : p.substr(lead);
        if (p.empty()) throw BuildError("--exclude needs a pattern with a name in it");
        // The search for ']' starts two places after '[' because the set's first character may
        // itself be ']', as MatchSet reads it. So "[]]" passes and "[]" is refused.
        for (size_t at = p.find('['); at != std::string::npos; at = p.find('[', at + 1))
            if (p.find(']', at + 2) == std::string::npos)
                throw BuildError("--exclude \"" + p + "\": a '[' without its ']'");
        pattern.glob = p;
        patterns_.push_back(pattern);
    }
}

bool ExcludeList::Excludes(const std::string& path, bool folder) const {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const Pattern& p : patterns_) {
        if (p.foldersOnly && !folder) continue;
        if (GlobMatch(p.glob, p.anchored ? path : name)) return true;
    }
    return false;
}

bool ExcludeList::ExcludesEntry(const std::string& name, uint32_t codePage) const {
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(name.data());
    const uint8_t* end = begin + name.size();
    EntryNameLeadByteTest isLeadByte = CodePageLeadByteTest(codePage);
    // Whether the entry is a folder depends on its trailing separator, searched for by characters
    // so that a double-byte character's second byte is not mistaken for one.
    bool folder = EndsInSeparator(begin, uint32_t(std::min<size_t>(name.size(), UINT32_MAX)), isLeadByte);
    // '/' for each separator; the second byte of a double-byte character
    // may be '\' and stays as it is.
    std::string path = name;
    for (const uint8_t* at = FindSeparator(begin, end, isLeadByte); at != end;
         at = FindSeparator(at + 1, end, isLeadByte))
        path[size_t(at - begin)] = '/';
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Every leading part is tested as a folder. For "docs/sub/a.txt", "docs" and "docs/sub" are
    // tested, then the whole name with its own kind.
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
        if (Excludes(path.substr(0, at), true)) return true;
    return Excludes(path, folder);
}

}  // namespace sfxbuild
