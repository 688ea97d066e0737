// sfx_check.cpp -- the --check report.
#include "sfx_check.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "archive_check_walk.h"
#include "disk_set.h"
#include "pe_image.h"
#include "pe_signing.h"
#include "pe_resources.h"
#include "sfx_settings.h"
#include "zip_model.h"
#include "zip_reader.h"

namespace sfxbuild {

namespace {

// The configuration record is looked for only in the first 16 MiB of the file, and it must fit
// wholly inside that prefix.
constexpr size_t kHeadSearch = 16u << 20;  // where the record is looked for

// Always eight upper-case hex digits after "0x": for example, 0x1000 prints as "0x00001000", so
// flag words and CRCs line up in the report.
std::string Hex(uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << v;
    return s.str();
}

// A newline becomes the two characters \n, and any other control byte becomes '?'. Bytes from 0x80
// up pass through unchanged, so "a\tb\n" prints as "a?b\n" with a literal backslash.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') out += "\\n";
        else if (c < 0x20) out += '?';
        else out += char(c);
    }
    return out;
}

}  // namespace

std::vector<std::string> FindProblems(ByteSource& file, std::ostream& out, const std::string& path) {
    std::vector<std::string> problems;

    // A file smaller than the search window is read whole; a larger one only up to the window.
    Bytes prefix(size_t(std::min<uint64_t>(file.Size(), kHeadSearch)));
    if (!file.Read(0, prefix.data(), prefix.size())) {
        problems.push_back("the file cannot be read");
        return problems;
    }
    // Only the first signature match is used; later matches are ignored.
    std::vector<size_t> found = FindConfigSignature(prefix);
    if (found.empty() || found[0] + kConfigSize > prefix.size()) {
        problems.push_back("no configuration record: this is not a self-extractor");
        return problems;
    }
    size_t configOffset = found[0];
    SfxConfig c = LoadConfig(&prefix[configOffset]);
    out << "file size: " << file.Size() << "\n"
        << "configuration record at: " << configOffset << "\n"
        << "archiveStart: " << c.archiveStart << "\n"
        << "settingsOffset: " << c.settingsOffset << "\n"
        << "endRecordOffset: " << c.endRecordOffset << "\n"
        << "totalSize: " << c.totalSize << "\n"
        << "flags: " << Hex(c.flags);
    // Collects every named bit so that any bit outside them can be shown as reserved. For example,
    // flags 0x4002 print SFXF_OVERWRITE plus "reserved:0x00004000".
    uint32_t known = 0;
    for (const FlagName& f : kFlagNames) {
        known |= f.bit;
        if (c.flags & f.bit) out << " " << f.name;
    }
    if (c.flags & ~known) out << " reserved:" << Hex(c.flags & ~known);
    out << "\n"
        << "entryPointRva: " << Hex(c.entryPointRva) << "\n"
        << "stubCrc: " << Hex(c.stubCrc) << (c.stubCrc ? "" : " (no self-test)") << "\n"
        << "completeMarker: " << c.completeMarker << "\n";

    // The build writes the marker last, so 0 here means the file was left unfinished.
    if (c.completeMarker == 0) problems.push_back("the completion marker is 0: the build did not finish");
    if (file.Size() > 0xFFFFFFFFull) problems.push_back("the file is 4 GiB or larger; the program reads it with 32-bit offsets");
    // The archive must start after the record's end and no later than the file's end. Without
    // that, the head read below could not be made, so the check stops here.
    if (c.archiveStart > file.Size() || c.archiveStart < configOffset + kConfigSize) {
        problems.push_back("archiveStart lies outside the file");
        return problems;
    }
    // The head is everything before the archive. It is read whole because the PE parse, the CRC
    // and the settings all work on it.
    Bytes head(c.archiveStart);
    if (!file.Read(0, head.data(), head.size())) {
        problems.push_back("the file cannot be read");
        return problems;
    }
    // A PE problem is recorded, but the CRC, signing and settings checks still run.
    try {
        PeLayout pe = ParsePe(head, "the part before the archive");
        if (pe.entryPointRva != c.entryPointRva)
            problems.push_back("the PE entry point " + Hex(pe.entryPointRva) + " differs from entryPointRva");
        // Reaches the last entry of the section table from the table offset and the section count.
        const uint8_t* last = &head[pe.sectionTable + (pe.sectionCount - 1u) * kSectionHeaderSize];
        if (std::memcmp(last, kSectionName, 8) != 0) out << "note: the last section is not _kavlor_\n";
        ListResources(head, out);
    } catch (const BuildError& e) {
        problems.push_back(e.what());
    }
    // A stubCrc of 0 means the program skips its self-test, so there is nothing to compare.
    if (c.stubCrc != 0) {
        uint32_t actual = ComputeStubCrc(head, configOffset, c.flags);
        if (actual != c.stubCrc) problems.push_back("the stub CRC is " + Hex(actual) + ", the record expects " + Hex(c.stubCrc));
    }
    ReportSigning(file, head, c, out, problems);

    // A settingsOffset of 0 means the file carries no SettingsBlock.
    if (c.settingsOffset != 0) {
        std::vector<std::string> strings;
        // The block must start before the archive and no more than kMaxSettingsBlock bytes before
        // it.
        if (c.settingsOffset >= c.archiveStart || c.archiveStart - c.settingsOffset > kMaxSettingsBlock) {
            problems.push_back("the SettingsBlock does not lie within 1256 bytes before archiveStart");
        } else if (!ParseSettingsBlock(Bytes(head.begin() + c.settingsOffset, head.end()), strings)) {
            problems.push_back("the SettingsBlock does not hold five terminated strings");
        } else {
            const char* labels[] = {"folder", "unused", "intro", "title", "info"};
            // The unused string is only held to 0xFFFF here; MakeSettingsBlock allows it no text
            // at all.
            const size_t limits[] = {kMaxFolder, 0xFFFF, kMaxIntro, kMaxTitle, kMaxInfo};
            for (int i = 0; i < 5; ++i) {
                out << "settings " << labels[i] << ": \"" << Printable(strings[i]) << "\"\n";
                if (strings[i].size() > limits[i]) problems.push_back(std::string("the ") + labels[i] + " text is too long");
            }
        }
    } else {
        out << "settings: none\n";
    }

    // A disk set ends the check here: the end-record test and the archive walk below apply only to
    // an archive that follows the program in this file.
    if (c.flags & SFXF_MULTI_DISK) {
        if (path.empty()) problems.push_back("a disk set: the archive lies on other disks and cannot be followed from this file");
        else CheckDiskSet(path, c, out, problems);
        return problems;
    }
    // Only the four signature bytes at endRecordOffset are tested; a failed read counts as a
    // missing record.
    if (c.endRecordOffset != 0) {
        uint8_t sig[4];
        if (!file.Read(c.endRecordOffset, sig, 4) || !ZipHasSignature(sig, ZIP_END_RECORD_SIGNATURE))
            problems.push_back("no end record at endRecordOffset: the program will call the file damaged");
    } else {
        out << "note: endRecordOffset is 0, the program does not test the end record\n";
    }

    // Walks the archive from archiveStart to the end of this file.
    ArchiveWalk walk = WalkArchive({{&file, c.archiveStart, file.Size()}}, false);
    out << "entries: " << walk.files << " files, " << walk.folders << " folders, " << walk.encrypted << " encrypted\n";
    // totalSize is compared only when the walk found no problems, and a mismatch is a note, not a
    // problem.
    if (walk.problems.empty() && walk.unpacked != c.totalSize)
        out << "note: totalSize differs from the sum of the sizes (" << walk.unpacked << "); only the meter uses it\n";
    problems.insert(problems.end(), walk.problems.begin(), walk.problems.end());
    CheckPasswordQuestion(walk, c.flags, problems);
    return problems;
}

// True only when FindProblems returned nothing; each problem is printed before the verdict.
bool CheckSelfExtractor(ByteSource& file, std::ostream& out, const std::string& path) {
    std::vector<std::string> problems = FindProblems(file, out, path);
    for (const std::string& p : problems) out << "problem: " << p << "\n";
    out << (problems.empty() ? "result: the program will extract every entry\n" : "result: the program will NOT extract every entry\n");
    return problems.empty();
}

}  // namespace sfxbuild
