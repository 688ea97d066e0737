// zip_model.h -- one Zip archive as the builder understands it: the entries
// of the central directory, each joined with what its local header says and
// where its data lies in the input.
#ifndef SFX_BUILD_ZIP_MODEL_H
#define SFX_BUILD_ZIP_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "byte_io.h"

namespace sfxbuild {

// Record signatures and sizes (fixed parts including the signature).
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr size_t kLocalFixed = 30;
constexpr size_t kCentralFixed = 46;
constexpr size_t kEndFixed = 22;
constexpr size_t kDescriptorSize = 16;  // with its signature: the only form the program skips
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kMaxComment = 0xFFFF;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodAes = 99;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr size_t kMaxNameLength = 200;  // the program refuses longer names
constexpr size_t kEncryptionHeaderSize = 12;

struct ZipEntry {
    std::string name;  // as stored, raw bytes
    uint16_t versionMadeBy = 20, versionNeeded = 20;
    uint16_t flags = 0, method = 0, modTime = 0, modDate = 0;
    uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    Bytes centralExtra, comment;
    // From the local header: the program reads these, so they are kept.
    uint16_t localVersionNeeded = 20, localFlags = 0, localModTime = 0, localModDate = 0;
    Bytes localExtra;
    uint64_t localOffset = 0;  // where the local header lies in the input
    uint64_t dataOffset = 0;   // where the entry's data begins in the input
};

struct ZipArchive {
    std::vector<ZipEntry> entries;  // central directory order
    Bytes comment;
    uint64_t totalSize = 0;  // sum of the uncompressed sizes
};

}  // namespace sfxbuild

#endif
