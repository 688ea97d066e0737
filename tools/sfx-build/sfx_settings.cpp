// sfx_settings.cpp -- the SettingsBlock, the flag names and the record.
#include "sfx_settings.h"

#include <zlib.h>

#include <algorithm>

#include "pe_image.h"

namespace sfxbuild {

const std::vector<FlagName> kFlagNames = {
    {kFlagOverwrite, "SFXF_OVERWRITE", "--overwrite"},
    {kFlagCustomTitle, "SFXF_CUSTOM_TITLE", "--title"},
    {kFlagAskPassword, "SFXF_ASK_PASSWORD", "--ask-password"},
    {kFlagAuto, "SFXF_AUTO", "--auto"},
    {kFlagCrcSkipHeaders, "SFXF_CRC_SKIP_HEADERS", "--skip-headers"},
    {kFlagMultiDisk, "SFXF_MULTI_DISK", ""},
    {kFlagSegmentsExe, "SFXF_SEGMENTS_EXE", ""},
    {kFlagSetupTitle, "SFXF_SETUP_TITLE", "--setup-title"},
    {kFlagIntroAsk, "SFXF_INTRO_ASK", "--intro-ask"},
    {kFlagIntroOkCancel, "SFXF_INTRO_OKCANCEL", "--intro-okcancel"},
};

Bytes MakeSettingsBlock(const Settings& settings) {
    struct Limit {
        const std::string& text;
        size_t max;
        const char* what;
    };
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
        if (s.text.find('\0') != std::string::npos) throw BuildError("the " + std::string(s.what) + " holds a zero byte");
        block.insert(block.end(), s.text.begin(), s.text.end());
        block.push_back(0);
    }
    if (block.size() > kMaxSettingsBlock)
        throw BuildError("the settings texts take " + std::to_string(block.size()) + " bytes together; the program reads at most " +
                         std::to_string(kMaxSettingsBlock));
    return block;
}

bool ParseSettingsBlock(const Bytes& block, std::vector<std::string>& strings) {
    strings.clear();
    size_t starts[SETTINGS_STRING_COUNT], lengths[SETTINGS_STRING_COUNT];
    if (!SettingsBlockSplit(block.data(), block.size(), starts, lengths)) return false;
    for (int i = 0; i < SETTINGS_STRING_COUNT; ++i)
        strings.emplace_back(block.begin() + ptrdiff_t(starts[i]), block.begin() + ptrdiff_t(starts[i] + lengths[i]));
    return true;
}

uint32_t ComputeStubCrc(const Bytes& head, size_t configOffset, bool skipHeaders) {
    size_t start = 0;
    if (skipHeaders && head.size() >= kLfanewOffset + 4)
        start = std::min<uint64_t>(uint64_t(Get32(&head[kLfanewOffset])) + kNtHeadersSize, head.size());
    // The bytes in order, with the four of the stubCrc field taken as 0.
    size_t fieldAt = configOffset + kCfgStubCrc;
    uLong crc = crc32(0L, Z_NULL, 0);
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    for (size_t at = start; at < head.size();) {
        if (at >= fieldAt && at < fieldAt + 4) {
            size_t n = std::min(fieldAt + 4, head.size()) - at;
            crc = crc32_z(crc, zeros, n);
            at += n;
            continue;
        }
        size_t stop = at < fieldAt ? std::min(fieldAt, head.size()) : head.size();
        crc = crc32_z(crc, head.data() + at, stop - at);
        at = stop;
    }
    return uint32_t(crc);
}

}  // namespace sfxbuild
