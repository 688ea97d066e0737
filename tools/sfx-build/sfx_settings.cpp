// sfx_settings.cpp -- the SettingsBlock, the flag names and the record.
#include "sfx_settings.h"

#include <zlib.h>

#include <algorithm>

#include "pe_image.h"

namespace sfxbuild {

// An empty option marks a flag that no builder option sets. FindProblems ORs all the bits of this
// table to tell named flags from reserved ones.
const std::vector<FlagName> kFlagNames = {
    {SFXF_OVERWRITE, "SFXF_OVERWRITE", "--overwrite"},
    {SFXF_CUSTOM_TITLE, "SFXF_CUSTOM_TITLE", "--title"},
    {SFXF_ASK_PASSWORD, "SFXF_ASK_PASSWORD", "--ask-password"},
    {SFXF_AUTO, "SFXF_AUTO", "--auto"},
    {SFXF_CRC_SKIP_HEADERS, "SFXF_CRC_SKIP_HEADERS", "--skip-headers"},
    {SFXF_MULTI_DISK, "SFXF_MULTI_DISK", ""},
    {SFXF_CRC_SKIP_SIGNING, "SFXF_CRC_SKIP_SIGNING", ""},
    {SFXF_SEGMENTS_EXE, "SFXF_SEGMENTS_EXE", ""},
    {SFXF_SETUP_TITLE, "SFXF_SETUP_TITLE", "--setup-title"},
    {SFXF_INTRO_ASK, "SFXF_INTRO_ASK", "--intro-ask"},
    {SFXF_INTRO_OKCANCEL, "SFXF_INTRO_OKCANCEL", "--intro-okcancel"},
};

Bytes MakeSettingsBlock(const Settings& settings) {
    struct Limit {
        const std::string& text;
        size_t max;
        const char* what;
    };
    // The second string has a limit of 0, so it is always written empty.
    const std::string unused;
    const Limit strings[] = {{settings.folder, kMaxFolder, "folder (--folder)"},
                             {unused, 0, "unused"},
                             {settings.intro, kMaxIntro, "intro text (--intro)"},
                             {settings.title, kMaxTitle, "title (--title)"},
                             {settings.info, kMaxInfo, "info text (--info)"}};
    Bytes block;
    for (const Limit& s : strings) {
        if (s.text.size() > s.max)
            throw BuildError("the " + std::string(s.what) + " is " + std::to_string(s.text.size()) +
                             " characters long; the program keeps at most " + std::to_string(s.max));
        // An embedded zero byte would end that string early and shift every later string by one.
        if (s.text.find('\0') != std::string::npos) throw BuildError("the " + std::string(s.what) + " holds a zero byte");
        block.insert(block.end(), s.text.begin(), s.text.end());
        block.push_back(0);
    }
    // Each string can pass its own limit and the block still fail this one. At full length, 260 +
    // 0 + 513 + 64 + 511 text bytes plus five terminators make 1353 bytes, over the 1256 allowed.
    if (block.size() > kMaxSettingsBlock)
        throw BuildError("the settings texts take " + std::to_string(block.size()) + " bytes together; the program reads at most " +
                         std::to_string(kMaxSettingsBlock));
    return block;
}

bool ParseSettingsBlock(const Bytes& block, std::vector<std::string>& strings) {
    // Cleared first, so on failure the caller gets no strings at all.
    strings.clear();
    size_t starts[SETTINGS_STRING_COUNT], lengths[SETTINGS_STRING_COUNT];
    if (!SettingsBlockSplit(block.data(), block.size(), starts, lengths)) return false;
    for (int i = 0; i < SETTINGS_STRING_COUNT; ++i)
        strings.emplace_back(block.begin() + ptrdiff_t(starts[i]), block.begin() + ptrdiff_t(starts[i] + lengths[i]));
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
    // e_lfanew is read only when a skip flag asks for it and head is long enough to hold the
    // field.
    if ((flags & (SFXF_CRC_SKIP_HEADERS | SFXF_CRC_SKIP_SIGNING)) && head.size() >= kLfanewOffset + 4) {
        uint64_t lfanew = Get32(&head[kLfanewOffset]);
        if (flags & SFXF_CRC_SKIP_HEADERS) {
            // Clamped so that a value of e_lfanew beyond head gives a CRC over no bytes instead of
            // reading past the end.
            start = size_t(std::min<uint64_t>(lfanew + kNtHeadersSize, head.size()));
        } else {
            zeroed.push_back({lfanew + kNtChecksum, 4});
            zeroed.push_back({lfanew + kNtCertificateEntry, 8});
        }
    }
    zeroed.push_back({configOffset + kCfgStubCrc, 4});
    // The walk below moves forward only, so the spans must be in file order.
    std::sort(zeroed.begin(), zeroed.end(), [](const Span& a, const Span& b) { return a.at < b.at; });

    // crc32 with Z_NULL gives zlib's initial CRC value.
    uLong crc = crc32(0L, Z_NULL, 0);
    static const uint8_t zeros[8] = {};
    size_t at = start;
    for (const Span& span : zeroed) {
        // Skips a span that ends before the current position, for example the stubCrc field when
        // the headers start later, and one that starts past the end of head.
        if (span.at + span.size <= at || span.at >= head.size()) continue;
        // Real bytes are fed up to the start of the span.
        if (span.at > at) {
            crc = crc32_z(crc, head.data() + at, size_t(span.at) - at);
            at = size_t(span.at);
        }
        // Only the part of the span inside head and after the current position is replaced by
        // zeros. No span exceeds 8 bytes, so the zeros array always suffices. For example, with
        // head 1000 bytes long and the record at 600, the CRC covers bytes 0–607, then 4 zero
        // bytes, then bytes 612–999.
        size_t n = size_t(std::min<uint64_t>(span.at + span.size, head.size())) - at;
        crc = crc32_z(crc, zeros, n);
        at += n;
    }
    if (at < head.size()) crc = crc32_z(crc, head.data() + at, head.size() - at);
    return uint32_t(crc);
}

std::string StubCrcCoverage(uint32_t flags) {
    // Skipping headers is tested first, matching ComputeStubCrc, where the signing spans apply
    // only when the headers are not skipped.
    if (flags & SFXF_CRC_SKIP_HEADERS)
        return "from the section table to archiveStart, except the stubCrc field (the DOS and PE headers are not covered)";
    if (flags & SFXF_CRC_SKIP_SIGNING)
        return "every byte before archiveStart except the stubCrc field, the PE checksum and the certificate-table entry";
    return "every byte before archiveStart except the stubCrc field (signing the file breaks it)";
}

}  // namespace sfxbuild
