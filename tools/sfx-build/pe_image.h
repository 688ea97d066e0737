// pe_image.h -- what the builder needs of the stub's PE32 headers: finding
// the configuration record, and adding the last section "_kavlor_" that holds
// the SettingsBlock.
#ifndef SFX_BUILD_PE_IMAGE_H
#define SFX_BUILD_PE_IMAGE_H

#include <cstdint>

#include "byte_io.h"
#include "format/sfx_config_record.h"

namespace sfxbuild {

constexpr uint8_t kConfigSignature[SFX_SIGNATURE_SIZE] = {SFX_CONFIG_SIGNATURE_BYTES};
constexpr size_t kConfigSize = SFX_CONFIG_SIZE;
constexpr char kSectionName[8] = {'_', 'k', 'a', 'v', 'l', 'o', 'r', '_'};

// Header offsets of a PE32 file, counted from e_lfanew.
constexpr size_t kLfanewOffset = 60;
constexpr size_t kNtHeadersSize = 248;  // signature, file header, 224-byte optional header
constexpr size_t kOptionalHeaderSize = 224;
constexpr size_t kSectionHeaderSize = 40;
// The two fields that signing writes into the NT headers: the optional
// header's CheckSum and the certificate-table entry (data directory 4).
constexpr size_t kNtChecksum = 24 + 64, kNtCertificateEntry = 24 + 96 + 8 * 4;

struct PeLayout {
    uint32_t lfanew = 0;
    uint16_t sectionCount = 0;
    uint32_t entryPointRva = 0;
    uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfHeaders = 0, sizeOfImage = 0;
    uint32_t sectionTable = 0;  // file offset of the first section header
    uint64_t rawEnd = 0;        // end of the last section's raw data
};

// Parses and checks the headers of a PE32 (i386) file; BuildError otherwise.
// what names the file in messages ("stub", "self-extractor").
PeLayout ParsePe(const Bytes& file, const char* what);

// The file offsets where the 8-byte signature occurs.
std::vector<size_t> FindConfigSignature(const Bytes& bytes);

struct PreparedStub {
    Bytes head;               // the output file up to archiveStart
    size_t configOffset = 0;  // of the SfxConfig record
    uint32_t entryPointRva = 0;
    uint32_t settingsOffset = 0;
    uint32_t archiveStart = 0;
};

// The stub with the section added and the SettingsBlock placed at the very
// end of the section's raw data, so that the archive follows it directly and
// lies outside every section: the loaded image stays small whatever the size
// of the archive, and a file cut inside the archive still loads.
PreparedStub AddSettingsSection(const Bytes& stub, const Bytes& settingsBlock);

}  // namespace sfxbuild

#endif
