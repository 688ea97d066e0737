// folder_setting.cpp -- judging the --folder text.
#include "folder_setting.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "byte_io.h"
#include "format/entry_name_rule.h"

namespace sfxbuild {

namespace {

// Takes a copy, cuts it at the first '.', drops trailing spaces and uppercases it before
// comparing. "nul .txt" becomes "NUL" and matches. COM and LPT match only with a digit from 1 to
// 9, so "COM0" and "COM10" do not.
bool IsDevice(std::string component) {
    // Windows takes "NUL.txt" and "nul " for the device as well.
    component = component.substr(0, component.find('.'));
    while (!component.empty() && component.back() == ' ') component.pop_back();
    for (char& c : component) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (component == device) return true;
    return component.size() == 4 && (component.compare(0, 3, "COM") == 0 || component.compare(0, 3, "LPT") == 0) &&
           component[3] >= '1' && component[3] <= '9';
}

// "%NAME%" at at: the form of an environment variable Windows expands.
size_t VariableLength(const std::string& s, size_t at) {
    // at must lie inside s. The result is the length including both '%' signs, or 0. "%TEMP%x" at
    // 0 gives 6, while "%%" and an unclosed "%TEMP" give 0.
    if (s[at] != '%') return 0;
    size_t end = at + 1;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || std::strchr("_()-{}$#@", s[end])))
        ++end;
    return end > at + 1 && end < s.size() && s[end] == '%' ? end + 1 - at : 0;
}

}  // namespace

std::string JudgeFolderSetting(const std::string& folder, unsigned codePage, const std::string& typed) {
    // The empty text and "." return before any check runs.
    if (folder.empty()) return "the TEMP folder (TMP, else TEMP, else TEMP in the Windows folder)";
    if (folder == ".") return "the folder that holds the program";
    const std::string quoted = "--folder \"" + typed + "\"";
    EntryNameLeadByteTest lead = CodePageLeadByteTest(codePage);

    for (size_t at = 0; at < folder.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(folder[at]);
        // A lead byte consumes its trail byte, so a trail that is an ASCII symbol is not judged as
        // one. A lead byte in the last position falls through to the single-byte checks.
        if (lead && lead(c) && at + 1 < folder.size()) {
            unsigned char trail = static_cast<unsigned char>(folder[at + 1]);
            if (trail == '\\' || trail == '/')
                throw BuildError(quoted + ": a double-byte character whose second byte is '" + char(trail) +
                                 "', which the program refuses in a folder");
            ++at;
            continue;
        }
        if (c < 0x20) throw BuildError(quoted + ": a control character, which Windows refuses in a folder name");
        if (std::strchr("<>\"|?*", c))
            throw BuildError(quoted + ": '" + char(c) + "', which Windows refuses in a folder name");
        // "C:\\Tools" passes. A second ':', or one after a longer first component, throws.
        if (c == ':' && !(at == 1 && std::isalpha(static_cast<unsigned char>(folder[0]))))
            throw BuildError(quoted + ": ':' belongs only after a drive letter (C:\\Folder)");
        // Tried at every position, so "a%X%b" is caught at its '%'.
        if (size_t length = VariableLength(folder, at))
            throw BuildError(quoted + ": the program does not expand " + folder.substr(at, length) +
                             " and would make a folder of that very name; give the folder itself (or no --folder for"
                             " the TEMP folder)");
    }

    // Where it starts: a drive, a network share, the root of the current
    // drive, or the program's folder.
    size_t rest = 0;
    std::string where;
    // folder is not empty past the early returns, so folder[0] exists.
    bool separator0 = IsSeparator(folder[0]), separator1 = folder.size() > 1 && IsSeparator(folder[1]);
    if (folder.size() >= 2 && folder[1] == ':') {
        rest = 2;
        // "C:" and "C:Tools" are relative to that drive's current folder. "C:\\Tools" gets no note
        // in where.
        if (folder.size() == 2 || !IsSeparator(folder[2]))
            where = " (on drive " + folder.substr(0, 2) + ", from its current folder)";
    } else if (separator0 && separator1) {
        // \\server\share: both must be there; \\?\ and \\.\ name devices.
        size_t server = 2, serverEnd = folder.find_first_of("\\/", server);
        // For "\\\\srv\\share\\x", serverEnd is 5 and shareEnd is 11. A missing share
        // ("\\\\srv\\") or an empty one ("\\\\srv\\\\x") is refused.
        size_t shareEnd = serverEnd == std::string::npos ? serverEnd : folder.find_first_of("\\/", serverEnd + 1);
        std::string serverName =
            folder.substr(server, serverEnd == std::string::npos ? std::string::npos : serverEnd - server);
        if (serverName.empty() || serverName == "?" || serverName == "." || serverEnd == std::string::npos ||
            serverEnd + 1 >= folder.size() || shareEnd == serverEnd + 1)
            throw BuildError(quoted + ": a network folder is \\\\server\\share\\...");
        // Components are taken after the share, so the server and share names are not tested as
        // components.
        rest = shareEnd == std::string::npos ? folder.size() : shareEnd;
    } else if (separator0) {
        where = " (on the drive that holds the program)";
    } else {
        where = " in the folder that holds the program";
    }

    std::vector<std::string> components;
    std::string current;
    // Running to at == size flushes the last component. Doubled separators give empty components,
    // which are dropped.
    for (size_t at = rest; at <= folder.size(); ++at) {
        if (at == folder.size() || IsSeparator(folder[at])) {
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current += folder[at];
        }
    }
    for (const std::string& component : components) {
        // Only an all-dot component of two or more characters is refused. A single "." passes.
        if (component.find_first_not_of('.') == std::string::npos && component.size() >= 2)
            throw BuildError(quoted + ": a \"" + component +
                             "\" component leads out of the folder; give the folder itself");
        if (IsDevice(component)) throw BuildError(quoted + ": \"" + component + "\" names a device, not a folder");
    }
    // where stays empty for a rooted drive path and for a network share.
    return typed + where;
}

}  // namespace sfxbuild
