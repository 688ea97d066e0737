// sfx_settings.cpp -- the SettingsBlock, the flag names and the record.
#include "pe/sfx_settings.h"

#include <zlib.h>

#include <algorithm>

#include "format/pe_headers.h"
#include "format/run_command_rule.h"
#include "pe/pe_image.h"

namespace sfxbuild {

// A flag with its name as the sources spell it.
#define FLAG(bit, plain) \
    { bit, #bit, plain }
// FLAG's #bit turns each constant into its own name, so the name always matches the bit beside it.
const std::vector<FlagName> kFlagNames = {
    FLAG(SFXF_OVERWRITE, "replaces existing files without asking (the overwrite box starts ticked)"),
    FLAG(SFXF_CUSTOM_TITLE, "shows a title of its own"),
    FLAG(SFXF_ASK_PASSWORD, "asks for a password before unzipping"),
    FLAG(SFXF_AUTO, "unzips at once, without the dialog's questions, and closes"),
    FLAG(SFXF_CRC_SKIP_HEADERS, "leaves the PE headers out of its self-test"),
    FLAG(SFXF_MULTI_DISK, "is a disk set: the archive lies on the disks"),
    FLAG(SFXF_CRC_SKIP_SIGNING, "can be signed: its self-test leaves out the PE checksum and certificate entry"),
    FLAG(SFXF_SEGMENTS_EXE, "reads the other segments from files named like it with .EXE"),
    FLAG(SFXF_SETUP_TITLE, "shows the title as the dialog's caption (or \"Setup\")"),
    FLAG(SFXF_INTRO_ASK, "asks Yes/No with the intro message; No ends it"),
    FLAG(SFXF_INTRO_OKCANCEL, "asks OK/Cancel with the intro message; Cancel ends it"),
    FLAG(SFXF_RUN_COMMAND, "is an installer: starts its command after unzipping"),
    FLAG(SFXF_RUN_WAIT, "waits for the command and ends with its exit code"),
    FLAG(SFXF_RUN_TEMP, "removes its temporary folder after the command"),
    FLAG(SFXF_RUN_HIDDEN, "starts the command with its window hidden"),
    FLAG(SFXF_QUIET, "shows no window at all in an unattended run (a failure still gets a box)"),
    FLAG(SFXF_FOLDER_EXPAND, "expands the %VARIABLES% of its folder when it runs"),
    FLAG(SFXF_RUN_SYSTEM, "takes the command's program from the Windows system folder"),
    FLAG(SFXF_NO_MARK, "leaves the files it writes without the Mark of the Web"),
    FLAG(SFXF_NO_TOOL_BUTTON, "shows no archive-tool button in its dialog"),
    FLAG(SFXF_ABOUT_TEXT, "shows the publisher's own text in its About box"),
};
#undef FLAG

Bytes MakeSettingsBlock(const Settings& settings) {
    // Holds a reference to the settings' own string, so the About entry is recognised by its
    // address below.
    struct Limit {
        const std::string& text;
        size_t max;
        const char* what;
    };
    const Limit strings[] = {
        {settings.folder, kMaxFolder, "folder (--folder)"},  {settings.command, kMaxCommand, "command (--run)"},
        {settings.intro, kMaxIntro, "intro text (--intro)"}, {settings.title, kMaxTitle, "title (--title)"},
        {settings.info, kMaxInfo, "info text (--info)"},     {settings.about, kMaxAbout, "About text (--about)"}};
    Bytes block;
    for (const Limit& s : strings) {
        // The About text comes last, so break skips only that one; the earlier texts are always
        // written, an empty one as a lone zero byte.
        if (&s.text == &settings.about && s.text.empty()) break;  // no sixth string without one
        // The limit is compared with the count of bytes, not of characters.
        if (s.text.size() > s.max)
            throw BuildError("the " + std::string(s.what) + " is " + std::to_string(s.text.size()) +
                             " characters long; the program keeps at most " + std::to_string(s.max));
        // A zero byte inside a text would end it early and shift every text after it.
        if (s.text.find('\0') != std::string::npos)
            throw BuildError("the " + std::string(s.what) + " holds a zero byte");
        block.insert(block.end(), s.text.begin(), s.text.end());
        block.push_back(0);
    }
    // Checked after all the texts have been appended, with their terminating zeros counted.
    if (block.size() > kMaxSettingsBlock)
        throw BuildError("the settings texts take " + std::to_string(block.size()) +
                         " bytes together; the program reads at most " + std::to_string(kMaxSettingsBlock));
    return block;
}

namespace {

// Programs every Windows since XP keeps in its system folder: a command may
// name them bare, and the program then takes them from there alone.  Any
// other program outside the archive is named by its full path, so that a
// mistyped name of the archive's own setup is still found here.
const char* const kSystemPrograms[] = {
    "msiexec.exe", "cmd.exe",     "rundll32.exe", "regsvr32.exe", "wscript.exe",  "cscript.exe",  "reg.exe",
    "regedit.exe", "sc.exe",      "net.exe",      "netsh.exe",    "schtasks.exe", "icacls.exe",   "dism.exe",
    "pnputil.exe", "wusa.exe",    "certutil.exe", "notepad.exe",  "taskkill.exe", "xcopy.exe",    "robocopy.exe",
};

// Makes "setup/App.exe" and "SETUP\APP.EXE" equal; bytes outside ASCII are left as they are.
std::string Folded(std::string name) {
    for (char& c : name) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return name;
}

}  // namespace

std::string SystemProgramList() {
    std::string list;
    for (const char* name : kSystemPrograms) list += std::string(list.empty() ? "" : ", ") + name;
    return list;
}

// Returns the flags to add (0 or SFXF_RUN_SYSTEM) or throws; typed is the command as the user gave
// it, used only in the messages.
uint32_t CheckRunCommand(const std::string& command, const std::vector<std::string>& entryNames,
                         const std::string& typed) {
    RunCommandParts parts;
    // The zero-byte check comes first because c_str() would cut the command at that byte.
    if (command.find('\0') != std::string::npos || !RunCommandSplit(command.c_str(), &parts))
        throw BuildError("the command (--run) names no program");
    std::string program = command.substr(parts.programStart, parts.programLength);
    // An absolute path is accepted as it stands; nothing checks that it exists.
    if (RunProgramIsAbsolute(program.c_str(), program.size())) return 0;
    std::string wanted = Folded(program);
    RunCommandParts shown;
    std::string typedProgram = program;
    if (RunCommandSplit(typed.c_str(), &shown)) typedProgram = typed.substr(shown.programStart, shown.programLength);
    for (const std::string& name : entryNames) {
        if (Folded(name) != wanted) continue;
        // The folded name matched an archive entry ending in a backslash, which was a slash before
        // folding: that entry is a folder.
        if (wanted.back() == '\\')
            throw BuildError("the command's program " + typedProgram + " is a folder of the archive, not a program");
        return 0;
    }
    // A bare name (no folder, no drive) not in the archive: a program of
    // the system folder, if it is one of those every Windows has.
    std::string lower = program;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const char* system : kSystemPrograms) {
        // Only a bare name that matches exactly; "sub\cmd.exe" matches no entry here.
        if (lower == system) return SFXF_RUN_SYSTEM;
        // "msiexec" without its extension is refused, and the message names "msiexec.exe".
        if (lower + ".exe" == system)
            throw BuildError("the command's program " + typedProgram +
                             " is not a file of the archive; the system's program is named with its extension (" +
                             system + ")");
    }
    if (lower == "powershell.exe" || lower == "powershell")
        throw BuildError("the command's program " + typedProgram +
                         " is not in the Windows system folder itself: give its full path"
                         " (C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe)");
    throw BuildError("the command's program " + typedProgram +
                     " is neither a file of the archive nor an absolute path (C:\\..., \\\\server\\...) nor a"
                     " program of the Windows system folder by its bare name (" +
                     SystemProgramList() + ")");
}

bool ParseSettingsBlock(const Bytes& block, std::vector<std::string>& strings) {
    strings.clear();
    size_t starts[SETTINGS_STRING_COUNT], lengths[SETTINGS_STRING_COUNT];
    if (!SettingsBlockSplit(block.data(), block.size(), starts, lengths)) return false;
    for (int i = 0; i < SETTINGS_STRING_COUNT; ++i)
        strings.emplace_back(block.begin() + ptrdiff_t(starts[i]), block.begin() + ptrdiff_t(starts[i] + lengths[i]));
    // The offset just past the terminator of the last string SettingsBlockSplit counted; the About
    // text, when present, runs from there to the next zero byte.
    size_t sixth = starts[SETTINGS_STRING_COUNT - 1] + lengths[SETTINGS_STRING_COUNT - 1] + 1;
    auto end = std::find(block.begin() + ptrdiff_t(sixth), block.end(), uint8_t(0));
    // A text after the counted ones that has no terminating zero is not returned.
    if (end != block.end()) strings.emplace_back(block.begin() + ptrdiff_t(sixth), end);
    return true;
}

uint32_t ComputeStubCrc(const Bytes& head, size_t configOffset, uint32_t flags) {
    // The spans taken as 0, in file order: the stubCrc field, and the two
    // header fields that signing writes.
    struct Span {
        uint64_t at, size;
    };
    std::vector<Span> zeroed;
    size_t start = 0;
    // Only when the head holds the e_lfanew field; otherwise only the stubCrc field is zeroed.
    if ((flags & (SFXF_CRC_SKIP_HEADERS | SFXF_CRC_SKIP_SIGNING)) && head.size() >= PE_LFANEW_OFFSET + 4) {
        uint64_t lfanew = LeGet32(&head[PE_LFANEW_OFFSET]);
        if (flags & SFXF_CRC_SKIP_HEADERS) {
            // Bytes before start are left out of the CRC entirely, not replaced by zeros.
            start = size_t(std::min<uint64_t>(lfanew + PE_CRC_SKIP_HEADERS_START, head.size()));
        } else {
            zeroed.push_back({lfanew + PE_CHECKSUM_OFFSET, PE_CHECKSUM_SIZE});
            zeroed.push_back({lfanew + PE_CERTIFICATE_ENTRY_OFFSET, PE_CERTIFICATE_ENTRY_SIZE});
        }
    }
    // The CRC is stored in this field, so it must count as zero both when computing and when
    // checking.
    zeroed.push_back({configOffset + kCfgStubCrc, 4});
    // Sorted so that a single forward pass can interleave real bytes with zeros.
    std::sort(zeroed.begin(), zeroed.end(), [](const Span& a, const Span& b) { return a.at < b.at; });

    uLong crc = crc32(0L, Z_NULL, 0);
    // Each span is fed from this buffer in a single call, so a span may be at most 8 bytes long.
    static const uint8_t zeros[8] = {};
    size_t at = start;
    for (const Span& span : zeroed) {
        // Skips spans that end before the current position (for example, inside headers already
        // skipped) and spans past the end of the head.
        if (span.at + span.size <= at || span.at >= head.size()) continue;
        if (span.at > at) {
            crc = crc32_z(crc, head.data() + at, size_t(span.at) - at);
            at = size_t(span.at);
        }
        // A span that starts before the current position adds only its remainder: with at = 100
        // and a span {96, 8}, it adds 4 zeros.
        size_t n = size_t(std::min<uint64_t>(span.at + span.size, head.size())) - at;
        crc = crc32_z(crc, zeros, n);
        at += n;
    }
    if (at < head.size()) crc = crc32_z(crc, head.data() + at, head.size() - at);
    return uint32_t(crc);
}

std::string StubCrcCoverage(uint32_t flags) {
    // SKIP_HEADERS is tested first, as in ComputeStubCrc, where it takes precedence over zeroing
    // the signing fields.
    if (flags & SFXF_CRC_SKIP_HEADERS)
        return "the program part of the file (everything before the archive) but its DOS and PE headers";
    if (flags & SFXF_CRC_SKIP_SIGNING)
        return "the program part of the file (everything before the archive) but the two header fields signing "
               "writes, the PE checksum and the certificate-table entry";
    return "the program part of the file (everything before the archive), its headers included (signing the file "
           "breaks it)";
}

}  // namespace sfxbuild
