// folder_setting.cpp -- judging the --folder text.
#include "pe/folder_setting.h"

#include <cctype>
#include <cstring>

#include "common/byte_io.h"
#include "format/folder_rule.h"
#include "format/sfx_config_record.h"

namespace sfxbuild {

namespace {

// "%NAME%" at at: the form of an environment variable Windows expands.
size_t VariableLength(const std::string& s, size_t at) {
    // Returns the length of a "%NAME%" starting at at, or 0 when there is none there. The name
    // needs at least one character, so "%%" gives 0, and the closing '%' must be present, so a
    // trailing "%ABC" gives 0. For "%TEMP%\Out" at 0, end stops at 5 on the '%' and the result is
    // 6. The caller keeps at below s.size().
    if (s[at] != '%') return 0;
    size_t end = at + 1;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || std::strchr("_()-{}$#@", s[end])))
        ++end;
    return end > at + 1 && end < s.size() && s[end] == '%' ? end + 1 - at : 0;
}

// What no folder means: the mode decides.
std::string NoFolder(uint32_t flags) {
    // Both flags mean a temporary folder that is removed afterwards. SFXF_RUN_COMMAND alone means
    // a private folder that is kept. Without SFXF_RUN_COMMAND, SFXF_RUN_TEMP changes nothing.
    if ((flags & SFXF_RUN_COMMAND) && (flags & SFXF_RUN_TEMP))
        return "a fresh temporary folder under the TEMP folder, removed after the command";
    if (flags & SFXF_RUN_COMMAND)
        return "a fresh private folder under the TEMP folder (made when it runs, and kept)";
    return "the TEMP folder (TMP, else TEMP, else TEMP in the Windows folder)";
}

}  // namespace

std::string JudgeFolderSetting(const std::string& folder, unsigned codePage, const std::string& typed, uint32_t flags,
                               bool* expands) {
    // Cleared first, so every return before the variable scan, and every throw, leaves *expands
    // false.
    if (expands) *expands = false;
    // The empty text and "." are settled here and never go through the folder rule.
    if (folder.empty()) return NoFolder(flags);
    if (folder == ".") return "the folder that holds the program";
    const std::string quoted = "--folder \"" + typed + "\"";

    FolderJudgement judged;
    // The code page's lead-byte test lets JudgeFolder skip the second byte of a double-byte
    // character. judged gets the position and length of the offending part, and how the folder
    // starts.
    int verdict = JudgeFolder(reinterpret_cast<const uint8_t*>(folder.data()), uint32_t(folder.size()),
                              CodePageLeadByteTest(codePage), &judged);
    // judged.at and judged.length describe a fault, so a component is cut only when there is one.
    std::string component = verdict == FOLDER_OK ? "" : folder.substr(judged.at, judged.length);
    char c = folder[judged.at];
    switch (verdict) {
    case FOLDER_OK:
        break;
    case FOLDER_SPLIT_SEPARATOR:
        throw BuildError(quoted + ": a double-byte character whose second byte is '" + c +
                         "', which the program refuses in a folder");
    case FOLDER_CONTROL:
        throw BuildError(quoted + ": a control character, which Windows refuses in a folder name");
    case FOLDER_BAD_CHARACTER:
        throw BuildError(quoted + ": '" + c + "', which Windows refuses in a folder name");
    case FOLDER_BAD_COLON:
        throw BuildError(quoted + ": ':' belongs only after a drive letter (C:\\Folder)");
    case FOLDER_BAD_SHARE:
        throw BuildError(quoted + ": a network folder is \\\\server\\share\\...");
    case FOLDER_LEADS_UP:
        throw BuildError(quoted + ": a \"" + component + "\" component leads out of the folder; give the folder itself");
    // Every other verdict is reported as a device name.
    default:
        throw BuildError(quoted + ": \"" + component + "\" names a device, not a folder");
    }

    // Only the first variable is found and named. For "C:\%A%\%B%" it is at 3 and name is "%A%".
    size_t variable = std::string::npos;
    for (size_t at = 0; at < folder.size() && variable == std::string::npos; ++at)
        if (VariableLength(folder, at)) variable = at;
    if (variable != std::string::npos) {
        std::string name = folder.substr(variable, VariableLength(folder, variable));
        // Without expands the program takes the text as a plain name, so a variable would become a
        // literal folder name.
        if (!expands)
            throw BuildError(quoted + ": the program does not expand " + name +
                             " and would make a folder of that very name; give the folder itself (or no --folder for"
                             " the TEMP folder)");
        // Expanded, the folder must be a full path: the program refuses
        // anything else when it runs, so a text that can never be one is
        // refused now.
        if (variable != 0 && judged.start != FOLDER_ABSOLUTE)
            throw BuildError(quoted + ": a folder with " + name +
                             " must be a full path once expanded: start it with the variable, a drive (C:\\) or"
                             " \\\\server\\share");
        *expands = true;
        // A text that starts with the variable passes whatever judged.start says, since its
        // expansion may supply the drive.
        return typed + " (its variables expanded when it runs)";
    }

    // Without variables, the description follows how the text starts. "D:Data" gives "D:Data (on
    // drive D:, from its current folder)", "Tools" gives "Tools in the folder that holds the
    // program", and a full path comes back as typed.
    switch (judged.start) {
    case FOLDER_FROM_DRIVE:
        return typed + " (on drive " + folder.substr(0, 2) + ", from its current folder)";
    case FOLDER_FROM_ROOT:
        return typed + " (on the drive that holds the program)";
    case FOLDER_FROM_PROGRAM:
        return typed + " in the folder that holds the program";
    default:
        return typed;
    }
}

}  // namespace sfxbuild
