// sfx_settings.h -- the texts and options a self-extractor is built with:
// the SettingsBlock (five zero-terminated strings right before the archive),
// the flag word, and the 58-byte configuration record.
#ifndef SFX_BUILD_SFX_SETTINGS_H
#define SFX_BUILD_SFX_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "byte_io.h"

namespace sfxbuild {

// Flag bits of the configuration record, as the program reads them.
constexpr uint32_t kFlagOverwrite = 0x2, kFlagCustomTitle = 0x10, kFlagAskPassword = 0x100, kFlagAuto = 0x200,
                   kFlagCrcSkipHeaders = 0x800, kFlagMultiDisk = 0x1000, kFlagCrcSkipSigning = 0x2000, kFlagSegmentsExe = 0x8000,
                   kFlagSetupTitle = 0x40000, kFlagIntroAsk = 0x80000, kFlagIntroOkCancel = 0x100000;

struct FlagName {
    uint32_t bit;
    const char* name;    // as the program's sources name it
    const char* option;  // the builder's option that sets it ("" when none)
};
extern const std::vector<FlagName> kFlagNames;

// The longest text the program keeps of each string, and of the whole block.
constexpr size_t kMaxFolder = 260, kMaxIntro = 513, kMaxTitle = 64, kMaxInfo = 511, kMaxSettingsBlock = 1256;

struct Settings {
    std::string folder, intro, title, info;
};

// The five strings in order (folder, an unused empty one, intro, title, info);
// BuildError naming the string when a limit is broken.
Bytes MakeSettingsBlock(const Settings& settings);

// The reverse, for --check: false when the block does not hold five
// terminated strings.
bool ParseSettingsBlock(const Bytes& block, std::vector<std::string>& strings);

// Field offsets of the configuration record.
constexpr size_t kCfgStubCrc = 8, kCfgArchiveStart = 12, kCfgSettingsOffset = 16, kCfgEndRecordOffset = 20,
                 kCfgTotalSize = 24, kCfgFlags = 28, kCfgCompleteMarker = 42, kCfgEntryPointRva = 54;
constexpr uint16_t kCompleteMarkerValue = 1;

struct SfxConfigValues {
    uint32_t stubCrc = 0, archiveStart = 0, settingsOffset = 0, endRecordOffset = 0, totalSize = 0, flags = 0;
    uint16_t completeMarker = 0;
    uint32_t entryPointRva = 0;
};
void StoreConfig(uint8_t* record, const SfxConfigValues& values);
SfxConfigValues LoadConfig(const uint8_t* record);

// The CRC the program computes over the file before the archive: the bytes
// [start, length) of head, start 0 or (kFlagCrcSkipHeaders) e_lfanew + 248,
// with the record's stubCrc field taken as 0, and under kFlagCrcSkipSigning
// (headers not skipped) the PE checksum and certificate-table entry too.
// Other bits of flags do not matter.
uint32_t ComputeStubCrc(const Bytes& head, size_t configOffset, uint32_t flags);

// What the stub CRC of a file with these flags leaves out, in words
// ("the stubCrc field, the PE checksum and the certificate-table entry").
std::string StubCrcCoverage(uint32_t flags);

}  // namespace sfxbuild

#endif
