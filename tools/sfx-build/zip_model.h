// zip_model.h -- one Zip archive as the builder understands it: the entries
// of the central directory, each joined with what its local header says and
// where its data lies in the input.
#ifndef SFX_BUILD_ZIP_MODEL_H
#define SFX_BUILD_ZIP_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "byte_io.h"
#include "format/zip_records.h"

namespace sfxbuild {

// The records' signatures, sizes (fixed parts, signature included) and
// field values, by the names the builder uses; their home is
// format/zip_records.h, with the layouts, encoders and decoders.
constexpr uint32_t kLocalSignature = ZIP_LOCAL_HEADER_SIGNATURE;
constexpr uint32_t kCentralSignature = ZIP_CENTRAL_HEADER_SIGNATURE;
constexpr uint32_t kEndSignature = ZIP_END_RECORD_SIGNATURE;
constexpr uint32_t kDescriptorSignature = ZIP_DESCRIPTOR_SIGNATURE;
constexpr uint32_t kSpanningMarkerSignature = ZIP_SPANNING_MARKER_SIGNATURE;
constexpr uint32_t kZip64LocatorSignature = ZIP64_END_LOCATOR_SIGNATURE;
constexpr size_t kLocalFixed = ZIP_LOCAL_HEADER_SIZE;
constexpr size_t kCentralFixed = ZIP_CENTRAL_HEADER_SIZE;
constexpr size_t kEndFixed = ZIP_END_RECORD_SIZE;
constexpr size_t kDescriptorSize = ZIP_DESCRIPTOR_SIZE;  // with its signature: the only form the program skips
constexpr size_t kZip64LocatorSize = ZIP64_END_LOCATOR_SIZE;
constexpr size_t kMaxComment = ZIP_COMMENT_LIMIT;

constexpr uint16_t kFlagEncrypted = ZIP_FLAG_ENCRYPTED;
constexpr uint16_t kFlagDescriptor = ZIP_FLAG_DATA_DESCRIPTOR;
constexpr uint16_t kFlagStrongEncryption = ZIP_FLAG_STRONG_ENCRYPTION;
constexpr uint16_t kFlagUtf8 = ZIP_FLAG_UTF8;
constexpr uint16_t kMethodStored = ZIP_METHOD_STORED;
constexpr uint16_t kMethodDeflate = ZIP_METHOD_DEFLATE;
constexpr uint16_t kMethodAes = ZIP_METHOD_AES;
constexpr uint16_t kZip64ExtraId = ZIP64_EXTRA_ID;
constexpr size_t kMaxNameLength = ZIP_NAME_LIMIT;  // the program refuses longer names
constexpr size_t kEncryptionHeaderSize = ZIP_ENCRYPTION_HEADER_SIZE;

struct ZipEntry {
    std::string name;  // as stored, raw bytes
    uint16_t versionMadeBy = ZIP_VERSION_20, versionNeeded = ZIP_VERSION_20;
    uint16_t flags = 0, method = 0, modTime = 0, modDate = 0;
    uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    Bytes centralExtra, comment;
    // From the local header: the program reads these, so they are kept.
    uint16_t localVersionNeeded = ZIP_VERSION_20, localFlags = 0, localModTime = 0, localModDate = 0;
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
