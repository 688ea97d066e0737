// sfx_settings.h -- the texts and options a self-extractor is built with:
// the SettingsBlock (five zero-terminated strings right before the archive,
// and a sixth, the About text, under SFXF_ABOUT_TEXT),
// the flag word, and the 58-byte configuration record.
#ifndef SFX_BUILD_SFX_SETTINGS_H
#define SFX_BUILD_SFX_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "format/settings_block_layout.h"
#include "format/sfx_config_record.h"

namespace sfxbuild {

struct FlagName {
    uint32_t bit;
    const char* name;   // as the program's sources name it
    const char* plain;  // what it does, in the words of --check
};
extern const std::vector<FlagName> kFlagNames;

// The longest text the program keeps of each string, and of the whole block
// (format/settings_block_layout.h).
constexpr size_t kMaxFolder = SETTINGS_FOLDER_LIMIT, kMaxIntro = SETTINGS_INTRO_LIMIT, kMaxTitle = SETTINGS_TITLE_LIMIT,
                 kMaxInfo = SETTINGS_INFO_LIMIT, kMaxCommand = SETTINGS_COMMAND_LIMIT, kMaxAbout = SETTINGS_ABOUT_LIMIT,
                 kMaxSettingsBlock = SETTINGS_BLOCK_LIMIT;

// The longest password the program's prompt reads (PASSWORD_READ_SIZE of
// src/ui/password_prompt.h, less its terminator): a longer one could never
// be typed in full.
constexpr size_t kMaxPassword = 254;

struct Settings {
    std::string folder, intro, title, info;
    std::string command;  // the installer's command (--run), empty without it
    std::string about;    // the About box's text (--about), empty without it
};

// The five strings in order (folder, the installer's command or nothing,
// intro, title, info), and the About text after them when there is one;
// BuildError naming the string when a limit is broken.
Bytes MakeSettingsBlock(const Settings& settings);

// The installer's command checked against the archive it will run from:
// its program must be a file entry of the archive (its name compared as the
// program compares on Windows, without case, '/' and '\\' alike), an
// absolute path, or the bare name of a program every Windows keeps in its
// system folder (SystemProgramList()), which the program then takes from
// there alone: the result is SFXF_RUN_SYSTEM then, else 0.  command and the
// names are in the program's code page; typed, the command as given on the
// command line, names the program in the BuildError otherwise.
uint32_t CheckRunCommand(const std::string& command, const std::vector<std::string>& entryNames,
                         const std::string& typed);
// The system programs a command may name bare, for messages and the help.
std::string SystemProgramList();

// The reverse, for --check: false when the block does not hold five
// terminated strings; a sixth terminated string (the About text) is
// taken too when there is one.
bool ParseSettingsBlock(const Bytes& block, std::vector<std::string>& strings);

// The configuration record: its layout, encoder and decoder are in
// format/sfx_config_record.h.  Loaded from a record's 58 bytes, changed and
// stored again, it keeps the signature and the reserved bytes it was found with.
constexpr size_t kCfgStubCrc = offsetof(SfxConfig, stubCrc), kCfgCompleteMarker = offsetof(SfxConfig, completeMarker);
constexpr uint16_t kCompleteMarkerValue = SFX_COMPLETE_MARKER;

inline void StoreConfig(uint8_t* record, const SfxConfig& config) { SfxConfigEncode(record, &config); }
inline SfxConfig LoadConfig(const uint8_t* record) {
    SfxConfig config{};
    SfxConfigDecode(record, &config);
    return config;
}
// The code page a file's names were written for: the record's, or 1252 for
// a file made before the record kept it.
inline unsigned ConfigCodePage(const SfxConfig& config) { return config.codePage ? config.codePage : 1252u; }

// The record to fill into a stub: the signature and reserved bytes found
// there, every value 0.
inline SfxConfig FreshConfig(const uint8_t* record) {
    SfxConfig config = LoadConfig(record);
    config.stubCrc = config.archiveStart = config.settingsOffset = config.endRecordOffset = 0;
    config.totalSize = config.flags = config.entryPointRva = 0;
    config.codePage = 0;
    config.completeMarker = 0;
    return config;
}

// The CRC the program computes over the file before the archive: the bytes
// [start, length) of head, start 0 or (SFXF_CRC_SKIP_HEADERS) e_lfanew + 248,
// with the record's stubCrc field taken as 0, and under SFXF_CRC_SKIP_SIGNING
// (headers not skipped) the PE checksum and certificate-table entry too.
// Other bits of flags do not matter.
uint32_t ComputeStubCrc(const Bytes& head, size_t configOffset, uint32_t flags);

// What the stub CRC of a file with these flags leaves out, in words
// ("the stubCrc field, the PE checksum and the certificate-table entry").
std::string StubCrcCoverage(uint32_t flags);

}  // namespace sfxbuild

#endif
