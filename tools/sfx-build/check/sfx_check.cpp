// sfx_check.cpp -- the --check report.
#include "check/sfx_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "check/archive_check_walk.h"
#include "check/disk_set_check.h"
#include "common/zip_model.h"
#include "format/run_command_rule.h"
#include "input/name_codepage.h"
#include "input/zip_reader.h"
#include "pe/folder_setting.h"
#include "pe/pe_image.h"
#include "pe/pe_resources.h"
#include "pe/pe_signing.h"
#include "pe/sfx_settings.h"

namespace sfxbuild {

namespace {

// FindRecord reads at most this many bytes from the start of the file (16u << 20 = 16,777,216), so
// a configuration record lying further in is reported as missing.
constexpr size_t kHeadSearch = 16u << 20;  // where the record is looked for

// Always eight uppercase digits after 0x: for example 26 prints as 0x0000001A.
std::string Hex(uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << v;
    return s.str();
}

// A stored text for the report: it is in the code page of the Windows the
// program runs on, which the file does not record, so bytes above 0x7F are
// shown as \xNN.
std::string Printable(const std::string& text) {
    // Newline becomes the two characters \n. Every other control byte, 0x7F itself and anything
    // above becomes \xNN, so a tab prints as \x09 and 0xE9 as \xE9.
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// What the settings and flags make the program do, in words.
void DescribeSettings(const SfxConfig& c, const std::vector<std::string>* strings, std::ostream& out) {
    // Without strings (no SettingsBlock, or one that failed to parse) every text is empty. With
    // them, indexes 0 to 4 are the five strings JudgeSettings accepted.
    std::string folder = strings ? (*strings)[0] : "", command = strings ? (*strings)[1] : "";
    std::string intro = strings ? (*strings)[2] : "";
    std::string title = strings ? (*strings)[3] : "", info = strings ? (*strings)[4] : "";
    out << "what it does:\n";
    std::string where;
    // JudgeFolderSetting may throw BuildError. That is caught so the report goes on, showing the
    // folder quoted with a warning. expands reports text the program would expand; without
    // SFXF_FOLDER_EXPAND the program takes it literally.
    try {
        bool expands = false;
        where = JudgeFolderSetting(folder, kDefaultCodePage, Printable(folder), c.flags, &expands);
        if (expands && !(c.flags & SFXF_FOLDER_EXPAND))
            where = Printable(folder) + " (a folder of that very name: the program expands nothing here)";
    } catch (const BuildError&) {
        where = "\"" + Printable(folder) + "\" (Windows may refuse it)";
    }
    // Only SFXF_AUTO removes the person's chance to pick another folder.
    out << "  unzips into " << where << ((c.flags & SFXF_AUTO) ? "" : "; the person can choose another") << "\n";
    if (!intro.empty()) {
        out << "  shows a message before the dialog: \"" << Printable(intro) << "\"";
        // OK/Cancel is tested before Yes/No, so with both flags set only OK and Cancel are
        // reported.
        if (c.flags & SFXF_INTRO_OKCANCEL)
            out << ", with OK and Cancel";
        else if (c.flags & SFXF_INTRO_ASK)
            out << ", with Yes and No";
        out << "\n";
    }
    if (c.flags & SFXF_CUSTOM_TITLE) out << "  its title: \"" << Printable(title) << "\"\n";
    // The command is described only when the strings were read. Temporary-folder mode wins over
    // wait, and wait over start, when several mode flags are set.
    if ((c.flags & SFXF_RUN_COMMAND) && strings)
        out << "  an installer: runs \"" << Printable(command)
            << "\" in the unzip-to folder after every file is unzipped; "
            << (c.flags & SFXF_RUN_TEMP   ? "mode: temporary folder (waits for the command, ends with its exit code, "
                                            "removes the folder)"
                : c.flags & SFXF_RUN_WAIT ? "mode: wait (waits for the command and ends with its exit code)"
                                          : "mode: start (starts the command and ends)")
            << "\n";
    // FindProblems appends an empty About string when the flag names a missing one, so that case
    // prints "" here.
    if ((c.flags & SFXF_ABOUT_TEXT) && strings && strings->size() > SETTINGS_STRING_COUNT)
        out << "  its About box shows: \"" << Printable((*strings)[SETTINGS_STRING_COUNT]) << "\"\n";
    // Every known flag that is set gets its plain wording, except the four already described
    // above. SFXF_SETUP_TITLE is reworded when no custom title overrides it.
    for (const FlagName& f : kFlagNames) {
        if (!(c.flags & f.bit) || f.bit == SFXF_CUSTOM_TITLE || f.bit == SFXF_INTRO_ASK ||
            f.bit == SFXF_INTRO_OKCANCEL || f.bit == SFXF_ABOUT_TEXT)
            continue;
        bool setupOnly = f.bit == SFXF_SETUP_TITLE && !(c.flags & SFXF_CUSTOM_TITLE);
        out << "  " << (setupOnly ? "shows \"Setup\" as the dialog's caption" : f.plain) << "\n";
    }
    // Here the absence of a flag is the behaviour, so it is described when SFXF_NO_MARK is clear.
    if (!(c.flags & SFXF_NO_MARK))
        out << "  gives the files it writes its own Mark of the Web, when it has one (downloaded)\n";
    // known is the union of every listed flag bit; any set bit outside it only points the reader
    // to --raw.
    uint32_t known = 0;
    for (const FlagName& f : kFlagNames) known |= f.bit;
    if (c.flags & ~known) out << "  has flag bits this builder does not know (--raw shows them)\n";
    out << "  -info shows: \"" << Printable(info) << "\"\n";
}

}  // namespace

namespace {

// The configuration record: where it lies in the file's head, and its fields.
struct FoundRecord {
    size_t offset = 0;
    SfxConfig config;
};

// Reads min(file size, kHeadSearch) bytes and takes the first signature hit. A hit whose
// kConfigSize bytes would run past the prefix counts as no record at all.
bool FindRecord(ByteSource& file, FoundRecord& record, std::vector<std::string>& problems) {
    Bytes prefix(size_t(std::min<uint64_t>(file.Size(), kHeadSearch)));
    if (!file.Read(0, prefix.data(), prefix.size())) {
        problems.push_back("the file cannot be read");
        return false;
    }
    std::vector<size_t> found = FindConfigSignature(prefix);
    if (found.empty() || found[0] + kConfigSize > prefix.size()) {
        problems.push_back("no configuration record: this is not a self-extractor");
        return false;
    }
    // Later signature hits are ignored; offset is where the record starts within the file.
    record.offset = found[0];
    record.config = LoadConfig(&prefix[record.offset]);
    return true;
}

// --raw: the record's fields as they are.
void PrintRecord(ByteSource& file, const FoundRecord& record, std::ostream& out) {
    const SfxConfig& c = record.config;
    out << "file size: " << file.Size() << "\n"
        << "configuration record at: " << record.offset << "\n"
        << "archiveStart: " << c.archiveStart << "\n"
        << "settingsOffset: " << c.settingsOffset << "\n"
        << "endRecordOffset: " << c.endRecordOffset << "\n"
        << "totalSize: " << c.totalSize << "\n"
        << "flags: " << Hex(c.flags);
    // The known mask is built while the set flag names are printed. Whatever set bits remain are
    // shown as reserved: flags 0x00010003 with known 0x3 print reserved:0x00010000.
    uint32_t known = 0;
    for (const FlagName& f : kFlagNames) {
        known |= f.bit;
        if (c.flags & f.bit) out << " " << f.name;
    }
    if (c.flags & ~known) out << " reserved:" << Hex(c.flags & ~known);
    // A code page of 0 is shown as the value ConfigCodePage falls back to, marked not recorded.
    out << "\n"
        << "entryPointRva: " << Hex(c.entryPointRva) << "\n"
        << "stubCrc: " << Hex(c.stubCrc) << (c.stubCrc ? "" : " (no self-test)") << "\n"
        << "completeMarker: " << c.completeMarker << "\n"
        << "code page: " << ConfigCodePage(c) << (c.codePage ? "" : " (not recorded)") << "\n";
}

// The part before the archive: the PE image, the self-test and the
// signature.  details gets the resources and the signing, for after what
// the file does.
void CheckHead(ByteSource& file, const Bytes& head, const FoundRecord& record, std::ostream& details,
               std::vector<std::string>& problems) {
    const SfxConfig& c = record.config;
    try {
        // Any PE parse failure becomes one problem and skips the entry-point, section and resource
        // checks. The stub CRC and signing checks below still run.
        PeImage pe = ParsePe(head, "the part before the archive");
        if (pe.nt.optional.entryPoint != c.entryPointRva)
            problems.push_back("the PE entry point " + Hex(pe.nt.optional.entryPoint) + " differs from entryPointRva");
        // A settings section that is not last is only a note in details, not a problem.
        if (!pe.Named(pe.sections.back(), kSettingsSectionName))
            details << "note: the settings are not in the file's last section, where builds put them\n";
        ListResources(head, details);
    } catch (const BuildError& e) {
        problems.push_back(e.what());
    }
    // A stubCrc of 0 means no self-test, so nothing is compared. Otherwise the CRC is recomputed
    // over head using the record's offset and flags.
    if (c.stubCrc != 0) {
        uint32_t actual = ComputeStubCrc(head, record.offset, c.flags);
        if (actual != c.stubCrc)
            problems.push_back("the stub CRC is " + Hex(actual) + ", the record expects " + Hex(c.stubCrc));
    }
    // Signing output goes to details, to be printed after the description; its faults go to
    // problems.
    ReportSigning(file, head, c, details, problems);
}

// The SettingsBlock's strings by their place: the five every file has, and
// the About text under its flag.
enum SettingsString {
    // Places 0 to 4 in the SettingsBlock's string list.
    kFolderText,
    kCommandText,
    kIntroText,
    kTitleText,
    kInfoText,
    // The static_assert below fixes SETTINGS_STRING_COUNT at kInfoText + 1 = 5, so the About text
    // is string 5.
    kAboutText = SETTINGS_STRING_COUNT
};
// Reordering the enum or changing SETTINGS_STRING_COUNT breaks the build here, instead of silently
// shifting kAboutText.
static_assert(kInfoText + 1 == SETTINGS_STRING_COUNT, "five strings before the About text");

// The label of each of the five strings for messages, and what the program
// keeps of it.  The second string is the installer's command under its
// flag, and read by nobody otherwise.
struct SettingsLabels {
    const char* label[SETTINGS_STRING_COUNT];
    size_t limit[SETTINGS_STRING_COUNT];
};

SettingsLabels LabelsFor(uint32_t flags) {
    // Without SFXF_RUN_COMMAND the second string is labelled unused, and its limit of 0xFFFF
    // (65535) lets almost any length pass.
    bool installer = (flags & SFXF_RUN_COMMAND) != 0;
    return {{"folder", installer ? "command" : "unused", "intro", "title", "info"},
            {kMaxFolder, installer ? kMaxCommand : 0xFFFF, kMaxIntro, kMaxTitle, kMaxInfo}};
}

// The SettingsBlock read and judged; false when it is missing or cannot be
// read (problems says which).
bool JudgeSettings(const Bytes& head, const SfxConfig& c, std::vector<std::string>& strings,
                   std::vector<std::string>& problems) {
    // The first test also keeps the unsigned subtraction from wrapping. For example, archiveStart
    // 10000 and settingsOffset 9000 give 1000 bytes, which must not exceed kMaxSettingsBlock.
    if (c.settingsOffset >= c.archiveStart || c.archiveStart - c.settingsOffset > kMaxSettingsBlock) {
        problems.push_back("the SettingsBlock does not lie within " + std::to_string(kMaxSettingsBlock) +
                           " bytes before archiveStart");
        return false;
    }
    // The block is parsed from settingsOffset up to archiveStart, the end of head.
    if (!ParseSettingsBlock(Bytes(head.begin() + c.settingsOffset, head.end()), strings)) {
        problems.push_back("the SettingsBlock does not hold five terminated strings");
        return false;
    }
    SettingsLabels labels = LabelsFor(c.flags);
    // Over-long strings are problems, but the strings are still kept and returned for the
    // description.
    for (size_t i = 0; i < SETTINGS_STRING_COUNT; ++i)
        if (strings[i].size() > labels.limit[i])
            problems.push_back(std::string("the ") + labels.label[i] + " text is too long");
    // A missing About text is reported as a refusal; a present one is only checked against
    // kMaxAbout.
    if (c.flags & SFXF_ABOUT_TEXT) {
        if (strings.size() <= kAboutText) {
            problems.push_back("the About text its flag names is missing: the program will refuse the file");
        } else if (strings[kAboutText].size() > kMaxAbout) {
            problems.push_back("the About text is too long");
        }
    }
    // The command must split into a program part, and this is tested only when the installer flag
    // makes the program use it.
    if (c.flags & SFXF_RUN_COMMAND) {
        RunCommandParts parts;
        if (!RunCommandSplit(strings[kCommandText].c_str(), &parts))
            problems.push_back("the installer's command names no program: the program will refuse the file");
    }
    // True even after length or command problems, so the texts are still described and printed.
    return true;
}

// --raw: the stored texts as they are.
void PrintSettings(const SfxConfig& c, const std::vector<std::string>& strings, std::ostream& out) {
    SettingsLabels labels = LabelsFor(c.flags);
    for (size_t i = 0; i < SETTINGS_STRING_COUNT; ++i)
        out << "settings " << labels.label[i] << ": \"" << Printable(strings[i]) << "\"\n";
    if ((c.flags & SFXF_ABOUT_TEXT) && strings.size() > kAboutText)
        out << "settings about: \"" << Printable(strings[kAboutText]) << "\"\n";
}

// The archive: the end record where the record places it, then every entry
// walked the way the program walks it (a disk set from its other disks).
void CheckArchive(ByteSource& file, const SfxConfig& c, const std::string& path, std::ostream& out,
                  std::vector<std::string>& problems) {
    // A disk set can only be followed from a real file path, via CheckDiskSet. Either way the
    // one-piece checks below are skipped.
    if (c.flags & SFXF_MULTI_DISK) {
        if (path.empty())
            problems.push_back("a disk set: the archive lies on other disks and cannot be followed from this file");
        else
            CheckDiskSet(path, c, out, problems);
        return;
    }
    // When the offset is recorded, the four bytes there must be the end record signature;
    // otherwise only a note is written.
    if (c.endRecordOffset != 0) {
        uint8_t sig[4];
        if (!file.Read(c.endRecordOffset, sig, 4) || !ZipHasSignature(sig, ZIP_END_RECORD_SIGNATURE))
            problems.push_back("no end record at endRecordOffset: the program will call the file damaged");
    } else {
        out << "note: the place of the archive's end record is not recorded: the program does not test it\n";
    }

    // The whole rest of the file from archiveStart is one segment, walked as a one-piece archive.
    ArchiveWalk walk = WalkArchive({{&file, c.archiveStart, file.Size()}}, false, ConfigCodePage(c));
    out << "entries: " << CountOf(walk.files, "file", "files") << ", " << CountOf(walk.folders, "folder", "folders")
        << ", " << walk.encrypted << " encrypted\n";
    // The size comparison is made only after a walk with no problems, since a cut-short walk has
    // an incomplete sum.
    if (walk.problems.empty() && walk.unpacked != c.totalSize)
        out << "note: the total size recorded differs from the sum of the entries' sizes (" << walk.unpacked
            << "); only the meter uses it\n";
    // The walk's problems come first, then the password question, which needs the walk's encrypted
    // count.
    problems.insert(problems.end(), walk.problems.begin(), walk.problems.end());
    CheckPasswordQuestion(walk, c.flags, problems);
}

}  // namespace

// Order: record, raw fields, marker and size limits, head (PE, CRC, signing), settings,
// description, then the archive. An early return keeps only the problems found so far.
std::vector<std::string> FindProblems(ByteSource& file, std::ostream& out, const std::string& path, bool raw) {
    std::vector<std::string> problems;
    FoundRecord record;
    if (!FindRecord(file, record, problems)) return problems;
    const SfxConfig& c = record.config;
    if (raw) PrintRecord(file, record, out);

    if (c.completeMarker == 0) problems.push_back("the completion marker is 0: the build did not finish");
    // 0xFFFFFFFF is 4 GiB minus one byte, so any larger file has offsets the program's 32-bit
    // reads cannot reach.
    if (file.Size() > 0xFFFFFFFFull)
        problems.push_back("the file is 4 GiB or larger; the program reads it with 32-bit offsets");
    // archiveStart must lie after the record's own bytes and within the file. Head depends on it,
    // so a bad value stops the check here.
    if (c.archiveStart > file.Size() || c.archiveStart < record.offset + kConfigSize) {
        problems.push_back("archiveStart lies outside the file");
        return problems;
    }
    // head holds every byte before the archive, archiveStart bytes in all, and is shared by the
    // PE, CRC, signing and settings checks.
    Bytes head(c.archiveStart);
    if (!file.Read(0, head.data(), head.size())) {
        problems.push_back("the file cannot be read");
        return problems;
    }
    // What it does comes first; the resources and the signature after it.
    std::ostringstream details;
    // details is buffered so the resources and signing appear after the description rather than
    // before it.
    CheckHead(file, head, record, details, problems);

    std::vector<std::string> strings;
    bool haveStrings = false;
    // A settingsOffset of 0 means the file has no SettingsBlock, and the description then runs on
    // empty texts.
    if (c.settingsOffset != 0) {
        haveStrings = JudgeSettings(head, c, strings, problems);
        if (haveStrings && raw) PrintSettings(c, strings, out);
        // A missing About text is described as an empty one.
        if (haveStrings && (c.flags & SFXF_ABOUT_TEXT) && strings.size() <= kAboutText) strings.emplace_back();
    } else if (raw) {
        out << "settings: none\n";
    }
    // The description uses the strings only when JudgeSettings returned true.
    DescribeSettings(c, haveStrings ? &strings : nullptr, out);
    out << details.str();
    CheckArchive(file, c, path, out, problems);
    return problems;
}

bool CheckSelfExtractor(ByteSource& file, std::ostream& out, const std::string& path, bool raw) {
    std::vector<std::string> problems = FindProblems(file, out, path, raw);
    // Every problem is printed before the verdict; true is returned only when none were found.
    for (const std::string& p : problems) out << "problem: " << p << "\n";
    out << (problems.empty() ? "result: the program will extract every entry\n"
                             : "result: the program will NOT extract every entry\n");
    return problems.empty();
}

}  // namespace sfxbuild
