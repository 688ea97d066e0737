// pe_image.h -- the stub's PE32 image as the builder changes it: its headers
// read through the format layer (format/pe_headers.h), the configuration
// record found by its signature, and the one routine that appends or
// replaces the last section, used for the resource section and for the
// "_kavlor_" section that holds the SettingsBlock.
#ifndef SFX_BUILD_PE_IMAGE_H
#define SFX_BUILD_PE_IMAGE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "common/byte_io.h"
#include "format/pe_headers.h"
#include "format/sfx_config_record.h"

namespace sfxbuild {

constexpr uint8_t kConfigSignature[SFX_SIGNATURE_SIZE] = {SFX_CONFIG_SIGNATURE_BYTES};
constexpr size_t kConfigSize = SFX_CONFIG_SIZE;
constexpr uint8_t kSettingsSectionName[8] = {'_', 'k', 'a', 'v', 'l', 'o', 'r', '_'};

// The headers of a PE32 (i386) file, checked by ParsePe.
struct PeImage {
    uint32_t lfanew = 0;
    PeNtHeaders nt{};
    std::vector<PeSectionHeader> sections;  // in table order
    uint32_t sectionTable = 0;              // file offset of the first section header
    uint64_t rawEnd = 0;                    // end of the last section's raw data (at least SizeOfHeaders)

    // The first address after every section's memory.
    uint64_t VirtualEnd() const;
    // Where the first section's raw data begins: the section table can
    // grow up to there (and SizeOfHeaders).
    uint64_t HeaderRoom() const;
    bool Named(const PeSectionHeader& s, const uint8_t name[8]) const;
};

// Parses and checks the headers; BuildError otherwise.  what names the file
// in messages ("stub", "the part before the archive").
PeImage ParsePe(const Bytes& file, const char* what);

// The file offsets where the 8-byte signature occurs.
std::vector<size_t> FindConfigSignature(const Bytes& bytes);

// True for a self-extractor a build finished (a disk set's program too): a
// Windows program whose configuration record lies in its first MiB (the
// program comes before its resources and settings) with the completion
// marker set and its archive inside the file.  Nothing else is judged.
bool IsFinishedSelfExtractor(ByteSource& file);

// The last section of an image, to be added after the others or written over
// the last one.  Its contents are made for its address; its virtual size is
// their size, its raw size that rounded up to the file alignment.
struct LastSection {
    const uint8_t* name = nullptr;  // 8 bytes
    bool replaceLast = false;       // write over the last section, which must end the image
    unsigned spareHeaders = 0;      // empty header slots that must stay after it, for a later section
    std::function<Bytes(uint32_t virtualAddress)> contents;
};
struct PlacedSection {
    uint32_t virtualAddress = 0, rawPointer = 0, rawSize = 0, virtualSize = 0;
};

// The image with its last section set.  Bytes after the old last section (a
// symbol table, a signature) are not part of the program and are dropped,
// with the header fields that point there; the section count, SizeOfImage
// and SizeOfInitializedData follow the new section, and the checksum is 0
// (the loader does not check an executable's, and a stale one would be
// wrong).  BuildError when there is no room for the header or the image
// grows past 2 GiB.
Bytes SetLastSection(const Bytes& image, const LastSection& section, PlacedSection* placed = nullptr);

struct PreparedStub {
    Bytes head;               // the output file up to archiveStart
    size_t configOffset = 0;  // of the SfxConfig record
    uint32_t entryPointRva = 0;
    uint32_t settingsOffset = 0;
    uint32_t archiveStart = 0;
};

// The stub with the "_kavlor_" section added and the SettingsBlock placed at
// the very end of the section's raw data, so that the archive follows it
// directly and lies outside every section: the loaded image stays small
// whatever the size of the archive, and a file cut inside the archive still
// loads.
PreparedStub AddSettingsSection(const Bytes& stub, const Bytes& settingsBlock);

}  // namespace sfxbuild

#endif
